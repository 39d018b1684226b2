/*
 * Runs each test against a started program on a fresh simulated loop, while one QApplication
 * serves the whole suite. Clicks are synthetic, and a click that opens a modal window may not
 * return until that window closes. Handlers for such windows are therefore queued first through
 * WhenModal and run from the event loop while the click is still in progress.
 */
#include "tests/app/AppFixture.h"

#include "platform/comm/LoopControl.h"
#include "serial/Sarnel.h"
#include "tests/support/GuiPump.h"
#include "tests/support/LoopHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace sarnel::test {

namespace {

std::unique_ptr<QApplication> app;

// Polls by re-posting itself with a zero timer, so other events are handled between tries. Once
// Limit has passed with no visible modal window, it records a test failure and drops Act.
void retryWhenModal(std::function<void(QWidget&)> Act,
                    std::chrono::steady_clock::time_point Limit) {
    QTimer::singleShot(0, qApp, [Act = std::move(Act), Limit]() mutable {
        QWidget* Modal = QApplication::activeModalWidget();
        if (Modal && Modal->isVisible()) {
            Act(*Modal);
        } else if (std::chrono::steady_clock::now() < Limit) {
            retryWhenModal(std::move(Act), Limit);
        } else {
            ADD_FAILURE() << "no modal window appeared";
        }
    });
}

} // namespace

void AppTest::SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so these must outlive this function.
    static int Argc = 1;
    static char Name[] = "app-tests";
    static char* Argv[] = {Name, nullptr};
    app = std::make_unique<QApplication>(Argc, Argv);
}

// Before the program's static objects go, which Qt's clean-up still uses.
void AppTest::TearDownTestSuite() {
    app.reset();
}

void AppTest::SetUp() {
    FreshLoop("LOOPBACK");
    FProgram = std::make_unique<TProgram>();
    Form1().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form1()));
}

void AppTest::TearDown() {
    FProgram.reset();
}

bool AppTest::RunEventLoop() {
    bool TimedOut = false;
    QTimer Limit;
    Limit.callOnTimeout([&] {
        TimedOut = true;
        QApplication::quit();
    });
    // The timer is local, so a run that ends earlier destroys it and no late quit can reach a
    // later loop.
    Limit.start(GuiPumpLimit);
    QApplication::exec();
    return !TimedOut;
}

void AppTest::Click(QWidget& Widget) {
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, Widget.rect().center());
}

void AppTest::WhenModal(std::function<void(QWidget&)> Act) {
    retryWhenModal(std::move(Act), std::chrono::steady_clock::now() + GuiPumpLimit);
}

AppTest::TModalSeen AppTest::ClickAndCatchMessage(QWidget& Trigger) {
    TModalSeen Seen;
    WhenModal([&Seen](QWidget& Modal) {
        Seen.Shown = true;
        Seen.Title = Modal.windowTitle();
        if (auto* Box = qobject_cast<QMessageBox*>(&Modal)) {
            Seen.Text = Box->text();
            Seen.Icon = Box->icon();
            Box->button(QMessageBox::Ok)->click();
        } else {
            Modal.close();
        }
    });
    Click(Trigger);
    return Seen;
}

void AppTest::ChoosePort(const QString& Port) {
    bool Found = false;
    WhenModal([&](QWidget& Dialog) {
        auto* Box = Dialog.findChild<QComboBox*>("Combo1");
        QPushButton* Ok = nullptr;
        for (auto* Button : Dialog.findChildren<QPushButton*>())
            if (Button->text() == "OK") Ok = Button;
        if (Box && Ok) {
            // As a user does: focus the box and step through its items with the arrow keys,
            // which activates each item picked.
            Box->setFocus();
            QTest::keyClick(Box, Qt::Key_Home);
            // Home starts at the first item, so the third of three needs two Downs. The count
            // bound ends the loop when Port is not listed.
            for (int I = 0; I < Box->count() && Box->currentText() != Port; ++I)
                QTest::keyClick(Box, Qt::Key_Down);
            Found = Box->currentText() == Port;
            // OK is pressed even if Port was not found, which closes the dialog; the check after
            // the click then reports the miss.
            Click(*Ok);
        } else {
            Dialog.close();
        }
    });
    Click(*Form1().Button_Settings);
    EXPECT_TRUE(Found) << "the setup dialog offered no " << Port.toStdString();
}

bool AppTest::OpenLoopback() {
    ChoosePort("LOOPBACK");
    Click(*Form1().Button_Open);
    return Form1().Sarnel->Connected();
}

std::string ScreenshotDir() {
    const char* Binary = std::getenv("SARNEL_BINARY_DIR");
    // Without the variable the path is relative to the working directory: "./screenshots".
    std::filesystem::path Dir = Binary ? Binary : ".";
    Dir /= "screenshots";
    std::filesystem::create_directories(Dir);
    return Dir.string();
}

} // namespace sarnel::test
