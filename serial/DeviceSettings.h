#pragma once
// What an open device confirms of its line settings: a local device takes what it is set to;
// the far end of a remote port answers each setting, or leaves it unanswered.

#include "serial/SettingsTypes.h"

#include <optional>

namespace sarnel {

struct TConfirmedSettings {
    bool Remote = false;         // a network port: the far end's answers
    bool Raw = false;            // raw TCP (socket://): no far end answers any setting
    std::optional<int> BaudRate; // bits per second; empty where nothing confirmed the value
    std::optional<TDataBits> DataBits;
    std::optional<TParityBits> Parity;
    std::optional<TStopBits> StopBits;
    std::optional<TFlowControl> FlowControl; // fcHardware, fcSoftware or fcNone
    bool ModemControl = false;               // DTR and RTS follow what the port sets
};

} // namespace sarnel
