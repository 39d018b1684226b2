// TComSelect: binds one list of texts to one setting of a port. It fills the list with the
// setting's text forms, finds the port's current value in it, keeps a chosen text as the
// pending value and writes that value to the port on request. GUI thread only.
#pragma once

#include "platform/rtl/EnumNames.h"
#include "platform/rtl/Object.h"
#include "serial/SettingsTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarnel {

class TCustomSarnel;

// Which setting a selector shows.
enum TComProperty : std::uint8_t {
    cpNone,
    cpPort,
    cpBaudRate,
    cpDataBits,
    cpStopBits,
    cpParity,
    cpFlowControl
};

template <> struct TEnumNames<TComProperty> {
    static constexpr std::string_view Names[] = {
        "cpNone", "cpPort", "cpBaudRate", "cpDataBits", "cpStopBits", "cpParity", "cpFlowControl"};
};

// The list a selector fills and searches; a combo box hands over its own items.
class TComItems {
public:
    virtual ~TComItems() = default;
    virtual void Clear() = 0;
    virtual void Add(const std::string& Text) = 0;
    virtual int Count() const = 0;
    virtual std::string Item(int Index) const = 0;
    // An item shown as Text that stands for Value (a port's caption and its name); a list
    // that keeps no values shows the value.
    virtual void AddItem(const std::string& Text, const std::string& Value) {
        static_cast<void>(Text);
        Add(Value);
    }
    // The value an item stands for: its text unless it was added with a value of its own.
    virtual std::string ValueOf(int Index) const { return Item(Index); }
    // The first item equal to Text ignoring the letter case of a to z; -1 when none is.
    virtual int IndexOf(const std::string& Text) const;
    // The same, by the items' values.
    int IndexOfValue(const std::string& Value) const;
};

// The texts listed for a property, in order; the installed ports for cpPort (so this may
// raise ESarnel 23), nothing for cpNone.
std::vector<std::string> PropertyItems(TComProperty Property);

class TComSelect : public TObject {
public:
    // Items are not owned; nullptr until SetItems.
    TComItems* Items() const { return FItems; }
    void SetItems(TComItems* Value) { FItems = Value; }

    TComProperty Property() const { return FProperty; }
    // Not owned; nullptr for none. The owner keeps it up to date (removal notification).
    TCustomSarnel* Port() const { return FPort; }
    void SetPort(TCustomSarnel* Value) { FPort = Value; }
    bool AutoApply() const { return FAutoApply; }
    void SetAutoApply(bool Value) { FAutoApply = Value; }
    // Off by default. On: cpBaudRate also lists every rate Linux names that has no value of
    // its own, all in numeric order after "Custom"; such a rate stands for brCustom with that
    // custom rate, and a port holding one as its custom rate shows it. Takes effect at the
    // next BindProperty.
    bool KernelSpeeds() const { return FKernelSpeeds; }
    void SetKernelSpeeds(bool Value) { FKernelSpeeds = Value; }

    // Sets the property and refills the list; cpPort lists each port by its caption, standing
    // for its name. For cpPort an ESarnel 23 of the port list passes and leaves the list
    // empty.
    void BindProperty(TComProperty P);
    // The position of the port's current value in the list (-1 without a port, for cpNone,
    // or when it is not listed); a listed value becomes the pending value.
    void LocatePortValue(int& Position);
    // Takes T as the pending value (an unlisted text gives its conversion's fallback), and
    // writes it at once under AutoApply.
    void ChooseText(const std::string& T);
    // Takes T as the pending value only.
    void TakeText(const std::string& T) { TakePending(T); }
    // Writes the pending value through the port's ordinary setter; without a port nothing.
    // The setter's ESarnel passes and the pending value stays.
    void ApplyChoice();

    // The pending values, one per property.
    const std::string& PendingPort() const { return FPendingPort; }
    TBaudRate PendingBaudRate() const { return FPendingBaudRate; }
    TDataBits PendingDataBits() const { return FPendingDataBits; }
    TStopBits PendingStopBits() const { return FPendingStopBits; }
    TParityBits PendingParity() const { return FPendingParity; }
    TFlowControl PendingFlowControl() const { return FPendingFlowControl; }
    // The custom rate that ApplyChoice writes with a pending brCustom; none unless a kernel
    // rate was taken or SetPendingCustomRate gave one (KernelSpeeds only).
    std::optional<int> PendingCustomRate() const { return FPendingCustomRate; }
    void SetPendingCustomRate(std::optional<int> Rate) { FPendingCustomRate = Rate; }

private:
    std::string PortValueText() const;
    void TakePending(const std::string& T);

    std::string FPendingPort;
    TBaudRate FPendingBaudRate{};
    TDataBits FPendingDataBits{};
    TStopBits FPendingStopBits{};
    TParityBits FPendingParity{};
    TFlowControl FPendingFlowControl{};
    std::optional<int> FPendingCustomRate;
    TComItems* FItems = nullptr;
    TComProperty FProperty = cpNone;
    TCustomSarnel* FPort = nullptr;
    bool FAutoApply = false;
    bool FKernelSpeeds = false;
};

} // namespace sarnel
