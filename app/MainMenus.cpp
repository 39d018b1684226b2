/*
 * Builds the menu bar in one constructor: small helpers create each menu and action, and the
 * action pointers are kept as members for the window to connect. Object names are fixed while the
 * visible texts go through Tr, so code that looks an action up should use the object name. Qt's
 * parent ownership frees the actions, groups and menus with the bar.
 */
#include "app/MainMenus.h"

#include "app/Texts.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>

namespace sarnel {

namespace {

// An '&' in Text marks the letter that picks the item while its menu is open, so letters should
// not repeat within a menu. An empty Keys leaves the item without a shortcut.
QAction* item(QMenu* Menu, const char* Name, const char* Text, QKeySequence Keys = {},
              bool Checkable = false) {
    QAction* Action = Menu->addAction(Tr(Text));
    Action->setObjectName(Name);
    Action->setShortcut(Keys);
    Action->setCheckable(Checkable);
    return Action;
}

// The item must be checkable for the group to show which one is chosen; a QActionGroup is
// exclusive by default, so checking one unchecks the rest.
QAction* choice(QMenu* Menu, QActionGroup* Group, const char* Name, const char* Text,
                QKeySequence Keys = {}) {
    QAction* Action = item(Menu, Name, Text, Keys, true);
    Group->addAction(Action);
    return Action;
}

QMenu* menu(QMenuBar* Bar, const char* Name, const char* Title) {
    QMenu* Menu = Bar->addMenu(Tr(Title));
    Menu->setObjectName(Name);
    return Menu;
}

} // namespace

TMainMenus::TMainMenus(QWidget* Parent) : QMenuBar(Parent) {
    setObjectName("MenuBar");
    setNativeMenuBar(false); // part of the window everywhere, as its fixed layout expects

    QMenu* Port = menu(this, "PortMenu", "&Porta");
    Setup = item(Port, "Setup", "&Configurar…", QKeySequence(Qt::CTRL | Qt::Key_Comma));
    OpenClose = item(Port, "OpenClose", "&Abrir porta", QKeySequence(Qt::CTRL | Qt::Key_O));
    StopWaiting = item(Port, "StopWaiting", "&Parar de aguardar");
    Port->addSeparator();
    QMenu* Ending = Port->addMenu(Tr("&Final de linha ao transmitir"));
    Ending->setObjectName("LineEndingMenu");
    LineEnding = new QActionGroup(this);
    EndCrLf = choice(Ending, LineEnding, "EndCrLf", "CR + LF");
    EndCr = choice(Ending, LineEnding, "EndCr", "CR");
    EndLf = choice(Ending, LineEnding, "EndLf", "LF");
    EndNone = choice(Ending, LineEnding, "EndNone", "&Nenhum");
    // Checked while nothing is connected yet, so no handler hears of this default; the window has
    // to start out with CR + LF as well.
    EndCrLf->setChecked(true);
    SendFile = item(Port, "SendFile", "Enviar a&rquivo…");
    Port->addSeparator();
    Quit = item(Port, "Quit", "&Sair", QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* View = menu(this, "ViewMenu", "E&xibir");
    ViewGroup = new QActionGroup(this);
    ViewText = choice(View, ViewGroup, "ViewText", "&Texto", QKeySequence(Qt::CTRL | Qt::Key_1));
    ViewHex =
        choice(View, ViewGroup, "ViewHex", "&Hexadecimal", QKeySequence(Qt::CTRL | Qt::Key_2));
    ViewBoth = choice(View, ViewGroup, "ViewBoth", "&Ambos", QKeySequence(Qt::CTRL | Qt::Key_3));
    ViewText->setChecked(true);
    View->addSeparator();
    Timestamps =
        item(View, "Timestamps", "&Marcas de tempo", QKeySequence(Qt::CTRL | Qt::Key_T), true);
    LocalEcho = item(View, "LocalEcho", "&Eco local", QKeySequence(Qt::CTRL | Qt::Key_E), true);
    Scrollback = item(View, "Scrollback", "Linhas &guardadas…");
    View->addSeparator();
    Clear = item(View, "Clear", "&Limpar", QKeySequence(Qt::CTRL | Qt::Key_L));

    QMenu* Lines = menu(this, "LinesMenu", "&Linhas");
    // These shortcuts share one window with those of the other menus; Qt triggers neither action
    // when two have the same keys.
    Dtr = item(Lines, "Dtr", "&DTR ligado", QKeySequence(Qt::CTRL | Qt::Key_D), true);
    Rts = item(Lines, "Rts", "&RTS ligado", QKeySequence(Qt::CTRL | Qt::Key_R), true);
    Lines->addSeparator();
    Break = item(Lines, "Break", "Enviar &break", QKeySequence(Qt::CTRL | Qt::Key_B));
    BreakLength = item(Lines, "BreakLength", "D&uração do break…");

    QMenu* Log = menu(this, "LogMenu", "&Registro");
    LogStart = item(Log, "LogStart", "&Iniciar registro…");
    LogStop = item(Log, "LogStop", "&Parar registro");
    // The {} stands for no shortcut and is there only to reach the Checkable argument.
    LogTimestamps = item(Log, "LogTimestamps", "Registrar &texto com marcas de tempo", {}, true);

    QMenu* Help = menu(this, "HelpMenu", "Aj&uda");
    Wiring = item(Help, "Wiring", "&Ligação de loop-back", QKeySequence(Qt::Key_F1));
    About = item(Help, "About", "&Sobre");
}

} // namespace sarnel
