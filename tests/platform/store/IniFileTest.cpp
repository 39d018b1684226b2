/*
 * Exercises TIniFile through real files in a temporary directory: lookups and defaults, integer
 * parsing, edits that keep other content, and refused input. Each test gets a fresh fixture whose
 * Ini object points at a port.ini that does not exist until a test writes it. Checks go two ways,
 * through the object's own reads and through the raw text on disk, so a wrong file layout shows up
 * even where reads agree. Failing writes must raise EIniFileException, while failing reads fall
 * back to the caller's default.
 */
#include "platform/store/IniFile.h"

#include "tests/platform/store/TempDir.h"

#include <climits>
#include <gtest/gtest.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;
using test::WriteText;

class IniFileTest : public ::testing::Test {
protected:
    // Members initialise in this order, since Path needs Dir and Ini needs Path. Destruction runs
    // in reverse, so the directory is removed last.
    TTempDir Dir;
    fs::path Path = Dir / "port.ini";
    TIniFile Ini{Path.string()};
};

TEST_F(IniFileTest, MissingFileReadsDefaults) {
    EXPECT_EQ(Ini.ReadString("Sarnel", "Port", "COM9"), "COM9");
    EXPECT_EQ(Ini.ReadInteger("Sarnel", "Buffer.InputSize", 1024), 1024);
    EXPECT_FALSE(Ini.SectionExists("Sarnel"));
    EXPECT_TRUE(Ini.ReadSections().empty());
    // Neither constructing the object nor reading through it may create the file.
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(IniFileTest, NamesIgnoreLetterCaseAndKeepFirstSpelling) {
    Ini.WriteString("Sarnel", "Port", "COM1");
    Ini.WriteString("SARNEL", "port", "COM2");
    Ini.WriteInteger("sarnel", "Timeouts.ReadInterval", -1);
    EXPECT_EQ(Ini.ReadString("sArNeL", "PORT", ""), "COM2");
    EXPECT_EQ(Ini.ReadInteger("Sarnel", "timeouts.readinterval", 0), -1);
    // The second write replaced the value in place: one Port line remains, spelled as first
    // written, and the differently cased section names added no new header.
    EXPECT_EQ(ReadText(Path), "[Sarnel]\nPort=COM2\nTimeouts.ReadInterval=-1\n");
    EXPECT_EQ(Ini.ReadSection("SARNEL"),
              (std::vector<std::string>{"Port", "Timeouts.ReadInterval"}));
}

TEST_F(IniFileTest, ReadIntegerAcceptsOnlyWholeNumbers) {
    struct Case {
        const char* Text;
        std::int32_t Expected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"  12", 12},
        {"0x1F", 31},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 99},
        {"4294967295", 99},
        {"$100000000", 99},
        {"12x", 99},
        {"abc", 99},
        {"", 99},
        {"0x", 99},
        {"-", 99},
        {"1 2", 99},
    };
    // 99 is the default passed to each read, so it marks rejected text. Hex may fill all 32 bits
    // and wraps to negative, so $FFFFFFFF gives -1, while the same amount in decimal, 4294967295,
    // is out of range; $100000000 needs a 33rd bit and is rejected too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Ini.WriteString("S", "K", c.Text);
        EXPECT_EQ(Ini.ReadInteger("S", "K", 99), c.Expected);
    }
}

TEST_F(IniFileTest, WritesKeepTheRestOfTheFileAndOtherWritersEntries) {
    WriteText(Path, "; kept comment\n[Other]\nA = 1\n\n[Sarnel]\nPort=COM1\n");
    // Opened before Ini writes, so a write from contents remembered at this point would drop
    // BaudRate.
    TIniFile second(Path.string());
    Ini.WriteString("Sarnel", "BaudRate", "9600");
    second.WriteString("Sarnel", "Parity", "None");
    Ini.WriteString("Other", "B", "2");

    EXPECT_EQ(Ini.ReadString("Other", "A", ""), "1");
    EXPECT_EQ(Ini.ReadString("Sarnel", "Parity", ""), "None");
    EXPECT_EQ(second.ReadString("Sarnel", "BaudRate", ""), "9600");
    EXPECT_EQ(Ini.ReadSections(), (std::vector<std::string>{"Other", "Sarnel"}));
    EXPECT_NE(ReadText(Path).find("; kept comment"), std::string::npos);

    Ini.WriteString("", "Unnamed", "top"); // a port without a name has this section
    EXPECT_EQ(Ini.ReadString("", "Unnamed", ""), "top");
    EXPECT_EQ(Ini.ReadString("Other", "A", ""), "1");

    Ini.DeleteKey("sarnel", "PORT");
    EXPECT_FALSE(Ini.ValueExists("Sarnel", "Port"));
    Ini.EraseSection("OTHER");
    // Sarnel remains after losing Port because BaudRate and Parity are still in it.
    EXPECT_EQ(Ini.ReadSections(), std::vector<std::string>{"Sarnel"});
}

TEST_F(IniFileTest, WriteRaisesWhenTheFileCannotBeWritten) {
    // The parent directory is never created, and the write must raise.
    TIniFile nowhere((Dir / "missing" / "x.ini").string());
    EXPECT_THROW(nowhere.WriteString("S", "K", "v"), EIniFileException);

    // An existing file that cannot be read is not replaced by one holding only the new
    // entry (a directory stands in for it here; as root no permission bit would).
    fs::create_directory(Path);
    EXPECT_THROW(Ini.WriteString("S", "K", "v"), EIniFileException);
    EXPECT_EQ(Ini.ReadString("S", "K", "default"), "default");
    EXPECT_TRUE(fs::is_directory(Path));
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldNotReadBack) {
    Ini.WriteString("Sarnel", "Port", "COM1");
    const std::string before = ReadText(Path);
    struct Case {
        const char* Section;
        const char* Key;
        // A std::string rather than const char*, so that the case with an embedded NUL keeps all
        // three of its bytes.
        std::string Value;
    } cases[] = {
        {"Sarnel", "Port", "COM2\n[Evil]\nX=1"},
        {"Sarnel", "Port", std::string("A\0B", 3)},
        {"Sarnel", "Port", "a\rb"},
        {"Sarnel", "Por=t", "v"},
        {"Sarnel", ";Port", "v"},
        {"Sarnel", "[Port", "v"},
        {"Sarnel", "", "v"},
        {"Sarnel", " Port", "v"},
        {"Sar]nel", "Port", "v"},
        {"Sarnel\n", "Port", "v"},
        {"", "\xEF\xBB\xBFPort", "v"}, // at the file's start, a reader takes it for a signature
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
        EXPECT_THROW(Ini.WriteString(c.Section, c.Key, c.Value), EIniFileException);
    }
    // Compares the whole text, so a refused write that left even a partial change would fail here.
    EXPECT_EQ(ReadText(Path), before);
    // Nor is a name with a NUL found by a read, though the same name cut at the NUL is there.
    const std::string section("Sarnel\0X", 8), key("Port\0X", 6);
    // The explicit lengths keep the NUL and the X in both names. A lookup that stopped at the NUL
    // would find Sarnel and Port and return COM1.
    EXPECT_EQ(Ini.ReadString(section, "Port", "none"), "none");
    EXPECT_EQ(Ini.ReadString("Sarnel", key, "none"), "none");
    EXPECT_FALSE(Ini.ValueExists("Sarnel", key));
    EXPECT_FALSE(Ini.SectionExists(section));
    EXPECT_TRUE(Ini.ReadSection(section).empty());
}

} // namespace
} // namespace sarnel
