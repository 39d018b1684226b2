// Sending a break: it reaches the simulated plug's receiver as a break, ends on its own time
// or at once when the port closes, and never holds up the caller for its length.

#include "platform/comm/Comm.h"
#include "serial/SarnelError.h"
#include "tests/serial/GuiWaits.h"
#include "tests/serial/PortFixture.h"
#include "tests/support/PtyPlug.h"

namespace sarnel::test {
namespace {

class SendBreakTest : public PortTest {
protected:
    SendBreakTest() {
        Port.SetPort(PlugName);
        Port.OnBreak = [this](TObject*) { ++Breaks; };
    }
    // SETBREAK and CLRBREAK calls on the plug so far.
    unsigned escapes() const { return Plug.CallCount("EscapeCommFunction"); }

    TTestPort Port{nullptr};
    int Breaks = 0;
};

TEST_F(SendBreakTest, BreakOnThePlugArrivesAsOnBreakAndEndsOnItsOwn) {
    Port.OpenPort();
    const unsigned Before = escapes();
    Port.SendBreak(20);
    ASSERT_TRUE(PumpUntil([&] { return Breaks == 1; }));
    // The port's break thread lets the line go when the time is up; it wakes nobody.
    ASSERT_TRUE(PumpPolling([&] { return escapes() == Before + 2; })) << "CLRBREAK never came";
    EXPECT_EQ(Port.LineErrors(), TComErrors{ceBreak});
    EXPECT_EQ(Shown, std::vector<std::string>{});
}

// The call returns while the break is held: were it to wait, this test would wait an hour.
TEST_F(SendBreakTest, ClosingEndsAHeldBreakAtOnce) {
    Port.OpenPort();
    const unsigned Before = escapes();
    Port.SendBreak(60 * 60 * 1000); // an hour: only the close can end it
    Port.SendBreak(10);             // a shorter one keeps the longer end
    Port.ClosePort();
    EXPECT_EQ(escapes(), Before + 3); // SETBREAK twice, CLRBREAK by the close
    // Open again: the port can send another.
    Port.OpenPort();
    Port.SendBreak(0); // the system's own length
    ASSERT_TRUE(PumpPolling([&] { return escapes() == Before + 5; })) << "CLRBREAK never came";
}

TEST_F(SendBreakTest, RefusedBreakRaisesTheEscapeError) {
    // Closed: the device call fails for the invalid handle.
    try {
        Port.SendBreak();
        ADD_FAILURE() << "a break on a closed port";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrEscapeFunction);
        EXPECT_EQ(E.Message(), "EscapeCommFunction function failed (win error code: 6)");
    }
    Port.OpenPort();
    Plug.FailNext("EscapeCommFunction", win::ERROR_GEN_FAILURE);
    try {
        Port.SendBreak();
        ADD_FAILURE() << "a refused break";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.SystemErrorCode(), 31);
    }
}

// A pty has no line and no break: the call succeeds and nothing arrives, as its modem lines
// read off; the port goes on working.
TEST_F(SendBreakTest, PtyTakesTheBreakQuietly) {
    PtyPlug Pty;
    Port.SetPort(Pty.Path());
    Port.Timeouts().SetReadInterval(0); // a read waits for its whole count, 10 s at most
    Port.Timeouts().SetReadTotalConstant(10000);
    Port.OpenPort();
    Port.SendBreak(5);
    EXPECT_EQ(Port.WriteText("after"), 5);
    std::string Back;
    EXPECT_EQ(Port.ReadText(Back, 5), 5);
    EXPECT_EQ(Back, "after");
    Port.ClosePort();
    EXPECT_EQ(Breaks, 0);
    EXPECT_EQ(Shown, std::vector<std::string>{});
}

} // namespace
} // namespace sarnel::test
