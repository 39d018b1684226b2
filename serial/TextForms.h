// Fixed text forms of the port settings: what the settings store writes and reads back, and
// what the setup dialog lists and parses. The texts are plain English words and numbers,
// never translated, so a listed or stored text always converts back.
//
// None of these functions throws. A value outside its enumeration has no text (the empty
// text). A text that matches no value gives that type's fallback, which is not always the
// first value: br9600, sbOneStopBit, dbEight, prNone, fcCustom, dtrDisable, rtsDisable.
// Matching ignores the letter case of a to z only and trims nothing.
#pragma once

#include "platform/rtl/SameText.h"
#include "serial/SettingsTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace sarnel {

// The value whose text form is Text (letter case aside), or nothing: the conversions below
// fall back to a default for a text they do not know, which a user's input must not do.
template <class E>
std::optional<E> ExactFromText(std::string_view Text, E (*ToValue)(std::string_view),
                               std::string (*ToText)(E)) {
    const E Value = ToValue(Text);
    if (!SameText(ToText(Value), Text)) return std::nullopt;
    return Value;
}

std::string BaudRateToText(TBaudRate Value);
TBaudRate TextToBaudRate(std::string_view Text);

std::string StopBitsToText(TStopBits Value);
TStopBits TextToStopBits(std::string_view Text);

std::string DataBitsToText(TDataBits Value);
TDataBits TextToDataBits(std::string_view Text);

std::string ParityToText(TParityBits Value);
TParityBits TextToParity(std::string_view Text);

std::string FlowControlToText(TFlowControl Value);
TFlowControl TextToFlowControl(std::string_view Text);

std::string DTRControlToText(TDTRFlowControl Value);
TDTRFlowControl TextToDTRControl(std::string_view Text);

std::string RTSControlToText(TRTSFlowControl Value);
TRTSFlowControl TextToRTSControl(std::string_view Text);

// "Yes" and "No"; only "yes" in any letter case reads as true.
std::string BooleanToText(bool Value);
bool TextToBoolean(std::string_view Text);

// Codes 33 to 127 are written as the character itself, every other code as "#" and the
// decimal code ("#0", "#13", "#255").
std::string CharToText(char Value);

// The inverse of CharToText, lenient as a settings file needs: an empty text gives code 0;
// "#" followed by at least one character takes the lowest 8 bits of the integer written
// after it (decimal, or hexadecimal behind "$", "x" or "0x"; optional leading blanks and
// sign; nothing after the digits), and code 0 when that is no 32-bit integer; any other
// text gives its first character.
char TextToChar(std::string_view Text);

} // namespace sarnel
