/*
 * Checks how received bytes become display text: UTF-8 decoding, line breaks, visible control
 * characters and cuts in long lines. The decoder appends to a string the caller keeps and carries
 * unfinished state from one Decode call to the next, so the tests choose where the chunks split as
 * carefully as the bytes. A table drives the plain conversions through one helper; separate tests
 * call the decoder directly where held bytes, Flush or StartLine matter between calls.
 */
#include "app/RxText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sarnel {
namespace {

// One decoder takes all the chunks in order, so a character or a CR LF pair split between chunks
// is still seen whole. Without Flush, an unfinished character at the end is missing from the
// result.
QString decodeAll(const std::vector<std::string>& Chunks, bool Flush = false) {
    TRxTextDecoder Decoder;
    QString Out;
    for (const auto& Chunk : Chunks)
        Decoder.Decode(Chunk, Out);
    if (Flush) Decoder.Flush(Out);
    return Out;
}

// Expected is UTF-16, so a character above U+FFFF takes two units in it.
struct DecodeCase {
    const char* Name;
    std::vector<std::string> Chunks;
    std::u16string Expected;
};

// In Surrogate, ED allows only 80 to 9F as its second byte; A0 is outside that, so all three bytes
// show singly.
const DecodeCase decodeCases[] = {
    {"PlainAscii", {"Hello", " world"}, u"Hello world"},
    {"TwoByteSplit", {"a\xC3", "\xA9z"}, u"a\u00E9z"},
    {"ThreeByteSplitEveryByte", {"\xE2", "\x82", "\xAC"}, u"\u20AC"},
    {"FourByteSplit", {"\xF0\x9F", "\x98\x80!"}, u"\U0001F600!"},
    {"StrayContinuation",
     {"a\x80"
      "b"},
     u"a\uFFFDb"},
    {"InvalidLeadBytes", {"\xC0\xC1\xF5\xFF"}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    // Each byte of a cut-short character shows, and the byte that cut it is read afresh.
    {"CutShortByAscii", {"\xE2\x82", "A"}, u"\uFFFD\uFFFDA"},
    {"CutShortByNewLead", {"\xE2\xC3\xA9"}, u"\uFFFD\u00E9"},
    {"OverlongThreeByte", {"\xE0\x80\x80"}, u"\uFFFD\uFFFD\uFFFD"},
    {"Surrogate", {"\xED\xA0\x80"}, u"\uFFFD\uFFFD\uFFFD"},
    {"AboveUnicode", {"\xF4\x90\x80\x80"}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"HighestCodePoint", {"\xF4\x8F\xBF\xBF"}, u"\U0010FFFF"},
    {"CrLfIsOneBreak", {"a\r\nb"}, u"a\nb"},
    {"CrAndLfInSeparateEvents", {"a\r", "\nb"}, u"a\nb"},
    {"LoneCrAndLoneLf", {"a\rb\nc"}, u"a\nb\nc"},
    {"LfCrIsTwoBreaks", {"a\n\rb"}, u"a\n\nb"},
    {"CrCrLfIsTwoBreaks", {"\r\r\n"}, u"\n\n"},
    {"CrThenOtherByteThenLf", {"\r", "x", "\n"}, u"\nx\n"},
    {"ControlsVisible", {std::string("\x01\t\x7F\x1B", 4)}, u"\u2401\t\u2421\u241B"},
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesText) {
    const auto& C = GetParam();
    EXPECT_EQ(decodeAll(C.Chunks).toStdU16String(), C.Expected);
}

// GoogleTest needs these names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeTest, ::testing::ValuesIn(decodeCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RxTextDecoder, HoldsIncompleteCharacterUntilItCompletes) {
    TRxTextDecoder Decoder;
    QString Out;
    Decoder.Decode("\xF0\x9F\x98", Out);
    EXPECT_TRUE(Out.isEmpty());
    EXPECT_EQ(Decoder.Pending(), 3);
    Decoder.Decode("\x80", Out);
    EXPECT_EQ(Out, QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(Decoder.Pending(), 0);
}

TEST(RxTextDecoder, FlushShowsHeldBytesAndForgetsTheCr) {
    EXPECT_EQ(decodeAll({"ok\xE2\x82"}, true).toStdU16String(), u"ok\uFFFD\uFFFD");

    // Without the Flush, LF would complete the CR and give one break, as in
    // CrAndLfInSeparateEvents.
    TRxTextDecoder Decoder;
    QString Out;
    Decoder.Decode("\r", Out);
    Decoder.Flush(Out);
    Decoder.Decode("\n", Out);
    EXPECT_EQ(Out, QString("\n\n"));
}

// With a longest line of 3: display cuts (U+2028, not line ends) come only before a fourth
// character, never before a line end, and a character of several bytes or a U+FFFD counts
// as one.
TEST(RxTextDecoder, LongLinesGoOnOverSeveralLines) {
    // In the third case é, € and the stray byte's U+FFFD fill the line, so the cut falls before x.
    const struct {
        std::string Bytes;
        std::u16string Expected;
    } Cases[] = {
        {"abcdefg", u"abc\u2028def\u2028g"},
        {"abc\r\nde", u"abc\nde"},
        {"\xC3\xA9\xE2\x82\xAC\x80x", u"\u00E9\u20AC\uFFFD\u2028x"},
        {"ab\rcdef", u"ab\ncde\u2028f"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Bytes);
        TRxTextDecoder Decoder(3);
        QString Out;
        Decoder.Decode(C.Bytes, Out);
        EXPECT_EQ(Out.toStdU16String(), C.Expected);
    }

    // Without StartLine the count would go on from 2, giving a cut after c.
    TRxTextDecoder Decoder(3);
    QString Out;
    Decoder.Decode("ab", Out);
    Decoder.StartLine();
    Decoder.Decode("cde", Out);
    EXPECT_EQ(Out, QString("abcde")) << "a cleared view starts a new line count";
}

// Valid text of every length, cut at every byte, reads back unchanged.
TEST(RxTextDecoder, ValidTextSurvivesEverySplit) {
    const std::string Text = "Conex\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x94\x8C ok";
    // Cutting at 0 and at the full size also covers an empty chunk on either side.
    for (std::size_t Cut = 0; Cut <= Text.size(); ++Cut) {
        SCOPED_TRACE(Cut);
        EXPECT_EQ(decodeAll({Text.substr(0, Cut), Text.substr(Cut)}),
                  QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
    }
}

} // namespace
} // namespace sarnel
