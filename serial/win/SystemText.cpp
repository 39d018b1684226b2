/*
 * Turns Windows and C runtime error numbers into UTF-8 or narrow text for messages. The two
 * system-code functions share one path: the wide message is fetched, converted to UTF-8 and
 * trimmed, with a fixed phrase when nothing remains.
 */
#include "serial/SystemText.h"

#include <windows.h>

#include <cstring>
#include <ws2tcpip.h>

namespace sarnel {

namespace {

std::string utf8(const wchar_t* Text, int Length) {
    // The first call only measures. Length is explicit, so no terminator is counted; a result of 0
    // gives an empty string.
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text, Length, nullptr, 0, nullptr, nullptr);
    std::string Out(static_cast<std::size_t>(Size > 0 ? Size : 0), '\0');
    if (Size > 0) ::WideCharToMultiByte(CP_UTF8, 0, Text, Length, Out.data(), Size, nullptr, nullptr);
    return Out;
}

// The system's message for a code, without its closing line break and full stop.
std::string formatted(DWORD Code) {
    wchar_t* Text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in Text, hence the cast and
    // the LocalFree below.
    const DWORD Length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    std::string Out = Length ? utf8(Text, static_cast<int>(Length)) : std::string();
    if (Text) ::LocalFree(Text);
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r' || Out.back() == ' ' ||
                            Out.back() == '.'))
        Out.pop_back();
    return Out.empty() ? "system error" : Out;
}

} // namespace

std::string ErrnoText(int Errno) {
    char Buf[256];
    if (strerror_s(Buf, sizeof Buf, Errno) != 0) return "error";
    return Buf;
}

std::string LookupFailureText(int Code) {
    // getaddrinfo's results are Winsock error codes there.
    return formatted(static_cast<DWORD>(Code));
}

std::string SystemErrorText(int Code) {
    return formatted(static_cast<DWORD>(Code)) + " (error " + std::to_string(Code) + ")";
}

} // namespace sarnel
