// Winsock's inet_pton needs no WSAStartup.
#include "platform/comm/core/AddressText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace sarnel::win {

// inet_pton gives 1 for a valid address, 0 for other text and -1 for an error, so just 1 counts.
bool IsIPv4Text(const std::string& text) {
    in_addr v4{};
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1;
}

bool IsIPv6Text(const std::string& text) {
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

} // namespace sarnel::win
