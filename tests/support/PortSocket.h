// The TCP connection that an open remote port holds, as a descriptor of this process: the tests
// look at its options and its acknowledgement state, which the serial API does not show.
#pragma once

namespace sarnel::test {

// The descriptor of this process's TCP socket whose far end is 127.0.0.1:port, or -1 when
// there is none. The descriptor stays the port's own: the caller neither closes nor keeps it
// past the port's close.
int PortSocket(int port);

// getsockopt(level, name) of fd as an int; -1 when the call failed.
int SocketOption(int fd, int level, int name);

} // namespace sarnel::test
