// The plug tester when the port fails under it: every way out of the data test leaves nothing
// that the event thread still reaches, and a pty whose far end goes away at any point of a run
// ends in a failed report, never a crash (the sanitizer builds check the memory).

#include "tests/support/PtyPlug.h"
#include "tools/plugtest/DataTest.h"
#include "tools/plugtest/PlugTest.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace sarnel::plugtest {
namespace {

using namespace std::chrono_literals;

TOptions ptyOptions(const std::string& Port) {
    TOptions O;
    O.Port = Port;
    O.Bytes = 1ull << 30; // never done before the test ends it
    O.Probes = 4;
    O.Settle = 50ms;
    return O;
}

// A progress report that raises leaves the data test with the port open and bytes still on
// their way back: they must not reach the checker, which is gone with the function.
TEST(UnplugTest, AnExceptionOutOfTheDataTestLeavesNoCheckerAttached) {
    test::PtyPlug Plug; // echoes
    const TOptions O = ptyOptions(Plug.Path());
    // Counts what the data test wrote, so that the wait below knows when all of it is back.
    // It outlives the port it is attached to.
    std::uint64_t Sent = 0;
    TComLink Counter;
    Counter.OnTxData = [&](TObject*, const void*, int Count) {
        Sent += static_cast<unsigned>(Count);
    };
    TPortWatch Watch;
    ConfigurePort(Watch.Port(), O);
    Watch.Port().AttachLink(Counter);
    Watch.Port().OpenPort();
    const TProgress Raise = [](std::uint64_t, std::uint64_t) {
        throw std::runtime_error("progress failed");
    };
    EXPECT_THROW(RunDataTest(Watch, O, Raise), std::runtime_error);
    // What was in flight arrives now (into freed memory, if the checker were still attached).
    ASSERT_TRUE(Watch.WaitFor([&](const TWatchState& W) { return W.Received >= Sent; }, 10s))
        << "the echo of the " << Sent << " bytes the data test wrote did not all come back";
    Watch.ResetCounts();
    ASSERT_EQ(Watch.Port().WriteText("xyz"), 3);
    ASSERT_TRUE(Watch.WaitFor([](const TWatchState& W) { return W.Received >= 3; }, 10s))
        << "the echo of xyz did not come back";
    // Recent bytes are kept only while no checker is attached.
    const TWatchState W = Watch.Snapshot();
    EXPECT_EQ(std::string(W.Recent.begin(), W.Recent.end()), "xyz");
    Watch.Port().ClosePort();
}

// The far end goes at several points: before the data, early in it, and later on.
TEST(UnplugTest, FarEndClosedAtSeveralPointsEndsInAFailedReport) {
    for (int Round = 0; Round < 2; ++Round) {
        for (const auto Delay : {0ms, 5ms, 30ms, 120ms, 400ms}) {
            SCOPED_TRACE(std::to_string(Delay.count()) + " ms, round " + std::to_string(Round));
            test::PtyPlug Plug;
            const TOptions O = ptyOptions(Plug.Path());
            std::thread Closer([&] {
                std::this_thread::sleep_for(Delay);
                Plug.CloseMaster();
            });
            try {
                const TReport R = RunPlugTest(O);
                EXPECT_EQ(R.Verdict, vdFail);
                EXPECT_EQ(R.ExitStatus, 1);
                EXPECT_EQ(R.Data.Verdict, vdFail);
                EXPECT_FALSE(R.Data.Reason.empty());
            } catch (const EPortError&) {
                // Gone before the port was open: a port that cannot be opened.
            }
            Closer.join();
        }
    }
}

} // namespace
} // namespace sarnel::plugtest
