#include "app/ComMainForm.h"

#include "app/BevelPanel.h"
#include "app/FormStyle.h"
#include "app/LinkLabel.h"
#include "app/Maker.h"
#include "app/Unit2.h"
#include "controls/SarnelCtl.h"
#include "controls/SarnelSetup.h"
#include "platform/gui/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormData.h"
#include "serial/Sarnel.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <string>

namespace sarnel {

namespace {

template <class W, class... Args>
W* place(QWidget* Parent, const char* Name, QRect Geometry, Args&&... args) {
    auto* Widget = new W(std::forward<Args>(args)..., Parent); // the Qt parent owns it
    Widget->setObjectName(Name);
    Widget->setGeometry(Geometry);
    return Widget;
}

QString mainTitle() {
    return QString::fromUtf8(maker::Name) + " - " + QString::fromUtf8(maker::Telephone);
}

QPushButton* button(QWidget* Parent, const char* Name, QRect Geometry, const char* Caption) {
    return place<QPushButton>(Parent, Name, Geometry, QString::fromUtf8(Caption));
}

// Labels size themselves to their text from their top-left corner, at least to the size they
// have in the classic font, so a wider fallback font neither clips nor moves them.
template <class L>
L* label(QWidget* Parent, const char* Name, QRect Geometry, const QString& Caption) {
    auto* Label = place<L>(Parent, Name, Geometry, Caption);
    Label->resize(Label->sizeHint().expandedTo(Geometry.size()));
    return Label;
}

QLabel* label(QWidget* Parent, const char* Name, QRect Geometry, const char* Caption) {
    return label<QLabel>(Parent, Name, Geometry, QString::fromUtf8(Caption));
}

TLinkLabel* link(QWidget* Parent, const char* Name, QRect Geometry, const QString& Caption) {
    auto* Label = label<TLinkLabel>(Parent, Name, Geometry, Caption);
    Label->setCursor(Qt::PointingHandCursor);
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80)); // navy
    Label->setPalette(Palette);
    return Label;
}

// A lamp has two owners: its Qt parent and, for the form data, the form as a component.
// Either may free it first, since each destruction leaves the other owner: QObject leaves its
// parent, TComponent its owner.
TComLed* lamp(TComponent& Form, QWidget* Parent, const char* Name, QPoint At) {
    auto Made = std::make_unique<TComLed>(Parent);
    TComLed* Lamp = Made.get();
    Lamp->setObjectName(Name);
    Lamp->setGeometry(QRect(At, QSize(25, 25)));
    Lamp->SetName(Name);
    Form.InsertComponent(std::move(Made));
    return Lamp;
}

// Hands Url to the desktop's handler for its scheme. Without one (no browser, no mail
// program) the user is told, through the error display, rather than left with a dead click.
void openLink(const QUrl& Url, const char* Failure) {
    if (!QDesktopServices::openUrl(Url))
        throw Exception(QString::fromUtf8(Failure).arg(Url.toString()).toStdString());
}

} // namespace

TForm1::TForm1(QWidget* Parent) : QDialog(Parent, Qt::Window), TComponent(nullptr) {
    SetName("Form1");
    setObjectName("Form1");
    setWindowTitle(mainTitle());
    ApplyFormStyle(*this);
    // Outer size 595 x 404 with a classic frame: 4-pixel borders and a 30-pixel caption.
    resize(595 - 8, 404 - 34);
    move(240, 135);
    CreateControls();
    // Labels grow with a font wider than the classic one; the window grows with them.
    const QRect Used = childrenRect();
    resize(size().expandedTo(QSize(Used.right() + 1 + 5, Used.bottom() + 1 + 4)));
    setMinimumSize(size()); // the layout is fixed: smaller would cut it off
    SetTabOrder();
    BindHandlers();
    ReadFormData(*this, FormData());
    FormCreate();
}

TForm1::~TForm1() {
    // The port goes first (the last component made), while the lamps following it and the
    // buttons its close handler touches still exist.
    DestroyComponents();
}

void TForm1::CreateControls() {
    Label7 = link(this, "Label7", {465, 315, 90, 13}, QString::fromUtf8(maker::WebAddress));
    Label8 = link(this, "Label8", {455, 330, 109, 13}, QString::fromUtf8(maker::SupportEmail));

    Memo = place<QPlainTextEdit>(this, "Memo", {5, 5, 433, 297});
    Memo->setReadOnly(true);
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo->setTabChangesFocus(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FReceived = std::make_unique<TMemoAppender>(*Memo);

    Button_Open = button(this, "Button_Open", {471, 43, 75, 25}, "Abrir Porta");
    Button_Open->setEnabled(false);
    Button_Settings = button(this, "Button_Settings", {471, 5, 75, 25}, "Configurar");
    Edit_Data = place<QLineEdit>(this, "Edit_Data", {440, 80, 141, 21});
    Button_Send = button(this, "Button_Send", {471, 109, 75, 25}, "Transmitir");
    Button_Send->setDefault(true);
    NewLine_CB = place<QCheckBox>(this, "NewLine_CB", {443, 146, 133, 17},
                                  QString::fromUtf8("Transmitir com CR + LF"));
    NewLine_CB->setChecked(true);
    NewLine_CB->resize(NewLine_CB->sizeHint().expandedTo(NewLine_CB->size())); // never clipped

    Panel1 = place<TBevelPanel>(this, "Panel1", {5, 309, 433, 57});
    ComLed1 = lamp(*this, Panel1, "ComLed1", {112, 8});
    ComLed2 = lamp(*this, Panel1, "ComLed2", {144, 8});
    ComLed3 = lamp(*this, Panel1, "ComLed3", {176, 8});
    ComLed4 = lamp(*this, Panel1, "ComLed4", {256, 8});
    Label2 = label(Panel1, "Label2", {112, 32, 21, 13}, "CTS");
    Label3 = label(Panel1, "Label3", {144, 32, 23, 13}, "DSR");
    Label4 = label(Panel1, "Label4", {176, 32, 29, 13}, "RLSD");
    Label5 = label(Panel1, "Label5", {256, 32, 22, 13}, "Ring");
    ComLed5 = lamp(*this, Panel1, "ComLed5", {344, 8});
    ComLed6 = lamp(*this, Panel1, "ComLed6", {376, 8});
    Label1 = label(Panel1, "Label1", {350, 32, 12, 13}, "Tx");
    Label6 = label(Panel1, "Label6", {382, 32, 13, 13}, "Rx");

    Button1 = button(this, "Button1", {471, 175, 75, 25}, "Limpar");
    Button2 = button(this, "Button2", {471, 275, 75, 25}, "Sair");
    Button3 = button(this, "Button3", {471, 225, 75, 25}, "Ajuda");

    Sarnel = &NewComponent<TSarnel>(*this);
    Sarnel->SetName("Sarnel");
}

void TForm1::SetTabOrder() {
    // Labels, lamps and the panel take no focus, so the panel's place in the order is empty.
    const QWidget* Order[] = {Memo,       Button_Open, Button_Settings, Edit_Data, Button_Send,
                              NewLine_CB, Button1,     Button2,         Button3};
    for (std::size_t I = 1; I < std::size(Order); ++I)
        QWidget::setTabOrder(const_cast<QWidget*>(Order[I - 1]), const_cast<QWidget*>(Order[I]));
    Memo->setFocus();
}

template <class F> void TForm1::Guarded(F&& Handler) {
    try {
        Handler();
    } catch (const std::exception& E) {
        Application().HandleException(this, E);
    }
}

void TForm1::BindHandlers() {
    const auto onClick = [this](QPushButton* Button, void (TForm1::*Handler)()) {
        connect(Button, &QPushButton::clicked, this,
                [this, Handler] { Guarded([&] { (this->*Handler)(); }); });
    };
    onClick(Button_Open, &TForm1::Button_OpenClick);
    onClick(Button_Settings, &TForm1::Button_SettingsClick);
    onClick(Button_Send, &TForm1::Button_SendClick);
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button3, &TForm1::Button3Click);
    Label7->OnClick = [this] { Guarded([this] { Label7Click(); }); };
    Label8->OnClick = [this] { Guarded([this] { Label8Click(); }); };

    // The port's own delivery shows what these raise.
    Sarnel->OnAfterOpen = [this](TObject* Sender) { SarnelOpen(Sender); };
    Sarnel->OnBeforeClose = [this](TObject* Sender) { SarnelClosing(Sender); };
    Sarnel->OnAfterClose = [this](TObject* Sender) { SarnelClose(Sender); };
    Sarnel->OnRxChar = [this](TObject* Sender, int Count) { SarnelRxChar(Sender, Count); };
    Sarnel->OnDeviceLost = [this](TObject* Sender) { SarnelDeviceLost(Sender); };
}

std::string_view TForm1::FormData() {
    static const std::string Text = [] {
        QFile File(":/forms/ComMainForm.form");
        // Only a broken build lacks it; without it the port would run on other settings.
        if (!File.open(QIODevice::ReadOnly))
            throw Exception("the main window's form data is missing from the program");
        return File.readAll().toStdString();
    }();
    return Text;
}

void TForm1::FormCreate() {
    Sarnel->SetPort("");
    // An adapter pulled out and plugged back in comes back by itself.
    Sarnel->SetAutoReopen(true);
}

void TForm1::FormShow() {
    if (Sarnel->Port().empty()) Button_Open->setEnabled(false);
}

void TForm1::Button_SettingsClick() {
    Sarnel->RunSetupDialog();
    Button_Open->setEnabled(!Sarnel->Port().empty());
    ShowPortState(); // another port ends the wait for the lost one
}

void TForm1::Button_OpenClick() {
    if (Sarnel->Connected())
        Sarnel->ClosePort();
    else
        Sarnel->OpenPort();
    ShowPortState();
}

void TForm1::Button_SendClick() {
    if (FSend) return;                                  // one line at a time
    std::string Text = Edit_Data->text().toStdString(); // UTF-8
    if (NewLine_CB->isChecked()) Text += "\r\n";
    // In place before the write starts: the Tx lamp lets clicks in while it lights up.
    FSend.emplace(*Sarnel);
    struct TSendEnd {
        std::optional<TServedWrite>& Send;
        ~TSendEnd() { Send.reset(); }
    } End{FSend};
    FSend->Start(std::move(Text));
    FSend->Wait();
}

void TForm1::Button1Click() {
    FReceived->Clear();
}

void TForm1::Button2Click() {
    close();
}

void TForm1::Button3Click() {
    if (Form2) Form2->exec();
}

void TForm1::Label7Click() {
    openLink(QUrl("https://" + QString::fromUtf8(maker::WebAddress)),
             "Não foi possível abrir %1: não há navegador configurado");
}

void TForm1::Label8Click() {
    openLink(QUrl("mailto:" + QString::fromUtf8(maker::SupportEmail)),
             "Não foi possível abrir %1: não há programa de e-mail configurado");
}

void TForm1::SarnelOpen(TObject*) {
    Button_Open->setText("Fechar Porta");
    ShowPortState();
}

void TForm1::SarnelClosing(TObject*) {
    if (FSend) FSend->Abort();
}

void TForm1::SarnelClose(TObject*) {
    // A character cut short by the close can no longer complete.
    if (Memo) FReceived->Flush();
    if (Button_Open) Button_Open->setText("Abrir Porta");
}

void TForm1::SarnelDeviceLost(TObject*) {
    ShowPortState();
}

void TForm1::ShowPortState() {
    setWindowTitle(Sarnel->Reopening()
                       ? mainTitle() + QString::fromUtf8(" \u2014 porta perdida, aguardando")
                       : mainTitle());
}

void TForm1::SarnelRxChar(TObject*, int Count) {
    std::string Text;
    Sarnel->ReadText(Text, Count);
    AppendReceived(Text);
}

void TForm1::AppendReceived(std::string_view Bytes) {
    FReceived->Append(Bytes);
}

void TForm1::showEvent(QShowEvent* Event) {
    if (!FCentred) {
        FCentred = true;
        if (const QScreen* Screen = screen())
            move(Screen->availableGeometry().center() - frameGeometry().center() + pos());
    }
    QDialog::showEvent(Event);
    FormShow();
}

void TForm1::keyPressEvent(QKeyEvent* Event) {
    // A dialog closes on Escape; this window is the program and stays.
    if (Event->key() == Qt::Key_Escape) {
        Event->ignore();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TForm1::closeEvent(QCloseEvent* Event) {
    // The program's end waits for the send's handler to return, which it does once aborted.
    Guarded([this] {
        if (FSend) FSend->Abort();
    });
    QDialog::closeEvent(Event);
}

} // namespace sarnel
