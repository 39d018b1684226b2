/*
 * Drives the port setup dialog with key presses and mouse clicks, then checks what reached the
 * port and the simulated plugs. Tests of the modal dialog first queue their steps with WhenShown
 * and then call ExecuteSetupDialog or RunSetupDialog, which returns once the dialog has closed, so
 * the queued steps run inside that call. Other tests build TComSetupFrm themselves and inspect its
 * geometry, captions and lists. The plugs count driver calls, which is how a test tells one
 * batched reconfiguration from several. The port enumerator, the list roots and the language are
 * shared by the whole program, so a test that changes one sets it again before it ends.
 */
#include "controls/ComSetupFrm.h"
#include "platform/i18n/Catalog.h"
#include "serial/LineSpeeds.h"
#include "serial/SarnelError.h"
#include "serial/TextForms.h"
#include "tests/controls/ControlsFixture.h"
#include "tests/platform/store/TempDir.h"
#include "tests/support/PtyPlug.h"
#include "tests/support/TextFit.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>

namespace sarnel {
namespace {

// Adds a second plug, a list of installed ports and a closed port on LOOPBACK to the base fixture.
// Tests that need an open port call OpenPort themselves.
class SetupDialogTest : public test::ControlsTest {
protected:
    // Runs Interact on the dialog once it is shown modally; the dialog is cancelled
    // afterwards if Interact left it open (a failed step must not hang the test).
    void WhenShown(std::function<void(TComSetupFrm&)> Interact) {
        // The zero timer fires only when an event loop runs, here the modal loop of the dialog, so
        // WhenShown has to be called before the dialog is executed. Interact is copied into the
        // lambda because WhenShown has returned by then; what Interact itself captures by
        // reference must live until the dialog call returns.
        QTimer::singleShot(0, [Interact] {
            // The active modal widget is the only way to reach a dialog that ExecuteSetupDialog
            // creates internally. If none is up, the assertion leaves just this lambda and the
            // test goes on.
            auto* Dialog = dynamic_cast<TComSetupFrm*>(QApplication::activeModalWidget());
            ASSERT_NE(Dialog, nullptr) << "no modal dialog";
            if (QTest::qWaitForWindowExposed(Dialog))
                Interact(*Dialog);
            else
                ADD_FAILURE() << "dialog never exposed";
            // An ASSERT inside Interact returns from Interact alone, so control still gets here.
            // Rejecting ends the modal loop, and for a test whose OK was refused this is also the
            // normal way out.
            if (Dialog->isVisible()) Dialog->reject();
        });
    }

    // The user picks Text in a box with the keyboard.
    static void Pick(TComComboBox& Box, const QString& Text) {
        // The text must match an item of the list exactly as shown, which for ports is the caption
        // and not the device path.
        const int Target = Box.findText(Text);
        // A missing text gives -1. Without this stop the second loop would press Up at index 0 for
        // ever, since the index cannot fall below the first item by key.
        ASSERT_GE(Target, 0) << Text.toStdString();
        Box.setFocus();
        // One key press moves one item, so the box passes through the entries in between and
        // reports each change, as it does for a user. At most one of the two loops runs.
        while (Box.currentIndex() < Target)
            QTest::keyClick(&Box, Qt::Key_Down);
        while (Box.currentIndex() > Target)
            QTest::keyClick(&Box, Qt::Key_Up);
    }

    static void Click(TComSetupFrm& Dialog, const char* Button) {
        // Buttons are found by object name, not caption, so the click works in either language:
        // Button1 is OK and Button2 is Cancel.
        auto* Found = Dialog.findChild<QPushButton*>(Button);
        ASSERT_NE(Found, nullptr);
        QTest::mouseClick(Found, Qt::LeftButton);
    }

    // Picks a new value in every box.
    static void ChangeEverything(TComSetupFrm& Dialog) {
        // Each value differs from what a new port holds (LOOPBACK, 9600, 8 data bits, 1 stop bit,
        // no parity, no flow control), so a setting that is lost or wrongly applied shows up in
        // the checks.
        Pick(Dialog.Combo(0), "LOOPBACK2");
        Pick(Dialog.Combo(1), "19200");
        Pick(Dialog.Combo(2), "7");
        Pick(Dialog.Combo(3), "2");
        Pick(Dialog.Combo(4), "Even");
        Pick(Dialog.Combo(5), "Hardware");
    }

    // Given out of order on purpose, to show that the dialog sorts. It is built after the base
    // fixture's own empty list and destroyed before it, so the enumerators are restored in reverse
    // order of their replacement.
    test::TFakePorts Installed{{"COM2", "COM10", "COM1", "LOOPBACK2"}};
    win::LoopControl& Plug2 = win::LoopControl::For("LOOPBACK2");
    std::unique_ptr<test::TTestPort> Port = NewPort();

    SetupDialogTest() {
        // Plugs are found by name and outlive a single test. The reset brings the call counts to
        // zero, which lets tests compare Plug2's counts with fixed numbers instead of a
        // difference.
        Plug2.Reset();
        Plug2.SetPacing(false);
    }
    ~SetupDialogTest() override { Plug2.Reset(); }
};

// The classic layout, with each label as wide as its text needs in the font in use: the
// boxes keep their column unless the widest label would reach it, and then they, the group,
// the buttons and the dialog's width move by the same amount.
void expectFittedLayout(const TComSetupFrm& Dialog) {
    const auto* Group = Dialog.findChild<QGroupBox*>("GroupBox1");
    ASSERT_NE(Group, nullptr);
    // 80 is the classic left edge of the boxes. The measured offset feeds the later expectations:
    // with boxes at 92, Shift is 12 and the dialog must be 243 wide.
    const int Shift = Dialog.Combo(0).x() - 80;
    EXPECT_GE(Shift, 0);
    EXPECT_EQ(Dialog.size(), QSize(231 + Shift, 216));
    EXPECT_EQ(Dialog.minimumSize(), Dialog.maximumSize()) << "a dialog is not resizable";
    EXPECT_EQ(Group->geometry(), QRect(8, 8, 217 + Shift, 169));
    // Lower bounds for the labels, in row order. A label may be wider when the font or the
    // language needs it, but not narrower.
    const int ClassicWidths[] = {19, 46, 42, 41, 26, 57};
    int Rightmost = 0;
    for (int I = 0; I < 6; ++I) {
        // Labels are numbered from 1 and boxes from 0, so Label1 belongs to Combo(0).
        const auto* Label = Group->findChild<QLabel*>(QString("Label%1").arg(I + 1));
        ASSERT_NE(Label, nullptr);
        SCOPED_TRACE(Label->text().toStdString());
        EXPECT_TRUE(test::ShowsWholeText(*Label)) << "clipped";
        EXPECT_GE(Label->width(), ClassicWidths[I]);
        // Rows are 24 pixels apart, and a label starts 8 pixels lower than its box: in the last
        // row, I = 5, the label is at y 144 and the box at 136.
        EXPECT_EQ(Label->pos(), QPoint(8, 24 + 24 * I));
        const TComComboBox& Box = Dialog.Combo(I);
        EXPECT_EQ(Box.geometry(), QRect(80 + Shift, 16 + 24 * I, 129, 21));
        // right() is the last pixel inside the label, so strictly less means that the two share no
        // column.
        EXPECT_LT(Label->geometry().right(), Box.x()) << "overlaps its box";
        EXPECT_LE(Box.geometry().right(), Group->contentsRect().right());
        Rightmost = std::max(Rightmost, Label->geometry().right());
    }
    // Moved only as far as needed.
    if (Shift > 0) {
        // The extra 1 turns the inclusive right edge into the first free pixel, and 8 is the gap
        // to the boxes. If the widest label ends at pixel 99, the boxes must start at 108, which
        // is a Shift of 28.
        EXPECT_EQ(Rightmost + 1 + 8, Dialog.Combo(0).x());
    }
    EXPECT_EQ(Dialog.findChild<QPushButton*>("Button1")->geometry(),
              QRect(70 + Shift, 184, 75, 25));
    EXPECT_EQ(Dialog.findChild<QPushButton*>("Button2")->geometry(),
              QRect(150 + Shift, 184, 75, 25));
    for (const auto* Button : Dialog.findChildren<QPushButton*>())
        EXPECT_TRUE(test::ShowsWholeText(*Button)) << Button->text().toStdString();
}

TEST_F(SetupDialogTest, FixedLayoutWithTheInstalledPortsSorted) {
    // No port is linked, so the boxes show the dialog's own starting values: COM1 is the first
    // name of the sorted list, and Custom the first entry of the rates.
    TComSetupFrm Dialog;
    EXPECT_EQ(Dialog.windowTitle(), "Setup");
    EXPECT_EQ(Dialog.font().pixelSize(), 11);
    expectFittedLayout(Dialog);
    const struct {
        const char* Name;
        QString Caption;
    } Parts[] = {
        {"GroupBox1", " Settings "},
        {"Label1", "Port"},
        {"Label2", "Baud rate"},
        {"Label3", "Data bits"},
        {"Label4", "Stop bits"},
        {"Label5", "Parity"},
        {"Label6", "Flow control"},
        {"Combo1", "COM1"},
        {"Combo2", "Custom"},
        {"Combo3", "5"},
        {"Combo4", "1"},
        {"Combo5", "None"},
        {"Combo6", "Hardware"},
        {"Button1", "OK"},
        {"Button2", "Cancel"},
    };
    for (const auto& P : Parts) {
        SCOPED_TRACE(P.Name);
        auto* Widget = Dialog.findChild<QWidget*>(P.Name);
        ASSERT_NE(Widget, nullptr);
        QString Caption;
        // Each kind of widget keeps its text in a different property. At most one cast succeeds
        // for a widget, and if none does the caption stays empty and the comparison fails.
        if (auto* Group = qobject_cast<QGroupBox*>(Widget)) Caption = Group->title();
        if (auto* Label = qobject_cast<QLabel*>(Widget)) Caption = Label->text();
        if (auto* Button = qobject_cast<QPushButton*>(Widget)) Caption = Button->text();
        if (auto* Combo = qobject_cast<QComboBox*>(Widget)) Caption = Combo->currentText();
        EXPECT_EQ(Caption, P.Caption);
    }
    EXPECT_TRUE(Dialog.findChild<QPushButton*>("Button1")->isDefault());
    const Qt::WindowFlags Flags = Dialog.windowFlags();
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(Flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(Dialog.isSizeGripEnabled());

    TComComboBox& Ports = Dialog.Combo(0);
    QStringList Names;
    for (int I = 0; I < Ports.count(); ++I)
        Names << Ports.itemText(I);
    // Names sort character by character, so COM10 comes before COM2. LOOPBACK was not among the
    // installed ports: the list adds it.
    EXPECT_EQ(Names, (QStringList{"COM1", "COM10", "COM2", "LOOPBACK", "LOOPBACK2"}));
}

TEST_F(SetupDialogTest, TranslatedLabelsFitTooAndWidenTheDialog) {
    TComSetupFrm English;
    // The language counts while the dialog is being built. It is set again right after
    // construction, before the first assertion, so a failed check cannot leave Portuguese on for
    // later tests.
    SelectLanguage("pt_BR");
    TComSetupFrm Portuguese;
    SelectLanguage("");
    // Makes sure the translation is really in use; otherwise the layout checks below would pass on
    // English texts and prove nothing.
    ASSERT_EQ(Portuguese.findChild<QLabel*>("Label6")->text(), "Controle de fluxo");
    expectFittedLayout(Portuguese);
    // The longer texts need more room than the classic column gives.
    EXPECT_GT(Portuguese.width(), 231);
    EXPECT_GE(Portuguese.width(), English.width());
}

TEST_F(SetupDialogTest, CaptionsAreTranslatedAndTheListsAreNot) {
    SelectLanguage("pt_BR");
    TComSetupFrm Dialog;
    SelectLanguage("");
    EXPECT_NE(Dialog.findChild<QPushButton*>("Button2")->text(), "Cancel");
    EXPECT_NE(Dialog.findChild<QLabel*>("Label2")->text(), "Baud rate");
    EXPECT_NE(Dialog.windowTitle(), "Setup");
    // List entries keep their English texts under a translated interface, unlike the labels beside
    // them.
    EXPECT_EQ(Dialog.Combo(4).itemText(0), "None");
    EXPECT_EQ(Dialog.Combo(1).itemText(0), "Custom");
}

TEST_F(SetupDialogTest, OkAppliesTheChoicesToAnOpenPortInOneReconfiguration) {
    Port->OpenPort();
    // Counted after opening, so configuration calls made by OpenPort itself stay out of the
    // difference.
    const unsigned Before = Plug.CallCount("SetCommState");
    WhenShown([](TComSetupFrm& Dialog) {
        EXPECT_EQ(Dialog.Combo(0).Text(), "LOOPBACK"); // the port's own values
        EXPECT_EQ(Dialog.Combo(1).Text(), "9600");
        Pick(Dialog.Combo(1), "19200");
        Pick(Dialog.Combo(4), "Odd");
        Click(Dialog, "Button1");
    });
    ExecuteSetupDialog(*Port);
    EXPECT_EQ(Port->BaudRate(), br19200);
    EXPECT_EQ(Port->Parity().Bits(), prOdd);
    // Two settings changed, yet the device was configured once: the dialog writes its choices as a
    // batch and the port applies them together.
    EXPECT_EQ(Plug.CallCount("SetCommState"), Before + 1);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 19200u);
    EXPECT_EQ(Plug.LastDCB().Parity, win::ODDPARITY);
}

TEST_F(SetupDialogTest, CancelChangesNothing) {
    Port->OpenPort();
    const unsigned Before = Plug.CallCount("SetCommState");
    WhenShown([](TComSetupFrm& Dialog) {
        ChangeEverything(Dialog);
        Click(Dialog, "Button2");
    });
    Port->RunSetupDialog(); // the same dialog, reached from the port
    EXPECT_EQ(Port->Port(), "LOOPBACK");
    EXPECT_EQ(Port->BaudRate(), br9600);
    EXPECT_EQ(Port->DataBits(), dbEight);
    EXPECT_EQ(Port->StopBits(), sbOneStopBit);
    EXPECT_EQ(Port->Parity().Bits(), prNone);
    EXPECT_EQ(Port->FlowControl().FlowControl(), fcNone);
    // The dialog had new values in all six boxes, so an unchanged count shows that picking alone
    // does not touch the port; only OK does.
    EXPECT_EQ(Plug.CallCount("SetCommState"), Before);
    EXPECT_TRUE(Port->Connected());
}

// The new port name reopens the port at once; the new device gets every choice once, when
// the batch ends.
TEST_F(SetupDialogTest, NewPortNameReopensBeforeTheBatchEnds) {
    Port->OpenPort();
    WhenShown([](TComSetupFrm& Dialog) {
        ChangeEverything(Dialog);
        Click(Dialog, "Button1");
    });
    ExecuteSetupDialog(*Port);
    EXPECT_EQ(Port->Port(), "LOOPBACK2");
    EXPECT_TRUE(Port->Connected());
    EXPECT_FALSE(Plug.IsOpen());
    EXPECT_TRUE(Plug2.IsOpen());
    // One open on the new device means that the settings written after the name did not reopen it.
    EXPECT_EQ(Plug2.CallCount("CreateFileA"), 1u);
    EXPECT_EQ(Plug2.CallCount("SetCommState"), 1u);
    const win::DCB Dcb = Plug2.LastDCB();
    EXPECT_EQ(Dcb.BaudRate, 19200u);
    EXPECT_EQ(Dcb.ByteSize, 7);
    EXPECT_EQ(Dcb.StopBits, win::TWOSTOPBITS);
    EXPECT_EQ(Dcb.Parity, win::EVENPARITY);
    // The flag is one bit among others in Flags, so it is tested by mask and not by comparing the
    // whole word.
    EXPECT_NE(Dcb.Flags & win::DCB_fOutxCtsFlow, 0u);
}

TEST_F(SetupDialogTest, FailingSetterEndsTheBatchAndPasses) {
    Port->OpenPort();
    // Only the next open on LOOPBACK2 fails. The port is already open on LOOPBACK, so the error
    // arises when OK writes the new name.
    Plug2.FailNext("CreateFileA", win::ERROR_ACCESS_DENIED);
    WhenShown([](TComSetupFrm& Dialog) {
        ChangeEverything(Dialog);
        Click(Dialog, "Button1");
    });
    try {
        ExecuteSetupDialog(*Port);
        // Reached only if nothing was thrown. Without it, a dialog that swallowed the error would
        // skip the catch block and its check.
        ADD_FAILURE() << "no error";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrOpen);
    }
    EXPECT_EQ(Port->Port(), "LOOPBACK2"); // written before the failure
    EXPECT_EQ(Port->BaudRate(), br9600);  // not written
    // The batch is over: a setter applies at once again.
    Port->SetPort("LOOPBACK");
    Port->OpenPort();
    const unsigned Before = Plug.CallCount("SetCommState");
    Port->SetBaudRate(br1200);
    // Were the batch still open, the setter would only be remembered and the count would stay at
    // Before.
    EXPECT_EQ(Plug.CallCount("SetCommState"), Before + 1);
}

TEST_F(SetupDialogTest, FailedPortListEndsTheCallBeforeAnythingIsShown) {
    // A nonzero result reports a failed enumeration, whereas the fakes that succeed return 0. The
    // dialog needs the list while it is built, so the error comes before the modal loop.
    const TtyEnumerator Previous = SetTtyEnumerator([](std::vector<TtyDevice>&) { return EIO; });
    try {
        ExecuteSetupDialog(*Port); // would wait for a click if the dialog came up
        ADD_FAILURE() << "no error";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrRegistry);
    }
    SetTtyEnumerator(Previous);
    // Top-level widgets include hidden ones, so this also finds a dialog that was created but
    // never shown.
    for (QWidget* Window : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TComSetupFrm*>(Window), nullptr) << "the half-built dialog stayed";
    EXPECT_EQ(Port->Port(), "LOOPBACK");
}

// The box can be typed into: a name that is not listed stays as it is.
TEST_F(SetupDialogTest, OkWithAnUnlistedPortNameKeepsIt) {
    Port->SetPort("ttyNOWHERE");
    WhenShown([](TComSetupFrm& Dialog) {
        // Index -1 says that no list entry is chosen, while the text still carries the port's
        // name. OK has to take the text in this case.
        EXPECT_EQ(Dialog.Combo(0).ItemIndex(), -1);
        EXPECT_EQ(Dialog.Combo(0).Text(), "ttyNOWHERE");
        Click(Dialog, "Button1");
    });
    ExecuteSetupDialog(*Port);
    EXPECT_EQ(Port->Port(), "ttyNOWHERE");
}

// The user types Name over whatever the port box shows.
void TypePort(TComSetupFrm& Dialog, const std::string& Name) {
    QLineEdit* Edit = Dialog.Combo(0).lineEdit();
    // A box has a line edit only while it is editable, so this also checks that the port name can
    // be typed.
    ASSERT_NE(Edit, nullptr);
    Edit->setFocus();
    Edit->selectAll();
    QTest::keyClicks(Edit, QString::fromStdString(Name));
}

TEST_F(SetupDialogTest, ATypedPtyPathOpensIt) {
    test::PtyPlug Pty;
    Port->OpenPort();
    WhenShown([&](TComSetupFrm& Dialog) {
        TypePort(Dialog, Pty.Path());
        Click(Dialog, "Button1");
    });
    ExecuteSetupDialog(*Port);
    EXPECT_EQ(Port->Port(), Pty.Path());
    EXPECT_TRUE(Port->Connected());
    EXPECT_FALSE(Plug.IsOpen());
    std::string Back;
    Port->WriteText("typed");
    // The bytes may come back in several pieces, so each read is appended until all five
    // characters of the word are there. The comparison after the loop would catch extra or altered
    // ones.
    ASSERT_TRUE(test::PumpUntil([&] {
        std::string More;
        Port->ReadText(More, 16);
        Back += More;
        return Back.size() >= 5;
    }));
    EXPECT_EQ(Back, "typed");
}

TEST_F(SetupDialogTest, ATypedNameThatCannotBeOpenedGivesTheOpenError) {
    Port->OpenPort();
    WhenShown([](TComSetupFrm& Dialog) {
        TypePort(Dialog, "/dev/sarnel-no-such-port");
        Click(Dialog, "Button1");
    });
    try {
        ExecuteSetupDialog(*Port);
        ADD_FAILURE() << "no error";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrOpen);
        // The system code tells a missing device from one that is present but refused, which
        // ErrOpen alone does not.
        EXPECT_EQ(E.SystemErrorCode(), static_cast<int>(win::ERROR_FILE_NOT_FOUND));
    }
    EXPECT_FALSE(Port->Connected());
}

// While the dialog is open, adapters come and go in a fake /dev; what the user picked or
// typed stays.
TEST_F(SetupDialogTest, TheListFollowsPluggingAndKeepsTheChoice) {
    test::TTempDir Dev;
    const TPortListRoots Roots = SetPortListRoots({Dev.Path().string(), "/sys"});
    std::vector<std::string> Nodes;
    // Nodes is captured by reference, so each new enumeration sees the current state, unlike
    // TFakePorts, which copies its list. The enumerator must therefore be replaced before Nodes
    // goes out of scope.
    const TtyEnumerator Previous = SetTtyEnumerator([&](std::vector<TtyDevice>& Devices) {
        Devices.clear();
        for (const std::string& Node : Nodes) {
            TtyDevice Device;
            Device.DevNode = Node;
            Device.HasParent = true;
            Devices.push_back(Device);
        }
        return 0;
    });
    // Keeps the enumerator's answer and the files in the fake directory in step: each adapter is
    // both an entry in Nodes and a file with the same path.
    const auto plug = [&](const std::string& Name) {
        Nodes.push_back((Dev / Name).string());
        test::WriteText(Dev / Name, "");
    };
    const auto unplug = [&](const std::string& Name) {
        // The name must have been plugged before, since erase needs an element that find really
        // found.
        Nodes.erase(std::find(Nodes.begin(), Nodes.end(), (Dev / Name).string()));
        std::filesystem::remove(Dev / Name);
    };
    plug("ttyUSB0");
    WhenShown([&](TComSetupFrm& Dialog) {
        TComComboBox& Box = Dialog.Combo(0);
        const auto listed = [&](const char* Caption) { return Box.findText(Caption) >= 0; };
        Pick(Box, "ttyUSB0");
        plug("ttyUSB1");
        ASSERT_TRUE(test::PumpUntil([&] { return listed("ttyUSB1"); }));
        EXPECT_EQ(Box.currentText(), "ttyUSB0");
        unplug("ttyUSB0");
        // Waiting until the entry is gone makes sure the next check sees the refreshed list. The
        // caption is the short name, while the chosen value is the full path.
        ASSERT_TRUE(test::PumpUntil([&] { return !listed("ttyUSB0"); }));
        // The pick that went stays, by its name.
        EXPECT_EQ(Box.ChosenValue(), (Dev / "ttyUSB0").string());
        TypePort(Dialog, "/dev/pts/99");
        plug("ttyUSB2");
        ASSERT_TRUE(test::PumpUntil([&] { return listed("ttyUSB2"); }));
        EXPECT_EQ(Box.currentText(), "/dev/pts/99");
        Click(Dialog, "Button1");
    });
    ExecuteSetupDialog(*Port);
    EXPECT_EQ(Port->Port(), "/dev/pts/99");
    // These restoring lines are reached even when a step in the dialog fails, because its ASSERT
    // leaves only the inner lambda.
    SetTtyEnumerator(Previous);
    SetPortListRoots(Roots);
}

// ---- line speeds ----

QStringList itemsOf(const QComboBox& Box) {
    QStringList Items;
    for (int I = 0; I < Box.count(); ++I)
        Items << Box.itemText(I);
    return Items;
}

// The user types Text over what the rate field holds.
void TypeRate(TComSetupFrm& Dialog, const QString& Text) {
    QLineEdit& Field = Dialog.CustomRateField();
    Field.setFocus();
    Field.selectAll();
    // The selection is deleted by its own key press because typing an empty Text sends no keys and
    // would leave the old rate in place.
    QTest::keyClick(&Field, Qt::Key_Delete);
    QTest::keyClicks(&Field, Text);
}

TEST_F(SetupDialogTest, TheBaudRateBoxListsEveryKernelRateInOrderAfterCustom) {
    TComSetupFrm Dialog;
    const QStringList Items = itemsOf(Dialog.Combo(1));
    ASSERT_GT(Items.size(), 1);
    EXPECT_EQ(Items.front(), "Custom");
    std::vector<int> Rates;
    // The first entry is Custom, which is not a number, so the conversion starts at the second.
    for (const QString& Item : Items.mid(1))
        Rates.push_back(Item.toInt());
    EXPECT_TRUE(std::is_sorted(Rates.begin(), Rates.end()));
    // is_sorted accepts equal neighbours, so duplicates need a check of their own. In a sorted
    // list equal values are adjacent, so comparing neighbours finds them all.
    EXPECT_EQ(std::adjacent_find(Rates.begin(), Rates.end()), Rates.end()) << "listed twice";
    for (const int Rate : KernelLineSpeeds())
        EXPECT_TRUE(Items.contains(QString::number(Rate))) << Rate;
    for (int I = br110; I <= br256000; ++I)
        EXPECT_TRUE(Items.contains(QString::fromStdString(BaudRateToText(TBaudRate(I))))) << I;
    // The 30 kernel rates and 14400, 56000, 128000 and 256000, which only the box has.
    EXPECT_EQ(Items.size(), 1 + 30 + 4);
    // A box of its own keeps the fixed list.
    TComComboBox Plain;
    // The added kernel rates belong to the dialog: its box has 1 + 30 + 4 = 35 entries, a box used
    // alone 16.
    Plain.SetComProperty(cpBaudRate);
    EXPECT_EQ(Plain.count(), 16);
}

TEST_F(SetupDialogTest, AKernelRateIsWrittenAsACustomRateInTheBatch) {
    Port->OpenPort();
    const unsigned Before = Plug.CallCount("SetCommState");
    WhenShown([](TComSetupFrm& Dialog) {
        Pick(Dialog.Combo(1), "921600");
        EXPECT_FALSE(Dialog.CustomRateShown());
        Pick(Dialog.Combo(4), "Odd");
        Click(Dialog, "Button1");
    });
    ExecuteSetupDialog(*Port);
    // 921600 has no TBaudRate value of its own, so the port gets brCustom plus the number.
    // Together with the parity these are three writes, still applied in one call.
    EXPECT_EQ(Port->BaudRate(), brCustom);
    EXPECT_EQ(Port->CustomBaudRate(), 921600);
    EXPECT_EQ(Plug.CallCount("SetCommState"), Before + 1);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 921600u);
    EXPECT_EQ(Plug.LastDCB().Parity, win::ODDPARITY);
}

// A port's custom rate is shown as its listed rate where the list has it only as a kernel
// rate; otherwise as "Custom" with the rate in the field. OK without a change keeps both
// values as they were.
TEST_F(SetupDialogTest, APortsCustomRateIsShownAndKept) {
    // The last case has a custom rate that is not in use: the box shows 9600, and 12345 must still
    // survive OK.
    const struct {
        TBaudRate Rate;
        int Custom;
        const char* Shown;
        bool Field;
    } Cases[] = {
        {brCustom, 921600, "921600", false}, {brCustom, 31250, "Custom", true},
        {brCustom, 9600, "Custom", true}, // not turned into br9600
        {brCustom, 0, "Custom", true},    // refused: OK waits for a rate
        {br9600, 12345, "9600", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Rate) + "/" + std::to_string(C.Custom));
        Port->SetBaudRate(C.Rate);
        Port->SetCustomBaudRate(C.Custom);
        bool Closed = false;
        WhenShown([&](TComSetupFrm& Dialog) {
            EXPECT_EQ(Dialog.Combo(1).Text(), C.Shown);
            EXPECT_EQ(Dialog.CustomRateShown(), C.Field);
            EXPECT_EQ(Dialog.CustomRateField().isVisible(), C.Field);
            if (C.Field) {
                EXPECT_EQ(Dialog.CustomRateField().text(), QString::number(C.Custom));
            }
            Click(Dialog, "Button1");
            // Read before WhenShown cancels whatever is still open, so it tells a dialog closed by
            // OK from one closed by the fallback. With rate 0 it stays false.
            Closed = !Dialog.isVisible();
        });
        ExecuteSetupDialog(*Port);
        EXPECT_EQ(Closed, C.Custom != 0);
        EXPECT_EQ(Port->BaudRate(), C.Rate);
        EXPECT_EQ(Port->CustomBaudRate(), C.Custom);
    }
}

TEST_F(SetupDialogTest, CustomTakesATypedRate) {
    Port->OpenPort();
    WhenShown([](TComSetupFrm& Dialog) {
        EXPECT_FALSE(Dialog.CustomRateField().isVisible());
        Pick(Dialog.Combo(1), "Custom");
        ASSERT_TRUE(Dialog.CustomRateField().isVisible());
        TypeRate(Dialog, "31250");
        // Away and back: the field's rate is the one that counts.
        Pick(Dialog.Combo(1), "921600");
        Pick(Dialog.Combo(1), "Custom");
        Click(Dialog, "Button1");
    });
    ExecuteSetupDialog(*Port);
    EXPECT_EQ(Port->BaudRate(), brCustom);
    // The 921600 picked in between leaves no trace: going back to Custom brings up the typed 31250
    // again.
    EXPECT_EQ(Port->CustomBaudRate(), 31250);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 31250u);
}

// A rate the port would refuse is not applied: the dialog says why under the field and OK
// (button or Enter) does not close it until the rate is one the port takes.
TEST_F(SetupDialogTest, ARefusedRateSaysWhyAndIsNotApplied) {
    // The expected text comes from the port's own check, so the test follows its wording. The
    // refused entries below must all give this same reason.
    const QString Why = QString::fromStdString(CustomBaudRateProblem(0LL));
    WhenShown([&](TComSetupFrm& Dialog) {
        Pick(Dialog.Combo(1), "Custom");
        auto* Problem = Dialog.findChild<QLabel*>("RateProblem");
        auto* Ok = Dialog.findChild<QPushButton*>("Button1");
        ASSERT_NE(Problem, nullptr);
        // The limits are those of a positive int: 1 and 2147483647 are taken, 0 and 2147483648 are
        // not. In "12a-5" the letter and the sign are dropped as they are typed, which leaves 125.
        const struct {
            const char* Typed;
            const char* Held; // what the field keeps: only digits can be typed
            bool Taken;
        } Cases[] = {
            {"0", "0", false},
            {"", "", false},
            {"2147483648", "2147483648", false},
            {"12a-5", "125", true},
            {"2147483647", "2147483647", true},
            {"1", "1", true},
        };
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.Typed);
            TypeRate(Dialog, C.Typed);
            EXPECT_EQ(Dialog.CustomRateField().text(), C.Held);
            EXPECT_EQ(Problem->isVisible(), !C.Taken);
            EXPECT_EQ(Problem->text(), C.Taken ? QString() : Why);
            EXPECT_EQ(Ok->isEnabled(), C.Taken);
        }
        TypeRate(Dialog, "0");
        QTest::keyClick(&Dialog.CustomRateField(), Qt::Key_Return);
        // Calling accept directly goes past the disabled button, so the dialog itself must refuse
        // to close, not just its OK button.
        Dialog.accept();
        EXPECT_TRUE(Dialog.isVisible()) << "closed with a refused rate";
    });
    ExecuteSetupDialog(*Port); // cancelled by WhenShown
    EXPECT_EQ(Port->BaudRate(), br9600);
    EXPECT_EQ(Port->CustomBaudRate(), 9600);
}

// The row comes below the boxes, in their column, and the dialog grows by it (and by the
// reason, while there is one) in both languages; a listed rate gives the classic size back.
TEST_F(SetupDialogTest, TheCustomRowGrowsTheDialogAndFitsInBothLanguages) {
    Port->SetBaudRate(brCustom);
    Port->SetCustomBaudRate(31250);
    for (const char* Language : {"", "pt_BR"}) {
        SCOPED_TRACE(Language);
        SelectLanguage(Language);
        TComSetupFrm Dialog;
        SelectLanguage("");
        Dialog.LinkPort(*Port);
        // Shown without a modal loop, so the test can drive the dialog directly and needs no
        // WhenShown. It has to be on screen because isVisible is false for children of a hidden
        // window.
        Dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
        ASSERT_TRUE(Dialog.CustomRateShown());
        const auto* Group = Dialog.findChild<QGroupBox*>("GroupBox1");
        const auto* Label = Group->findChild<QLabel*>("Label7");
        const QLineEdit& Field = Dialog.CustomRateField();
        ASSERT_NE(Label, nullptr);
        EXPECT_EQ(Label->text(), *Language ? "Taxa" : "Rate");
        EXPECT_TRUE(test::ShowsWholeText(*Label));
        const int Shift = Dialog.Combo(0).x() - 80;
        // The extra row has index 6 and follows the same 24-pixel step: label at y 168, field at
        // 160. Dialog, group and buttons each gain one such step, so the height goes from 216 to
        // 240.
        EXPECT_EQ(Label->pos(), QPoint(8, 24 + 24 * 6));
        EXPECT_LT(Label->geometry().right(), Field.x());
        EXPECT_EQ(Field.geometry(), QRect(80 + Shift, 16 + 24 * 6, 129, 21));
        // The hint must fit in the field's 129 pixels with 8 left over for its edges, that is in
        // 121.
        EXPECT_LE(QFontMetrics(Field.font()).horizontalAdvance(Field.placeholderText()),
                  Field.width() - 8);
        EXPECT_EQ(Dialog.size(), QSize(231 + Shift, 216 + 24));
        EXPECT_EQ(Group->geometry(), QRect(8, 8, 217 + Shift, 169 + 24));
        EXPECT_EQ(Dialog.findChild<QPushButton*>("Button1")->y(), 184 + 24);

        // The reason below the field, whole, with the buttons below the group.
        TypeRate(Dialog, "0");
        const auto* Problem = Group->findChild<QLabel*>("RateProblem");
        ASSERT_TRUE(Problem->isVisible());
        // The reason may wrap, so the height it needs depends on the width it was given.
        EXPECT_GE(Problem->height(), Problem->heightForWidth(Problem->width()));
        EXPECT_GT(Problem->y(), Field.geometry().bottom());
        EXPECT_LE(Problem->geometry().bottom(), Group->contentsRect().bottom());
        EXPECT_LE(Problem->geometry().right(), Group->contentsRect().right());
        EXPECT_GT(Dialog.findChild<QPushButton*>("Button1")->y(), Group->geometry().bottom());
        // The margin below the buttons is kept at 7 pixels however tall the reason is. It is the
        // classic one: a button at 184 with height 25 ends at 209, and 7 more give 216.
        EXPECT_EQ(Dialog.height(),
                  Dialog.findChild<QPushButton*>("Button1")->geometry().bottom() + 1 + 7);

        // The field still holds the refused 0 here. Choosing a listed rate must hide both row and
        // reason, enable OK again and bring back the plain layout.
        Pick(Dialog.Combo(1), "115200");
        EXPECT_FALSE(Field.isVisible());
        EXPECT_FALSE(Problem->isVisible());
        EXPECT_TRUE(Dialog.findChild<QPushButton*>("Button1")->isEnabled());
        expectFittedLayout(Dialog);
    }
}

} // namespace
} // namespace sarnel
