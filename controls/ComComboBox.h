// TComComboBox: a drop-down list of one port setting's values. It owns a TComSelect that
// fills its items; the user's pick becomes the pending value, which reaches the port through
// ApplyChoice (or at once under AutoApply).
//
// The box is a Qt widget and a component: Qt's parent owns the widget, so it has no component
// owner; the port's removal notification reaches it through FreeNotification. GUI thread.
#pragma once

#include "controls/ComSelect.h"
#include "controls/PortList.h"
#include "platform/rtl/Component.h"

#include <QComboBox>
#include <memory>
#include <string>

namespace sarnel {

class TComComboBox : public QComboBox, public TComponent {
    Q_OBJECT

public:
    // cpNone, an empty list, no port, AutoApply false.
    explicit TComComboBox(QWidget* Parent = nullptr);
    ~TComComboBox() override;

    TCustomSarnel* Sarnel() const { return FSelect->Port(); }
    // Links a port and selects its current value; nullptr forgets the port and leaves the
    // list and selection as they are.
    void SetSarnel(TCustomSarnel* Value);

    TComProperty ComProperty() const { return FSelect->Property(); }
    // Refills the list, also for the current property, and selects the first item (without a
    // port) or the port's current value. cpPort lets ESarnel 23 of the port list pass.
    void SetComProperty(TComProperty Value);

    bool AutoApply() const { return FSelect->AutoApply(); }
    void SetAutoApply(bool Value) { FSelect->SetAutoApply(Value); }

    // The selected item's text; empty when nothing is selected. An editable box: the text in
    // its edit line.
    std::string Text() const;
    // What a pick or the edit line stands for: the value of the item whose text it is (a
    // port's name for its caption), else the typed text itself.
    std::string ChosenValue() const;
    // Selects the item equal to Value ignoring letter case; an unlisted text changes nothing.
    // Setting the selection from the program never calls Change.
    void SetText(const std::string& Value);

    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int Value) { setCurrentIndex(Value); }

    // Writes the pending value to the port; an editable box first takes its edit line.
    void ApplyChoice();
    // Selects the item matching the port's current value (none when it is not listed; an
    // editable box then shows the value in its edit line).
    void ShowPortValue();

    // cpPort: while on, the list follows ports that come and go, keeping the user's choice
    // (the picked port, or the typed text). A failed refill keeps the list as it was.
    void SetFollowPorts(bool Value);
    bool FollowPorts() const { return FPortWatch != nullptr; }
    // Refills the port list now, keeping the choice as SetFollowPorts does.
    void RefreshPorts();

    TComSelect& Select() { return *FSelect; }
    const TComSelect& Select() const { return *FSelect; }

    // Sarnel, ComProperty (default cpNone), AutoApply (default false), Text, ItemIndex, Tag;
    // the property comes before Text and ItemIndex, which select within its list.
    const TPropertyTable* PublishedProperties() const override;

    // After each pick by the user, once the pick is the pending value. Sender is the box.
    TNotifyEvent OnChange;

protected:
    // The user picked an item: the pick becomes the pending value, then OnChange.
    virtual void Change();

    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    class TBoxItems;

    std::unique_ptr<TComSelect> FSelect;
    std::unique_ptr<TBoxItems> FItems;
    std::unique_ptr<TPortListWatch> FPortWatch;
};

} // namespace sarnel
