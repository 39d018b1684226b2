// The rates Linux names and the one rule for a custom rate, which the port applies to an
// open device and the setup dialog checks typed rates by.

#include "serial/LineSpeeds.h"

#include "platform/comm/Comm.h"
#include "tests/serial/PortFixture.h"

#include <algorithm>
#include <climits>
#include <string>

namespace sarnel::test {
namespace {

const std::string NoRate = CustomBaudRateProblem(0LL);

TEST(LineSpeedsTest, TypedRates) {
    ASSERT_FALSE(NoRate.empty());
    const struct {
        const char* Text;
        int Rate; // 0: refused
    } Cases[] = {
        {"921600", 921600},
        {"1", 1},
        {"2147483647", INT_MAX},
        {"31250", 31250},
        {"0921600", 921600},
        {"0", 0},
        {"", 0},
        {"2147483648", 0},
        {"99999999999999999999", 0},
        {"-9600", 0},
        {"+9600", 0},
        {" 9600", 0},
        {"9600 ", 0},
        {"96a00", 0},
        {"9600.5", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        int Rate = -1;
        const std::string Problem = CustomBaudRateProblem(C.Text, Rate);
        if (C.Rate) {
            EXPECT_EQ(Problem, "");
            EXPECT_EQ(Rate, C.Rate);
        } else {
            EXPECT_EQ(Problem, NoRate);
            EXPECT_EQ(Rate, -1) << "a refused text leaves the rate alone";
        }
    }
}

TEST(LineSpeedsTest, BitsPerSecondOfEveryValue) {
    EXPECT_EQ(BitsPerSecond(brCustom, 31250), 31250);
    EXPECT_EQ(BitsPerSecond(br110, 31250), 110);
    EXPECT_EQ(BitsPerSecond(br256000, 0), 256000);
    EXPECT_EQ(BitsPerSecond(static_cast<TBaudRate>(br256000 + 1), 0), 0);
}

class CustomRateTest : public PortTest {
protected:
    TSarnel Port;
    CustomRateTest() {
        Port.SetPort(PlugName);
        Port.SetBaudRate(brCustom);
    }
};

// A rate that is no speed is refused as the device refuses 0, before the device hears of
// it, with the reason in the port's words; the setter keeps the value, as for any refusal.
TEST_F(CustomRateTest, AnOpenPortRefusesARateThatIsNoSpeed) {
    Port.OpenPort();
    for (const int Rate : {0, -1, INT_MIN}) {
        SCOPED_TRACE(Rate);
        const unsigned Before = Plug.CallCount("SetCommState");
        try {
            Port.SetCustomBaudRate(Rate);
            ADD_FAILURE() << "taken";
        } catch (const ESarnel& E) {
            EXPECT_EQ(E.FailureCode(), ErrSetCommState);
            EXPECT_EQ(E.Message(), "SetCommState function failed (win error code: 87)");
            EXPECT_EQ(E.SystemReason(), NoRate);
            EXPECT_EQ(E.PortName(), PlugName);
        }
        EXPECT_EQ(Plug.CallCount("SetCommState"), Before);
        EXPECT_EQ(Port.CustomBaudRate(), Rate);
        Port.SetCustomBaudRate(9600);
    }
    // Any positive rate reaches the device, which decides for itself.
    for (const int Rate : {1, 4000000, 12000000, INT_MAX}) {
        Port.SetCustomBaudRate(Rate);
        EXPECT_EQ(Plug.LastDCB().BaudRate, static_cast<win::DWORD>(Rate));
    }
}

TEST_F(CustomRateTest, AClosedPortStoresAnyRateAndTheOpenRefusesIt) {
    Port.SetCustomBaudRate(-5);
    EXPECT_EQ(Port.CustomBaudRate(), -5);
    try {
        Port.OpenPort();
        ADD_FAILURE() << "opened with a negative rate";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrSetCommState);
        EXPECT_EQ(E.SystemReason(), NoRate);
    }
    EXPECT_FALSE(Port.Connected());
    EXPECT_FALSE(Plug.IsOpen());
}

} // namespace
} // namespace sarnel::test
