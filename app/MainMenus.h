// The main window's menu bar: Port, View, Lines, Log and Help. It only makes the menus and
// their actions; the window gives them their work.
#pragma once

#include <QMenuBar>

class QAction;
class QActionGroup;

namespace sarnel {

class TMainMenus : public QMenuBar {
public:
    explicit TMainMenus(QWidget* Parent);

    // Port
    QAction* Setup;
    QAction* OpenClose;
    QAction* StopWaiting;
    QActionGroup* LineEnding; // CR LF, CR, LF, none, in this order
    QAction* EndCrLf;
    QAction* EndCr;
    QAction* EndLf;
    QAction* EndNone;
    QAction* SendFile;
    QAction* Quit;
    // View
    QActionGroup* ViewGroup;
    QAction* ViewText;
    QAction* ViewHex;
    QAction* ViewBoth;
    QAction* Timestamps;
    QAction* LocalEcho;
    QAction* Scrollback;
    QAction* Clear;
    // Lines
    QAction* Dtr;
    QAction* Rts;
    QAction* Break;
    QAction* BreakLength;
    // Log
    QAction* LogStart;
    QAction* LogStop;
    QAction* LogTimestamps;
    // Help
    QAction* Wiring;
    QAction* About;
};

} // namespace sarnel
