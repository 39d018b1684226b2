// Whether a text is an IPv4 or an IPv6 address in the form the system's inet_pton takes; one
// file per system (posix/, win/).
#pragma once

#include <string>

namespace sarnel::win {

bool IsIPv4Text(const std::string& text);
bool IsIPv6Text(const std::string& text);

} // namespace sarnel::win
