#include "app/Program.h"

#include "app/ComMainForm.h"
#include "app/Unit2.h"
#include "platform/gui/Application.h"
#include "platform/qt/QtBridge.h"
#include "serial/SarnelError.h"

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace sarnel {

namespace {

bool isSet(const char* Variable) {
    const char* Value = std::getenv(Variable);
    return Value && *Value;
}

} // namespace

TProgram::TProgram() : FBridge(std::make_unique<TQtBridge>()) {
    Application().SetTitle(ProgramTitle);
    FForm1 = std::make_unique<TForm1>();
    FForm2 = std::make_unique<TForm2>();
    FForm1->Form2 = FForm2.get();
}

TProgram::~TProgram() {
    FForm1->Form2 = nullptr;
    FForm2.reset();
    FForm1.reset();
}

const char* MissingDisplay() {
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return "";
    return "The Sarnel terminal window needs a graphical display, and none is set "
           "(neither DISPLAY nor WAYLAND_DISPLAY).";
}

int RunProgram(int argc, char** argv) {
    if (const char* Missing = MissingDisplay(); *Missing) {
        std::fprintf(stderr, "%s\n", Missing);
        return 1;
    }
    // The port's messages are translated before any window exists, in the user's language.
    std::setlocale(LC_ALL, "");
    InitializeFailureMessages();
    QApplication Qt(argc, argv);
    try {
        TProgram Program;
        Program.Form1().show();
        return QApplication::exec();
    } catch (const std::exception& E) {
        // The windows could not be made; handlers' own errors never get this far.
        std::fprintf(stderr, "sarnel: %s\n", E.what());
        return 1;
    }
}

} // namespace sarnel
