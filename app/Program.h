// The terminal's start-up: what main() does, and the part of it that GUI tests run too.
#pragma once

#include <memory>
#include <string>

namespace sarnel {

class TForm1;
class TForm2;
class TQtBridge;

// Caption of the error display.
inline constexpr const char* ProgramTitle = "TSarnel ver. 2.10 example";

// The running program once the Qt application exists: the GUI services joined to Qt's event
// loop, the title set, Form1 created from its form data (FormCreate included) and, when a
// Port is given, set to that port with "Abrir Porta" enabled, as the setup dialog would
// leave it; Form2 created hidden. Destruction frees Form2, then Form1, whose port closes if
// open. GUI thread only; create it after the QApplication and destroy it before.
// With a SettingsPath, what the last run left there is restored first (a Port given wins
// over the remembered one), and the window's settings are written there at the end; a
// failure either way is told on stderr and changes nothing else.
class TProgram {
public:
    explicit TProgram(const std::string& Port = {}, std::string SettingsPath = {});
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    TForm1& Form1() const { return *FForm1; }
    TForm2& Form2() const { return *FForm2; }

private:
    std::string FSettingsPath;
    std::unique_ptr<TQtBridge> FBridge;
    std::unique_ptr<TForm1> FForm1;
    std::unique_ptr<TForm2> FForm2;
};

struct TCommandLine;

// What the command line sets over the remembered settings: the line settings (in one batch),
// the view and the log's form. Raises what the port's setters raise.
void ApplyCommandLine(TForm1& Form, const TCommandLine& Line);
// What the command line starts once the window is shown: the log, then the open.
void StartFromCommandLine(TForm1& Form, const TCommandLine& Line);

// Why the program cannot show a window here, or empty when it can: Qt's default platform
// needs a display, and without one it aborts.
const char* MissingDisplay();

// main(): the command line (--help and --version print and return 0; a bad option prints a
// short usage on stderr and returns 2, without a window), the message catalogue, the
// application, the windows, then the event loop until the main window closes. Returns the
// exit code.
int RunProgram(int argc, char** argv);

} // namespace sarnel
