#include "platform/store/IniFile.h"

#include "platform/store/AtomicFile.h"
#include "platform/store/IniLines.h"

#include <climits>
#include <optional>
#include <system_error>

// SimpleIni as a header-only library, without its character-set converters: texts are
// kept as the bytes they are (UTF-8 in practice).
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace sarnel {
namespace {

using Ini = CSimpleIniA; // compares names ignoring ASCII letter case

std::string text(std::string_view s) {
    return std::string(s);
}

// A name with a NUL in it is in no file: the reader, given it as a C string, would look for the
// name cut at the NUL, and find another.
bool holdsNul(std::string_view section, std::string_view ident = {}) {
    return section.find('\0') != section.npos || ident.find('\0') != ident.npos;
}

void loadText(Ini& ini, const std::string& content) {
    ini.SetUnicode(true); // skips a UTF-8 signature
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false); // "Key=Value", as profile files are written
    if (ini.LoadData(content) < 0) throw std::bad_alloc();
}

// For reads: a file that cannot be read holds no entries.
void loadForRead(Ini& ini, const std::string& fileName) {
    std::optional<std::string> content;
    try {
        content = store::ReadWholeFile(store::PathFromUtf8(fileName));
    } catch (const std::system_error&) {
    }
    loadText(ini, content.value_or(std::string()));
}

// One change to the file, under its write lock: read, edit by lines (Edit returns whether
// the text changed), replace. A file that exists but cannot be read must not be replaced by a
// file that holds only the new entry.
template <class F> void modify(const std::string& fileName, F&& Edit) {
    const std::filesystem::path target = store::ResolveTarget(store::PathFromUtf8(fileName));
    auto fail = [&](const std::string& why) {
        throw EIniFileException("Cannot write the INI file \"" + fileName + "\": " + why);
    };
    std::optional<store::WriteLock> lock;
    try {
        lock.emplace(store::WriteLock::Beside(target));
    } catch (const store::LockTimeout& e) {
        fail(e.what());
    } catch (const std::system_error& e) {
        fail(e.code().message());
    }
    std::string content;
    try {
        content = store::ReadWholeFile(target).value_or(std::string());
    } catch (const std::system_error& e) {
        throw EIniFileException("Cannot read the INI file \"" + fileName +
                                "\": " + e.code().message());
    }
    if (!Edit(content)) return;
    try {
        store::WriteFileAtomically(target, content, /*removeLeftovers=*/true);
    } catch (const std::system_error& e) {
        fail(e.code().message());
    }
}

bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool hasOuterBlanks(std::string_view s) {
    return !s.empty() && (isBlank(s.front()) || isBlank(s.back()));
}

// Names and values that would read back as something else, or break the file's lines.
// An empty section is allowed: its keys stand before the first section header.
void checkWritable(std::string_view section, std::string_view ident, std::string_view value) {
    auto refuse = [](const std::string& why) {
        throw EIniFileException("Cannot write to an INI file: " + why);
    };
    if (hasOuterBlanks(section) || hasLineBreakOrNul(section) || section.find(']') != section.npos)
        refuse("invalid section name \"" + text(section) + "\"");
    // A key that begins with the UTF-8 signature would lose it at the start of a file, where
    // a reader takes those bytes for the file's own signature.
    if (ident.empty() || hasOuterBlanks(ident) || hasLineBreakOrNul(ident) ||
        ident.find('=') != ident.npos || ident.front() == ';' || ident.front() == '#' ||
        ident.front() == '[' || ident.starts_with("\xEF\xBB\xBF"))
        refuse("invalid key name \"" + text(ident) + "\"");
    if (hasLineBreakOrNul(value)) refuse("the value of \"" + text(ident) + "\" spans lines");
}

// Decimal, or hexadecimal behind "0x" or "$", with an optional sign; the whole text must
// be the number and fit in 32 bits.
std::optional<std::int32_t> parseInteger(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    if (negative) value = -value;
    // Hexadecimal texts name the 32 bits ("$FFFFFFFF" is -1); decimal ones the value.
    if (base == 16 && !negative && value > INT32_MAX) value -= 0x100000000LL;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::vector<std::string> namesInFileOrder(Ini::TNamesDepend names) {
    names.sort(Ini::Entry::LoadOrder());
    std::vector<std::string> result;
    for (const auto& entry : names)
        result.emplace_back(entry.pItem);
    return result;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view Default) const {
    if (holdsNul(section, ident)) return text(Default);
    Ini ini;
    loadForRead(ini, FFileName);
    const char* value = ini.GetValue(text(section).c_str(), text(ident).c_str(), nullptr);
    return value ? std::string(value) : text(Default);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                   std::int32_t Default) const {
    if (holdsNul(section, ident)) return Default;
    Ini ini;
    loadForRead(ini, FFileName);
    const char* value = ini.GetValue(text(section).c_str(), text(ident).c_str(), nullptr);
    if (!value) return Default;
    return parseInteger(value).value_or(Default);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool Default) const {
    return ReadInteger(section, ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
    checkWritable(section, ident, value);
    // Only the key's line changes: SimpleIni, which reads, would write the whole file anew.
    modify(FFileName, [&](std::string& content) {
        return store::IniSetValue(content, section, ident, value);
    });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const {
    if (holdsNul(section)) return false;
    Ini ini;
    loadForRead(ini, FFileName);
    return ini.GetSection(text(section).c_str()) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    if (holdsNul(section, ident)) return false;
    Ini ini;
    loadForRead(ini, FFileName);
    return ini.GetValue(text(section).c_str(), text(ident).c_str(), nullptr) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
    Ini ini;
    loadForRead(ini, FFileName);
    Ini::TNamesDepend names;
    ini.GetAllSections(names);
    std::vector<std::string> result = namesInFileOrder(names);
    std::erase(result, std::string()); // entries before the first section header
    return result;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    if (holdsNul(section)) return {};
    Ini ini;
    loadForRead(ini, FFileName);
    Ini::TNamesDepend names;
    ini.GetAllKeys(text(section).c_str(), names);
    return namesInFileOrder(names);
}

void TIniFile::EraseSection(std::string_view section) {
    modify(FFileName,
           [&](std::string& content) { return store::IniEraseSection(content, section); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    modify(FFileName,
           [&](std::string& content) { return store::IniDeleteKey(content, section, ident); });
}

} // namespace sarnel
