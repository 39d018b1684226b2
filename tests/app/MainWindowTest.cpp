#include "app/ComMainForm.h"
#include "app/LinkLabel.h"
#include "app/Maker.h"
#include "app/Program.h"
#include "app/Unit2.h"
#include "controls/SarnelCtl.h"
#include "platform/comm/LoopControl.h"
#include "platform/gui/Application.h"
#include "serial/Sarnel.h"
#include "tests/app/AppFixture.h"
#include "tests/support/GuiPump.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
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
    EXPECT_TRUE(Seen.Text.endsWith(")")) << "no full stop after the error number";
}

TEST_F(MainWindowTest, OpeningAMissingPortShowsTheOpenErrorAndStaysClosed) {
    ChoosePort("LOOPBACK");
    // The device went away after it was chosen.
    Form1().Sarnel->SetPort("/dev/sarnel-test-no-such-port");
    const TModalSeen Seen = ClickAndCatchMessage(*Form1().Button_Open);
    ASSERT_TRUE(Seen.Shown);
    EXPECT_EQ(Seen.Title, ProgramTitle);
    EXPECT_EQ(Seen.Text, QString::fromStdString(FailureMessage(ErrOpen)) + " (win error code: 2)");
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
    bool TimedOut = false;
    QTimer::singleShot(0, [this] { Click(*Form1().Button2); });
    QTimer Limit;
    Limit.callOnTimeout([&] {
        TimedOut = true;
        QApplication::quit();
    });
    Limit.start(GuiPumpLimit);
    QApplication::exec();
    EXPECT_FALSE(TimedOut);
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

TEST_F(MainWindowTest, WritesScreenshotsOfBothWindows) {
    ASSERT_TRUE(OpenLoopback());
    Form1().Edit_Data->setText(QString::fromUtf8("Teste de loop back: ção €"));
    Click(*Form1().Button_Send);
    ASSERT_TRUE(MemoShows(QString::fromUtf8("Teste de loop back: ção €\n")));
    const QString Dir = QString::fromStdString(ScreenshotDir());
    EXPECT_TRUE(Form1().grab().save(Dir + "/Form1.png"));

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
