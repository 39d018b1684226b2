#pragma once
// Texts between our API (UTF-8) and the system's calls (UTF-16), and the system's reasons for
// its error numbers. Plain types only, so that any file may include it without <windows.h>.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace sarnel::store {

// nullopt for a text that is not UTF-8.
std::optional<std::wstring> Widen(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The system's text for an error number (FormatMessageW), as UTF-8, without its line end.
std::string SystemReason(unsigned long code);

// The category of the system's error numbers, whose messages are SystemReason.
const std::error_category& SystemCategory();

} // namespace sarnel::store
