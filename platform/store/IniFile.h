#pragma once
// TIniFile: an INI file read and written the way Windows profile files are.
//
// Sections and keys compare ignoring the letter case of A to Z and keep the spelling they
// were first written with. Values are single lines; surrounding blanks are not kept.
// Every operation goes to the file itself: a read loads the file as it is now, a write
// loads it, changes the one entry and replaces the file atomically (a temporary file beside
// it, then a rename), so a failed write leaves the old file intact. A write changes only the
// entry's line (or adds one), so every other byte of a file edited by hand stays as it was.
// Writers hold a lock (the file "." + name + ".lock" beside it) from the load to the rename,
// so two objects on the same file, in any process, never undo each other's entries; a writer
// that cannot have the lock within a few seconds fails. A missing or unreadable file reads
// as empty.

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sarnel {

// Raised by a write that cannot be done: the file cannot be read back before the change
// or cannot be replaced, another writer keeps it locked, or a name or value cannot be represented
// in an INI file (a line break or NUL anywhere, "]" in a section name, "=" in a key, a key starting
// with ";",
// "#" or "[", an empty key name, or blanks around a name). The keys of the section named
// "" stand before the first section header.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile {
public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // The value, or Default when the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view Default) const;
    // The value as a 32-bit integer (decimal, or hexadecimal with "0x" or "$"; an optional
    // sign), or Default when the key is missing or its text is not such a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                             std::int32_t Default) const;
    // A number other than 0 is true; a missing key or a text that is no number gives Default.
    bool ReadBool(std::string_view section, std::string_view ident, bool Default) const;

    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    // Written as decimal text.
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    // Written as "1" or "0".
    void WriteBool(std::string_view section, std::string_view ident, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view ident) const;
    // Names in file order, with their stored spelling.
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;

    // Removing a missing section or key changes nothing and does not touch the file.
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view ident);

private:
    std::string FFileName;
};

} // namespace sarnel
