// Settings files edited by hand: a write of one key changes that key's line or adds one line,
// and every other byte stays as it was; writing the same again changes nothing more.
#include "platform/store/IniFile.h"
#include "tests/platform/store/TempDir.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <map>

namespace sarnel {
namespace {

using namespace std::string_literals;
using test::ReadText;
using test::TTempDir;
using test::WriteText;

// Selects the call made on the file and also which entries the final comparison leaves out.
enum class Op { Write, Delete, Erase };

// One edit of one file: Before is written to disk, Do is applied to Section and Key, and the file
// must then equal After byte for byte. Value matters only for Write, and Key is empty for Erase.
struct Case {
    const char* What;
    // A std::string, like After, so that text can hold a NUL. Such a literal needs the s suffix;
    // without it the string would end at the NUL and the case would lose its tail.
    std::string Before;
    Op Do;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string After;
};

// Each case pins one placement or matching rule. With Baud=1 under [Port] and Baud=2 under a later
// [port], writing 3 changes the 2, because the later line is the one read. Deleting is wider: it
// takes Baud out of both blocks. A line added after an unterminated last line brings the break
// before itself, so the file still ends without one.
const Case Cases[] = {
    {"comments, blank lines and blanks around the value stay",
     "; made by hand\n\n[Port]\n  Baud = 9600  \nParity=None\n", Op::Write, "Port", "Baud",
     "115200", "; made by hand\n\n[Port]\n  Baud = 115200  \nParity=None\n"},
    {"malformed lines stay; entries after a header without its \"]\" are in no section",
     "[Port]\nno equals sign\n=no key\nData=7\n[broken\nBaud=1\n# end\n", Op::Write, "Port", "Baud",
     "2", "[Port]\nno equals sign\n=no key\nData=7\nBaud=2\n[broken\nBaud=1\n# end\n"},
    {"a cut-short last line gets the new line after it", "[Port]\nBaud=9600", Op::Write, "Port",
     "Parity", "Even", "[Port]\nBaud=9600\nParity=Even"},
    {"of duplicate keys and sections, the one that is read changes",
     "[Port]\nBaud=1\n[Other]\nX=1\n[port]\nBaud=2\n", Op::Write, "PORT", "baud", "3",
     "[Port]\nBaud=1\n[Other]\nX=1\n[port]\nBaud=3\n"},
    {"a new key joins the last block of its section",
     "[Port]\nBaud=1\n[Other]\nX=1\n[port]\nData=8\n\n", Op::Write, "Port", "Parity", "Odd",
     "[Port]\nBaud=1\n[Other]\nX=1\n[port]\nData=8\nParity=Odd\n\n"},
    {"line ends stay as the file has them", "[Port]\r\nBaud=1\r\n", Op::Write, "Port", "Data", "8",
     "[Port]\r\nBaud=1\r\nData=8\r\n"},
    {"a header cut by a carriage return is no header: one new section, once", "[Po\rrt]\nBaud=1\n",
     Op::Write, "Port", "Baud", "5", "[Po\rrt]\nBaud=1\n[Port]\nBaud=5\n"},
    {"a new section goes at the end", "[A]\nx=1", Op::Write, "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
    {"a new section goes before a \"[\" that only blanks follow, which would take it as its name",
     "[A]\nx=1\n[ \n\n", Op::Write, "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n[ \n\n"},
    {"entries after a header without its \"]\" are not those of a section named by a line break",
     "[Port\nBaud=1\n", Op::Delete, "\n", "Baud", "", "[Port\nBaud=1\n"},
    {"a header without keys gets the line right after it", "[A]\n; note\n", Op::Write, "A", "x",
     "1", "[A]\nx=1\n; note\n"},
    {"keys without a section go before the first header", "; top\n[A]\nx=1\n", Op::Write, "", "k",
     "v", "k=v\n; top\n[A]\nx=1\n"},
    {"after a UTF-8 signature", "\xEF\xBB\xBF[A]\nx=1\n", Op::Write, "", "k", "v",
     "\xEF\xBB\xBFk=v\n[A]\nx=1\n"},
    {"before a NUL, where reading ends", "[A]\nx=1\n\0junk"s, Op::Write, "B", "y", "2",
     "[A]\nx=1\n[B]\ny=2\n\0junk"s},
    {"the key keeps its spelling, tabs stay", "[port]\n\tBAUD\t=\t1\t\n", Op::Write, "Port", "baud",
     "2", "[port]\n\tBAUD\t=\t2\t\n"},
    {"an unchanged value leaves the file alone", "[A]\n x = 1 \n", Op::Write, "a", "X", "1",
     "[A]\n x = 1 \n"},
    {"deleting removes every line of the key, and only those",
     "[Port]\nBaud=1\n; c\n[port]\n  Baud=2\r\nData=8", Op::Delete, "Port", "BAUD", "",
     "[Port]\n; c\n[port]\nData=8"},
    {"erasing a section leaves what follows its last entry",
     "; head\n[A]\nx=1\n; about B\n[B]\ny=2\n[a]\nz=3\n", Op::Erase, "A", "", "",
     "; head\n; about B\n[B]\ny=2\n"},
};

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// Every entry as the reader sees it.
Entries entries(const TIniFile& ini) {
    // Keyed by section and key as the reader spells them, so a name listed twice collapses into
    // one entry holding the value ReadString gives.
    Entries all;
    std::vector<std::string> sections = ini.ReadSections();
    // The empty name stands for keys above the first header, which would otherwise go uncompared.
    sections.insert(sections.begin(), "");
    for (const std::string& section : sections)
        for (const std::string& key : ini.ReadSection(section))
            all[{section, key}] = ini.ReadString(section, key, "");
    return all;
}

TEST(HandEditedIniTest, AWriteChangesOnlyItsOwnLine) {
    TTempDir dir;
    const auto path = dir / "hand.ini";
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.What);
        // All cases reuse one path, so the text must be in place before the TIniFile is made and
        // its entries are recorded.
        WriteText(path, c.Before);
        TIniFile ini(path.string());
        const Entries before = entries(ini);
        // The second round repeats the same call on the result of the first: a key just added must
        // be found and not added again, and deleting what is already gone must change nothing.
        for (int round = 0; round < 2; ++round) {
            switch (c.Do) {
            case Op::Write:
                ini.WriteString(c.Section, c.Key, c.Value);
                // The default differs from every Value in the table, so an absent key cannot pass
                // for a written one.
                EXPECT_EQ(ini.ReadString(c.Section, c.Key, "missing"), c.Value);
                break;
            case Op::Delete:
                ini.DeleteKey(c.Section, c.Key);
                EXPECT_FALSE(ini.ValueExists(c.Section, c.Key));
                break;
            case Op::Erase:
                ini.EraseSection(c.Section);
                // Names match ignoring case, so erasing A must take the [a] block as well.
                EXPECT_FALSE(ini.SectionExists(c.Section));
                break;
            }
            // Read from disk while ini is still alive and with no flush call: each change must
            // have reached the file when the method returns.
            EXPECT_EQ(ReadText(path), c.After) << "round " << round;
        }
        // The other entries read as they did (names compare ignoring case).
        auto same = [](const std::string& a, const std::string& b) {
            // The four-iterator form also compares lengths, so a name that is merely a prefix of
            // another does not match.
            return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                              [](char x, char y) { return std::tolower(x) == std::tolower(y); });
        };
        Entries after = entries(ini);
        Entries expected = before;
        // Drops what the edit was meant to touch: the whole section for Erase, otherwise the
        // single key. In the first case Baud goes and Parity=None is left to compare.
        std::erase_if(expected, [&](const auto& e) {
            return same(e.first.first, c.Section) &&
                   (c.Do == Op::Erase || same(e.first.second, c.Key));
        });
        // Removes just the written key, whose value was checked above. For Erase the key is empty,
        // so entries of the section that survived under a real name stay here and make the
        // comparison fail.
        std::erase_if(after, [&](const auto& e) {
            return same(e.first.first, c.Section) && same(e.first.second, c.Key);
        });
        EXPECT_EQ(after, expected);
    }
}

} // namespace
} // namespace sarnel
