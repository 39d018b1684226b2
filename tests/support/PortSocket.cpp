/*
 * Finds the socket that code in this process opened to a loopback port, by walking /proc/self/fd,
 * so that a test can inspect its options.
 */
#include "tests/support/PortSocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>

namespace sarnel::test {

// The descriptor returned still belongs to whoever opened it, so the caller must not close it.
int PortSocket(int port) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::stoi(e->d_name);
        struct stat st {};
        if (fd == ::dirfd(dir) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // Listening and unconnected sockets drop out here, since getpeername fails on them.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port ||
            peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        found = fd;
        break;
    }
    ::closedir(dir);
    return found;
}

// A result of -1 also stands for a failed query.
int SocketOption(int fd, int level, int name) {
    int value = 0;
    socklen_t len = sizeof value;
    return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

} // namespace sarnel::test
