#include "app/ComMainForm.h"

#include "app/BevelPanel.h"
#include "app/CommandLine.h"
#include "app/FileSend.h"
#include "app/FormStyle.h"
#include "app/LinkLabel.h"
#include "app/MainMenus.h"
#include "app/Maker.h"
#include "app/PortSummary.h"
#include "app/Texts.h"
#include "app/Unit2.h"
#include "controls/SarnelCtl.h"
#include "controls/SarnelSetup.h"
#include "platform/gui/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormData.h"
#include "serial/Sarnel.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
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

// What the window's close still takes in of what arrived before it, at most.
constexpr std::size_t CloseDrainLimit = 1u << 20;

// How often the byte counts are shown anew while data flows.
constexpr int CountsInterval = 200; // ms

QString mainTitle() {
    return QString::fromUtf8(maker::Name) + " - " + QString::fromUtf8(maker::Telephone);
}

QPushButton* button(QWidget* Parent, const char* Name, QRect Geometry, const char* Caption) {
    return place<QPushButton>(Parent, Name, Geometry, Tr(Caption));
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
        throw Exception(Tr(Failure).arg(Url.toString()).toStdString());
}

} // namespace

TForm1::TForm1(QWidget* Parent) : QDialog(Parent, Qt::Window), TComponent(nullptr) {
    SetName("Form1");
    setObjectName("Form1");
    setWindowTitle(mainTitle());
    ApplyFormStyle(*this);
    move(240, 135);
    Client = new QWidget(this);
    Client->setObjectName("Client");
    // The fixed layout's client area, 595 x 404 outside with a classic frame: 4-pixel borders
    // and a 30-pixel caption.
    Client->resize(595 - 8, 404 - 34);
    CreateControls();
    // Labels grow with a font wider than the classic one; the area grows with them.
    const QRect Used = Client->childrenRect();
    FClientBase = Client->size().expandedTo(QSize(Used.right() + 1 + 5, Used.bottom() + 1 + 4));
    Client->setMinimumSize(FClientBase); // the layout is fixed: smaller would cut it off
    for (QObject* Child : Client->children())
        if (auto* Widget = qobject_cast<QWidget*>(Child))
            FBase.emplace_back(Widget, Widget->geometry());
    CreateFrame();
    SetTabOrder();
    BindHandlers();
    BindMenus();
    ReadFormData(*this, FormData());
    FormCreate();
    ShowPortState();
    ShowLogState();
}

TForm1::~TForm1() {
    Sarnel->DetachLink(FSentLink);
    // The port goes first (the last component made), while the lamps following it and the
    // buttons its close handler touches still exist.
    DestroyComponents();
}

void TForm1::CreateFrame() {
    Menus = new TMainMenus(this);
    StatusBar = new TPortStatusBar(this);
    auto* Frame = new QVBoxLayout(this); // the window owns it
    Frame->setContentsMargins(0, 0, 0, 0);
    Frame->setSpacing(0);
    Frame->setMenuBar(Menus);
    Frame->addWidget(Client, 1);
    Frame->addWidget(StatusBar);
    // The frame cannot be made smaller than its parts.
    setMinimumSize(Frame->minimumSize().expandedTo(
        QSize(FClientBase.width(),
              FClientBase.height() + Menus->sizeHint().height() + StatusBar->sizeHint().height())));
    resize(minimumSize());
    Client->installEventFilter(this);
    FCountsTimer = new QTimer(this);
    FCountsTimer->setSingleShot(true);
    FCountsTimer->setInterval(CountsInterval);
    connect(FCountsTimer, &QTimer::timeout, this,
            [this] { StatusBar->ShowCounts(FReceivedCount, FSent.load()); });
}

void TForm1::CreateControls() {
    QWidget* const Area = Client;
    Label7 = link(Area, "Label7", {465, 315, 90, 13}, QString::fromUtf8(maker::WebAddress));
    Label8 = link(Area, "Label8", {455, 330, 109, 13}, QString::fromUtf8(maker::SupportEmail));

    for (TReceivedMemo** Made : {&Memo, &HexMemo}) {
        TReceivedMemo* M =
            place<TReceivedMemo>(Area, Made == &Memo ? "Memo" : "HexMemo", {5, 5, 433, 297});
        M->setReadOnly(true);
        M->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        M->setTabChangesFocus(true);
        M->setLineWrapMode(QPlainTextEdit::NoWrap);
        M->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        M->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        M->setMaximumBlockCount(FScrollback);
        *Made = M;
    }
    HexMemo->hide();
    HexMemo->document()->setUndoRedoEnabled(false);
    QFont Fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Fixed.setPixelSize(11);
    HexMemo->setFont(Fixed);
    FReceived = std::make_unique<TMemoAppender>(*Memo);

    Button_Open = button(Area, "Button_Open", {471, 43, 75, 25}, "Abrir Porta");
    Button_Open->setEnabled(false);
    Button_Settings = button(Area, "Button_Settings", {471, 5, 75, 25}, "Configurar");
    Edit_Data = place<QLineEdit>(Area, "Edit_Data", {440, 80, 141, 21});
    Button_Send = button(Area, "Button_Send", {471, 109, 75, 25}, "Transmitir");
    Button_Send->setDefault(true);
    NewLine_CB =
        place<QCheckBox>(Area, "NewLine_CB", {443, 146, 133, 17}, Tr("Transmitir com CR + LF"));
    NewLine_CB->setChecked(true);
    NewLine_CB->resize(NewLine_CB->sizeHint().expandedTo(NewLine_CB->size())); // never clipped

    Panel1 = place<TBevelPanel>(Area, "Panel1", {5, 309, 433, 57});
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

    Button1 = button(Area, "Button1", {471, 175, 75, 25}, "Limpar");
    Button2 = button(Area, "Button2", {471, 275, 75, 25}, "Sair");
    Button3 = button(Area, "Button3", {471, 225, 75, 25}, "Ajuda");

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
    // Called by whichever thread writes; the count is shown from the GUI thread.
    FSentLink.OnTxData = [this](TObject*, const void*, int Count) {
        FSent.fetch_add(static_cast<std::uint64_t>(Count));
        if (Application().IsGuiThread()) ShowCountsSoon();
    };
    Sarnel->AttachLink(FSentLink);
}

void TForm1::BindMenus() {
    TMainMenus& M = *Menus;
    const auto on = [this](QAction* Action, auto Handler) {
        connect(Action, &QAction::triggered, this, [this, Handler] { Guarded(Handler); });
    };
    on(M.Setup, [this] { Button_SettingsClick(); });
    on(M.OpenClose, [this] {
        if (Button_Open->isEnabled()) Button_OpenClick();
    });
    on(M.StopWaiting, [this] { StopWaiting(); });
    on(M.Quit, [this] { Button2Click(); });
    on(M.Clear, [this] { Button1Click(); });
    on(M.Wiring, [this] { Button3Click(); });
    on(M.Break, [this] { SendBreak(); });
    on(M.LogStart, [this] {
        const QString Path = QFileDialog::getSaveFileName(this, Tr("Registrar em"));
        if (!Path.isEmpty())
            StartLog(Path.toStdString(), Menus->LogTimestamps->isChecked() ? lmText : lmRaw);
    });
    on(M.LogStop, [this] { StopLog(); });
    connect(M.Timestamps, &QAction::toggled, this, [this](bool On) { FReceived->SetStamps(On); });
    FLog.OnFailure = [this](const Exception& Failure) {
        ShowLogState();
        Application().HandleException(this, Failure);
    };
    on(M.SendFile, [this] {
        const QString Path = QFileDialog::getOpenFileName(this, Tr("Enviar arquivo"));
        if (!Path.isEmpty()) SendFileFrom(Path.toStdString());
    });
    on(M.ViewText, [this] { SetViewMode(TViewMode::Text); });
    on(M.ViewHex, [this] { SetViewMode(TViewMode::Hex); });
    on(M.ViewBoth, [this] { SetViewMode(TViewMode::Both); });
    on(M.Dtr, [this] {
        Sarnel->FlowControl().SetControlDTR(Menus->Dtr->isChecked() ? dtrEnable : dtrDisable);
        ShowLines();
    });
    on(M.Rts, [this] {
        Sarnel->FlowControl().SetControlRTS(Menus->Rts->isChecked() ? rtsEnable : rtsDisable);
        ShowLines();
    });
    on(M.BreakLength, [this] {
        bool Ok = false;
        const int Ms = QInputDialog::getInt(this, Tr("Duração do break"), Tr("Milissegundos:"),
                                            FBreakLength, 1, 10000, 50, &Ok);
        if (Ok) SetBreakLength(Ms);
    });
    on(M.Scrollback, [this] {
        bool Ok = false;
        const int Lines = QInputDialog::getInt(this, Tr("Linhas guardadas"),
                                               Tr("Linhas que a área de texto guarda:"),
                                               FScrollback, 1000, 10000000, 1000, &Ok);
        if (Ok) SetScrollback(Lines);
    });
    on(M.About, [this] {
        QMessageBox::about(this, Tr("Sobre"),
                           QString::fromStdString(VersionText()) + "\n" +
                               Tr("Terminal para testes de loop-back RS-232") + "\n" +
                               QString::fromUtf8(maker::WebAddress));
    });
    // The check box is the CR LF choice: each follows the other.
    for (QAction* Ending : M.LineEnding->actions())
        connect(Ending, &QAction::toggled, this,
                [this] { NewLine_CB->setChecked(Menus->EndCrLf->isChecked()); });
    connect(NewLine_CB, &QCheckBox::toggled, this, [this](bool Checked) {
        if (Checked)
            Menus->EndCrLf->setChecked(true);
        else if (Menus->EndCrLf->isChecked())
            Menus->EndNone->setChecked(true);
    });
    for (QMenu* Menu : Menus->findChildren<QMenu*>())
        Menu->setToolTipsVisible(true);
    // The port's flow control may have changed by any way; the toggles look again.
    connect(Menus->findChild<QMenu*>("LinesMenu"), &QMenu::aboutToShow, this,
            [this] { ShowLines(); });
}

TLineEnding TForm1::LineEnding() const {
    const QAction* Chosen = Menus->LineEnding->checkedAction();
    return Chosen == Menus->EndCrLf ? TLineEnding::CrLf
           : Chosen == Menus->EndCr ? TLineEnding::Cr
           : Chosen == Menus->EndLf ? TLineEnding::Lf
                                    : TLineEnding::None;
}

void TForm1::SetLineEnding(TLineEnding Value) {
    QAction* const Choices[] = {Menus->EndCrLf, Menus->EndCr, Menus->EndLf, Menus->EndNone};
    Choices[static_cast<int>(Value)]->setChecked(true);
}

TViewMode TForm1::ViewMode() const {
    return Menus->ViewHex->isChecked()    ? TViewMode::Hex
           : Menus->ViewBoth->isChecked() ? TViewMode::Both
                                          : TViewMode::Text;
}

void TForm1::SetViewMode(TViewMode Value) {
    QAction* const Choices[] = {Menus->ViewText, Menus->ViewHex, Menus->ViewBoth};
    Choices[static_cast<int>(Value)]->setChecked(true);
    Relayout();
}

void TForm1::SetScrollback(int Lines) {
    FScrollback = std::max(1, Lines);
    Memo->setMaximumBlockCount(FScrollback);
    HexMemo->setMaximumBlockCount(FScrollback);
}

void TForm1::SetBreakLength(int Milliseconds) {
    FBreakLength = std::clamp(Milliseconds, 1, 10000);
}

void TForm1::StartLog(const std::string& Path, TLogMode Mode) {
    struct TShowEnd {
        TForm1& Form;
        ~TShowEnd() { Form.ShowLogState(); }
    } End{*this};
    FLog.Open(Path, Mode);
    // A raw log holds every byte as it came, NUL included: the port passes them on meanwhile.
    if (Mode == lmRaw && !FNullsKept && Sarnel->DiscardNull()) {
        FNullsKept = true;
        Sarnel->SetDiscardNull(false);
    }
}

void TForm1::StopLog() {
    const bool Written = FLog.Close();
    ShowLogState();
    if (!Written && FLog.Failure()) throw *FLog.Failure();
}

void TForm1::ShowLogState() {
    if (FNullsKept && (!FLog.IsOpen() || FLog.Mode() != lmRaw)) {
        FNullsKept = false;
        // Also from a destructor's path: a device that refuses goes to the error display.
        Guarded([this] { Sarnel->SetDiscardNull(true); });
    }
    StatusBar->ShowLog(FLog.IsOpen() ? QString::fromStdString(FLog.Path()) : QString());
    Menus->LogStop->setEnabled(FLog.IsOpen());
}

void TForm1::SendFileFrom(const std::string& Path) {
    if (FSend) return; // one send at a time
    QProgressDialog Progress(Tr("Enviando %1…").arg(QString::fromStdString(Path)), Tr("Cancelar"),
                             0, 1000, this);
    Progress.setObjectName("SendProgress");
    Progress.setWindowModality(Qt::WindowModal);
    Progress.setMinimumDuration(0);
    Progress.setAutoClose(false);
    connect(&Progress, &QProgressDialog::canceled, this, [this] {
        if (FSend) FSend->Abort();
    });
    SendFile(*Sarnel, FSend, Path, [&](std::uint64_t Sent, std::uint64_t Total) {
        Progress.setValue(Total ? static_cast<int>(Sent * 1000 / Total) : 1000);
        return !Progress.wasCanceled();
    });
}

void TForm1::StopWaiting() {
    // Closing ends the wait for the device; the port stays as it was set.
    if (Sarnel->Reopening()) Sarnel->ClosePort();
    ShowPortState();
}

void TForm1::SendBreak() {
    Sarnel->SendBreak(FBreakLength);
}

TPortState TForm1::PortState() const {
    if (FConnecting) return TPortState::Connecting;
    if (Sarnel->Connected()) return TPortState::Open;
    if (Sarnel->Reopening()) return TPortState::Lost;
    return TPortState::Closed;
}

void TForm1::ShowLines() {
    const TComFlowControl& F = Sarnel->FlowControl();
    const bool DtrOwned = F.ControlDTR() == dtrHandshake;
    const bool RtsOwned = F.ControlRTS() == rtsHandshake || F.ControlRTS() == rtsToggle;
    Menus->Dtr->setChecked(F.ControlDTR() == dtrEnable);
    Menus->Dtr->setEnabled(!DtrOwned);
    Menus->Dtr->setToolTip(DtrOwned ? Tr("O controle de fluxo (handshake DTR/DSR) comanda o DTR")
                                    : QString());
    Menus->Rts->setChecked(F.ControlRTS() == rtsEnable);
    Menus->Rts->setEnabled(!RtsOwned);
    Menus->Rts->setToolTip(
        F.ControlRTS() == rtsHandshake ? Tr("O controle de fluxo (handshake RTS/CTS) comanda o RTS")
        : F.ControlRTS() == rtsToggle  ? Tr("O RTS acompanha a transmissão (modo toggle)")
                                       : QString());
}

void TForm1::ShowCountsSoon() {
    if (!FCountsTimer->isActive()) FCountsTimer->start();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Client && Event->type() == QEvent::Resize) Relayout();
    return QDialog::eventFilter(Watched, Event);
}

void TForm1::Relayout() {
    const int Dx = std::max(0, Client->width() - FClientBase.width());
    const int Dy = std::max(0, Client->height() - FClientBase.height());
    for (const auto& [Widget, Base] : FBase) {
        if (Widget == Memo || Widget == HexMemo) continue;
        // Right of the memo: moves right; below it: moves down.
        const bool Right = Base.left() > 438;
        const bool Below = Base.top() > 302;
        Widget->move(Base.topLeft() + QPoint(Right ? Dx : 0, Below ? Dy : 0));
    }
    const QRect Area(5, 5, 433 + Dx, 297 + Dy);
    const TViewMode Mode = ViewMode();
    Memo->setVisible(Mode != TViewMode::Hex);
    HexMemo->setVisible(Mode != TViewMode::Text);
    if (Mode == TViewMode::Both) {
        const int Top = Area.height() / 2;
        Memo->setGeometry(Area.x(), Area.y(), Area.width(), Top - 2);
        HexMemo->setGeometry(Area.x(), Area.y() + Top, Area.width(), Area.height() - Top);
    } else {
        Memo->setGeometry(Area);
        HexMemo->setGeometry(Area);
    }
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
    struct TShowEnd {
        TForm1& Form;
        ~TShowEnd() {
            // The device may hold other settings now, or another port be chosen; another
            // port ends the wait for the lost one.
            Form.FHeld.reset();
            Form.ShowPortState();
        }
    } End{*this};
    Sarnel->RunSetupDialog();
    Button_Open->setEnabled(!Sarnel->Port().empty());
}

void TForm1::Button_OpenClick() {
    if (Sarnel->Connected()) {
        Sarnel->ClosePort();
    } else {
        // A remote port takes a while to connect; the window goes on meanwhile and says so.
        FConnecting = true;
        ShowPortState();
        struct TConnectEnd {
            TForm1& Form;
            ~TConnectEnd() {
                Form.FConnecting = false;
                Form.ShowPortState();
            }
        } End{*this};
        Sarnel->OpenPort();
    }
    ShowPortState();
}

void TForm1::Button_SendClick() {
    if (FSend) return;                                  // one line at a time
    std::string Text = Edit_Data->text().toStdString(); // UTF-8
    constexpr const char* Endings[] = {"\r\n", "\r", "\n", ""};
    Text += Endings[static_cast<int>(LineEnding())];
    // In place before the write starts: the Tx lamp lets clicks in while it lights up.
    if (Menus->LocalEcho->isChecked()) FReceived->AppendEcho(Text);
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
    HexMemo->clear();
    FHex.Reset();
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
    Button_Open->setText(Tr("Fechar Porta"));
    FHeld = Sarnel->DeviceLineSettings();
    ShowPortState();
}

void TForm1::SarnelClosing(TObject*) {
    if (FSend) FSend->Abort();
}

void TForm1::SarnelClose(TObject*) {
    // A character cut short by the close can no longer complete.
    if (Memo) FReceived->Flush();
    if (Button_Open) Button_Open->setText(Tr("Abrir Porta"));
    FHeld.reset();
    if (Button_Open) ShowPortState();
}

void TForm1::SarnelDeviceLost(TObject*) {
    ShowPortState();
}

void TForm1::ShowPortState() {
    setWindowTitle(Sarnel->Reopening() ? mainTitle() + Tr(" — porta perdida, aguardando")
                                       : mainTitle());
    const TPortState State = PortState();
    if (State == TPortState::Open && !FHeld) FHeld = Sarnel->DeviceLineSettings();
    TPortStatus Status;
    Status.Port = Sarnel->Port();
    Status.State = State;
    Status.Asked = AskedLineSettings(*Sarnel);
    Status.Held = FHeld;
    Status.Received = FReceivedCount;
    Status.Sent = FSent.load();
    StatusBar->Show(Status);
    Menus->OpenClose->setText(State == TPortState::Open ? Tr("&Fechar porta") : Tr("&Abrir porta"));
    Menus->OpenClose->setEnabled(Button_Open->isEnabled() && State != TPortState::Connecting);
    Menus->StopWaiting->setEnabled(State == TPortState::Lost);
    Menus->Break->setEnabled(State == TPortState::Open);
    ShowLines();
}

void TForm1::SarnelRxChar(TObject*, int Count) {
    std::string Text;
    Sarnel->ReadText(Text, Count);
    Received(Text);
}

void TForm1::Received(std::string_view Bytes) {
    FLog.Write(Bytes, TWallClock::now());
    FReceivedCount += Bytes.size();
    ShowCountsSoon();
    AppendReceived(Bytes);
}

void TForm1::AppendReceived(std::string_view Bytes) {
    const TWallClock::time_point When = TWallClock::now();
    const TViewMode Mode = ViewMode();
    if (Mode != TViewMode::Hex) FReceived->Append(Bytes, When);
    if (Mode != TViewMode::Text) AppendHex(Bytes, When);
}

void TForm1::AppendHex(std::string_view Bytes, TWallClock::time_point When) {
    if (Bytes.empty()) return;
    FHexText.clear();
    const std::string Stamp = Menus->Timestamps->isChecked() ? TimeStampText(When) : std::string();
    FHex.Append(Bytes, FHexText, Stamp);
    if (FHexText.ends_with('\n')) FHexText.pop_back(); // the block ahead starts the next line
    QScrollBar& Bar = *HexMemo->verticalScrollBar();
    const bool Following = Bar.value() == Bar.maximum();
    QTextCursor End(HexMemo->document());
    End.movePosition(QTextCursor::End);
    if (!HexMemo->document()->isEmpty()) End.insertBlock();
    End.insertText(QString::fromLatin1(FHexText.data(), static_cast<qsizetype>(FHexText.size())));
    if (Following) Bar.setValue(Bar.maximum());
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
    // What the port has taken in but not yet announced still reaches the views and the log:
    // the program's end loses nothing that came.
    // Each read makes room for what the device still held back; a far end that goes on
    // sending is cut off after a bound.
    Guarded([this] {
        std::size_t Drained = 0;
        for (int Pending; Sarnel->Connected() && Drained < CloseDrainLimit &&
                          (Pending = Sarnel->PendingInputCount()) > 0;) {
            std::string Text;
            Sarnel->ReadText(Text, Pending);
            if (Text.empty()) break;
            Drained += Text.size();
            Received(Text);
        }
    });
    QDialog::closeEvent(Event);
}

} // namespace sarnel
