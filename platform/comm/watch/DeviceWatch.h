// The process's one watcher of device directories: a thread blocked in poll() on one inotify
// descriptor and a wake-up eventfd, with no time limit unless a subscriber asked for one. A
// port that waits to reopen and a list of ports that follows plugging both subscribe to it.
//
// A subscriber names the places that concern it: an entry of a directory (or every entry),
// or a simulated plug (its unplug and replug), and may ask for one call after a delay. Its
// callback runs on the watcher thread after any of them changed, once per batch of changes,
// and must not block: it hands the news on to the thread that acts on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sarnel::win {

struct WatchPlace {
    enum Kind : unsigned char { Entry, Plug };
    Kind What = Entry;
    // Entry: the directory and the name in it (empty for every name); Plug: the plug name.
    std::string Dir;
    std::string Name;

    friend bool operator==(const WatchPlace&, const WatchPlace&) = default;
};

class DeviceSubscription {
public:
    // Detaches; returns once no call of the callback runs any more (unless called from the
    // callback itself).
    ~DeviceSubscription();
    DeviceSubscription(const DeviceSubscription&) = delete;
    DeviceSubscription& operator=(const DeviceSubscription&) = delete;

    // Replaces the places watched. A directory that does not exist (or cannot be watched) is
    // left out: watch its nearest existing parent's entry too, to learn when it appears.
    void Watch(const std::vector<WatchPlace>& Places);
    // One call after Delay, replacing an earlier request; a negative delay cancels it.
    void CallAfter(std::chrono::milliseconds Delay);

private:
    friend std::unique_ptr<DeviceSubscription> SubscribeDeviceChanges(std::function<void()>);
    explicit DeviceSubscription(std::uint64_t Id) : FId(Id) {}
    const std::uint64_t FId;
};

// Any thread. Changed runs on the watcher thread, never inside this call.
std::unique_ptr<DeviceSubscription> SubscribeDeviceChanges(std::function<void()> Changed);

// The simulated plug of that name was unplugged or plugged back in.
void NotifyPlugChanged(const std::string& Name);

} // namespace sarnel::win
