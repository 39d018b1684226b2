/*
 * Shows one port setting as a Qt drop-down and passes picks on to a TComSelect, which reaches the
 * widget through the TBoxItems adapter. Text moves two ways: Change and ApplyChoice turn the shown
 * text into a value for the selector, while ShowPortValue asks the selector for the row that
 * matches the port. Captions and values may differ, so a lookup for the port goes through
 * ChosenValue or IndexOfValue. Selecting from code does not emit activated, so it does not reach
 * Change.
 */
#include "controls/ComComboBox.h"

#include "platform/gui/Application.h"
#include "platform/rtl/PropertyTable.h"
#include "serial/CustomSarnel.h"

#include <exception>

namespace sarnel {

// The box's own item list, as the selector fills and searches it.
class TComComboBox::TBoxItems final : public TComItems {
public:
    explicit TBoxItems(QComboBox& Box) : FBox(Box) {}
    void Clear() override { FBox.clear(); }
    void Add(const std::string& Text) override { FBox.addItem(QString::fromStdString(Text)); }
    void AddItem(const std::string& Text, const std::string& Value) override {
        FBox.addItem(QString::fromStdString(Text), QString::fromStdString(Value));
    }
    std::string ValueOf(int Index) const override {
        // Rows added through Add carry no user data, so the QVariant is invalid and the text
        // itself is the value. Rows from AddItem return the stored value, such as a port's name
        // behind its caption.
        const QVariant Value = FBox.itemData(Index);
        return Value.isValid() ? Value.toString().toStdString() : Item(Index);
    }
    int Count() const override { return FBox.count(); }
    std::string Item(int Index) const override { return FBox.itemText(Index).toStdString(); }

private:
    QComboBox& FBox;
};

TComComboBox::TComComboBox(QWidget* Parent)
    : QComboBox(Parent), TComponent(nullptr), FSelect(std::make_unique<TComSelect>()),
      FItems(std::make_unique<TBoxItems>(*this)) {
    FSelect->SetItems(FItems.get());
    setEditable(false); // a drop-down list: only listed items can be picked
    // activated comes from the user only, never from setCurrentIndex.
    connect(this, &QComboBox::activated, this, [this] {
        try {
            Change();
        } catch (const std::exception& E) {
            Application().HandleException(this, E);
        }
    });
}

TComComboBox::~TComComboBox() {
    FPortWatch.reset(); // before the widget that its calls reach goes
    // FItems is declared after FSelect and so is destroyed before it; clearing the pointer keeps
    // the selector from holding a dead list.
    FSelect->SetItems(nullptr);
}

void TComComboBox::SetSarnel(TCustomSarnel* Value) {
    TCustomSarnel* Old = FSelect->Port();
    if (Value == Old) return;
    if (Old) RemoveFreeNotification(Old);
    FSelect->SetPort(Value);
    if (!Value) return;
    FreeNotification(Value);
    ShowPortValue();
}

void TComComboBox::SetComProperty(TComProperty Value) {
    FSelect->BindProperty(Value);
    // An empty list, as with cpNone or no ports found, has no row to select.
    if (count() == 0) return;
    if (!FSelect->Port()) {
        setCurrentIndex(0);
        return;
    }
    ShowPortValue();
}

std::string TComComboBox::Text() const {
    // An editable box can hold typed text while no row is current, so index -1 means empty only
    // for a plain list.
    return currentIndex() < 0 && !isEditable() ? std::string() : currentText().toStdString();
}

std::string TComComboBox::ChosenValue() const {
    const std::string Typed = Text();
    const int Index = FItems->IndexOf(Typed);
    if (Index >= 0) return FItems->ValueOf(Index);
    return isEditable() ? currentText().trimmed().toStdString() : Typed;
}

void TComComboBox::SetText(const std::string& Value) {
    // Captions are tried before values, so a port can be selected by either. If one row's caption
    // equals another row's value, the caption wins.
    int Index = FItems->IndexOf(Value);
    if (Index < 0) Index = FItems->IndexOfValue(Value);
    if (Index >= 0) setCurrentIndex(Index);
}

void TComComboBox::ApplyChoice() {
    // Typing in the edit line does not by itself reach Change, so the line is read now. A plain
    // list relies on the value already pending.
    if (isEditable()) FSelect->TakeText(ChosenValue());
    FSelect->ApplyChoice();
}

void TComComboBox::ShowPortValue() {
    int Position = -1;
    // Besides finding the row, this call makes a listed port value the pending one, so a later
    // ApplyChoice writes back what is shown.
    FSelect->LocatePortValue(Position);
    setCurrentIndex(Position);
    if (Position < 0 && isEditable() && FSelect->Port() && ComProperty() == cpPort)
        setEditText(QString::fromStdString(FSelect->Port()->Port()));
}

void TComComboBox::SetFollowPorts(bool Value) {
    if (Value == FollowPorts()) return;
    if (!Value) {
        FPortWatch.reset();
        return;
    }
    FPortWatch = std::make_unique<TPortListWatch>(*this, [this] {
        try {
            RefreshPorts();
        } catch (const std::exception& E) {
            Application().HandleException(this, E);
        }
    });
}

void TComComboBox::RefreshPorts() {
    if (ComProperty() != cpPort) return;
    // The new list is fetched before clear(), so an exception leaves rows and selection intact.
    const std::vector<TSerialPortEntry> Entries = ListSerialPortEntries(); // may raise: kept
    const QString Typed = currentText();
    // The choice counts as picked only while the edit line still equals the current row's text;
    // editing a picked caption makes it typed text.
    const bool Picked = currentIndex() >= 0 && itemText(currentIndex()) == Typed;
    const std::string Value = ChosenValue();
    clear();
    for (const TSerialPortEntry& Entry : Entries)
        FItems->AddItem(Entry.Caption, Entry.Name);
    const int Index = FItems->IndexOfValue(Value);
    // Qt selects row 0 by itself when an empty box gets its first item. Setting the index
    // explicitly undoes that, also with -1 when the earlier port is gone.
    setCurrentIndex(Index);
    if (!isEditable()) return;
    // A typed text stays as typed; a picked port that went stays by its name.
    if (!Picked)
        setEditText(Typed);
    else if (Index < 0)
        setEditText(QString::fromStdString(Value));
}

void TComComboBox::Change() {
    // The value is pending, and under AutoApply already written, before OnChange runs. If this
    // call raises, OnChange is not called.
    FSelect->ChooseText(ChosenValue());
    if (OnChange) OnChange(this);
}

const TPropertyTable* TComComboBox::PublishedProperties() const {
    using C = TComComboBox;
    // Built on the first call and shared by all boxes, so the returned pointer stays valid after
    // this box is gone.
    static const TPublished<C> Table =
        TPublished<C>(TComponent::PublishedProperties())
            .Reference("Sarnel", &C::Sarnel, &C::SetSarnel)
            .Property("ComProperty", &C::ComProperty, &C::SetComProperty, Default(cpNone))
            .Property("AutoApply", &C::AutoApply, &C::SetAutoApply, Default(false))
            .Property("Text", &C::Text, &C::SetText)
            .Property("ItemIndex", &C::ItemIndex, &C::SetItemIndex);
    return &Table;
}

void TComComboBox::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent || AComponent != FSelect->Port()) return;
    FSelect->SetPort(nullptr);
    // setCurrentIndex changes only what is displayed; the selector's pending value stays as it
    // was.
    if (count() > 0) setCurrentIndex(0);
}

} // namespace sarnel
