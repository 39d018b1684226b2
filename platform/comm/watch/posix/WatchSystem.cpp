// The device watcher on POSIX: one inotify descriptor for the watched directories and an
// eventfd to wake the watcher thread, both in one poll().
#include "platform/comm/watch/WatchSystem.h"

#include "platform/comm/core/Fd.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

namespace sarnel::win {

namespace {

// What a device's coming and going does to the directories that name it: udev and the
// kernel create, remove, rename and re-permission entries; the directory itself may vanish.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

class InotifyWatch final : public WatchSystem {
public:
    int WatchDirectory(const std::string& dir) override {
        if (!FInotify.Valid()) return -1;
        return inotify_add_watch(FInotify.Get(), dir.c_str(), kWatchMask);
    }

    void UnwatchDirectory(int token) override {
        if (FInotify.Valid() && token >= 0) inotify_rm_watch(FInotify.Get(), token);
    }

    bool Wait(int timeoutMs, const Changed& changed) override {
        pollfd fds[2] = {{FWake.Get(), POLLIN, 0}, {FInotify.Get(), POLLIN, 0}};
        if (::poll(fds, FInotify.Valid() ? 2 : 1, timeoutMs) < 0 && errno != EINTR) return false;
        if (fds[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(FWake.Get(), &count, sizeof count);
        }
        if (FInotify.Valid() && fds[1].revents) readEvents(changed);
        return true;
    }

    void Wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FWake.Get(), &one, sizeof one);
    }

private:
    void readEvents(const Changed& changed) {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(FInotify.Get(), buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->mask & IN_Q_OVERFLOW) {
                    // Events were lost: every watched entry may have changed.
                    changed(kEveryDirectory, {}, false);
                } else {
                    const bool whole = e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
                    changed(e->wd, e->len ? std::string_view(e->name) : std::string_view(), whole);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    Fd FInotify{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    Fd FWake{eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
};

} // namespace

std::unique_ptr<WatchSystem> WatchSystem::Create() {
    return std::make_unique<InotifyWatch>();
}

} // namespace sarnel::win
