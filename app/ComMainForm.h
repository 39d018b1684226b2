// The terminal's main window: one port, six lamps that follow it, a memo of everything
// received, an edit line to transmit, and the buttons around them. All texts are Portuguese.
//
// Construction builds the controls, reads the port's settings and the lamps' links from the
// window's form data (ComMainForm.form), then runs FormCreate. Destruction closes an open port
// while the controls still exist. GUI thread only.
#pragma once

#include "app/MemoAppend.h"
#include "platform/rtl/Component.h"
#include "serial/ServedWrite.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <string_view>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sarnel {

class TBevelPanel;
class TComLed;
class TForm2;
class TLinkLabel;
class TSarnel;

// A dialog-based window, for the default button: Enter in a control that does not use it
// presses "Transmitir".
class TForm1 : public QDialog, public TComponent {
public:
    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    // The wiring window that "Ajuda" shows; not owned; nothing happens while unset.
    TForm2* Form2 = nullptr;

    // Controls, owned by the window.
    TLinkLabel* Label7;
    TLinkLabel* Label8;
    QPlainTextEdit* Memo;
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

    // Appends received bytes to the memo as SarnelRxChar does after reading them.
    void AppendReceived(std::string_view Bytes);

    // The text of the window's form data.
    static std::string_view FormData();

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // Closing the window ("Sair", the close box) aborts a send in flight first.
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateControls();
    void SetTabOrder();
    void BindHandlers();
    template <class F> void Guarded(F&& Handler);
    // The caption, with the wait for a lost port's return when there is one.
    void ShowPortState();

    std::unique_ptr<TMemoAppender> FReceived;
    std::optional<TServedWrite> FSend; // the line on its way out
    bool FCentred = false;
};

} // namespace sarnel
