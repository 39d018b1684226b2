// Drives the real terminal windows under the offscreen platform: one QApplication for the
// test program, a fresh simulated plug and a started program per test.
#pragma once

#include "app/ComMainForm.h"
#include "app/Program.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class QWidget;

namespace sarnel::test {

class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    TForm1& Form1() const { return FProgram->Form1(); }
    TForm2& Form2() const { return FProgram->Form2(); }
    // Ends the program as closing it does: the windows go, the port closes.
    void EndProgram() { FProgram.reset(); }

    // Presses "Configurar" and, in the dialog, picks Port in the port-name box by keyboard
    // and presses OK.
    void ChoosePort(const QString& Port);
    // Chooses LOOPBACK and presses "Abrir Porta"; true when the port is open.
    bool OpenLoopback();

    // What the next modal window showed, after Act closed it.
    struct TModalSeen {
        bool Shown = false;
        QString Title;
        QString Text; // a message box's text
        int Icon = 0; // a message box's QMessageBox::Icon
    };
    // Arranges for Act to run on the next modal window once it is up (call it before what
    // opens that window); Act must close the window.
    static void WhenModal(std::function<void(QWidget&)> Act);
    // Clicks Trigger and returns what the message box it raised showed, closing it.
    static TModalSeen ClickAndCatchMessage(QWidget& Trigger);

    static void Click(QWidget& Widget);
    // Runs the program's event loop until something quits it, for at most GuiPumpLimit;
    // false when the limit ended it.
    static bool RunEventLoop();

private:
    std::unique_ptr<TProgram> FProgram;
};

// The screenshot directory in the build tree.
std::string ScreenshotDir();

} // namespace sarnel::test
