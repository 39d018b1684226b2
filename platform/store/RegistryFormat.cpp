/*
 * Converts a registry key between its in-memory form and the text of its file, and turns key names
 * into directory names. FormatKeyFile escapes every field it takes from the key's names and texts,
 * so ParseKeyFile can cut the content at line feeds and each line at blanks before it unescapes
 * anything. Directory names and value lookups share one case folding: EncodeKeyLevel folds before
 * it encodes, Find folds while it compares. Parsing is all or nothing, since one malformed line or
 * repeated value name discards the whole result.
 */
#include "platform/store/RegistryFormat.h"

#include <algorithm>
#include <charconv>

namespace sarnel::store {
namespace {

constexpr std::string_view Header = "sarnel-registry-key 1";
constexpr char HexDigits[] = "0123456789ABCDEF";

char foldChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += HexDigits[c >> 4];
    out += HexDigits[c & 15];
}

std::string escapeField(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Bytes from 0x80 up pass through unchanged. The loop variable must stay unsigned: as a
        // negative signed char such a byte would compare below the blank and be escaped.
        if (c <= ' ' || c == '%' || c == 0x7F)
            appendEscaped(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescapeField(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside the field: in "%4" i + 2 equals the size 2 and is refused,
        // while "%41" has size 3 and gives "A".
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Keeps empty fields, because an empty name or text is written as nothing between or after blanks:
// "sz a " gives "sz", "a" and "".
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        size_t blank = line.find(' ');
        fields.push_back(line.substr(0, blank));
        if (blank == line.npos) return fields;
        line.remove_prefix(blank + 1);
    }
}

bool parseValueLine(const std::vector<std::string_view>& f, RegKeyData& key) {
    if (f.size() != 3) return false;
    auto name = unescapeField(f[1]);
    // Find ignores case, so "Port" after "port" is a duplicate and fails the file.
    if (!name || key.Find(*name)) return false;
    RegValue value;
    value.Name = std::move(*name);
    if (f[0] == "sz") {
        auto text = unescapeField(f[2]);
        if (!text) return false;
        value.Type = rdString;
        value.Text = std::move(*text);
    } else if (f[0] == "dword") {
        auto [end, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), value.Dword);
        // A number above 4294967295 sets ec; "12x" stops at the x, so end falls short of the
        // field's end.
        if (ec != std::errc() || end != f[2].data() + f[2].size() || f[2].empty()) return false;
        value.Type = rdInteger;
    } else {
        return false;
    }
    key.Values.push_back(std::move(value));
    return true;
}

} // namespace

std::string FoldName(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), foldChar);
    return folded;
}

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return foldChar(x) == foldChar(y); });
}

std::string EncodeKeyLevel(std::string_view name) {
    std::string out;
    // Folding comes first so that all spellings share one directory: "My Key" and "MY KEY" both
    // give "my%20key".
    for (unsigned char c : FoldName(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += static_cast<char>(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

// The pointer leads into Values, so adding or removing values can leave it dangling.
RegValue* RegKeyData::Find(std::string_view name) {
    auto it = std::find_if(Values.begin(), Values.end(),
                           [&](const RegValue& v) { return SameName(v.Name, name); });
    return it == Values.end() ? nullptr : &*it;
}

const RegValue* RegKeyData::Find(std::string_view name) const {
    return const_cast<RegKeyData*>(this)->Find(name);
}

std::string FormatKeyFile(const RegKeyData& key) {
    std::string out(Header);
    out += "\nname " + escapeField(key.Spelling) + "\n";
    for (const RegValue& v : key.Values) {
        if (v.Type == rdInteger)
            out += "dword " + escapeField(v.Name) + " " + std::to_string(v.Dword) + "\n";
        else
            out += "sz " + escapeField(v.Name) + " " + escapeField(v.Text) + "\n";
    }
    return out;
}

std::optional<RegKeyData> ParseKeyFile(std::string_view content) {
    RegKeyData key;
    bool first = true, named = false;
    while (!content.empty()) {
        size_t end = content.find('\n');
        if (end == content.npos) return std::nullopt; // cut short
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end + 1);
        if (first) {
            if (line != Header) return std::nullopt;
            first = false;
            continue;
        }
        auto fields = splitFields(line);
        // A second name line falls through to parseValueLine, which refuses it for not having
        // three fields. A file with no name line parses with an empty Spelling.
        if (fields[0] == "name" && fields.size() == 2 && !named) {
            auto spelling = unescapeField(fields[1]);
            if (!spelling) return std::nullopt;
            key.Spelling = std::move(*spelling);
            named = true;
        } else if (!parseValueLine(fields, key)) {
            return std::nullopt;
        }
    }
    // Still set only when the content was empty, without even a header.
    if (first) return std::nullopt;
    return key;
}

} // namespace sarnel::store
