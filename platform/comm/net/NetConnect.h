// Name resolution and connection of a remote port, both bounded by one time limit.
#pragma once

#include "platform/comm/Comm.h"
#include "platform/comm/net/Socket.h"

#include <chrono>
#include <string>

namespace sarnel::win {

// How long resolving and connecting may take together: 5 s unless set. Process-wide; a
// change applies to the next open.
std::chrono::milliseconds RemoteConnectTimeout();
void SetRemoteConnectTimeout(std::chrono::milliseconds limit);

// How long an rfc2217:// port waits for the server's answer to a setting before it takes
// the setting as one the far end cannot confirm: 2 s unless set. Process-wide.
std::chrono::milliseconds RemoteAnswerTimeout();
void SetRemoteAnswerTimeout(std::chrono::milliseconds limit);

// A connected, non-blocking TCP socket with keepalive on and Nagle off, or an invalid one
// with error set: ERROR_INVALID_NAME for a host that HostFormOf refuses, ERROR_BAD_NET_NAME
// for a name the resolver does not know or could not look up (the reason noted says which),
// ERROR_CONNECTION_REFUSED, ERROR_NETWORK_UNREACHABLE, ERROR_HOST_UNREACHABLE, ERROR_TIMEOUT
// (the limit passed), or the Win32 number of another failure (Socket.h).
NetSocket ConnectRemote(const std::string& host, std::uint16_t port, DWORD& error);

// Why a name lookup failed, from the resolver's result (getaddrinfo's EAI_* on POSIX): an
// unknown host (EAI_NONAME, EAI_NODATA) is ERROR_BAD_NET_NAME with no further reason, which
// reads "unknown host"; any other failure is ErrorCause::Lookup with the result in Errno (its
// text is the resolver's), under ERROR_BAD_NET_NAME, or ERROR_NOT_ENOUGH_MEMORY for EAI_MEMORY
// and ERROR_OPERATION_ABORTED for EAI_CANCELED. EAI_AGAIN is a lookup that failed, not a
// timeout.
ErrorReason ReasonFromResolver(int code);
// Its Win32 number (0 for success).
DWORD WinErrorFromResolver(int code);

} // namespace sarnel::win
