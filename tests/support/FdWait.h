// Waits and writes on a descriptor for the test helpers' threads: every wait also watches a
// stop descriptor and ends at a deadline, so that no helper blocks past its stop signal,
// whatever its peer does.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace sarnel::test {

using Deadline = std::chrono::steady_clock::time_point;

// No deadline: the wait ends only when the descriptor is ready or the stop descriptor fires.
inline constexpr Deadline NoDeadline = Deadline::max();

inline Deadline In(std::chrono::milliseconds limit) {
    return std::chrono::steady_clock::now() + limit;
}

enum class WaitResult { Ready, Stopped, TimedOut, Failed };

// Waits until fd has any of events (POLLIN, POLLOUT; a hang-up or error counts as ready),
// stopFd (-1: none) is readable, or the deadline passes.
WaitResult WaitFd(int fd, short events, int stopFd, Deadline deadline);

// Writes all of bytes to the non-blocking fd, waiting for room as WaitFd does. Returns how many
// bytes went out: fewer when it was stopped, timed out or the descriptor failed, and then
// *why (when given) says which.
std::size_t WriteAll(int fd, std::string_view bytes, int stopFd, Deadline deadline,
                     WaitResult* why = nullptr);

// Signals an eventfd (or any counter descriptor) that a WaitFd on it is to end.
void Signal(int eventFd);

} // namespace sarnel::test
