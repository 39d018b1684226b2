// Comparing the printf conversions of a format text and of its translation.

#include "platform/i18n/Catalog.h"

#include <optional>
#include <string>
#include <vector>

namespace sarnel {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips digits; true when a "$" follows them, which marks a positional argument.
bool skipDigitsIsPositional(std::string_view s, size_t& i) {
    size_t start = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    return i > start && i < s.size() && s[i] == '$';
}

// Each conversion as what decides its argument: "*" for a width or precision argument,
// the length modifier and the conversion character; "%" for the escape. Nullopt for a
// malformed text.
std::optional<std::vector<std::string>> conversionsOf(std::string_view s) {
    static constexpr std::string_view Flags = "-+ #0'I";
    static constexpr std::string_view Conversions = "diouxXeEfFgGaAcspnmCS";
    std::vector<std::string> result;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (++i == s.size()) return std::nullopt;
        if (s[i] == '%') {
            result.emplace_back("%");
            continue;
        }
        std::string conversion;
        if (skipDigitsIsPositional(s, i)) return std::nullopt;
        while (i < s.size() && Flags.find(s[i]) != Flags.npos)
            ++i;
        if (i < s.size() && s[i] == '*') {
            conversion += '*';
            ++i;
            if (skipDigitsIsPositional(s, i)) return std::nullopt;
        } else {
            while (i < s.size() && isDigit(s[i]))
                ++i;
        }
        if (i < s.size() && s[i] == '.') {
            ++i;
            if (i < s.size() && s[i] == '*') {
                conversion += ".*";
                ++i;
                if (skipDigitsIsPositional(s, i)) return std::nullopt;
            } else {
                while (i < s.size() && isDigit(s[i]))
                    ++i;
            }
        }
        for (std::string_view length : {"hh", "ll", "h", "l", "L", "q", "j", "z", "Z", "t"}) {
            if (s.substr(i, length.size()) == length) {
                conversion += length;
                i += length.size();
                break;
            }
        }
        if (i == s.size() || Conversions.find(s[i]) == Conversions.npos) return std::nullopt;
        conversion += s[i];
        result.push_back(std::move(conversion));
    }
    return result;
}

} // namespace

bool ConversionsMatch(std::string_view original, std::string_view translation) {
    auto a = conversionsOf(original);
    auto b = conversionsOf(translation);
    return a && b && *a == *b;
}

} // namespace sarnel
