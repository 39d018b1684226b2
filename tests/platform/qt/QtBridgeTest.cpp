/*
 * Runs Qt's event loop and Application()'s synchronized calls against each other while a TQtBridge
 * exists, and checks that errors then come up as a Qt message box. The tests share one
 * QApplication, while QtBridgeTest gives each test a bridge of its own; the last test destroys its
 * bridge first and expects the errors on stderr instead. Workers hand calls to the GUI thread with
 * Synchronize, then set a signal as their last act, and JoinServing takes both the thread and that
 * signal. A message box is modal, so the code that reads it must be queued before HandleException
 * is called.
 */
#include "platform/qt/QtBridge.h"

#include "platform/gui/Application.h"
#include "platform/gui/Thread.h"
#include "platform/rtl/Exception.h"
#include "tests/platform/gui/JoinServing.h"
#include "tests/support/GuiPump.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace sarnel {
namespace {

using test::GuiPumpLimit;
using test::PumpUntil;
using test::TGuiPumpSignal;

// One QApplication for the whole program, as in a real one.
class QtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set-up runs once for each suite, QtBridgeTest and QtTest, but a function-local static is
        // built only the first time. Argc and Argv are static too because QApplication keeps
        // referring to them for as long as it lives.
        static int Argc = 1;
        static char Name[] = "QtBridgeTest";
        static char* Argv[] = {Name, nullptr};
        static QApplication App(Argc, Argv);
    }

    // Set before the derived fixture's Bridge is constructed; the caption and stderr checks below
    // rely on this title.
    QtTest() { Application().SetTitle("Bridge title"); }
};

class QtBridgeTest : public QtTest {
protected:
    // GoogleTest makes a new fixture object for each test, so no bridge outlives the test that
    // uses it.
    TQtBridge Bridge;
};

TEST_F(QtBridgeTest, RunningQtLoopServesSynchronizeFromWorker) {
    QEventLoop Loop;
    // The way out if the call is never served: exec() then returns 1. With Loop as its context the
    // timer dies with the loop, so the lambda cannot run on a destroyed one.
    QTimer::singleShot(GuiPumpLimit, &Loop, [&] { Loop.exit(1); });
    std::thread::id RanOn;
    TGuiPumpSignal Finished;
    std::thread Worker([&] {
        Application().Synchronize([&] {
            RanOn = std::this_thread::get_id();
            // This has to happen inside exec(), since an exit() made before the loop starts is
            // forgotten.
            Loop.exit(0);
        });
        Finished.Set();
    });
    EXPECT_EQ(Loop.exec(), 0) << "the Qt loop never ran the call";
    test::JoinServing(Worker, Finished);
    // RanOn needs no atomic: it is read after the worker has been joined.
    EXPECT_EQ(RanOn, std::this_thread::get_id());
}

TEST_F(QtBridgeTest, ProcessMessagesHandlesQtsPendingEvents) {
    bool Ran = false;
    // A queued connection posts the lambda even on the same thread. A direct one would set Ran
    // here and prove nothing about ProcessMessages.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { Ran = true; }, Qt::QueuedConnection);
    Application().ProcessMessages();
    EXPECT_TRUE(Ran);
}

TEST_F(QtBridgeTest, PumpServesBothQtEventsAndWorkers) {
    bool TimerFired = false;
    QTimer::singleShot(0, [&] { TimerFired = true; });
    std::atomic<bool> Synchronized{false};
    TGuiPumpSignal Finished;
    std::thread Worker([&] {
        Application().Synchronize([&] { Synchronized = true; });
        Finished.Set();
    });
    // One pump has to satisfy both sources; if either is starved, the condition stays false.
    EXPECT_TRUE(PumpUntil([&] { return TimerFired && Synchronized; }));
    test::JoinServing(Worker, Finished);
}

TEST_F(QtBridgeTest, ThreadWaitServesItsSynchronizeUnderQt) {
    struct TSyncOnce : TThread {
        std::atomic<int> Runs{0};
        // Stopped in the derived destructor because Runs and this Execute override are already
        // gone when the base destructor runs.
        ~TSyncOnce() override { Stop(); }
        void Execute() override {
            Synchronize([this] { ++Runs; });
        }
    } Thread;
    Thread.Resume();
    // Execute needs this thread for its Synchronize while this thread waits for Execute, so
    // WaitFor must serve the call or neither would finish.
    Thread.WaitFor();
    EXPECT_EQ(Thread.Runs, 1);
}

TEST_F(QtBridgeTest, HandleExceptionShowsCriticalBoxCaptionedWithTitle) {
    struct TSeen {
        bool Found = false;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QString Caption, Text;
    } Seen;
    // The box is modal: read it and close it from inside its own loop.
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no message box active Seen stays untouched, and the Found assertion reports it.
        if (!Box) return;
        Seen = {true, Box->icon(), Box->windowTitle(), Box->text()};
        Box->accept();
    });
    Application().HandleException(nullptr, std::runtime_error("Unable to open com port"));
    ASSERT_TRUE(Seen.Found);
    EXPECT_EQ(Seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(Seen.Caption, "Bridge title");
    // A message standing alone is closed with a full stop; the one below, shown with a reason,
    // gets none.
    EXPECT_EQ(Seen.Text, "Unable to open com port.");

    // The system's reason is the box's second line.
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) return;
        Seen = {true, Box->icon(), Box->windowTitle(), Box->text()};
        Box->accept();
    });
    // Clears the first box's answers so that they cannot pass for the second's. The timer queued
    // above has not fired yet, as no event loop has run since.
    Seen = {};
    Application().HandleException(nullptr, Exception("Unable to open com port (win error code: 2)",
                                                     "No such file or directory (errno 2)"));
    ASSERT_TRUE(Seen.Found);
    EXPECT_EQ(Seen.Text,
              "Unable to open com port (win error code: 2)\nNo such file or directory (errno 2)");
}

// What failed stands under the message and its reason, as the box's informative text.
TEST_F(QtBridgeTest, TheBoxNamesWhatFailedUnderTheReason) {
    // No found flag is needed: without a box both strings stay empty and the comparisons fail.
    QString Text, Informative;
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) return;
        Text = Box->text();
        Informative = Box->informativeText();
        Box->accept();
    });
    Application().HandleException(nullptr,
                                  Exception("WriteFile function failed (win error code: 6)",
                                            "the port is not open", "Port: ttyUSB0"));
    EXPECT_EQ(Text, "WriteFile function failed (win error code: 6)\nthe port is not open");
    EXPECT_EQ(Informative, "Port: ttyUSB0");
}

// Uses QtTest, whose fixture has no bridge, so the only one is created and destroyed in the first
// line.
TEST_F(QtTest, DestroyedBridgeLeavesHeadlessBehaviour) {
    { TQtBridge Bridge; }
    ::testing::internal::CaptureStderr();
    Application().HandleException(nullptr, std::runtime_error("headless again"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Bridge title: headless again.\n");
    ::testing::internal::CaptureStderr();
    // The empty reason adds no blank line: the context follows the message directly.
    Application().HandleException(nullptr, Exception("Registry error", {}, "Port: COM1"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Bridge title: Registry error.\nPort: COM1\n");

    // Without a loop, a worker's call is served by the headless pump alone.
    std::atomic<bool> Synchronized{false};
    TGuiPumpSignal Finished;
    std::thread Worker([&] {
        Application().Synchronize([&] { Synchronized = true; });
        Finished.Set();
    });
    EXPECT_TRUE(PumpUntil([&] { return Synchronized.load(); }));
    test::JoinServing(Worker, Finished);
}

} // namespace
} // namespace sarnel
