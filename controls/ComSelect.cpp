/*
 * Carries one port setting between three forms: a text in a list, a pending value held here, and
 * the value in the port. Binding a property refills the list; locating looks up the port's value
 * there and makes a listed one pending; a chosen text replaces the pending value, and applying
 * writes it to the port. These steps all switch on the bound property, so binding comes first, and
 * pending values survive binding another property. With kernel speeds on, a rate the enumeration
 * lacks is held as brCustom plus a separate number.
 */
#include "controls/ComSelect.h"

#include "controls/PortList.h"
#include "serial/CustomSarnel.h"
#include "serial/LineSpeeds.h"
#include "serial/TextForms.h"

#include <algorithm>
#include <charconv>

namespace sarnel {

namespace {

// Every text of one enumeration, in ordinal order.
template <class E, int N, class ToText> std::vector<std::string> allTexts(ToText toText) {
    std::vector<std::string> Texts;
    for (int I = 0; I < N; ++I)
        Texts.push_back(toText(static_cast<E>(I)));
    return Texts;
}

// "Custom", then the rates of the enumeration merged with the kernel's, ascending.
std::vector<std::string> allSpeedTexts() {
    std::vector<int> Rates(KernelLineSpeeds().begin(), KernelLineSpeeds().end());
    for (int I = br110; I <= br256000; ++I)
        Rates.push_back(BitsPerSecond(static_cast<TBaudRate>(I), 0));
    std::sort(Rates.begin(), Rates.end());
    // std::unique drops only neighbouring equals, hence the sort before it; a rate found in both
    // sources is then listed once.
    Rates.erase(std::unique(Rates.begin(), Rates.end()), Rates.end());
    std::vector<std::string> Texts{BaudRateToText(brCustom)};
    for (int Rate : Rates)
        Texts.push_back(std::to_string(Rate));
    return Texts;
}

// The kernel rate a text names that no value of the enumeration has.
std::optional<int> kernelOnlyRate(std::string_view Text) {
    int Rate = 0;
    const char* End = Text.data() + Text.size();
    // The whole text has to be a number in int range: "9600x" stops at the x, and "Custom" or an
    // empty text fails to parse, so each gives nullopt.
    if (auto [Stop, Error] = std::from_chars(Text.data(), End, Rate);
        Error != std::errc() || Stop != End)
        return std::nullopt;
    const auto Speeds = KernelLineSpeeds();
    if (std::find(Speeds.begin(), Speeds.end(), Rate) == Speeds.end()) return std::nullopt;
    // A rate with an enumeration value is turned down, so that TakePending keeps that value
    // instead of storing brCustom with a number.
    for (int I = br110; I <= br256000; ++I)
        if (BitsPerSecond(static_cast<TBaudRate>(I), 0) == Rate) return std::nullopt;
    return Rate;
}

} // namespace

int TComItems::IndexOf(const std::string& Text) const {
    const int N = Count();
    for (int I = 0; I < N; ++I)
        if (SameText(Item(I), Text)) return I;
    return -1;
}

// A port's caption may differ from its name, so the value a port reports is searched here and not
// through IndexOf.
int TComItems::IndexOfValue(const std::string& Value) const {
    const int N = Count();
    for (int I = 0; I < N; ++I)
        if (SameText(ValueOf(I), Value)) return I;
    return -1;
}

std::vector<std::string> PropertyItems(TComProperty Property) {
    switch (Property) {
    case cpNone:
        break;
    case cpPort: {
        std::vector<std::string> Ports;
        ListSerialPorts(Ports);
        return Ports;
    }
    case cpBaudRate:
        // The count is the last enumerator plus one, because allTexts casts every number from 0
        // up; a value added after br256000 would be left out until this bound changes.
        return allTexts<TBaudRate, br256000 + 1>(BaudRateToText);
    case cpDataBits:
        return allTexts<TDataBits, dbEight + 1>(DataBitsToText);
    case cpStopBits:
        return allTexts<TStopBits, sbTwoStopBits + 1>(StopBitsToText);
    case cpParity:
        return allTexts<TParityBits, prSpace + 1>(ParityToText);
    case cpFlowControl:
        return allTexts<TFlowControl, fcCustom + 1>(FlowControlToText);
    }
    return {};
}

void TComSelect::BindProperty(TComProperty P) {
    FProperty = P;
    if (!FItems) return;
    // Emptied before the ports are listed, so an exception from the listing leaves no entries of
    // the former property behind.
    FItems->Clear();
    if (P == cpPort) {
        for (const TSerialPortEntry& Entry : ListSerialPortEntries())
            FItems->AddItem(Entry.Caption, Entry.Name);
        return;
    }
    for (const std::string& Text :
         P == cpBaudRate && FKernelSpeeds ? allSpeedTexts() : PropertyItems(P))
        FItems->Add(Text);
}

std::string TComSelect::PortValueText() const {
    switch (FProperty) {
    case cpNone:
        break;
    case cpPort:
        return FPort->Port();
    case cpBaudRate:
        // A custom rate that a value of its own would also name stays "Custom": showing it
        // as that value would turn the setting into the value on OK.
        if (FKernelSpeeds && FPort->BaudRate() == brCustom &&
            kernelOnlyRate(std::to_string(FPort->CustomBaudRate())))
            return std::to_string(FPort->CustomBaudRate());
        return BaudRateToText(FPort->BaudRate());
    case cpDataBits:
        return DataBitsToText(FPort->DataBits());
    case cpStopBits:
        return StopBitsToText(FPort->StopBits());
    case cpParity:
        return ParityToText(FPort->Parity().Bits());
    case cpFlowControl:
        return FlowControlToText(FPort->FlowControl().FlowControl());
    }
    return {};
}

void TComSelect::LocatePortValue(int& Position) {
    Position = -1;
    if (!FPort || FProperty == cpNone || !FItems) return;
    Position = FItems->IndexOfValue(PortValueText());
    // With the port at brCustom and 12345, "Custom" is the item found; its text carries no rate,
    // so 12345 is kept here. Otherwise ApplyChoice could write back a rate left from an earlier
    // choice.
    if (FKernelSpeeds && FProperty == cpBaudRate && FPort->BaudRate() == brCustom)
        FPendingCustomRate = FPort->CustomBaudRate();
    // The listed spelling wins: a port named com1 takes COM1 from the list.
    if (Position >= 0) TakePending(FItems->ValueOf(Position));
}

void TComSelect::TakePending(const std::string& T) {
    switch (FProperty) {
    case cpNone:
        break;
    case cpPort:
        FPendingPort = T;
        break;
    case cpBaudRate:
        FPendingBaudRate = TextToBaudRate(T);
        // If 460800 is kernel-only, its text replaces the conversion's result above with brCustom
        // and 460800. Other texts leave the earlier custom rate in place, which ApplyChoice
        // ignores unless brCustom is pending.
        if (const auto Rate = FKernelSpeeds ? kernelOnlyRate(T) : std::nullopt) {
            FPendingBaudRate = brCustom;
            FPendingCustomRate = Rate;
        }
        break;
    case cpDataBits:
        FPendingDataBits = TextToDataBits(T);
        break;
    case cpStopBits:
        FPendingStopBits = TextToStopBits(T);
        break;
    case cpParity:
        FPendingParity = TextToParity(T);
        break;
    case cpFlowControl:
        FPendingFlowControl = TextToFlowControl(T);
        break;
    }
}

void TComSelect::ChooseText(const std::string& T) {
    TakePending(T);
    if (FAutoApply) ApplyChoice();
}

void TComSelect::ApplyChoice() {
    if (!FPort) return;
    switch (FProperty) {
    case cpNone:
        break;
    case cpPort:
        FPort->SetPort(FPendingPort);
        break;
    case cpBaudRate:
        // The rate first: a port that already sends its custom rate takes the new one at once.
        if (FPendingBaudRate == brCustom && FPendingCustomRate)
            FPort->SetCustomBaudRate(*FPendingCustomRate);
        // Not reached when the custom rate's setter raises, so a refused rate does not switch the
        // port to brCustom here.
        FPort->SetBaudRate(FPendingBaudRate);
        break;
    case cpDataBits:
        FPort->SetDataBits(FPendingDataBits);
        break;
    case cpStopBits:
        FPort->SetStopBits(FPendingStopBits);
        break;
    case cpParity:
        FPort->Parity().SetBits(FPendingParity);
        break;
    case cpFlowControl:
        FPort->FlowControl().SetFlowControl(FPendingFlowControl);
        break;
    }
}

} // namespace sarnel
