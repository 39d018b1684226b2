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
    if (count() == 0) return;
    if (!FSelect->Port()) {
        setCurrentIndex(0);
        return;
    }
    ShowPortValue();
}

std::string TComComboBox::Text() const {
    return currentIndex() < 0 ? std::string() : currentText().toStdString();
}

void TComComboBox::SetText(const std::string& Value) {
    const int Index = FItems->IndexOf(Value);
    if (Index >= 0) setCurrentIndex(Index);
}

void TComComboBox::ShowPortValue() {
    int Position = -1;
    FSelect->LocatePortValue(Position);
    setCurrentIndex(Position);
}

void TComComboBox::Change() {
    FSelect->ChooseText(Text());
    if (OnChange) OnChange(this);
}

const TPropertyTable* TComComboBox::PublishedProperties() const {
    using C = TComComboBox;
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
    if (count() > 0) setCurrentIndex(0);
}

} // namespace sarnel
