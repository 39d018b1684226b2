/*
 * Exercises a combo box that shows one property of a linked serial port and writes the user's
 * choice back. SetComProperty fills the list, SetSarnel links a port and selects its value, and
 * ApplyChoice writes the pending value to the port; with auto-apply on, a pick is written at once.
 * Many tests turn on the pending value being separate from the selected item: linking and picking
 * set it, while writing text or losing the port moves only the selection.
 */
#include "controls/ComComboBox.h"

#include "serial/SarnelError.h"
#include "tests/controls/ControlsFixture.h"

#include <QStringList>
#include <QTest>
#include <memory>

namespace sarnel {
namespace {

class ComComboBoxTest : public test::ControlsTest {
protected:
    // The handler belongs to this box alone, so a test that replaces Box must set it again to have
    // changes counted.
    ComComboBoxTest() {
        Box->OnChange = [this](TObject*) { ++Changes; };
    }

    QStringList Items() const {
        QStringList List;
        for (int I = 0; I < Box->count(); ++I)
            List << Box->itemText(I);
        return List;
    }

    // The user picks Text with the keyboard, as one would in a closed drop-down list.
    void Pick(const QString& Text) {
        // A failed ASSERT here leaves only Pick, and the calling test goes on.
        Box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Box.get()));
        const int Target = Box->findText(Text);
        ASSERT_GE(Target, 0) << Text.toStdString();
        // Moves one item per key press, so None (0) to Odd (1) takes a single Down and gives a
        // single change.
        while (Box->currentIndex() < Target)
            QTest::keyClick(Box.get(), Qt::Key_Down);
        while (Box->currentIndex() > Target)
            QTest::keyClick(Box.get(), Qt::Key_Up);
    }

    test::TFakePorts Installed{{"COM1", "COM2"}};
    std::unique_ptr<test::TTestPort> Port = NewPort();
    // Declared after Port and so destroyed before it, while the port it may be linked to still
    // exists.
    std::unique_ptr<TComComboBox> Box = std::make_unique<TComComboBox>();
    int Changes = 0;
};

TEST_F(ComComboBoxTest, BaudRatesWithoutAPortSelectCustom) {
    Box->SetComProperty(cpBaudRate);
    EXPECT_EQ(Box->count(), 16);
    EXPECT_EQ(Box->itemText(0), "Custom");
    EXPECT_EQ(Box->itemText(15), "256000");
    EXPECT_EQ(Box->ItemIndex(), 0);
    EXPECT_EQ(Box->Text(), "Custom");
    // Filling the list and selecting its first item is the program's doing, so it does not count
    // as a change.
    EXPECT_EQ(Changes, 0);
}

TEST_F(ComComboBoxTest, EachPropertyListsItsTextsAndSelectsThePortsValue) {
    struct Case {
        TComProperty Property;
        QStringList Items;
        std::string Selected; // with a new port linked
    };
    const Case Cases[] = {
        {cpPort, {"COM1", "COM2", "LOOPBACK"}, "LOOPBACK"},
        {cpDataBits, {"5", "6", "7", "8"}, "8"},
        {cpStopBits, {"1", "1.5", "2"}, "1"},
        {cpParity, {"None", "Odd", "Even", "Mark", "Space"}, "None"},
        {cpFlowControl, {"Hardware", "Software", "None", "Custom"}, "None"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Property));
        TComComboBox Unlinked;
        Unlinked.SetComProperty(C.Property);
        // A new box for each case keeps the link and selection of the previous property out of
        // this one.
        Box = std::make_unique<TComComboBox>();
        Box->SetComProperty(C.Property);
        // Checked before linking: the texts come from the property, not from a port's settings.
        EXPECT_EQ(Items(), C.Items);
        Box->SetSarnel(Port.get());
        EXPECT_EQ(Box->Text(), C.Selected);
        // Set again with a port: the list is refilled and the port's value selected.
        Box->SetItemIndex(1);
        Box->SetComProperty(C.Property);
        EXPECT_EQ(Box->Text(), C.Selected);
    }
}

TEST_F(ComComboBoxTest, NoPropertyListsAndSelectsNothing) {
    // Fills the list first, so that cpNone is seen to empty it.
    Box->SetComProperty(cpParity);
    Box->SetComProperty(cpNone);
    EXPECT_EQ(Box->count(), 0);
    EXPECT_EQ(Box->ItemIndex(), -1);
    Box->SetSarnel(Port.get());
    Box->ShowPortValue();
    EXPECT_EQ(Box->ItemIndex(), -1);
    EXPECT_EQ(Box->Text(), "");
}

TEST_F(ComComboBoxTest, PortLookUpIgnoresLetterCaseAndTakesTheListedName) {
    Box->SetComProperty(cpPort);
    Port->SetPort("com1");
    Box->SetSarnel(Port.get());
    EXPECT_EQ(Box->Text(), "COM1");
    // Linking took the listed spelling as the pending name, so applying replaces the port's own
    // "com1" with "COM1".
    Box->ApplyChoice();
    EXPECT_EQ(Port->Port(), "COM1");
}

TEST_F(ComComboBoxTest, UnlistedPortNameSelectsNothingAndKeepsThePendingName) {
    Box->SetComProperty(cpPort);
    Port->SetPort("");
    Box->SetSarnel(Port.get());
    EXPECT_EQ(Box->ItemIndex(), -1);
    // Gives the port a name that differs from the pending one, so that the write below can be
    // seen.
    Port->SetPort("LOOPBACK");
    Box->ApplyChoice(); // the pending name of a new box: empty
    EXPECT_EQ(Port->Port(), "");
}

TEST_F(ComComboBoxTest, WritingTextSelectsListedItemsOnly) {
    Box->SetComProperty(cpParity);
    Box->SetSarnel(Port.get());
    Box->SetText("even");
    EXPECT_EQ(Box->Text(), "Even");
    // Letter case is ignored but the whole text must match, so "Evens" finds nothing and Even
    // stays selected.
    Box->SetText("Evens");
    EXPECT_EQ(Box->Text(), "Even");
    EXPECT_EQ(Changes, 0); // the program's selection is no pick
    // Neither write touched the pending value: it is still the port's own.
    Port->Parity().SetBits(prMark);
    Box->ApplyChoice();
    EXPECT_EQ(Port->Parity().Bits(), prNone);
}

TEST_F(ComComboBoxTest, UserPickIsPendingUntilAppliedUnlessAutoApply) {
    for (bool Auto : {false, true}) {
        SCOPED_TRACE(Auto);
        // The first round leaves the port at Odd. Without this reset the second box would start on
        // Odd, and Pick would press no key.
        Port->Parity().SetBits(prNone);
        Changes = 0;
        Box = std::make_unique<TComComboBox>();
        Box->OnChange = [this](TObject*) { ++Changes; };
        Box->SetComProperty(cpParity);
        Box->SetSarnel(Port.get());
        Box->SetAutoApply(Auto);
        Pick("Odd");
        EXPECT_EQ(Changes, 1);
        EXPECT_EQ(Port->Parity().Bits(), Auto ? prOdd : prNone);
        Box->ApplyChoice();
        EXPECT_EQ(Port->Parity().Bits(), prOdd);
    }
}

TEST_F(ComComboBoxTest, AutoApplyFailureGoesToTheDisplayAndKeepsThePick) {
    Box->SetComProperty(cpBaudRate);
    Box->SetSarnel(Port.get());
    Box->SetAutoApply(true);
    Port->OpenPort();
    // Set up after OpenPort, so that the failure falls on the write made by the pick and not on a
    // call made while opening.
    Plug.FailNext("SetCommState", win::ERROR_INVALID_PARAMETER);
    Pick("14400");
    ASSERT_EQ(Shown.size(), 1u);
    // The refused value stays pending, so the box still holds what the user chose even though the
    // port did not take it.
    EXPECT_EQ(Box->Select().PendingBaudRate(), br14400);
    EXPECT_EQ(Changes, 0); // the pick did not complete
}

TEST_F(ComComboBoxTest, CustomFlowControlShowsCustomAndApplyingItKeepsTheFlags) {
    Port->FlowControl().SetXonXoffIn(true); // XON/XOFF one way only
    ASSERT_EQ(Port->FlowControl().FlowControl(), fcCustom);
    Box->SetComProperty(cpFlowControl);
    Box->SetSarnel(Port.get());
    EXPECT_EQ(Box->Text(), "Custom");
    // Custom stands for no particular set of flags, so applying it leaves input on and output off
    // as they were.
    Box->ApplyChoice();
    EXPECT_TRUE(Port->FlowControl().XonXoffIn());
    EXPECT_FALSE(Port->FlowControl().XonXoffOut());
}

TEST_F(ComComboBoxTest, FreeingThePortSelectsTheFirstItemAndForgetsIt) {
    Box->SetComProperty(cpStopBits);
    // Two stop bits is not the first item, so the fall back to "1" after the port is gone shows as
    // a change.
    Port->SetStopBits(sbTwoStopBits);
    Box->SetSarnel(Port.get());
    ASSERT_EQ(Box->Text(), "2");
    Port.reset();
    EXPECT_EQ(Box->Sarnel(), nullptr);
    EXPECT_EQ(Box->Text(), "1");
    Box->ApplyChoice(); // nothing to write to
    // Only the selection fell back to the first item; the pending value is still the one read from
    // the port.
    EXPECT_EQ(Box->Select().PendingStopBits(), sbTwoStopBits);
}

TEST_F(ComComboBoxTest, FailedPortListPassesAndLeavesTheListEmpty) {
    const TtyEnumerator Previous = SetTtyEnumerator([](std::vector<TtyDevice>&) { return EACCES; });
    // Leaves five parity texts in the list, so the count of 0 at the end shows that the old items
    // went even though reading the ports failed.
    Box->SetComProperty(cpParity);
    try {
        Box->SetComProperty(cpPort);
        // ADD_FAILURE lets the test go on, where FAIL would return and skip putting the previous
        // enumerator back.
        ADD_FAILURE() << "no error";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrRegistry);
    }
    // The enumerator is set outside the fixture's box and port and would outlast them, so it is
    // restored before the last check.
    SetTtyEnumerator(Previous);
    EXPECT_EQ(Box->count(), 0);
}

} // namespace
} // namespace sarnel
