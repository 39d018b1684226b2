#include "platform/comm/core/AddressText.h"

#include <cstddef>

namespace sarnel::win {

namespace {

bool decimal(char c) {
    return c >= '0' && c <= '9';
}

bool hexadecimal(char c) {
    return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

bool IsIPv4Text(std::string_view text) {
    std::size_t i = 0;
    for (int parts = 1;; ++parts) {
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && decimal(text[i]) && i - start < 3)
            value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        const std::size_t length = i - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) return false;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

bool IsIPv6Text(std::string_view text) {
    int groups = 0;
    bool gap = false; // the "::" has been met
    std::size_t i = 0;
    if (text.substr(0, 2) == "::") {
        gap = true;
        i = 2;
        if (i == text.size()) return true;
    } else if (text.empty() || text[0] == ':') {
        return false;
    }
    for (;;) {
        const std::size_t start = i;
        while (i < text.size() && hexadecimal(text[i]) && i - start < 5)
            ++i;
        if (i < text.size() && text[i] == '.') { // the last two groups, as dotted decimal
            if (!IsIPv4Text(text.substr(start))) return false;
            groups += 2;
            break;
        }
        const std::size_t length = i - start;
        if (length == 0 || length > 4) return false;
        ++groups;
        if (i == text.size()) break;
        if (text[i] != ':') return false;
        if (++i == text.size()) return false; // a colon at the end, not "::"
        if (text[i] == ':') {
            if (gap) return false;
            gap = true;
            if (++i == text.size()) break;
        }
    }
    return gap ? groups <= 7 : groups == 8;
}

} // namespace sarnel::win
