#include "app/QuitSignals.h"

#include "platform/qt/QtBridge.h"
#include "platform/rtl/Exception.h"
#include "tests/support/GuiPump.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace sarnel {
namespace {

using namespace std::chrono;

volatile std::sig_atomic_t ownHandlerRan = 0;
extern "C" void ownHandler(int Signal) {
    ownHandlerRan = Signal;
}

// The test program's own handlers stand for the dispositions a program had before: a signal
// that escaped the watcher calls them and ends nothing.
class QuitSignalsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int Argc = 1;
        static char Name[] = "quitsignals-tests";
        static char* Argv[] = {Name, nullptr};
        App = std::make_unique<QCoreApplication>(Argc, Argv);
        Bridge = std::make_unique<TQtBridge>();
    }
    static void TearDownTestSuite() {
        Bridge.reset();
        App.reset();
    }
    void SetUp() override {
        struct sigaction Own {};
        Own.sa_handler = ownHandler;
        sigemptyset(&Own.sa_mask);
        sigaction(SIGINT, &Own, &SavedInt);
        sigaction(SIGTERM, &Own, &SavedTerm);
        ownHandlerRan = 0;
    }
    void TearDown() override {
        sigaction(SIGINT, &SavedInt, nullptr);
        sigaction(SIGTERM, &SavedTerm, nullptr);
    }

    static inline std::unique_ptr<QCoreApplication> App;
    static inline std::unique_ptr<TQtBridge> Bridge;
    struct sigaction SavedInt {};
    struct sigaction SavedTerm {};
};

// Each signal makes Quit run on this thread, from the event loop, not in the handler; a
// signal sent to the process (which any thread may take) as well as one raised here.
TEST_F(QuitSignalsTest, EachSignalRunsQuitFromTheEventLoop) {
    std::vector<int> Seen;
    TQuitSignals Watch([&](int Signal) { Seen.push_back(Signal); });
    raise(SIGTERM);
    EXPECT_TRUE(Seen.empty());
    ASSERT_TRUE(test::PumpUntil([&] { return Seen.size() == 1; }));
    kill(getpid(), SIGINT);
    ASSERT_TRUE(test::PumpUntil([&] { return Seen.size() == 2; }));
    EXPECT_EQ(Seen, (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_EQ(ownHandlerRan, 0);
}

// Destruction puts the handlers found before back.
TEST_F(QuitSignalsTest, DestructionRestoresThePreviousHandlers) {
    int Quits = 0;
    {
        TQuitSignals Watch([&](int) { ++Quits; });
    }
    for (int Signal : {SIGINT, SIGTERM}) {
        ownHandlerRan = 0;
        raise(Signal);
        EXPECT_EQ(ownHandlerRan, Signal);
    }
    // A new watcher hears only what comes in its own time.
    TQuitSignals Again([&](int) { ++Quits; });
    test::PumpUntil([] { return false; }, milliseconds(50));
    EXPECT_EQ(Quits, 0);
}

// Signals while Quit runs (and serves the event loop, as a closing window does) are dropped,
// not a second Quit inside the first; Quit may destroy the watcher, and a signal after that
// goes to the handler from before.
TEST_F(QuitSignalsTest, SignalsWhileQuittingAreDroppedAndQuitMayEndTheWatcher) {
    int Quits = 0;
    int Depth = 0, Deepest = 0;
    std::unique_ptr<TQuitSignals> Watch;
    Watch = std::make_unique<TQuitSignals>([&](int) {
        ++Quits;
        Deepest = std::max(Deepest, ++Depth);
        raise(SIGINT);
        kill(getpid(), SIGTERM);
        test::PumpUntil([] { return false; }, milliseconds(100));
        Watch.reset();
        --Depth;
    });
    raise(SIGTERM);
    ASSERT_TRUE(test::PumpUntil([&] { return Watch == nullptr; }));
    EXPECT_EQ(Quits, 1);
    EXPECT_EQ(Deepest, 1);
    raise(SIGTERM);
    EXPECT_EQ(ownHandlerRan, SIGTERM);
}

TEST_F(QuitSignalsTest, OneWatcherAtATime) {
    TQuitSignals Watch([](int) {});
    EXPECT_THROW(TQuitSignals([](int) {}), Exception);
    raise(SIGTERM); // the first one still watches
    EXPECT_EQ(ownHandlerRan, 0);
}

} // namespace
} // namespace sarnel
