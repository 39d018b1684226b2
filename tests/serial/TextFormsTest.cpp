/*
 * Checks the conversions between settings values and the texts that stand for them. The seven
 * enumerations are reduced to ordinals and a pair of functions each, so the table from allForms
 * drives the shared tests for exact text, round trip and fallback. Booleans and characters have
 * other rules and get their own tests, as do single enumeration cases that the shared loops would
 * not reach.
 */
#include "serial/TextForms.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sarnel {
namespace {

// One enumeration's conversions seen through ordinals, so that all seven run through the
// same checks.
struct EnumForms {
    const char* name;
    int count;
    std::function<std::string(int)> toText;
    std::function<int(std::string_view)> fromText;
    int unmatched;
};

// E is deduced from the two function pointers, so a pair of conversions for different enumerations
// does not compile. The lambdas cast the ordinal unchecked; callers keep it within 0 to count - 1.
template <class E>
EnumForms forms(const char* name, int count, std::string (*to)(E), E (*from)(std::string_view),
                E unmatched) {
    return {name, count, [to](int v) { return to(static_cast<E>(v)); },
            [from](std::string_view t) { return static_cast<int>(from(t)); },
            static_cast<int>(unmatched)};
}

// Built once, on first use. The order matters: EveryValueHasItsFixedText pairs these entries with
// its expected lists by index.
const std::vector<EnumForms>& allForms() {
    static const std::vector<EnumForms> all{
        forms("BaudRate", 16, BaudRateToText, TextToBaudRate, br9600),
        forms("StopBits", 3, StopBitsToText, TextToStopBits, sbOneStopBit),
        forms("DataBits", 4, DataBitsToText, TextToDataBits, dbEight),
        forms("Parity", 5, ParityToText, TextToParity, prNone),
        forms("FlowControl", 4, FlowControlToText, TextToFlowControl, fcCustom),
        forms("DTRControl", 3, DTRControlToText, TextToDTRControl, dtrDisable),
        forms("RTSControl", 4, RTSControlToText, TextToRTSControl, rtsDisable),
    };
    return all;
}

// Folds A to Z by hand, so the result does not depend on the locale. Digits and the point stay as
// they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The texts are what settings files hold, so they are checked word for word.
TEST(TextForms, EveryValueHasItsFixedText) {
    const std::vector<std::vector<std::string>> expected{
        {"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
         "56000", "57600", "115200", "128000", "256000"},
        {"1", "1.5", "2"},
        {"5", "6", "7", "8"},
        {"None", "Odd", "Even", "Mark", "Space"},
        {"Hardware", "Software", "None", "Custom"},
        {"Disable", "Enable", "Handshake"},
        {"Disable", "Enable", "Handshake", "Toggle"},
    };
    for (std::size_t i = 0; i < allForms().size(); ++i) {
        const EnumForms& f = allForms()[i];
        SCOPED_TRACE(f.name);
        std::vector<std::string> texts;
        for (int v = 0; v < f.count; ++v)
            texts.push_back(f.toText(v));
        EXPECT_EQ(texts, expected[i]);
    }
}

TEST(TextForms, EveryValueRoundTripsInAnyLetterCase) {
    for (const EnumForms& f : allForms()) {
        SCOPED_TRACE(f.name);
        for (int v = 0; v < f.count; ++v) {
            EXPECT_EQ(f.fromText(f.toText(v)), v);
            EXPECT_EQ(f.fromText(lower(f.toText(v))), v);
        }
    }
}

// Bad text raises no error but yields a fixed value for each type, so a damaged setting reads as
// that value.
TEST(TextForms, UnmatchedTextGivesEachTypesFallback) {
    for (const EnumForms& f : allForms()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.fromText(""), f.unmatched);
        EXPECT_EQ(f.fromText("?"), f.unmatched);
        // Blanks are not trimmed and a prefix is no match.
        const std::string last = f.toText(f.count - 1);
        EXPECT_EQ(f.fromText(" " + last), f.unmatched);
        EXPECT_EQ(f.fromText(last + " "), f.unmatched);
        EXPECT_EQ(f.fromText(last.substr(0, last.size() - 1)), f.unmatched);
    }
}

TEST(TextForms, ValueOutsideItsEnumerationHasNoText) {
    // 16 is the first value past br256000, which is 15.
    EXPECT_EQ(BaudRateToText(static_cast<TBaudRate>(16)), "");
    EXPECT_EQ(RTSControlToText(static_cast<TRTSFlowControl>(255)), "");
}

TEST(TextForms, TextToEnumerationCases) {
    struct Case {
        int actual;
        int expected;
    };
    // The fallback is not the nearest value: "9601" gives br9600 and "4" gives dbEight because
    // nothing matched, not because they are close.
    const Case cases[]{
        {TextToBaudRate("115200"), br115200},
        {TextToBaudRate("custom"), brCustom},
        {TextToBaudRate("9601"), br9600},
        {TextToStopBits("1.5"), sbOne5StopBits},
        {TextToStopBits("1,5"), sbOneStopBit},
        {TextToDataBits("4"), dbEight},
        {TextToParity("even"), prEven},
        {TextToFlowControl("xon"), fcCustom},
        {TextToFlowControl("none"), fcNone},
        {TextToRTSControl("TOGGLE"), rtsToggle},
        // Each conversion consults only its own table.
        {TextToDTRControl("Toggle"), dtrDisable},
        {TextToDTRControl("hAnDsHaKe"), dtrHandshake},
        // Only a to z fold: a Latin-1 letter does not match its ASCII twin.
        {TextToParity("\xC9VEN"), prNone},
    };
    // The cases hold plain integers, so the index is what identifies a failing one.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].actual, cases[i].expected);
    }
}

TEST(TextForms, Booleans) {
    EXPECT_EQ(BooleanToText(true), "Yes");
    EXPECT_EQ(BooleanToText(false), "No");
    for (const char* yes : {"Yes", "yes", "YES", "yEs"})
        EXPECT_TRUE(TextToBoolean(yes)) << yes;
    // Only "yes", in any letter case, is true; all other text is false without an error, even "1"
    // and "True".
    for (const char* no : {"No", "Y", "True", "1", "", " Yes", "Yes ", "Yess"})
        EXPECT_FALSE(TextToBoolean(no)) << no;
}

// Codes 33 to 127 stand for themselves; the rest become # and a decimal number. The number is the
// unsigned code even where char is signed, so '\x80' gives #128 and not #-128.
TEST(TextForms, CharToTextWritesPrintableCodesAsThemselves) {
    EXPECT_EQ(CharToText('\0'), "#0");
    EXPECT_EQ(CharToText('\x0D'), "#13");
    EXPECT_EQ(CharToText('\x11'), "#17");
    EXPECT_EQ(CharToText(' '), "#32");
    EXPECT_EQ(CharToText('!'), "!");
    EXPECT_EQ(CharToText('A'), "A");
    EXPECT_EQ(CharToText('#'), "#");
    EXPECT_EQ(CharToText('\x7F'), "\x7F");
    EXPECT_EQ(CharToText('\x80'), "#128");
    EXPECT_EQ(CharToText('\xFF'), "#255");
}

// Code 35 is the delicate one: it is written as a bare "#", which has to read back as the
// character and not as a number with no digits. The cast to unsigned char keeps codes from 128 up
// from comparing as negative where char is signed.
TEST(TextForms, EveryCharacterCodeRoundTrips) {
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(static_cast<unsigned char>(TextToChar(CharToText(static_cast<char>(code)))), code)
            << code;
}

// Text that does not start with # gives its first character. After #, the rest must be one whole
// integer: spaces may lead, then one sign, then decimal digits or hex digits after $, x or 0x. The
// low eight bits are the code, so 257 gives 1 and -1 gives 255.
TEST(TextForms, TextToCharReadsTheStandardIntegerForm) {
    struct Case {
        std::string_view text;
        int code;
    };
    // The out-of-range cases are chosen so that wrapping would show: 2147483649 cut to eight bits
    // would be 1 and $100000041 would be 'A', yet both must give 0. Hex may fill all 32 bits, so
    // $FFFFFFFF is accepted and gives 255.
    const Case cases[]{
        {"", 0},
        {"#", '#'},
        {"AB", 'A'},
        {"A#17", 'A'},
        {"#17", 17},
        {"#017", 17},
        {"#$11", 17},
        {"#x11", 17},
        {"#X11", 17},
        {"#0x11", 17},
        {"#0XfF", 255},
        {"#$ff", 255},
        {"#+17", 17},
        {"#   17", 17},
        {"#-1", 255},
        {"#-$1", 255},
        {"#256", 0},
        {"#257", 1},
        {"#2147483647", 255},
        {"#-2147483647", 1},
        {"#$FFFFFFFF", 255},
        {"#$FFFFFF41", 'A'},
        // Not an integer, or outside 32 bits: code 0, not an error.
        {"#2147483649", 0},
        {"#-2147483649", 0},
        {"#$100000041", 0},
        {"#99999999999999999999", 0},
        {"#abc", 0},
        {"#17 ", 0},
        {"#1 7", 0},
        {"#- 17", 0},
        {"#\t17", 0},
        {"#$", 0},
        {"#0x", 0},
        {"#-", 0},
        {"#+-1", 0},
        {"#$1G", 0},
        {"#1.5", 0},
        {"#0b1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<unsigned char>(TextToChar(c.text)), c.code) << '"' << c.text << '"';
}

} // namespace
} // namespace sarnel
