// The text forms of an IP address that a remote port name takes: the standard ones only, read
// alike on every system.
#pragma once

#include <string_view>

namespace sarnel::win {

// Dotted decimal: four numbers of 0 to 255, none with a leading zero ("127.0.0.1"). The older
// notations that inet_aton also takes ("127.1", "0x7f.0.0.1", "2130706433") are not addresses.
bool IsIPv4Text(std::string_view text);

// Eight groups of one to four hexadecimal digits separated by colons, one run of groups
// replaced by "::" at most, the last two groups possibly as dotted decimal ("::ffff:127.0.0.1").
// No zone ("fe80::1%eth0").
bool IsIPv6Text(std::string_view text);

} // namespace sarnel::win
