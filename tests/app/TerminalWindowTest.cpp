// What the terminal adds around its fixed layout: menus, status bar, the growing text area,
// the line toggles, line endings, languages and remembered settings.
#include "app/BevelPanel.h"
#include "app/ComMainForm.h"
#include "app/CommandLine.h"
#include "app/LinkLabel.h"
#include "app/MainMenus.h"
#include "app/Program.h"
#include "app/Remembered.h"
#include "app/Unit2.h"
#include "controls/SarnelCtl.h"
#include "platform/comm/LoopControl.h"
#include "platform/gui/Application.h"
#include "platform/i18n/Catalog.h"
#include "serial/Sarnel.h"
#include "tests/app/AppFixture.h"
#include "tests/platform/store/TempDir.h"
#include "tests/support/GuiPump.h"
#include "tests/support/PtyPlug.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace sarnel::test {
namespace {

// Drives the terminal's main window as a user would, through its buttons, menus and settings, and
// checks what its widgets then show, send, log and remember. Text comes in through AppendReceived
// or back over the LOOPBACK plug, and bytes going out are caught by a link on the port. Port
// events and layout changes arrive through the event loop, so tests pump it until the expected
// state appears. The plug and the selected language are shared between tests, so a test that
// changes them puts them back. Tests that build their own TProgram end the fixture's program
// first.
win::LoopControl& loop() {
    return win::LoopControl::For("LOOPBACK");
}

// The bytes the port writes, as the controls see them.
struct TSent {
    // The handler is set before the link is attached, so the first byte written already reaches
    // Bytes. It captures this, so the object has to stay where it was built for as long as it is
    // attached.
    explicit TSent(TSarnel& APort) : Port(APort) {
        Link.OnTxData = [this](TObject*, const void* Data, int Count) {
            Bytes.append(static_cast<const char*>(Data), Count);
        };
        Port.AttachLink(Link);
    }
    // Detaching in the destructor body matters: Bytes and Link are destroyed only after it, so the
    // port cannot call a handler whose string is already gone.
    ~TSent() { Port.DetachLink(Link); }
    TSarnel& Port;
    TComLink Link;
    std::string Bytes;
};

// Every text of the window whole, inside it and clear of its neighbours.
void ExpectEveryTextWhole(QWidget& Window) {
    const QList<QWidget*> Parts = Window.findChildren<QWidget*>();
    for (QWidget* Part : Parts) {
        const QString Text = ShownText(*Part);
        // isVisibleTo asks whether the part would show once the window does, so a view that is
        // switched off is left out even though it still has a text and a geometry.
        if (Text.isEmpty() || !Part->isVisibleTo(&Window)) continue;
        SCOPED_TRACE(Text.toStdString());
        EXPECT_TRUE(ShowsWholeText(*Part)) << TextOverflow(*Part, Text) << " pixels short";
        // A part may sit inside a panel, so its corner is mapped to window coordinates before it
        // is compared with the window's own rectangle, which starts at (0, 0).
        EXPECT_TRUE(Window.rect().contains(QRect(Part->mapTo(&Window, QPoint()), Part->size())));
        for (QWidget* Other : Parts) {
            // Only siblings are compared, because geometry() is relative to the parent and means
            // nothing across two parents. Parts without text may overlap, as a frame or a
            // background does.
            if (Other == Part || Other->parent() != Part->parent() || ShownText(*Other).isEmpty() ||
                !Other->isVisibleTo(&Window))
                continue;
            EXPECT_FALSE(Part->geometry().intersects(Other->geometry()))
                << "overlaps " << Other->objectName().toStdString();
        }
    }
}

// A hidden label reads as an empty string whatever text it still holds, so a test can expect ""
// for "the user sees nothing here".
QString Shown(const QLabel* Label) {
    return Label->isVisibleTo(Label->window()) ? Label->text() : QString();
}

// The two accessors reach into the fixture's form, so they hold only while the fixture's program
// runs. After EndProgram a test has to go through the form of the TProgram it built itself.
class TerminalWindowTest : public AppTest {
protected:
    TPortStatusBar& Status() { return *Form1().StatusBar; }
    TMainMenus& Menus() { return *Form1().Menus; }
};

TEST_F(TerminalWindowTest, EnglishUnderEnglishLocalesAndPortugueseOtherwise) {
    // The last row is the fallback: with no language named the window comes up in Portuguese, just
    // as under pt_BR, while both English locales share one set of texts.
    const struct {
        const char* Language;
        const char* Open;
        const char* Send;
        const char* PortMenu;
        const char* Close;
    } Cases[] = {
        {"en_US", "Open Port", "Send", "&Port", "Close"},
        {"en_GB", "Open Port", "Send", "&Port", "Close"},
        {"pt_BR", "Abrir Porta", "Transmitir", "&Porta", "Fechar"},
        {"", "Abrir Porta", "Transmitir", "&Porta", "Fechar"},
    };
    // The fixture's program goes first so that each round has a single program, built after its
    // language was selected and destroyed before the next one is.
    EndProgram();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Language);
        SelectLanguage(C.Language);
        {
            TProgram Program;
            TForm1& Form = Program.Form1();
            EXPECT_EQ(Form.Button_Open->text(), C.Open);
            EXPECT_EQ(Form.Button_Send->text(), C.Send);
            EXPECT_EQ(Form.Menus->findChild<QMenu*>("PortMenu")->title(), C.PortMenu);
            EXPECT_EQ(Program.Form2().Button1->text(), C.Close);
            Form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
            ExpectEveryTextWhole(Form);
            Form.resize(Form.size() + QSize(300, 200));
            // The text area starts 433 wide and takes the whole 300 of the added width, giving
            // 733. The wait lets the layout settle before the texts are measured again.
            ASSERT_TRUE(PumpUntil([&] { return Form.Memo->width() == 433 + 300; }));
            ExpectEveryTextWhole(Form);
        }
    }
    // The selection outlives the programs built here, so it is put back for the tests that follow.
    SelectLanguage("");
}

TEST_F(TerminalWindowTest, TheTextAreaGrowsWithTheWindowAndTheRestMovesAside) {
    TForm1& F = Form1();
    EXPECT_EQ(F.Memo->geometry(), QRect(5, 5, 433, 297));
    const QPoint Send = F.Button_Send->pos();
    const QPoint Panel = F.Panel1->pos();
    const QPoint Link = F.Label7->pos();
    F.resize(F.size() + QSize(200, 100));
    // The whole growth goes to the text area: 433 + 200 = 633 wide and 297 + 100 = 397 high.
    ASSERT_TRUE(PumpUntil([&] { return F.Memo->size() == QSize(633, 397); }));
    // What stands beside the text area moves only sideways, what stands below it moves only down,
    // and the link in the corner moves both ways. None of the three may stay behind and be
    // covered.
    EXPECT_EQ(F.Button_Send->pos(), Send + QPoint(200, 0));
    EXPECT_EQ(F.Panel1->pos(), Panel + QPoint(0, 100));
    EXPECT_EQ(F.Label7->pos(), Link + QPoint(200, 100));
    ExpectEveryTextWhole(F);
    // Both views share the area.
    F.SetViewMode(TViewMode::Both);
    EXPECT_TRUE(F.Memo->isVisible());
    EXPECT_TRUE(F.HexMemo->isVisible());
    EXPECT_FALSE(F.Memo->geometry().intersects(F.HexMemo->geometry()));
    // The upper view keeps the full width of 633 and still does not touch the other one, so the
    // two views divide the area by height.
    EXPECT_EQ(F.Memo->width(), 633);
    F.SetViewMode(TViewMode::Hex);
    EXPECT_FALSE(F.Memo->isVisible());
    EXPECT_EQ(F.HexMemo->size(), QSize(633, 397));
}

TEST_F(TerminalWindowTest, TheStatusBarFollowsThePortAndCountsBothWays) {
    EXPECT_EQ(Status().PortName->text(), "nenhuma porta");
    EXPECT_EQ(Status().PortState->text(), "fechada");
    EXPECT_FALSE(Status().BusyCue->isVisibleTo(&Form1()));
    // While the open goes on (a remote port's takes seconds), the window says so.
    QString During;
    bool BusyDuring = false;
    // The handler runs in the middle of the open, the one moment at which the passing state can be
    // seen. It writes to locals by reference, so it is removed again before they go out of scope.
    Form1().Sarnel->OnBeforeOpen = [&](TObject*) {
        During = Status().PortState->text();
        BusyDuring = Status().BusyCue->isVisibleTo(&Form1());
    };
    ASSERT_TRUE(OpenLoopback());
    Form1().Sarnel->OnBeforeOpen = nullptr;
    EXPECT_EQ(During, "conectando…");
    EXPECT_TRUE(BusyDuring);
    EXPECT_FALSE(Status().BusyCue->isVisibleTo(&Form1()));
    EXPECT_EQ(Status().PortName->text(), "LOOPBACK");
    EXPECT_EQ(Status().PortState->text(), "aberta");
    EXPECT_EQ(Shown(Status().DeviceSettings), "1200 8N1");
    EXPECT_EQ(Shown(Status().SettingsWarning), "");
    Form1().Edit_Data->setText("abc");
    Click(*Form1().Button_Send);
    // "abc" goes out with CR and LF, which makes 5 bytes, and the plug returns the same 5. The
    // received count follows through the event loop, hence the wait.
    EXPECT_TRUE(PumpUntil([&] { return Status().ByteCounts->text() == "Rx 5 · Tx 5 bytes"; }))
        << Status().ByteCounts->text().toStdString();
    Click(*Form1().Button_Open);
    EXPECT_EQ(Status().PortState->text(), "fechada");
    EXPECT_EQ(Shown(Status().DeviceSettings), "");
}

// A pty takes no parity: the device holds none where even was asked, and the window says so.
TEST_F(TerminalWindowTest, SettingsTheDeviceDidNotTakeAreWarnedOf) {
    PtyPlug Plug;
    Form1().Sarnel->SetPort(Plug.Path());
    Form1().Sarnel->SetBaudRate(br9600);
    Form1().Sarnel->Parity().SetBits(prEven);
    // A disabled button ignores clicks. The port was set directly on the component here, so the
    // test enables the button itself before it clicks.
    Form1().Button_Open->setEnabled(true);
    Click(*Form1().Button_Open);
    ASSERT_TRUE(Form1().Sarnel->Connected());
    // This label gives what the device holds, not what was asked for: even parity was requested,
    // yet it reads N.
    EXPECT_EQ(Shown(Status().DeviceSettings), "9600 8N1");
    EXPECT_EQ(Shown(Status().SettingsWarning),
              QString::fromUtf8("\u26a0 paridade par \u2192 nenhuma"));
    EXPECT_TRUE(Status().SettingsWarning->toolTip().contains(
        "paridade: pedido par, o dispositivo tem nenhuma"));
    ExpectEveryTextWhole(Form1());
    Click(*Form1().Button_Open);
    EXPECT_EQ(Shown(Status().SettingsWarning), "");
}

TEST_F(TerminalWindowTest, EachLineEndingAndTheCheckBoxThatIsItsCrLf) {
    ASSERT_TRUE(OpenLoopback());
    const struct {
        TLineEnding Ending;
        const char* Sent;
        bool Checked;
    } Cases[] = {{TLineEnding::Cr, "x\r", false},
                 {TLineEnding::Lf, "x\n", false},
                 {TLineEnding::None, "x", false},
                 {TLineEnding::CrLf, "x\r\n", true}};
    Form1().Edit_Data->setText("x");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Sent);
        // Choosing CR or LF unticks the box, and unticking it by hand means no line ending at all.
        // The bytes checked below show that the box following the setting does not overwrite it:
        // CR still sends "x\r" and not "x".
        Form1().SetLineEnding(C.Ending);
        EXPECT_EQ(Form1().NewLine_CB->isChecked(), C.Checked);
        // A new recorder for each case starts with no bytes, and its end detaches it before the
        // next one is attached.
        TSent Sent(*Form1().Sarnel);
        Click(*Form1().Button_Send);
        EXPECT_EQ(Sent.Bytes, C.Sent);
    }
    // The box knows only two of the four endings: cleared by hand it gives None, ticked it gives
    // CrLf. CR and LF can be reached only through the setting.
    Form1().NewLine_CB->setChecked(false);
    EXPECT_EQ(Form1().LineEnding(), TLineEnding::None);
    Form1().NewLine_CB->setChecked(true);
    EXPECT_EQ(Form1().LineEnding(), TLineEnding::CrLf);
}

// On the plug DTR feeds DSR and RTS feeds CTS, so the lamps show what the toggles drive.
TEST_F(TerminalWindowTest, DtrAndRtsTogglesDriveTheLinesUnlessFlowControlOwnsThem) {
    ASSERT_TRUE(OpenLoopback());
    EXPECT_TRUE(Menus().Dtr->isChecked());
    EXPECT_FALSE(Menus().Rts->isChecked());
    // DTR starts on and RTS off, so one trigger each turns the DSR lamp dark and the CTS lamp on.
    // The lamps change only once the line events have come back through the plug.
    Menus().Dtr->trigger();
    EXPECT_TRUE(PumpUntil([&] { return Form1().ComLed2->State() == lsOff; }));
    Menus().Rts->trigger();
    EXPECT_TRUE(PumpUntil([&] { return Form1().ComLed1->State() == lsOn; }));
    EXPECT_EQ(Form1().Sarnel->FlowControl().ControlDTR(), dtrDisable);
    EXPECT_EQ(Form1().Sarnel->FlowControl().ControlRTS(), rtsEnable);

    Form1().Sarnel->FlowControl().SetFlowControl(fcHardware);
    ASSERT_EQ(Form1().Sarnel->FlowControl().ControlRTS(), rtsHandshake);
    // The signal is emitted by hand because the menu brings its items up to date when it is about
    // to show, and the test never opens it.
    Menus().findChild<QMenu*>("LinesMenu")->aboutToShow();
    EXPECT_FALSE(Menus().Rts->isEnabled());
    EXPECT_FALSE(Menus().Rts->toolTip().isEmpty());
    // Hardware flow control takes over RTS alone, so DTR stays the user's to toggle.
    EXPECT_TRUE(Menus().Dtr->isEnabled());
}

TEST_F(TerminalWindowTest, SendBreakHoldsTheLineForTheChosenLength) {
    ASSERT_TRUE(OpenLoopback());
    int Breaks = 0;
    // The break comes back over the plug as a received one, which is what is counted. The counter
    // is a local, so the handler is cleared before the test ends.
    Form1().Sarnel->OnBreak = [&](TObject*) { ++Breaks; };
    Form1().SetBreakLength(40);
    Menus().Break->trigger();
    EXPECT_TRUE(PumpUntil([&] { return Breaks == 1; }));
    Form1().Sarnel->OnBreak = nullptr;
    Click(*Form1().Button_Open);
    EXPECT_FALSE(Menus().Break->isEnabled());
}

// The display cuts a long line into pieces of 1024 characters; copying joins them again.
TEST_F(TerminalWindowTest, CopyingGivesTheLinesAsTheyArrived) {
    const std::string Long(3000, 'a');
    Form1().AppendReceived(Long + "\nb\r\n");
    Form1().Memo->selectAll();
    const QString Expected = QString::fromStdString(Long + "\nb\n");
    // The 3000 characters are displayed as pieces of 1024, 1024 and 952, yet the selection has no
    // break between them. The CR LF after "b" comes out as a single line feed.
    EXPECT_EQ(Form1().Memo->SelectedLines(), Expected);
    Form1().Memo->copy();
    // Some platforms offer no working clipboard in a test run, so its content is compared only
    // when there is any. The check on SelectedLines holds in either case.
    if (QClipboard* Board = QApplication::clipboard(); Board && !Board->text().isEmpty()) {
        EXPECT_EQ(Board->text(), Expected);
    }
}

TEST_F(TerminalWindowTest, TheScrollbackIsBounded) {
    Form1().SetScrollback(1000);
    std::string Lines;
    for (int I = 0; I < 1500; ++I)
        Lines += "line " + std::to_string(I) + "\n";
    Form1().AppendReceived(Lines);
    EXPECT_LE(Form1().Memo->blockCount(), 1000);
    EXPECT_TRUE(Form1().Memo->toPlainText().endsWith("line 1499\n"));
}

TEST_F(TerminalWindowTest, ALostPortShowsItsWaitUntilTheUserStopsIt) {
    ASSERT_TRUE(OpenLoopback());
    const QString Title = Form1().windowTitle();
    loop().Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Form1().PortState() == TPortState::Lost; }));
    EXPECT_EQ(Status().PortState->text(), "perdida — aguardando seu retorno");
    EXPECT_TRUE(Status().BusyCue->isVisibleTo(&Form1()));
    ASSERT_TRUE(Menus().StopWaiting->isEnabled());
    // Stopping the wait has to end in the plain closed state, with the busy cue gone and the title
    // as before the loss, not in a state of its own.
    Menus().StopWaiting->trigger();
    EXPECT_FALSE(Form1().Sarnel->Reopening());
    EXPECT_EQ(Status().PortState->text(), "fechada");
    EXPECT_FALSE(Status().BusyCue->isVisibleTo(&Form1()));
    EXPECT_FALSE(Menus().StopWaiting->isEnabled());
    EXPECT_EQ(Form1().windowTitle(), Title);
    // The plug goes back in for whoever uses it next, and its return must not open a port the user
    // has given up waiting for.
    loop().Replug();
    EXPECT_FALSE(Form1().Sarnel->Connected());
}

TEST_F(TerminalWindowTest, SettingsAreRememberedFromOneStartToTheNext) {
    TTempDir Dir;
    // The test makes no config/sarnel folder, so the second start finds its settings only if
    // saving creates the missing folders.
    const std::string Path = (Dir / "config/sarnel/sarnel.ini").string();
    EndProgram();
    QSize Size;
    {
        // The inner scope ends this program, so its settings are on disk before the second one
        // reads them.
        TProgram First({}, Path);
        TForm1& F = First.Form1();
        F.Sarnel->SetPort("LOOPBACK");
        // A rate outside the named ones takes two values, the brCustom marker and the number
        // itself. Both have to survive, or the second start would open at another speed.
        F.Sarnel->SetBaudRate(brCustom);
        F.Sarnel->SetCustomBaudRate(921600);
        F.Sarnel->Parity().SetBits(prOdd);
        F.Sarnel->SetDataBits(dbSeven);
        F.SetViewMode(TViewMode::Both);
        F.Menus->Timestamps->setChecked(true);
        F.SetLineEnding(TLineEnding::Lf);
        F.SetScrollback(5000);
        // The size is taken from the minimum, so the window can really have it, and it differs
        // from the starting size, so a restored size can be told from a default one.
        F.resize(F.minimumSize() + QSize(120, 80));
        Size = F.size();
    }
    {
        TProgram Second({}, Path);
        TForm1& F = Second.Form1();
        EXPECT_EQ(F.Sarnel->Port(), "LOOPBACK");
        EXPECT_TRUE(F.Button_Open->isEnabled());
        EXPECT_EQ(F.Sarnel->BaudRate(), brCustom);
        EXPECT_EQ(F.Sarnel->CustomBaudRate(), 921600);
        EXPECT_EQ(F.Sarnel->Parity().Bits(), prOdd);
        EXPECT_EQ(F.Sarnel->DataBits(), dbSeven);
        EXPECT_EQ(F.ViewMode(), TViewMode::Both);
        EXPECT_TRUE(F.Menus->Timestamps->isChecked());
        EXPECT_EQ(F.LineEnding(), TLineEnding::Lf);
        // Restoring LF has to leave the box unticked without the box turning the ending into None.
        EXPECT_FALSE(F.NewLine_CB->isChecked());
        EXPECT_EQ(F.Scrollback(), 5000);
        EXPECT_EQ(F.size(), Size);
    }
    {
        // A port on the command line wins over the remembered one.
        TProgram Third("/dev/pts/77", Path);
        EXPECT_EQ(Third.Form1().Sarnel->Port(), "/dev/pts/77");
    }
    {
        // Nothing remembered: the window starts as its form data says.
        TProgram Fresh({}, (Dir / "none/sarnel.ini").string());
        EXPECT_EQ(Fresh.Form1().Sarnel->Port(), "");
        EXPECT_FALSE(Fresh.Form1().Button_Open->isEnabled());
        EXPECT_EQ(Fresh.Form1().Sarnel->BaudRate(), br1200);
    }
}

TEST_F(TerminalWindowTest, SendFileSendsEveryByteAndCancelEndsItAtOnce) {
    TTempDir Dir;
    std::string Bytes;
    // The bytes are a fixed binary pattern that starts 0x00, 0xDD (7919 >> 3 is 989, low byte
    // 0xDD). A path that dropped NULs or translated line ends would alter it. The largest product,
    // about 158 million, fits an int.
    for (int I = 0; I < 20000; ++I)
        Bytes += static_cast<char>((I * 7919) >> 3);
    const std::string Path = (Dir / "data.bin").string();
    { std::ofstream(Path, std::ios::binary) << Bytes; }
    PtyPlug Plug;
    Form1().Sarnel->SetPort(Plug.Path());
    Form1().Button_Open->setEnabled(true);
    Click(*Form1().Button_Open);
    ASSERT_TRUE(Form1().Sarnel->Connected());
    {
        TSent Sent(*Form1().Sarnel);
        // The call returns only when the file has been sent, so the bytes can be compared straight
        // away without pumping.
        Form1().SendFileFrom(Path);
        EXPECT_EQ(Sent.Bytes.size(), Bytes.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 20000 bytes;
        // the size check above already gives a readable number.
        EXPECT_TRUE(Sent.Bytes == Bytes);
    }
    Click(*Form1().Button_Open);

    // At 1200 baud the file would take minutes; Cancel ends it within the piece in flight.
    ASSERT_TRUE(OpenLoopback());
    TSent Sent(*Form1().Sarnel);
    bool Cancelled = false, Forced = false;
    // SendFileFrom does not return until the send ends, so the cancel has to be scheduled before
    // it and fires from the event loop running during the send. At 1200 8N1 a byte takes 10 bits,
    // so 300 ms is some 36 bytes into a transfer of about 167 seconds.
    QTimer::singleShot(300, &Form1(), [&] {
        if (auto* Progress = Form1().findChild<QProgressDialog*>("SendProgress")) {
            Progress->cancel();
            Cancelled = true;
        }
    });
    // Closing the port is the way out if the cancel has no effect; without it the test would sit
    // through the whole transfer.
    QTimer::singleShot(20000, &Form1(), [&] { // only when Cancel did not end it
        Forced = true;
        Form1().Sarnel->ClosePort();
    });
    Form1().SendFileFrom(Path);
    EXPECT_TRUE(Cancelled);
    EXPECT_FALSE(Forced) << "Cancel did not end the send";
    EXPECT_LT(Sent.Bytes.size(), Bytes.size());
    // What went out before the cancel must be an unbroken beginning of the file, with nothing
    // skipped, repeated or reordered.
    EXPECT_EQ(Sent.Bytes, Bytes.substr(0, Sent.Bytes.size()));
}

TEST_F(TerminalWindowTest, AFileThatCannotBeReadIsNamedWithTheReason) {
    ASSERT_TRUE(OpenLoopback());
    try {
        Form1().SendFileFrom("/nonexistent/file.bin");
        // Reached only if nothing was thrown, so a silent return counts as a failure too.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "Cannot send /nonexistent/file.bin: No such file or directory");
    }
}

TEST_F(TerminalWindowTest, LocalEchoShowsWhatWasSentApartFromWhatCameBack) {
    ASSERT_TRUE(OpenLoopback());
    Form1().Menus->LocalEcho->setChecked(true);
    Form1().AppendReceived("partial");
    Form1().Edit_Data->setText("hi");
    Click(*Form1().Button_Send);
    // The unfinished "partial" is closed with a line break before the echo, so sent text never
    // runs on from received text. The first "hi" is the echo and the second is what the plug
    // returned.
    ASSERT_TRUE(PumpUntil([&] { return Form1().Memo->toPlainText() == "partial\nhi\nhi\n"; }))
        << Form1().Memo->toPlainText().toStdString();
    const QTextDocument& Doc = *Form1().Memo->document();
    // The colour is read from the first fragment of a block. Block 0 is received text, block 1 the
    // echo and block 2 the text that came back, so 0 and 2 must agree and 1 must differ.
    const auto colour = [&](int Block) {
        return Doc.findBlockByNumber(Block).begin().fragment().charFormat().foreground().color();
    };
    EXPECT_NE(colour(1), colour(2)) << "the echo looks like what came back";
    EXPECT_EQ(colour(0), colour(2));
}

// "[14:03:07.123] " at the start.
bool startsWithStamp(const QString& Line) {
    // Only the shape is matched, since the time of day changes with every run. The pattern is
    // compiled once, on the first call.
    static const QRegularExpression Stamp("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] ");
    return Stamp.match(Line).hasMatch();
}

TEST_F(TerminalWindowTest, TheHexViewShowsEachBlockAsHexdumpDoesWithItsStamp) {
    TForm1& F = Form1();
    F.SetViewMode(TViewMode::Hex);
    // The length is given because the data contains a NUL, at which a string built from the bare
    // literal would end.
    F.AppendReceived(std::string("AB\0\xff", 4));
    F.AppendReceived("0123456789abcdefXY");
    // A new block starts a new row even when the last row was short. The offset runs on in hex: 4
    // bytes put the next block at 00000004, and its first 16 put the rest at 00000014.
    EXPECT_EQ(F.HexMemo->toPlainText(),
              "00000000  41 42 00 ff                                       |AB..|\n"
              "00000004  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
              "00000014  58 59                                             |XY|");
    EXPECT_EQ(F.Memo->toPlainText(), "") << "a view not shown takes nothing";
    F.Menus->Timestamps->setChecked(true);
    F.AppendReceived("Z");
    const QStringList Lines = F.HexMemo->toPlainText().split('\n');
    ASSERT_EQ(Lines.size(), 4);
    EXPECT_TRUE(startsWithStamp(Lines[3])) << Lines[3].toStdString();
    // 4 + 18 bytes came before, which is 0x16, so switching the stamps on does not disturb the
    // count.
    EXPECT_TRUE(
        Lines[3].endsWith("00000016  5a                                                |Z|"));
    // Clearing starts the offsets again; both views take what comes while both are shown.
    F.Button1->click();
    F.Menus->Timestamps->setChecked(false);
    F.SetViewMode(TViewMode::Both);
    F.AppendReceived("hi\n");
    EXPECT_EQ(F.HexMemo->toPlainText(),
              "00000000  68 69 0a                                          |hi.|");
    EXPECT_EQ(F.Memo->toPlainText(), "hi\n");
}

TEST_F(TerminalWindowTest, TimestampsStartEachReceivedLineOfTheTextView) {
    TForm1& F = Form1();
    F.AppendReceived("before\n");
    F.Menus->Timestamps->setChecked(true);
    F.AppendReceived("one\ntw");
    // "two" arrives in pieces, "tw" and then "o". The line is stamped when its first piece comes,
    // and the second piece must not add another stamp in the middle of the word.
    F.AppendReceived("o\n");
    const QStringList Lines = F.Memo->toPlainText().split('\n');
    // Three lines of text and the empty one after the last line end. "before" stays without a
    // stamp, because switching stamps on does not touch what is already shown.
    ASSERT_EQ(Lines.size(), 4);
    EXPECT_EQ(Lines[0], "before");
    EXPECT_TRUE(startsWithStamp(Lines[1]) && Lines[1].endsWith("] one"));
    EXPECT_TRUE(startsWithStamp(Lines[2]) && Lines[2].endsWith("] two")) << "stamped once";
    F.Menus->Timestamps->setChecked(false);
    F.AppendReceived("three\n");
    EXPECT_TRUE(F.Memo->toPlainText().endsWith("] two\nthree\n"));
}

TEST_F(TerminalWindowTest, TheLogHoldsWhatCameBackAndSaysWhereItGoes) {
    TTempDir Dir;
    const std::string Path = (Dir / "session.log").string();
    ASSERT_TRUE(OpenLoopback());
    Form1().StartLog(Path, lmRaw);
    EXPECT_TRUE(Shown(Status().LogFile).contains("session.log"));
    EXPECT_TRUE(Menus().LogStop->isEnabled());
    EXPECT_FALSE(Form1().Sarnel->DiscardNull()) << "a raw log keeps NUL bytes";
    Form1().Edit_Data->setText(QString::fromUtf8("ol\u00e1"));
    Click(*Form1().Button_Send);
    // The accented letter is two bytes in UTF-8, so "olá" is 4 bytes and 6 with CR LF. All six
    // have to be back before the log is stopped, or the file would end early.
    ASSERT_TRUE(PumpUntil([&] { return Form1().ReceivedCount() == 6; }));
    // Stopping closes the log before the test reads it, and turns the dropping of NUL bytes on
    // again.
    Menus().LogStop->trigger();
    EXPECT_EQ(Shown(Status().LogFile), "");
    EXPECT_TRUE(Form1().Sarnel->DiscardNull());
    std::ifstream In(Path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "ol\xc3\xa1\r\n");

    try {
        Form1().StartLog((Dir / "missing/session.log").string(), lmRaw);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& E) {
        EXPECT_NE(std::string(E.what()).find("missing/session.log"), std::string::npos) << E.what();
    }
    // A log that could not be started must leave no trace: nothing to stop in the menu, and NUL
    // bytes dropped as before.
    EXPECT_FALSE(Menus().LogStop->isEnabled());
    EXPECT_TRUE(Form1().Sarnel->DiscardNull());
}

// For the eye: the window in both languages, in each view, with a warning and a lost port.
TEST_F(TerminalWindowTest, WritesScreenshots) {
    const std::string Dir = ScreenshotDir();
    EndProgram();
    for (const char* Language : {"pt_BR", "en_US"}) {
        SelectLanguage(Language);
        const std::string Suffix = std::string("-") + Language + ".png";
        TProgram Program;
        TForm1& F = Program.Form1();
        F.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&F));
        F.resize(F.minimumSize() + QSize(160, 60));
        const auto shot = [&](const std::string& Name) {
            // Pending layout and repaint events are handled first, so the picture shows the state
            // just set and not the one before it.
            QCoreApplication::processEvents();
            EXPECT_TRUE(F.grab().save(QString::fromStdString(Dir + "/" + Name + Suffix)));
        };
        PtyPlug Plug;
        F.Sarnel->SetPort(Plug.Path());
        F.Sarnel->SetBaudRate(br115200);
        // The pty does not take the parity, and that is what brings the warning into the first
        // picture.
        F.Sarnel->Parity().SetBits(prEven);
        F.Button_Open->setEnabled(true);
        Click(*F.Button_Open);
        ASSERT_TRUE(F.Sarnel->Connected());
        F.AppendReceived("AT\r\nOK\r\nTeste de loop back: a\xc3\xa7\xc3\xa3o \xe2\x82\xac\r\n");
        shot("Terminal-text-mismatch");
        F.Menus->Timestamps->setChecked(true);
        F.SetViewMode(TViewMode::Both);
        // The literal is split because a hex escape swallows every hex digit after it: "\x02A"
        // would be read as one escape, and so would "\xff0". The embedded NUL is why a length is
        // passed.
        F.AppendReceived(std::string("\x02"
                                     "ATI3\r\n\0\xff"
                                     "0123456789",
                                     18));
        shot("Terminal-hex-timestamps");
        Click(*F.Button_Open);
        F.SetViewMode(TViewMode::Text);
        F.Sarnel->Parity().SetBits(prNone);
        F.Sarnel->SetPort("LOOPBACK");
        Click(*F.Button_Open);
        ASSERT_TRUE(F.Sarnel->Connected());
        loop().Unplug();
        ASSERT_TRUE(PumpUntil([&] { return F.PortState() == TPortState::Lost; }));
        shot("Terminal-lost");
        loop().Replug();
        // Nobody stopped the wait here, so the port opens again by itself once the plug is back.
        // The next language starts only after that.
        ASSERT_TRUE(PumpUntil([&] { return F.Sarnel->Connected(); }));
    }
    SelectLanguage("");
}

TEST_F(TerminalWindowTest, TheCommandLineSetsThePortAndTheViewOverWhatWasThere) {
    TForm1& F = Form1();
    ApplyCommandLine(F,
                     ParseCommandLine({"--port", "LOOPBACK", "--baud", "921600", "--parity", "even",
                                       "--stop-bits", "2", "--flow", "hardware", "--hex",
                                       "--timestamps", "--log-timestamps", "--log", "/dev/null"}));
    // 921600 has no named rate, so it arrives as brCustom with the number beside it.
    EXPECT_EQ(F.Sarnel->BaudRate(), brCustom);
    EXPECT_EQ(F.Sarnel->CustomBaudRate(), 921600);
    EXPECT_EQ(F.Sarnel->Parity().Bits(), prEven);
    // Asking for a parity also turns its checking on; the command line has no separate option for
    // it here.
    EXPECT_TRUE(F.Sarnel->Parity().Check());
    EXPECT_EQ(F.Sarnel->StopBits(), sbTwoStopBits);
    EXPECT_EQ(F.Sarnel->FlowControl().FlowControl(), fcHardware);
    EXPECT_EQ(F.Sarnel->DataBits(), dbEight) << "what was not given stays";
    EXPECT_EQ(F.ViewMode(), TViewMode::Hex);
    EXPECT_TRUE(F.Menus->Timestamps->isChecked());
    EXPECT_TRUE(F.Menus->LogTimestamps->isChecked());
}

TEST(RememberedSettingsPath, FollowsXdgConfigHomeElseHome) {
    const auto with = [](const char* Config, const char* Home) {
        // The values are copied into strings first, because the pointers getenv returns may no
        // longer hold once setenv has changed the environment.
        const std::string SavedConfig =
            std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        const std::string SavedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        Config ? setenv("XDG_CONFIG_HOME", Config, 1) : unsetenv("XDG_CONFIG_HOME");
        Home ? setenv("HOME", Home, 1) : unsetenv("HOME");
        const std::string Path = RememberedSettingsPath();
        setenv("XDG_CONFIG_HOME", SavedConfig.c_str(), 1);
        // An unset variable was saved as an empty string, so an empty one is removed again instead
        // of being left set to nothing.
        if (SavedConfig.empty()) unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", SavedHome.c_str(), 1);
        return Path;
    };
    EXPECT_EQ(with("/cfg", "/home/u"), "/cfg/sarnel/sarnel.ini");
    EXPECT_EQ(with(nullptr, "/home/u"), "/home/u/.config/sarnel/sarnel.ini");
    // A relative XDG_CONFIG_HOME counts as not set, so the path does not depend on the directory
    // the program was started in.
    EXPECT_EQ(with("relative", "/home/u"), "/home/u/.config/sarnel/sarnel.ini");
    // With neither variable there is no place to remember anything, and the empty path says so.
    EXPECT_EQ(with(nullptr, nullptr), "");
}

} // namespace
} // namespace sarnel::test
