/*
 * Converts between UTF-8 and UTF-16 and turns system error numbers into text. Both conversions
 * call the system twice, first to measure and then to fill a string of that size. SystemReason
 * relies on Narrow for its result, and the error category hands its messages on to SystemReason.
 */
#include "platform/store/win/WinText.h"

#include <climits>
#include <windows.h>

namespace sarnel::store {

std::optional<std::wstring> Widen(std::string_view utf8) {
    // The system call rejects a length of 0, so an empty text would otherwise look like invalid
    // UTF-8.
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(),
                              needed) != needed)
        return std::nullopt;
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so this limit keeps the measured size within
    // an int.
    if (utf16.empty() || utf16.size() > INT_MAX / 4) return {};
    const int size = static_cast<int>(utf16.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string text(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), needed, nullptr, nullptr);
    return text;
}

std::string SystemReason(unsigned long code) {
    wchar_t buffer[512];
    DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, buffer, sizeof buffer / sizeof *buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' '))
        --length;
    // Also reached when FormatMessageW fails, for instance for an unknown number.
    if (length == 0) return "system error " + std::to_string(code);
    return Narrow(std::wstring_view(buffer, length));
}

namespace {

class Category : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
        return SystemReason(static_cast<unsigned long>(code));
    }
};

} // namespace

const std::error_category& SystemCategory() {
    // Error categories compare by address, so all callers must get this one object.
    static const Category category;
    return category;
}

} // namespace sarnel::store
