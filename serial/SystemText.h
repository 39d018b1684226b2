// The system's own words for its error numbers, in the locale as its catalogue has them; one
// file per system (posix/, win/).
#pragma once

#include <string>

namespace sarnel {

// strerror's text for an errno value.
std::string ErrnoText(int Errno);
// The resolver's text for a getaddrinfo result (EAI_*).
std::string LookupFailureText(int Code);
// Windows: FormatMessage's text for a system error code, with the code ("... (error 5)").
std::string SystemErrorText(int Code);

} // namespace sarnel
