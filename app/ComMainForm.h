// The terminal's main window: one port, six lamps that follow it, a memo of everything
// received, an edit line to transmit, and the buttons around them, in a fixed layout whose
// memo grows with the window; above it a menu bar, below it a status bar. The window's own
// texts are Portuguese, translated through the terminal's text domain (app/Texts.h).
//
// Construction builds the controls, reads the port's settings and the lamps' links from the
// window's form data (ComMainForm.form), then runs FormCreate. Destruction closes an open port
// while the controls still exist. GUI thread only.
#pragma once

#include "app/HexDump.h"
#include "app/MemoAppend.h"
#include "app/ReceivedMemo.h"
#include "app/SessionLog.h"
#include "app/StatusBar.h"
#include "platform/rtl/Component.h"
#include "serial/Links.h"
#include "serial/ServedWrite.h"

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace sarnel {

class TBevelPanel;
class TComLed;
class TForm2;
class TLinkLabel;
class TMainMenus;
class TSarnel;

// What "Transmitir" appends to the line.
enum class TLineEnding { CrLf, Cr, Lf, None };

// What the text area shows of the received bytes.
enum class TViewMode { Text, Hex, Both };

// A dialog-based window, for the default button: Enter in a control that does not use it
// presses "Transmitir".
class TForm1 : public QDialog, public TComponent {
public:
    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    // The wiring window that "Ajuda" shows; not owned; nothing happens while unset.
    TForm2* Form2 = nullptr;

    // Around the fixed layout: the menus above it, the status below it. Client holds the
    // controls of the fixed layout, at their places inside it.
    TMainMenus* Menus;
    QWidget* Client;
    TPortStatusBar* StatusBar;
    // The received bytes as hexdump -C lines, in the memo's place or beside it (View).
    TReceivedMemo* HexMemo;

    // Controls, owned by the window.
    TLinkLabel* Label7;
    TLinkLabel* Label8;
    TReceivedMemo* Memo;
    QPointer<QPushButton> Button_Open;
    QPushButton* Button_Settings;
    QLineEdit* Edit_Data;
    QPushButton* Button_Send;
    QCheckBox* NewLine_CB;
    TBevelPanel* Panel1;
    TComLed* ComLed1;
    TComLed* ComLed2;
    TComLed* ComLed3;
    TComLed* ComLed4;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    TComLed* ComLed5;
    TComLed* ComLed6;
    QLabel* Label1;
    QLabel* Label6;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    // The port, a component of this window.
    TSarnel* Sarnel;

    // Handlers. The click handlers run from Qt's signals; an error they raise goes to the
    // application's exception display. A link that the desktop cannot open raises Exception.
    void FormCreate();
    void FormShow();
    void Button_SettingsClick();
    void Button_OpenClick();
    // The line goes out while the window goes on: painting, input and the port's events are
    // served until the write ends. Meanwhile "Transmitir" and Enter do nothing, and closing
    // the port or the window aborts the write at once.
    void Button_SendClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Label7Click();
    void Label8Click();
    // The port's events: OnAfterOpen, OnBeforeClose, OnAfterClose, OnRxChar, OnDeviceLost.
    // SarnelClosing aborts a send in flight, while the device is still open.
    void SarnelOpen(TObject* Sender);
    void SarnelClosing(TObject* Sender);
    void SarnelClose(TObject* Sender);
    void SarnelRxChar(TObject* Sender, int Count);
    // The port closed itself and waits for its device to return: the title says so, with
    // no message box; the memo keeps what came before.
    void SarnelDeviceLost(TObject* Sender);

    // Appends received bytes to the memo as SarnelRxChar does after reading them, and to the
    // hex view where that is shown. Each view takes what arrives while it is shown.
    void AppendReceived(std::string_view Bytes);
    // Bytes received since the start.
    std::uint64_t ReceivedCount() const { return FReceivedCount; }

    // Logs every byte received from now on into Path (Log menu, --log): raw, or as stamped
    // text lines. Raises Exception naming the file when it cannot be opened. A log already
    // running ends first. While a raw log runs, NUL bytes are no longer discarded (they show
    // as control pictures); its end puts DiscardNull back.
    void StartLog(const std::string& Path, TLogMode Mode);
    void StopLog();
    const TSessionLog& Log() const { return FLog; }

    // What the window shows of the port, as the status bar shows it.
    TPortState PortState() const;
    TLineEnding LineEnding() const;
    void SetLineEnding(TLineEnding Value);
    TViewMode ViewMode() const;
    void SetViewMode(TViewMode Value);
    // Lines the text area keeps before dropping the oldest (100,000 at first).
    int Scrollback() const { return FScrollback; }
    void SetScrollback(int Lines);
    // How long "Send break" holds the line, in milliseconds (250 at first).
    int BreakLength() const { return FBreakLength; }
    void SetBreakLength(int Milliseconds);
    // "Send file…" once the file is chosen: its bytes go out through the same served write as
    // "Transmitir", with a progress window whose Cancel ends the send at once. Nothing
    // happens while a send is on its way.
    void SendFileFrom(const std::string& Path);
    // The Port menu's "Stop waiting": a lost port is no longer awaited.
    void StopWaiting();
    void SendBreak();

    // The text of the window's form data.
    static std::string_view FormData();

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Closing the window ("Sair", the close box) aborts a send in flight first.
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateControls();
    void CreateFrame();
    void SetTabOrder();
    void BindHandlers();
    void BindMenus();
    template <class F> void Guarded(F&& Handler);
    // The caption, the status bar and the menus, after anything that may have changed the
    // port's state or settings.
    void ShowPortState();
    // The modem-line toggles: checked as the port drives the line, disabled where flow
    // control owns it.
    void ShowLines();
    // The fixed layout at the client area's size: the memo takes what the window grew by.
    void Relayout();
    void ShowCountsSoon();
    void ShowLogState();
    // What came in: the log, the count and the views.
    void Received(std::string_view Bytes);
    void AppendHex(std::string_view Bytes, TWallClock::time_point When);

    std::unique_ptr<TMemoAppender> FReceived;
    std::optional<TServedWrite> FSend; // the line on its way out
    bool FCentred = false;
    bool FConnecting = false;
    TComLink FSentLink; // counts what the port sends, whoever sends it
    std::atomic<std::uint64_t> FSent{0};
    std::uint64_t FReceivedCount = 0;
    std::optional<TDeviceLineSettings> FHeld; // read back at the open
    QTimer* FCountsTimer;
    QSize FClientBase;                             // the client area at the fixed layout's size
    std::vector<std::pair<QWidget*, QRect>> FBase; // the fixed layout's places
    THexDump FHex;
    std::string FHexText; // reused between appends
    TSessionLog FLog;
    bool FNullsKept = false; // a raw log turned DiscardNull off
    int FScrollback = 100000;
    int FBreakLength = 250;
};

} // namespace sarnel
