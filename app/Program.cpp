#include "app/Program.h"

#include "app/ComMainForm.h"
#include "app/CommandLine.h"
#include "app/MainMenus.h"
#include "app/QuitSignals.h"
#include "app/Remembered.h"
#include "app/Texts.h"
#include "app/Unit2.h"
#include "platform/gui/Application.h"
#include "platform/qt/QtBridge.h"
#include "serial/Sarnel.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace sarnel {

namespace {

bool isSet(const char* Variable) {
    const char* Value = std::getenv(Variable);
    // A variable set to an empty string counts as unset.
    return Value && *Value;
}

} // namespace

TProgram::TProgram(const std::string& Port, std::string SettingsPath)
    : FSettingsPath(std::move(SettingsPath)), FBridge(std::make_unique<TQtBridge>()) {
    Application().SetTitle(ProgramTitle);
    RegisterTerminalTexts();
    FForm1 = std::make_unique<TForm1>();
    try {
        RestoreRemembered(*FForm1, FSettingsPath);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "sarnel: the settings of the last run are not restored: %s\n",
                     E.what());
    }
    if (!Port.empty()) {
        FForm1->Sarnel->SetPort(Port);
        FForm1->Button_Open->setEnabled(true);
    }
    FForm2 = std::make_unique<TForm2>();
    FForm1->Form2 = FForm2.get();
}

TProgram::~TProgram() {
    try {
        FForm1->StopLog(); // written out, and the port's settings back as the user set them
    } catch (const std::exception& E) {
        std::fprintf(stderr, "sarnel: %s\n", E.what());
    }
    try {
        SaveRemembered(*FForm1, FSettingsPath);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "sarnel: the settings are not kept for the next run: %s\n", E.what());
    }
    FForm1->Form2 = nullptr;
    FForm2.reset();
    FForm1.reset();
}

void ApplyCommandLine(TForm1& Form, const TCommandLine& Line) {
    TSarnel& Port = *Form.Sarnel;
    Port.BeginSettingsChange();
    try {
        if (Line.BaudRate) Port.SetBaudRate(*Line.BaudRate);
        if (Line.CustomBaudRate) Port.SetCustomBaudRate(*Line.CustomBaudRate);
        if (Line.DataBits) Port.SetDataBits(*Line.DataBits);
        if (Line.Parity) {
            Port.Parity().SetBits(*Line.Parity);
            Port.Parity().SetCheck(*Line.Parity != prNone);
        }
        if (Line.StopBits) Port.SetStopBits(*Line.StopBits);
        if (Line.FlowControl) Port.FlowControl().SetFlowControl(*Line.FlowControl);
    } catch (...) {
        Port.EndSettingsChange();
        throw;
    }
    Port.EndSettingsChange();
    if (Line.Hex) Form.SetViewMode(TViewMode::Hex);
    if (Line.Timestamps) Form.Menus->Timestamps->setChecked(true);
    if (Line.LogTimestamps) Form.Menus->LogTimestamps->setChecked(true);
}

void StartFromCommandLine(TForm1& Form, const TCommandLine& Line) {
    // The log first, so that it holds the first byte the open lets in.
    if (!Line.LogFile.empty()) Form.StartLog(Line.LogFile, Line.LogTimestamps ? lmText : lmRaw);
    if (Line.Open) Form.Button_OpenClick();
}

const char* MissingDisplay() {
    // QT_QPA_PLATFORM alone is enough, since a platform such as "offscreen" needs no display.
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return "";
    return "The Sarnel terminal window needs a graphical display, and none is set "
           "(neither DISPLAY nor WAYLAND_DISPLAY).";
}

int RunProgram(int argc, char** argv) {
    TCommandLine Line;
    try {
        Line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsageError& E) {
        std::fprintf(stderr, "sarnel: %s\n%s", E.what(), ShortUsage().c_str());
        return 2;
    }
    if (Line.Help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (Line.Version) {
        std::puts(VersionText().c_str());
        return 0;
    }
    if (const char* Missing = MissingDisplay(); *Missing) {
        std::fprintf(stderr, "%s\n", Missing);
        return 1;
    }
    // The port's messages are translated before any window exists, in the user's language.
    std::setlocale(LC_ALL, "");
    InitializeFailureMessages();
    QApplication Qt(argc, argv);
    try {
        TProgram Program(Line.Port, RememberedSettingsPath());
        TForm1& Form = Program.Form1();
        ApplyCommandLine(Form, Line);
        // Ctrl+C and a kill end the program as "Sair" does: the log written out, the port
        // closed, the settings kept.
        const TQuitSignals Quit([&Form](int) {
            // A dialog the window is waiting in goes first, so that the window's close ends
            // the program rather than leave it behind the dialog.
            for (int Depth = 0; Depth < 16; ++Depth) {
                QWidget* Modal = QApplication::activeModalWidget();
                if (!Modal || Modal == &Form) break;
                Modal->close();
            }
            Form.close();
        });
        Form.show();
        try {
            StartFromCommandLine(Form, Line);
        } catch (const std::exception& E) {
            Application().HandleException(&Form, E);
        }
        return QApplication::exec();
    } catch (const std::exception& E) {
        // The windows could not be made; handlers' own errors never get this far.
        std::fprintf(stderr, "sarnel: %s\n", E.what());
        return 1;
    }
}

} // namespace sarnel
