/*
 * Blocks a thread in ppoll() on its own eventfd and the descriptors its drivers name. Raise makes
 * the eventfd readable, BlockOn then returns true, and the owner calls Clear; until it does,
 * further waits return at once. Two helpers translate between this layer's event bits and those of
 * poll.
 */
#include "platform/comm/core/Wait.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace sarnel::win {

namespace {

short pollEvents(unsigned events) {
    short out = 0;
    if (events & kWaitInput) out |= POLLIN;
    if (events & kWaitOutput) out |= POLLOUT;
    return out;
}

// POLLNVAL, a descriptor that is not open, is reported as an error too.
unsigned reported(short revents) {
    unsigned out = 0;
    if (revents & POLLIN) out |= kWaitInput;
    if (revents & POLLOUT) out |= kWaitOutput;
    if (revents & (POLLERR | POLLNVAL)) out |= kWaitError;
    if (revents & POLLHUP) out |= kWaitHangup;
    return out;
}

} // namespace

WakeSignal::WakeSignal() : FNative(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (FNative < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeSignal::~WakeSignal() {
    ::close(static_cast<int>(FNative));
}

// Adds one to the eventfd's counter, so several raises before a Clear merge into one. The write
// can find the counter full, but then the signal is already up.
void WakeSignal::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(static_cast<int>(FNative), &one, sizeof one);
}

// One read resets the whole counter; EFD_NONBLOCK keeps it from blocking when nothing was raised.
void WakeSignal::Clear() {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(static_cast<int>(FNative), &count, sizeof count);
}

bool BlockOn(const WakeSignal& signal, std::span<const WaitSource> sources,
             std::span<unsigned> reports, TimePoint until) {
    // Kept per thread: a wait allocates nothing once the thread has waited before.
    thread_local std::vector<pollfd> fds;
    // Slot 0 is the wake signal, so source i sits at i + 1.
    fds.resize(sources.size() + 1);
    fds[0] = {static_cast<int>(signal.Native()), POLLIN, 0};
    for (std::size_t i = 0; i < sources.size(); ++i)
        fds[i + 1] = {static_cast<int>(sources[i].Native), pollEvents(sources[i].Events), 0};
    std::fill(reports.begin(), reports.end(), 0u);
    timespec ts{};
    timespec* timeout = nullptr;
    if (until != TimePoint::max()) {
        // Compared before subtracting: a deadline long past (TimePoint::min()) would overflow.
        const TimePoint now = Clock::now();
        const auto left = until > now ? until - now : Clock::duration::zero();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // With 1.5 s left, ns is 1500000000, which splits into 1 s and 500000000 ns.
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &ts;
    }
    if (::ppoll(fds.data(), fds.size(), timeout, nullptr) <= 0) return false;
    for (std::size_t i = 0; i < sources.size(); ++i)
        reports[i] = reported(fds[i + 1].revents);
    return (fds[0].revents & POLLIN) != 0;
}

} // namespace sarnel::win
