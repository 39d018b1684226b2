/*
 * Tests calls handed from worker threads to the GUI thread, and the showing of exceptions. The
 * test thread plays the GUI thread: it serves the queue through PumpUntil while a worker waits in
 * Synchronize or HandleException, and the worker sets a TGuiPumpSignal last to end the pump.
 * Workers are joined only after that signal, since a join before it would stop the serving they
 * wait for. Title and exception display belong to the shared Application(), so the fixture sets
 * the one and clears the other around each test.
 */
#include "platform/gui/Application.h"

#include "platform/rtl/Exception.h"
#include "tests/support/GuiPump.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sarnel {
namespace {

using test::PumpUntil;
using test::TGuiPumpSignal;

// The code shows that the derived type and its data survive the trip between threads; an exception
// cut down to runtime_error would not match the catch.
struct TCodedError : std::runtime_error {
    TCodedError(const char* Text, int ACode) : std::runtime_error(Text), Code(ACode) {}
    int Code;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() { Application().SetTitle("Test title"); }
    // Displays set by tests capture locals by reference, and those are gone once the test body
    // returns. Clearing here also covers a body left early by an ASSERT.
    ~ApplicationTest() override { Application().SetExceptionDisplay(nullptr); }
};

TEST_F(ApplicationTest, SynchronizeFromWorkerRunsOnGuiThreadAndRethrowsThere) {
    std::thread::id RanOn;
    int CaughtCode = 0;
    TGuiPumpSignal Done;
    std::thread Worker([&] {
        Application().Synchronize([&] { RanOn = std::this_thread::get_id(); });
        try {
            Application().Synchronize([] { throw TCodedError("boom", 7); });
        } catch (const TCodedError& E) {
            CaughtCode = E.Code;
        }
        Done.Set();
    });
    ASSERT_TRUE(PumpUntil([&] { return Done.IsSet(); }));
    // The join orders the worker's writes before the reads below, so RanOn and CaughtCode need no
    // lock.
    Worker.join();
    EXPECT_EQ(RanOn, std::this_thread::get_id());
    EXPECT_EQ(CaughtCode, 7);
}

TEST_F(ApplicationTest, SynchronizeOnGuiThreadRunsAtOnce) {
    bool Ran = false;
    // Nothing pumps in this test, so the call has to run inside Synchronize itself, and its
    // exception goes straight to the caller.
    Application().Synchronize([&] { Ran = true; });
    EXPECT_TRUE(Ran);
    EXPECT_THROW(Application().Synchronize([] { throw TCodedError("x", 1); }), TCodedError);
}

TEST_F(ApplicationTest, ProcessMessagesOnlyRunsWhatWasQueuedWhenItStarted) {
    // A sender that queues again as soon as it is served must not keep ProcessMessages busy.
    std::atomic<int> Served{0};
    std::atomic<bool> Stop{false};
    TGuiPumpSignal Done;
    std::thread Worker([&] {
        while (!Stop)
            Application().Synchronize([&] { ++Served; });
        Done.Set();
    });
    ASSERT_TRUE(PumpUntil([&] { return Served > 0; }));
    // If Served is 5 here with one call queued, ProcessMessages makes it 6. The worker's next call
    // has to wait for a later pump, so the difference is 1, or 0 if nothing was queued yet.
    const int Before = Served;
    Application().ProcessMessages();
    EXPECT_LE(Served - Before, 1);
    Stop = true;
    // The worker may be inside one more Synchronize when Stop is set, so the queue must be served
    // until it leaves its loop.
    ASSERT_TRUE(PumpUntil([&] { return Done.IsSet(); }));
    Worker.join();
}

TEST_F(ApplicationTest, PumpWakesForConditionSetByAnotherThread) {
    TGuiPumpSignal Flag;
    std::thread Setter([&] { Flag.Set(); });
    EXPECT_TRUE(PumpUntil([&] { return Flag.IsSet(); }));
    Setter.join();
    // The condition never holds, so the 1 ms limit ends the pump with false.
    EXPECT_FALSE(PumpUntil([] { return false; }, std::chrono::milliseconds(1)));
}

TEST_F(ApplicationTest, DisplayMessageAppendsFullStopAboveIt) {
    // A stop is added when the last byte sorts above '.' (0x2E): '/' is 0x2F and gets one, while
    // ')' (0x29), '!' (0x21) and '.' itself do not. The last byte of the accented letter, 0xA9,
    // must be compared unsigned, as it would be negative in a signed char.
    const struct {
        const char* Message;
        const char* Shown;
    } Cases[] = {
        {"Unable to open com port", "Unable to open com port."},
        {"Unable to open com port (win error code: 2)",
         "Unable to open com port (win error code: 2)"},
        {"Done.", "Done."},
        {"Why!", "Why!"},
        {"a/b", "a/b."},
        {"caf\xc3\xa9", "caf\xc3\xa9."},
        {"", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        EXPECT_EQ(TApplication::DisplayMessage(std::runtime_error(Case.Message)), Case.Shown);
    }
}

TEST_F(ApplicationTest, DisplayMessageShowsTheReasonAsASecondLine) {
    EXPECT_EQ(TApplication::DisplayMessage(Exception("Unable to open com port (win error code: 5)",
                                                     "port in use by another program")),
              "Unable to open com port (win error code: 5)\nport in use by another program");
    EXPECT_EQ(TApplication::DisplayMessage(Exception("Registry error")), "Registry error.");
}

TEST_F(ApplicationTest, DefaultDisplayWritesTitleAndMessageToStderr) {
    ::testing::internal::CaptureStderr();
    Application().HandleException(nullptr, std::runtime_error("Port failed"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Test title: Port failed.\n");
}

TEST_F(ApplicationTest, HandleExceptionFromWorkerShowsOnGuiThread) {
    struct TShown {
        TObject* Sender;
        std::string Text;
        std::thread::id Thread;
    };
    std::vector<TShown> Shown;
    Application().SetExceptionDisplay([&](TObject* Sender, const std::exception& E) {
        Shown.push_back({Sender, TApplication::DisplayMessage(E), std::this_thread::get_id()});
    });
    // Only compared, never dereferenced, so no object has to exist at this address.
    auto* const Sender = reinterpret_cast<TObject*>(0x10);
    TGuiPumpSignal Done;
    std::thread Worker([&] {
        Application().HandleException(Sender, std::runtime_error("from worker"));
        Done.Set();
    });
    ASSERT_TRUE(PumpUntil([&] { return Done.IsSet(); }));
    Worker.join();
    // Done is set after HandleException returns, so finding the entry here also shows that the
    // worker's call waited for the display.
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Sender, Sender);
    EXPECT_EQ(Shown[0].Text, "from worker.");
    EXPECT_EQ(Shown[0].Thread, std::this_thread::get_id());
}

TEST_F(ApplicationTest, DisplayThatThrowsFallsBackToStderr) {
    Application().SetExceptionDisplay(
        [](TObject*, const std::exception&) { throw std::runtime_error("display broke"); });
    ::testing::internal::CaptureStderr();
    // The exact text expected below means that the display's own exception is reported in place of
    // "first".
    EXPECT_NO_THROW(Application().HandleException(nullptr, std::runtime_error("first")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Test title: display broke.\n");
}

} // namespace
} // namespace sarnel
