// Saving and restoring a port's settings in an INI file section or a registry key; the
// operations themselves are members of TCustomSarnel (SaveSettings, RestoreSettings and the
// four virtual store and load operations).
//
// Which settings take part is the port's StoredGroups. Enumerations, flags and characters
// are stored in their text forms (TextForms.h), sizes, timeouts and the custom speed as
// integers, under these keys, in this order:
//   sgBasic          Port, BaudRate, CustomBaudRate (only while BaudRate is brCustom),
//                    StopBits, DataBits, Parity, FlowControl (the composite setting)
//   sgOther          EventChar, DiscardNull
//   sgParityDetails  Parity.Check, Parity.Replace, Parity.ReplaceChar
//   sgBuffer         Buffer.OutputSize, Buffer.InputSize
//   sgTimeouts       Timeouts.ReadInterval, .ReadTotalConstant, .ReadTotalMultiplier,
//                    .WriteTotalConstant, .WriteTotalMultiplier
//   sgFlowDetails    FlowControl.ControlRTS, .ControlDTR, .DSRSensitivity, .OutCTSFlow,
//                    .OutDSRFlow, .TxContinueOnXoff, .XonXoffIn, .XonXoffOut, .XoffChar,
//                    .XonChar
// The flow details come last, so stored details override what the composite set.
#pragma once

#include <string>

namespace sarnel {

class TRegistry;

// Opens, creating it if missing, the key named Name below the key path of Path, which reads
// "<root>\<key path>": the root is HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER in any letter
// case, any other root name leaves the registry's root as it is. A key path that lacks a
// closing backslash gets one before Name.
// Path without a backslash opens nothing, so that later writes and integer reads fail;
// an empty key path raises EConvertError.
void OpenRegistryKey(TRegistry& Registry, const std::string& Path, const std::string& Name);

} // namespace sarnel
