/*
 * Checks how values become text and come back: quoted strings, integers, booleans, characters,
 * enumerations and sets. Most tests pair the accepted forms with refused ones, which must raise
 * EConvertError rather than yield a guessed value. Sets and enumerations rely on the name table
 * declared here.
 */
#include "platform/rtl/TextCodec.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace sarnel {

// clNoSetRoom has the value 3, so it has a valid name but lies outside the set of three members
// declared below.
enum TColourTest : std::uint8_t { clRed, clGreen, clBlue, clNoSetRoom };
template <> struct TEnumNames<TColourTest> {
    static constexpr std::string_view Names[] = {"clRed", "clGreen", "clBlue", "clNoSetRoom"};
};

namespace {

using TColours = Set<TColourTest, 3>;

TEST(TextCodecTest, QuotingEscapesWhatWouldBreakALine) {
    const struct {
        // A std::string rather than a pointer, because one case holds a zero byte and needs its
        // explicit length of 3.
        std::string Raw, Quoted;
    } Cases[] = {
        {"", R"("")"},
        {"COM1", R"("COM1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\r\n\t", R"("\r\n\t")"},
        {std::string("\0\x11\x7f", 3), R"("\x00\x11\x7F")"},
        {"Configuração", "\"Configuração\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Quoted);
        EXPECT_EQ(QuoteText(C.Raw), C.Quoted);
        EXPECT_EQ(UnquoteText(C.Quoted), C.Raw);
    }
}

TEST(TextCodecTest, EveryByteSurvivesQuoting) {
    std::string All;
    for (int B = 0; B < 256; ++B)
        All += static_cast<char>(B);
    const std::string Quoted = QuoteText(All);
    // A raw line break in the result would split a property over two lines of a form.
    EXPECT_EQ(Quoted.find('\n'), std::string::npos);
    EXPECT_EQ(UnquoteText(Quoted), All);
    // Hex digits are read in either case, although writing uses capitals.
    EXPECT_EQ(UnquoteText(R"("\x1f\x1F")"), "\x1f\x1f");
}

TEST(TextCodecTest, MalformedQuotedTextsAreRefused) {
    // The lone quote must not serve as both opening and closing one. In the last text the final
    // quote belongs to the escape before it, so the string is still open.
    for (const char* Bad : {"COM1", R"("open)", R"(")", R"("a"b")", R"("\q")", R"("\x1")",
                            R"("\xZZ")", R"("ends\")"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(UnquoteText(Bad), EConvertError);
    }
}

TEST(TextCodecTest, IntegersKeepTheirTypesRange) {
    using I32 = TTextCodec<std::int32_t>;
    EXPECT_EQ(I32::Read("-2147483648"), INT32_MIN);
    EXPECT_EQ(I32::Read("+2147483647"), INT32_MAX);
    EXPECT_EQ(I32::Write(-1), "-1");
    EXPECT_EQ(TTextCodec<std::uint8_t>::Read("255"), 255);
    // Range tells whether the message must be the one for numbers out of range. 2147483648 is one
    // more than the largest value; the other texts are not integers at all and need a different
    // message.
    const struct {
        const char* Text;
        bool Range;
    } Bad[] = {{"2147483648", true}, {"", false},  {"12a", false}, {"0x10", false},
               {"1.5", false},       {"+", false}, {"- 1", false}};
    for (const auto& B : Bad) {
        SCOPED_TRACE(B.Text);
        try {
            I32::Read(B.Text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message() == "number out of range", B.Range) << E.Message();
        }
    }
    EXPECT_THROW(TTextCodec<std::uint8_t>::Read("256"), EConvertError);
    // A negative number must be refused for an unsigned type and not wrap round to 255.
    EXPECT_THROW(TTextCodec<std::uint8_t>::Read("-1"), EConvertError);
}

TEST(TextCodecTest, BooleansAndCharacters) {
    EXPECT_TRUE(TTextCodec<bool>::Read("True"));
    EXPECT_FALSE(TTextCodec<bool>::Read("False"));
    // Only the exact spelling that is written counts, not another case or a number.
    EXPECT_THROW(TTextCodec<bool>::Read("true"), EConvertError);
    EXPECT_THROW(TTextCodec<bool>::Read("1"), EConvertError);

    EXPECT_EQ(TTextCodec<char>::Write('\x13'), R"("\x13")");
    EXPECT_EQ(TTextCodec<char>::Read(R"("\"")"), '"');
    // A zero character is a value like others and differs from the empty text below, which is
    // refused.
    EXPECT_EQ(TTextCodec<char>::Read(R"("\x00")"), '\0');
    EXPECT_THROW(TTextCodec<char>::Read(R"("")"), EConvertError);
    EXPECT_THROW(TTextCodec<char>::Read(R"("ab")"), EConvertError);
}

TEST(TextCodecTest, EnumerationsByTheirNames) {
    EXPECT_EQ(TTextCodec<TColourTest>::Write(clBlue), "clBlue");
    EXPECT_EQ(TTextCodec<TColourTest>::Read("clGreen"), clGreen);
    EXPECT_THROW(TTextCodec<TColourTest>::Read("clgreen"), EConvertError);
    // A value without a name can't be written, since nothing could read it back. The lookup
    // functions below report the same case without an exception, by nullopt or an empty name.
    EXPECT_THROW(TTextCodec<TColourTest>::Write(static_cast<TColourTest>(9)), EConvertError);
    EXPECT_EQ(EnumFromName<TColourTest>("clPink"), std::nullopt);
    EXPECT_EQ(EnumName(static_cast<TColourTest>(200)), "");
}

TEST(TextCodecTest, SetsAsBracketedNameLists) {
    using C = TTextCodec<TColours>;
    EXPECT_EQ(C::Write({}), "[]");
    // Members are written in the order of the enumerators, whatever the order in which they were
    // given, so equal sets give equal texts.
    EXPECT_EQ(C::Write({clBlue, clRed}), "[clRed, clBlue]");
    EXPECT_EQ(C::Read("[]"), TColours{});
    EXPECT_EQ(C::Read("[ ]"), TColours{});
    EXPECT_EQ(C::Read("[clBlue,clRed]"), (TColours{clRed, clBlue}));
    EXPECT_EQ(C::Read("[ clGreen ,  clBlue ]"), (TColours{clGreen, clBlue}));
    // clNoSetRoom is a known name, but the set has no bit for it. It must be refused, as it would
    // otherwise vanish silently.
    for (const char* Bad : {"clRed", "[clRed", "[clRed,]", "[,clRed]", "[clRed clBlue]", "[clPink]",
                            "[clNoSetRoom]"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(C::Read(Bad), EConvertError);
    }
}

} // namespace
} // namespace sarnel
