#include "app/ComMainForm.h"
#include "app/CommandLine.h"
#include "app/LinkLabel.h"
#include "app/Maker.h"
#include "app/Program.h"
#include "app/Unit2.h"
#include "controls/SarnelCtl.h"
#include "platform/i18n/Catalog.h"
#include "platform/comm/LoopControl.h"
#include "platform/gui/Application.h"
#include "serial/Sarnel.h"
#include "tests/app/AppFixture.h"
#include "tests/support/GuiPump.h"
#include "tests/support/TextFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace sarnel::test {
namespace {

win::LoopControl& loop() {
    return win::LoopControl::For("LOOPBACK");
}

// Records the bytes the port writes, through a link as the controls follow a port.
struct TSentBytes {
    explicit TSentBytes(TSarnel& APort) : Port(APort) {
        Link.OnTxData = [this](TObject*, const void* Data, int Count) {
            Bytes.append(static_cast<const char*>(Data), Count);
        };
        Port.AttachLink(Link);
    }
    ~TSentBytes() { Port.DetachLink(Link); }
    TSarnel& Port;
    TComLink Link;
    std::string Bytes;
};

// Whether a lamp lit up while watched; the lamp forgets the watch with it.
struct TLampWatch {
    explicit TLampWatch(TComLed& ALamp) : Lamp(ALamp) {
        Lamp.OnChange = [this](TObject*, TLedState State) { Lit |= State == lsOn; };
    }
    ~TLampWatch() { Lamp.OnChange = nullptr; }
    TComLed& Lamp;
    bool Lit = false;
};

// Counts the port's receive events while it lives, passing them on to the window.
struct TRxEventCount {
    explicit TRxEventCount(TSarnel& APort) : Port(APort), Shown(APort.OnRxChar) {
        Port.OnRxChar = [this](TObject* Sender, int Count) {
            ++Events;
            Shown(Sender, Count);
        };
    }
    ~TRxEventCount() { Port.OnRxChar = Shown; }
    TSarnel& Port;
    TRxCharEvent Shown;
    int Events = 0;
};

// Counts the paint events a widget handles.
struct TPaintCount : QObject {
    explicit TPaintCount(QWidget& AWidget) : Widget(AWidget) { Widget.installEventFilter(this); }
    ~TPaintCount() override { Widget.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* Event) override {
        Paints += Event->type() == QEvent::Paint;
        return false;
    }
    QWidget& Widget;
    int Paints = 0;
};

class MainWindowTest : public AppTest {
protected:
    QString MemoText() const { return Form1().Memo->toPlainText(); }
    bool MemoShows(const QString& Text) {
        return PumpUntil([&] { return MemoText() == Text; });
    }
};

TEST_F(MainWindowTest, StartsWithTheFormDataSettingsAndNoPort) {
    TSarnel& Port = *Form1().Sarnel;
    EXPECT_EQ(Port.Port(), "");
    EXPECT_FALSE(Form1().Button_Open->isEnabled());
    EXPECT_EQ(Form1().Button_Open->text(), "Abrir Porta");
    EXPECT_EQ(Port.BaudRate(), br1200);
    EXPECT_TRUE(Port.DiscardNull());
    EXPECT_EQ(Port.Events(), (TComEvents{evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS,
                                         evDSR, evError, evRLSD, evRx80Full}));
    EXPECT_EQ(Port.FlowControl().ControlDTR(), dtrEnable);
    EXPECT_EQ(Port.FlowControl().ControlRTS(), rtsDisable);
    EXPECT_FALSE(Port.FlowControl().OutCTSFlow());
    EXPECT_FALSE(Port.FlowControl().XonXoffIn());
    EXPECT_EQ(Port.SyncMethod(), smThreadSync);
    EXPECT_EQ(Form1().windowTitle(), QString("Ondrel - ") + maker::Telephone);
    EXPECT_EQ(Form2().windowTitle(), "Ondrel - Modelo para Loop Back");
    EXPECT_FALSE(Form2().isVisible());
    const struct {
        TComLed* Lamp;
        TComLedSignal Signal;
        TLedKind Kind;
    } Lamps[] = {{Form1().ComLed1, lsCTS, lkPurpleLight},  {Form1().ComLed2, lsDSR, lkPurpleLight},
                 {Form1().ComLed3, lsRLSD, lkPurpleLight}, {Form1().ComLed4, lsRing, lkYellowLight},
                 {Form1().ComLed5, lsTx, lkRedLight},      {Form1().ComLed6, lsRx, lkRedLight}};
    for (const auto& L : Lamps) {
        SCOPED_TRACE(L.Lamp->Name());
        EXPECT_EQ(L.Lamp->Sarnel(), &Port);
        EXPECT_EQ(L.Lamp->LedSignal(), L.Signal);
        EXPECT_EQ(L.Lamp->Kind(), L.Kind);
    }
}

// Every text of the fixed layouts shows whole in the font in use, inside its window and clear
// of the other texts; neither window can be made smaller than its layout.
TEST_F(MainWindowTest, FixedLayoutsShowEveryTextWhole) {
    for (QWidget* Window : {static_cast<QWidget*>(&Form1()), static_cast<QWidget*>(&Form2())}) {
        SCOPED_TRACE(Window->objectName().toStdString());
        const QList<QWidget*> Parts = Window->findChildren<QWidget*>();
        for (QWidget* Part : Parts) {
            const QString Text = ShownText(*Part);
            if (Text.isEmpty()) continue;
            SCOPED_TRACE(Text.toStdString());
            EXPECT_TRUE(ShowsWholeText(*Part)) << TextOverflow(*Part, Text) << " pixels short";
            const QRect InWindow(Part->mapTo(Window, QPoint()), Part->size());
            EXPECT_TRUE(Window->rect().contains(InWindow));
            for (QWidget* Other : Parts) {
                const bool Neighbour = Other != Part && Other->parent() == Part->parent() &&
                                       !ShownText(*Other).isEmpty();
                if (Neighbour) {
                    EXPECT_FALSE(Part->geometry().intersects(Other->geometry()))
                        << "overlaps " << Other->objectName().toStdString();
                }
            }
        }
        EXPECT_GE(Window->minimumWidth(), Window->childrenRect().right() + 1);
        EXPECT_GE(Window->minimumHeight(), Window->childrenRect().bottom() + 1);
    }
    // The open button's other caption fits as well.
    EXPECT_TRUE(ShowsWholeText(*Form1().Button_Open, "Fechar Porta"));
}

// "--port NAME" starts the program as the setup dialog would leave it: the port named as the
// port list names it, "Abrir Porta" enabled, and the dialog showing that port.
TEST_F(MainWindowTest, APortFromTheCommandLinePresetsTheSetupDialog) {
    EXPECT_EQ(ParseCommandLine({"--port", "ttyUSB7"}).Port, "/dev/ttyUSB7");
    EXPECT_EQ(ParseCommandLine({"--port=/dev/pts/7"}).Port, "/dev/pts/7");
    EXPECT_EQ(ParseCommandLine({}).Port, "");
    EndProgram();
    TProgram Program(ParseCommandLine({"-p", "LOOPBACK"}).Port);
    TForm1& Form = Program.Form1();
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    EXPECT_EQ(Form.Sarnel->Port(), "LOOPBACK");
    EXPECT_TRUE(Form.Button_Open->isEnabled());
    QString Shown;
    WhenModal([&](QWidget& Dialog) {
        if (auto* Box = Dialog.findChild<QComboBox*>("Combo1")) Shown = Box->currentText();
        Dialog.close();
    });
    Click(*Form.Button_Settings);
    EXPECT_EQ(Shown, "LOOPBACK");
    Click(*Form.Button_Open);
    EXPECT_TRUE(Form.Sarnel->Connected());
}

TEST_F(MainWindowTest, TabOrderAndDefaultButton) {
    TForm1& F = Form1();
    ChoosePort("LOOPBACK"); // Button_Open takes focus only while enabled
    const QWidget* Expected[] = {F.Memo,      F.Button_Open, F.Button_Settings,
                                 F.Edit_Data, F.Button_Send, F.NewLine_CB,
                                 F.Button1,   F.Button2,     F.Button3};
    F.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F));
    F.Memo->setFocus();
    ASSERT_TRUE(F.Memo->hasFocus());
    for (std::size_t I = 1; I < std::size(Expected); ++I) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Expected[I]) << "step " << I;
    }
}

TEST_F(MainWindowTest, EscapeLeavesTheProgramRunning) {
    QTest::keyClick(Form1().Edit_Data, Qt::Key_Escape);
    EXPECT_TRUE(Form1().isVisible());
}

TEST_F(MainWindowTest, SettingsEnableTheOpenButtonOnlyWithAPortName) {
    ChoosePort("LOOPBACK");
    EXPECT_EQ(Form1().Sarnel->Port(), "LOOPBACK");
    EXPECT_TRUE(Form1().Button_Open->isEnabled());

    // Leaving the dialog by closing it still looks at the port name again.
    Form1().Sarnel->SetPort("");
    WhenModal([](QWidget& Dialog) { Dialog.close(); });
    Click(*Form1().Button_Settings);
    EXPECT_FALSE(Form1().Button_Open->isEnabled());
}

TEST_F(MainWindowTest, OpenCloseFollowTheLinesTheSettingsDrive) {
    ASSERT_TRUE(OpenLoopback());
    EXPECT_EQ(Form1().Button_Open->text(), "Fechar Porta");
    // DTR on feeds DSR and RLSD; RTS off leaves CTS off.
    EXPECT_EQ(Form1().ComLed1->State(), lsOff);
    EXPECT_EQ(Form1().ComLed2->State(), lsOn);
    EXPECT_EQ(Form1().ComLed3->State(), lsOn);

    Click(*Form1().Button_Open);
    EXPECT_FALSE(Form1().Sarnel->Connected());
    EXPECT_FALSE(loop().IsOpen());
    EXPECT_EQ(Form1().Button_Open->text(), "Abrir Porta");
    EXPECT_EQ(Form1().ComLed2->State(), lsOff);
}

TEST_F(MainWindowTest, TransmitSendsTheLineAndShowsTheEcho) {
    ASSERT_TRUE(OpenLoopback());
    TSentBytes Sent(*Form1().Sarnel);
    TLampWatch Tx(*Form1().ComLed5), Rx(*Form1().ComLed6);

    QTest::keyClicks(Form1().Edit_Data, "Ol");
    QTest::sendKeyEvent(QTest::Click, Form1().Edit_Data, Qt::Key_Aacute, QString::fromUtf8("á"),
                        Qt::NoModifier);
    Click(*Form1().Button_Send);
    EXPECT_EQ(Sent.Bytes, "Ol\xC3\xA1\r\n");
    EXPECT_TRUE(MemoShows(QString::fromUtf8("Olá\n")));
    EXPECT_EQ(Form1().Edit_Data->text(), QString::fromUtf8("Olá")); // the line keeps its text
    EXPECT_TRUE(Tx.Lit);
    EXPECT_TRUE(Rx.Lit);

    // Enter in the edit line presses the default button; no line break without the box.
    Click(*Form1().NewLine_CB);
    ASSERT_FALSE(Form1().NewLine_CB->isChecked());
    Form1().Edit_Data->setFocus();
    QTest::keyClick(Form1().Edit_Data, Qt::Key_Return);
    EXPECT_EQ(Sent.Bytes, "Ol\xC3\xA1\r\nOl\xC3\xA1");
    EXPECT_TRUE(MemoShows(QString::fromUtf8("Olá\nOlá")));
}

// At 1200 baud a long line outlasts the output queue by seconds. Meanwhile the window
// paints, shows the echo the port hands over, ignores another send, and "Fechar Porta"
// aborts the write at once; the links hear of exactly the part that went out.
class LongSendTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        loop().SetPacing(true);
        ASSERT_TRUE(OpenLoopback());
        ASSERT_EQ(Form1().Sarnel->BaudRate(), br1200);
        for (int I = 0; Line.size() < 3000; ++I)
            Line += std::to_string(I) + ' ';
        Form1().Edit_Data->setText(QString::fromStdString(Line));
        Sent = std::make_unique<TSentBytes>(*Form1().Sarnel);
    }
    void TearDown() override {
        Sent.reset();
        MainWindowTest::TearDown();
    }

    // Runs During once the send is under way, then presses "Transmitir".
    void SendWhile(std::function<void()> During) {
        bool Ran = false;
        QTimer::singleShot(0, [&] {
            During();
            Ran = true;
        });
        Click(*Form1().Button_Send);
        EXPECT_TRUE(Ran);
    }

    // What the links heard is a true beginning of the line, cut short.
    void ExpectCutShort() const {
        EXPECT_GT(Sent->Bytes.size(), 0u);
        EXPECT_LT(Sent->Bytes.size(), Line.size());
        EXPECT_EQ(Sent->Bytes, Line.substr(0, Sent->Bytes.size()));
    }

    std::string Line;
    std::unique_ptr<TSentBytes> Sent;
};

TEST_F(LongSendTest, TheWindowGoesOnAndClosingThePortAbortsTheSend) {
    SendWhile([&] {
        EXPECT_TRUE(Sent->Bytes.empty()) << "the write ended before the checks";
        EXPECT_TRUE(PumpUntil([&] { return MemoText().startsWith("0 1 2"); }))
            << "the echo was not shown during the send";
        TPaintCount Painted(*Form1().Memo->viewport());
        Form1().Memo->viewport()->update();
        EXPECT_TRUE(PumpUntil([&] { return Painted.Paints > 0; }));

        const unsigned Writes = loop().CallCount("WriteFile");
        Click(*Form1().Button_Send);

        Form1().Edit_Data->setFocus();
        QTest::keyClick(Form1().Edit_Data, Qt::Key_Return);
        EXPECT_EQ(loop().CallCount("WriteFile"), Writes) << "a second send started";

        Click(*Form1().Button_Open);
        EXPECT_FALSE(Form1().Sarnel->Connected());
        EXPECT_FALSE(loop().IsOpen());
        EXPECT_EQ(Form1().Button_Open->text(), "Abrir Porta");
        ExpectCutShort();
    });
    ExpectCutShort();
    EXPECT_TRUE(Sent->Bytes.starts_with(MemoText().toStdString()));
}

TEST_F(LongSendTest, QuittingDuringTheSendEndsTheProgramAtOnce) {
    QTimer::singleShot(0, [&] { SendWhile([&] { Click(*Form1().Button2); }); });
    EXPECT_TRUE(RunEventLoop());
    EXPECT_FALSE(Form1().isVisible());
    ExpectCutShort();
    Sent.reset(); // before the port goes
    EndProgram();
    EXPECT_FALSE(loop().IsOpen());
}

TEST_F(MainWindowTest, EmptyLineSendsCrLfOrNothing) {
    ASSERT_TRUE(OpenLoopback());
    TSentBytes Sent(*Form1().Sarnel);
    Click(*Form1().Button_Send);
    EXPECT_EQ(Sent.Bytes, "\r\n");

    Click(*Form1().NewLine_CB);
    const unsigned Writes = loop().CallCount("WriteFile");
    Click(*Form1().Button_Send);
    EXPECT_EQ(Sent.Bytes, "\r\n");
    EXPECT_EQ(loop().CallCount("WriteFile"), Writes);
}

TEST_F(MainWindowTest, TransmitOnAClosedPortShowsTheWriteError) {
    Form1().Edit_Data->setText("x");
    const TModalSeen Seen = ClickAndCatchMessage(*Form1().Button_Send);
    ASSERT_TRUE(Seen.Shown);
    EXPECT_EQ(Seen.Title, ProgramTitle);
    EXPECT_EQ(Seen.Icon, QMessageBox::Critical);
    EXPECT_TRUE(Seen.Text.startsWith(QString::fromStdString(FailureMessage(ErrWriteFile))))
        << Seen.Text.toStdString();
    EXPECT_TRUE(Seen.Text.section('\n', 0, 0).endsWith(")"))
        << "no full stop after the error number";
    EXPECT_EQ(Seen.Text.section('\n', 1), "the port is not open");
}

TEST_F(MainWindowTest, OpeningAMissingPortShowsTheOpenErrorAndStaysClosed) {
    ChoosePort("LOOPBACK");
    // The device went away after it was chosen.
    Form1().Sarnel->SetPort("/dev/sarnel-test-no-such-port");
    const TModalSeen Seen = ClickAndCatchMessage(*Form1().Button_Open);
    ASSERT_TRUE(Seen.Shown);
    EXPECT_EQ(Seen.Title, ProgramTitle);
    // The system's reason is the second line, in its own words.
    EXPECT_EQ(Seen.Text, QString::fromStdString(FailureMessage(ErrOpen)) +
                             " (win error code: 2)\n" +
                             QString::fromLocal8Bit(std::strerror(ENOENT)) + " (errno 2)");
    EXPECT_FALSE(Form1().Sarnel->Connected());
    EXPECT_EQ(Form1().Button_Open->text(), "Abrir Porta");
}

TEST_F(MainWindowTest, CharacterSplitBetweenTwoReceiveEventsAppearsWhole) {
    ASSERT_TRUE(OpenLoopback());
    TRxEventCount Rx(*Form1().Sarnel);
    Form1().Sarnel->WriteText("a\xE2\x82");
    ASSERT_TRUE(PumpUntil([&] { return MemoText() == "a"; }));
    const int First = Rx.Events;
    Form1().Sarnel->WriteText("\xAC"
                              "b");
    EXPECT_TRUE(MemoShows(QString::fromUtf8("a€b")));
    EXPECT_GT(Rx.Events, First);
}

TEST_F(MainWindowTest, CharacterCutShortByClosingStillShows) {
    ASSERT_TRUE(OpenLoopback());
    {
        TRxEventCount Rx(*Form1().Sarnel);
        Form1().Sarnel->WriteText("ok\xE2\x82");
        // All four bytes read, the last two held back.
        ASSERT_TRUE(PumpUntil([&] {
            return Rx.Events > 0 && MemoText() == "ok" && Form1().Sarnel->PendingInputCount() == 0;
        }));
    }
    Click(*Form1().Button_Open);
    EXPECT_EQ(MemoText().toStdU16String(), u"ok\uFFFD\uFFFD");
}

TEST_F(MainWindowTest, ClearEmptiesTheMemoAndNewDataStartsAtTheTop) {
    ASSERT_TRUE(OpenLoopback());
    Form1().Edit_Data->setText("um");
    Click(*Form1().Button_Send);
    ASSERT_TRUE(MemoShows("um\n"));
    Click(*Form1().Button1);
    EXPECT_EQ(MemoText(), "");
    Form1().Edit_Data->setText("dois");
    Click(*Form1().Button_Send);
    EXPECT_TRUE(MemoShows("dois\n"));
}

TEST_F(MainWindowTest, HelpShowsTheWiringWindowModallyUntilClosed) {
    bool WasModal = false;
    WhenModal([&](QWidget& Modal) {
        WasModal = &Modal == &Form2() && Form2().isVisible();
        Click(*Form2().Button1);
    });
    Click(*Form1().Button3);
    EXPECT_TRUE(WasModal);
    EXPECT_FALSE(Form2().isVisible());
}

TEST_F(MainWindowTest, ClosingTheWindowWithThePortOpenClosesIt) {
    ASSERT_TRUE(OpenLoopback());
    // "Sair" ends the event loop, as closing the program's last window does.
    QTimer::singleShot(0, [this] { Click(*Form1().Button2); });
    EXPECT_TRUE(RunEventLoop());
    EXPECT_FALSE(Form1().isVisible());
    EXPECT_TRUE(loop().IsOpen()); // the port goes with the window, at the program's end
    EndProgram();
    EXPECT_FALSE(loop().IsOpen());
}

// Stands in for the desktop's URL handlers.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& Url) { Opened.append(Url); }
};

TEST_F(MainWindowTest, LinksOpenTheWebSiteAndAMailToTheSupport) {
    TUrlCatcher Catcher;
    QDesktopServices::setUrlHandler("https", &Catcher, "open");
    QDesktopServices::setUrlHandler("mailto", &Catcher, "open");
    Click(*Form1().Label7);
    Click(*Form1().Label8);
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("mailto");
    EXPECT_EQ(Catcher.Opened, (QList<QUrl>{QUrl(QString("https://") + maker::WebAddress),
                                           QUrl(QString("mailto:") + maker::SupportEmail)}));
    EXPECT_EQ(Form1().Label7->text(), maker::WebAddress);
    EXPECT_EQ(Form1().Label8->text(), maker::SupportEmail);
}

// Without a handler for the scheme (no browser, no mail program, no xdg-open on the PATH)
// the click says so in a message box.
TEST_F(MainWindowTest, ALinkThatCannotBeOpenedSaysSo) {
    struct TNoPrograms {
        TNoPrograms() { qputenv("PATH", "/nonexistent"); }
        ~TNoPrograms() { qputenv("PATH", Path); }
        const QByteArray Path = qgetenv("PATH");
    } NoPrograms;
    const struct {
        TLinkLabel* Label;
        QString Url;
    } Links[] = {{Form1().Label7, QString("https://") + maker::WebAddress},
                 {Form1().Label8, QString("mailto:") + maker::SupportEmail}};
    for (const auto& L : Links) {
        SCOPED_TRACE(L.Url.toStdString());
        const TModalSeen Seen = ClickAndCatchMessage(*L.Label);
        ASSERT_TRUE(Seen.Shown);
        EXPECT_EQ(Seen.Title, ProgramTitle);
        EXPECT_TRUE(Seen.Text.startsWith(QString::fromUtf8("Não foi possível abrir ") + L.Url))
            << Seen.Text.toStdString();
    }
}

TEST_F(MainWindowTest, WritesScreenshotsOfBothWindows) {
    ASSERT_TRUE(OpenLoopback());
    Form1().Edit_Data->setText(QString::fromUtf8("Teste de loop back: ção €"));
    Click(*Form1().Button_Send);
    ASSERT_TRUE(MemoShows(QString::fromUtf8("Teste de loop back: ção €\n")));
    const QString Dir = QString::fromStdString(ScreenshotDir());
    EXPECT_TRUE(Form1().grab().save(Dir + "/Form1.png"));

    // The setup dialog as "Configurar" shows it, in each language.
    for (const char* Language : {"en", "pt_BR"}) {
        SelectLanguage(Language == std::string("en") ? "" : Language);
        bool Saved = false;
        WhenModal([&](QWidget& Dialog) {
            Saved = Dialog.grab().save(Dir + "/Setup-" + Language + ".png");
            Dialog.close();
        });
        Click(*Form1().Button_Settings);
        EXPECT_TRUE(Saved) << Language;
    }
    SelectLanguage("");

    Form2().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form2()));
    EXPECT_EQ(Form2().Image1->pixmap().size(), QSize(512, 384));
    const QImage Shot = Form2().grab().toImage();
    EXPECT_TRUE(Shot.save(Dir + "/Form2.png"));
    EXPECT_EQ(Shot.size(), QSize(546, 419));
    Form2().close();
}

} // namespace
} // namespace sarnel::test

#include "MainWindowTest.moc"

namespace sarnel::test {
namespace {

// An adapter pulled out and plugged back in: the window says it waits, without a message
// box, keeps what it received, and comes back by itself.
TEST_F(MainWindowTest, ALostPortIsAwaitedAndComesBack) {
    ASSERT_TRUE(OpenLoopback());
    const QString Title = Form1().windowTitle();
    Form1().AppendReceived("before\n");
    // What would come up as a message box.
    std::vector<std::string> Shown;
    Application().SetExceptionDisplay(
        [&](TObject*, const std::exception& E) { Shown.push_back(E.what()); });

    loop().Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !Form1().Sarnel->Connected(); }));
    EXPECT_EQ(Form1().windowTitle(),
              Title + QString::fromUtf8(" \u2014 porta perdida, aguardando"));
    EXPECT_EQ(Form1().Button_Open->text(), "Abrir Porta");
    for (TComLed* Lamp : {Form1().ComLed1, Form1().ComLed2, Form1().ComLed3, Form1().ComLed4,
                          Form1().ComLed5, Form1().ComLed6})
        EXPECT_EQ(Lamp->State(), lsOff);
    EXPECT_EQ(MemoText(), "before\n");

    loop().Replug();
    ASSERT_TRUE(PumpUntil([&] { return Form1().Sarnel->Connected(); }));
    EXPECT_EQ(Form1().windowTitle(), Title);
    EXPECT_EQ(Form1().Button_Open->text(), "Fechar Porta");
    EXPECT_EQ(Form1().ComLed2->State(), lsOn); // DTR feeds DSR again
    EXPECT_EQ(MemoText(), "before\n");
    EXPECT_TRUE(Shown.empty());
    Application().SetExceptionDisplay({});
}

} // namespace
} // namespace sarnel::test
