// The system's side of the device watcher: what it is told of and how the watcher thread
// waits for it. Plain types only, so that a system's file can include its own headers beside
// it. POSIX watches directories with inotify; Windows hears of COM ports arriving and leaving
// from the system's device notifications, which name no directory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sarnel::win {

class WatchSystem {
public:
    // A change the system reported: the directory it watches as token (kEveryDirectory for
    // all of them), the entry's name (empty when not known), and whether the directory itself
    // went (its token is no longer watched then).
    static constexpr int kEveryDirectory = -2;
    using Changed = std::function<void(int token, std::string_view name, bool whole)>;

    // Made for one life of the watcher thread, on the thread that starts it.
    static std::unique_ptr<WatchSystem> Create();
    virtual ~WatchSystem() = default;

    // Under the watcher's lock. A token for a directory (the same one for the same directory
    // under another path), or -1 when it cannot be watched.
    virtual int WatchDirectory(const std::string& dir) = 0;
    virtual void UnwatchDirectory(int token) = 0;

    // On the watcher thread, without the watcher's lock: blocks until Wake, a change, or
    // timeoutMs (-1: no limit); reports the changes it read through changed. False when the
    // wait itself failed (the thread ends).
    virtual bool Wait(int timeoutMs, const Changed& changed) = 0;
    // Any thread: ends the present or the next Wait.
    virtual void Wake() = 0;
    // On the watcher thread, once, as it ends.
    virtual void ThreadEnding() {}
};

} // namespace sarnel::win
