/*
 * Turns port settings into text and back. Each enumeration has a table in ordinal order: toText
 * indexes it with the value, and fromText searches it and casts the position found back to the
 * enumeration. Text that matches nothing yields a fixed default instead of an error. Single
 * characters go another way, either as themselves or as # and a number, which parseInt32 reads.
 */
#include "serial/TextForms.h"

#include <array>
#include <cstdint>
#include <optional>

namespace sarnel {
namespace {

// One text per value, indexed by ordinal, in declaration order.
constexpr std::array<std::string_view, 16> baudRateTexts{
    "Custom", "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
    "14400",  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
// Position counts, not the number shown: "1.5" sits at index 1, which is sbOne5StopBits.
constexpr std::array<std::string_view, 3> stopBitsTexts{"1", "1.5", "2"};
constexpr std::array<std::string_view, 4> dataBitsTexts{"5", "6", "7", "8"};
constexpr std::array<std::string_view, 5> parityTexts{"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<std::string_view, 4> flowControlTexts{"Hardware", "Software", "None",
                                                           "Custom"};
constexpr std::array<std::string_view, 3> dtrControlTexts{"Disable", "Enable", "Handshake"};
constexpr std::array<std::string_view, 4> rtsControlTexts{"Disable", "Enable", "Handshake",
                                                          "Toggle"};

template <class E, std::size_t N>
std::string toText(const std::array<std::string_view, N>& table, E value) {
    const auto ordinal = static_cast<std::size_t>(value);
    // An ordinal past the table, as a cast from a stray byte can give, yields empty text.
    return ordinal < N ? std::string(table[ordinal]) : std::string();
}

// The first value whose text matches wins; the tables hold no duplicates anyway.
template <class E, std::size_t N>
E fromText(const std::array<std::string_view, N>& table, std::string_view text, E unmatched) {
    for (std::size_t i = 0; i < N; ++i)
        if (SameText(text, table[i])) return static_cast<E>(i);
    return unmatched;
}

// Value of a hexadecimal digit, or -1 for any other character. Decimal callers must reject 10 to
// 15 themselves.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = FoldAscii(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal digits must fit a signed 32-bit value with their sign; hexadecimal digits stand
// for the 32 bits themselves, so "$FFFFFFFF" is -1 as a settings file written elsewhere
// would mean it.
std::optional<std::int32_t> parseInt32(std::string_view text) {
    std::size_t i = 0;
    // Only leading spaces are skipped; a trailing one fails as a bad digit.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    // Three prefixes mean hexadecimal: "$1F", "x1F" and "0x1F" all give 31. The sign, if any,
    // comes before the prefix.
    if (i < text.size() && (text[i] == '$' || FoldAscii(text[i]) == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && FoldAscii(text[i + 1]) == 'X') {
        base = 16;
        i += 2;
    }
    // Empty text, a lone sign or a bare prefix has no digits and is no number.
    if (i == text.size()) return std::nullopt;
    // The negative decimal limit is one higher, which lets -2147483648 through while 2147483648
    // fails.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        magnitude = magnitude * base + digit;
        // Checking after each digit also keeps the 64-bit magnitude from overflowing on long
        // input.
        if (magnitude > limit) return std::nullopt;
    }
    // Negation is done unsigned, where wrapping is defined: for "-1" the low 32 bits are
    // 0xFFFFFFFF, read back as -1.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<std::int32_t>(bits);
}

} // namespace

std::string BaudRateToText(TBaudRate Value) {
    return toText(baudRateTexts, Value);
}
TBaudRate TextToBaudRate(std::string_view Text) {
    // Unknown text gives br9600, not brCustom, which needs its own text "Custom".
    return fromText(baudRateTexts, Text, br9600);
}

std::string StopBitsToText(TStopBits Value) {
    return toText(stopBitsTexts, Value);
}
TStopBits TextToStopBits(std::string_view Text) {
    return fromText(stopBitsTexts, Text, sbOneStopBit);
}

std::string DataBitsToText(TDataBits Value) {
    return toText(dataBitsTexts, Value);
}
TDataBits TextToDataBits(std::string_view Text) {
    return fromText(dataBitsTexts, Text, dbEight);
}

std::string ParityToText(TParityBits Value) {
    return toText(parityTexts, Value);
}
TParityBits TextToParity(std::string_view Text) {
    return fromText(parityTexts, Text, prNone);
}

std::string FlowControlToText(TFlowControl Value) {
    return toText(flowControlTexts, Value);
}
TFlowControl TextToFlowControl(std::string_view Text) {
    // Unknown text becomes fcCustom, the value for which SetFlowControl leaves the flags alone.
    return fromText(flowControlTexts, Text, fcCustom);
}

std::string DTRControlToText(TDTRFlowControl Value) {
    return toText(dtrControlTexts, Value);
}
TDTRFlowControl TextToDTRControl(std::string_view Text) {
    return fromText(dtrControlTexts, Text, dtrDisable);
}

std::string RTSControlToText(TRTSFlowControl Value) {
    return toText(rtsControlTexts, Value);
}
TRTSFlowControl TextToRTSControl(std::string_view Text) {
    return fromText(rtsControlTexts, Text, rtsDisable);
}

std::string BooleanToText(bool Value) {
    return Value ? "Yes" : "No";
}
bool TextToBoolean(std::string_view Text) {
    return SameText(Text, "YES");
}

std::string CharToText(char Value) {
    // Without the unsigned step, a character above 127 could be negative where char is signed, and
    // give "#-56" instead of "#200".
    const auto code = static_cast<unsigned char>(Value);
    // Space (32) and control characters take the number form, so XON is written "#17".
    if (code >= 33 && code <= 127) return std::string(1, Value);
    return "#" + std::to_string(code);
}

char TextToChar(std::string_view Text) {
    if (Text.empty()) return '\0';
    // A lone "#" is the character itself, matching what CharToText writes for code 35.
    if (Text[0] == '#' && Text.size() >= 2) {
        const auto number = parseInt32(Text.substr(1));
        // Only the low eight bits count: "#300" gives 44, a comma. A malformed number gives the
        // null character.
        return number ? static_cast<char>(static_cast<std::uint32_t>(*number) & 0xFF) : '\0';
    }
    return Text[0];
}

} // namespace sarnel
