#include "controls/PortList.h"

#include "platform/comm/LoopControl.h"
#include "serial/SarnelError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sarnel {
namespace {

// Puts a fake enumeration in place for one test and restores the real one afterwards.
class FakeTtys {
public:
    explicit FakeTtys(TtyEnumerator fake) : FPrevious(SetTtyEnumerator(std::move(fake))) {}
    explicit FakeTtys(std::vector<TtyDevice> devices)
        : FakeTtys([devices](std::vector<TtyDevice>& out) {
              out = devices;
              return 0;
          }) {}
    ~FakeTtys() { SetTtyEnumerator(std::move(FPrevious)); }

private:
    TtyEnumerator FPrevious;
};

TtyDevice port(std::string node) {
    return {std::move(node), true, ""};
}

using Names = std::vector<std::string>;

TEST(PortListTest, SortsIgnoringLetterCaseAndReplacesTarget) {
    FakeTtys fake({port("COM2"), port("com10"), port("COM1")});
    Names target{"stale"};
    ListSerialPorts(target);
    EXPECT_EQ(target, (Names{"COM1", "com10", "COM2", "LOOPBACK"}));

    QStringList list{"stale"};
    ListSerialPorts(list);
    EXPECT_EQ(list, (QStringList{"COM1", "com10", "COM2", "LOOPBACK"}));
}

TEST(PortListTest, LeavesOutConsolesPlaceholdersAndNodelessDevices) {
    FakeTtys fake({
        {"/dev/tty1", false, ""},   // virtual console: no parent
        {"/dev/ttyAMA1", true, "0"},  // serial-core placeholder without a UART
        {"/dev/ttyAMA0", true, "83"}, // a PL011 UART
        {"/dev/ttyUSB0", true, ""}, // USB adapters have no "type"
        {"", true, "4"},            // no device node to open
    });
    Names target;
    ListSerialPorts(target);
    EXPECT_EQ(target, (Names{"/dev/ttyAMA0", "/dev/ttyUSB0", "LOOPBACK"}));
}

TEST(PortListTest, NoInstalledPortsStillOffersTheSimulatedPlug) {
    FakeTtys fake(std::vector<TtyDevice>{});
    Names target;
    ListSerialPorts(target);
    EXPECT_EQ(target, (Names{"LOOPBACK"}));
}

TEST(PortListTest, FailedEnumerationRaisesRegistryErrorAndKeepsTarget) {
    FakeTtys fake([](std::vector<TtyDevice>& out) {
        out.push_back(port("/dev/ttyUSB0")); // a partial result must not leak out
        return EACCES;
    });
    Names target{"kept"};
    try {
        ListSerialPorts(target);
        FAIL() << "no error raised";
    } catch (const ESarnel& e) {
        EXPECT_EQ(e.FailureCode(), ErrRegistry);
        EXPECT_EQ(e.SystemErrorCode(), static_cast<int>(win::ERROR_ACCESS_DENIED));
        EXPECT_NE(e.Message().find("(win error code: 5)"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(target, (Names{"kept"}));
}

// The machine's own enumeration: whatever is installed, the shape of the list holds.
TEST(PortListTest, SystemEnumerationGivesDeviceNodesAndTheSimulatedPlug) {
    Names target;
    ListSerialPorts(target);
    EXPECT_NE(std::find(target.begin(), target.end(), "LOOPBACK"), target.end());
    // Every name must be one the port layer opens: a device path or a simulated plug.
    for (const std::string& name : target) {
        if (!win::LoopControl::IsLoopName(name)) {
            EXPECT_EQ(name.rfind("/dev/", 0), 0u) << name;
        }
    }
    const auto lowered = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    EXPECT_TRUE(std::is_sorted(
        target.begin(), target.end(),
        [&](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); }));
}

} // namespace
} // namespace sarnel
