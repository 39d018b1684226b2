/*
 * Tests the text side of the registry store without touching the disk: EncodeKeyLevel makes a file
 * name of one level of a key path, and FormatKeyFile and ParseKeyFile turn a key's data into text
 * and back. Damaged text must give no result at all, not a partly filled key.
 */
#include "platform/store/RegistryFormat.h"

#include <gtest/gtest.h>

namespace sarnel::store {
namespace {

// Letters are folded to lower case, but escapes use upper case hex digits. That keeps names apart:
// "/" becomes "%2F", while a key really named "%2F" has its percent sign escaped and its F folded,
// giving "%252f".
TEST(RegistryFormatTest, KeyLevelEncodingIsAPlainFileNameAndFoldsCase) {
    struct Case {
        const char* Name;
        const char* Encoded;
    } cases[] = {
        {"Sarnel", "sarnel"}, {"SARNEL_1-x", "sarnel_1-x"},
        {"..", "%2E%2E"},     {".key", "%2Ekey"},
        {"a/b", "a%2Fb"},     {"%2F", "%252f"},
        {"COM 1", "com%201"}, {"\xC3\xA7", "%C3%A7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(EncodeKeyLevel(c.Name), c.Encoded);
    }
}

TEST(RegistryFormatTest, KeyFileRoundTripsEveryByte) {
    RegKeyData key;
    key.Spelling = "Odd Key %";
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    // The string of all 256 byte values serves as both name and text, so separators, line breaks
    // and NUL must be escaped in either place. The empty name is valid too.
    key.Values = {
        {"", rdString, "", 0}, {all, rdString, all, 0}, {"Timeout", rdInteger, "", 0xFFFFFFFFu}};
    auto parsed = ParseKeyFile(FormatKeyFile(key));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Spelling, key.Spelling);
    ASSERT_EQ(parsed->Values.size(), 3u);
    EXPECT_EQ(parsed->Values[0].Name, "");
    EXPECT_EQ(parsed->Values[1].Name, all);
    EXPECT_EQ(parsed->Values[1].Text, all);
    EXPECT_EQ(parsed->Values[2].Type, rdInteger);
    EXPECT_EQ(parsed->Values[2].Dword, 0xFFFFFFFFu);
}

TEST(RegistryFormatTest, DamagedKeyFilesAreRejected) {
    const char* files[] = {
        "",
        "sarnel-registry-key 2\n",
        "sarnel-registry-key 1\nname a",               // cut short
        "sarnel-registry-key 1\nsz a%2 b\n",           // broken escape
        "sarnel-registry-key 1\nsz a b c\n",           // extra field
        "sarnel-registry-key 1\ndword a 4294967296\n", // over 32 bits
        "sarnel-registry-key 1\ndword a -1\n",
        "sarnel-registry-key 1\nsz A x\nsz a y\n", // the same name twice
        "sarnel-registry-key 1\nbinary a 00\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(ParseKeyFile(file));
    }
}

} // namespace
} // namespace sarnel::store
