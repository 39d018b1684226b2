// The line settings of a port in the short form testers write them ("115200 8N1 RTS/CTS"),
// and where the open device holds other settings than the port asked for.
#pragma once

#include "serial/CustomSarnel.h"

#include <string>
#include <vector>

namespace sarnel {

// The settings the port asks of its device, in the form the device reports them.
TDeviceLineSettings AskedLineSettings(const TCustomSarnel& Port);

// "115200 8N1", "9600 7E2 RTS/CTS", "57600 8N1.5 XON/XOFF".
std::string LineSettingsText(const TDeviceLineSettings& Settings);

enum class TLineSetting { Speed, DataBits, Parity, StopBits, FlowControl };

// A setting the device holds other than asked, each value in the short form's own terms
// ("9600", "7", "1.5"; parity and flow control as ParityWord and FlowWord name them).
struct TSettingDifference {
    TLineSetting Setting;
    std::string Asked;
    std::string Held;
};

// One entry for each setting the device holds differently, in the order of the short form;
// empty when the device holds what was asked.
std::vector<TSettingDifference> LineSettingsDifferences(const TDeviceLineSettings& Asked,
                                                        const TDeviceLineSettings& Held);

// "none", "odd", "even", "mark", "space".
std::string ParityWord(TParityBits Parity);
// "none", "RTS/CTS", "XON/XOFF", "RTS/CTS+XON/XOFF", "XON/XOFF in", "XON/XOFF out".
std::string FlowWord(const TDeviceLineSettings& Settings);

} // namespace sarnel
