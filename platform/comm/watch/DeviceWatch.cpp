#include "platform/comm/watch/DeviceWatch.h"

#include "platform/comm/watch/WatchSystem.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace sarnel::win {

namespace {

using Clock = std::chrono::steady_clock;

struct Subscriber {
    std::function<void()> Changed;
    std::vector<WatchPlace> Places;
    Clock::time_point Due = Clock::time_point::max();
    bool Pending = false;
};

// Started with the first subscriber, stopped with the last: no thread while nobody listens.
class Hub {
public:
    static Hub& Instance() {
        static Hub* hub = new Hub(); // never destroyed: a port freed at exit may still leave
        return *hub;
    }

    std::uint64_t Add(std::function<void()> changed) {
        std::lock_guard lock(FLock);
        const std::uint64_t id = ++FLastId;
        FSubscribers[id].Changed = std::move(changed);
        if (!FThread.joinable()) start();
        return id;
    }

    void Remove(std::uint64_t id) {
        std::unique_ptr<Run> ended;
        std::thread endedThread;
        {
            std::lock_guard lock(FLock);
            auto it = FSubscribers.find(id);
            if (it == FSubscribers.end()) return;
            std::vector<WatchPlace> places = std::move(it->second.Places);
            FSubscribers.erase(it);
            for (const WatchPlace& p : places)
                release(p);
            if (FSubscribers.empty() && !onWatcherThread()) {
                // A subscriber that comes meanwhile starts a run of its own.
                ended = std::move(FRun);
                endedThread = std::move(FThread);
                ended->Quit = true;
                signal(*ended);
                for (auto& [dir, w] : FDirs)
                    w.Wd = -1;
            }
        }
        if (endedThread.joinable()) {
            endedThread.join();
            return;
        }
        // A callback in progress on the watcher thread finishes before this returns.
        if (!onWatcherThread()) {
            std::lock_guard calls(FCallLock);
        }
    }

    void Watch(std::uint64_t id, const std::vector<WatchPlace>& places) {
        std::lock_guard lock(FLock);
        auto it = FSubscribers.find(id);
        if (it == FSubscribers.end()) return;
        for (const WatchPlace& p : places)
            hold(p);
        for (const WatchPlace& p : it->second.Places)
            release(p);
        it->second.Places = places;
    }

    void CallAfter(std::uint64_t id, std::chrono::milliseconds delay) {
        std::lock_guard lock(FLock);
        auto it = FSubscribers.find(id);
        if (it == FSubscribers.end()) return;
        it->second.Due = delay.count() < 0 ? Clock::time_point::max() : Clock::now() + delay;
        wake();
    }

    void PlugChanged(const std::string& name) {
        std::lock_guard lock(FLock);
        bool any = false;
        for (auto& [id, s] : FSubscribers)
            for (const WatchPlace& p : s.Places)
                if (p.What == WatchPlace::Plug && p.Name == name) any = s.Pending = true;
        if (any) wake();
    }

private:
    Hub() = default;

    // One life of the watcher thread, with what the system watches for it.
    struct Run {
        std::unique_ptr<WatchSystem> System = WatchSystem::Create();
        bool Quit = false; // under FLock
    };

    static bool onWatcherThread() { return tOnWatcher; }

    // Under FLock.
    void start() {
        FRun = std::make_unique<Run>();
        for (auto& [dir, w] : FDirs)
            w.Wd = addWatch(dir);
        FThread = std::thread([this, run = FRun.get()] {
            tOnWatcher = true;
            loop(*run);
            run->System->ThreadEnding();
        });
    }

    int addWatch(const std::string& dir) {
        if (!FRun) return -1;
        return FRun->System->WatchDirectory(dir);
    }

    static void signal(Run& run) { run.System->Wake(); }

    void wake() {
        if (FRun) signal(*FRun);
    }

    // Directories are watched once, however many places and subscribers name them.
    void hold(const WatchPlace& p) {
        if (p.What != WatchPlace::Entry) return;
        auto [it, added] = FDirs.try_emplace(p.Dir);
        ++it->second.Users;
        if (it->second.Wd < 0) it->second.Wd = addWatch(p.Dir);
    }

    void release(const WatchPlace& p) {
        if (p.What != WatchPlace::Entry) return;
        auto it = FDirs.find(p.Dir);
        if (it == FDirs.end() || --it->second.Users > 0) return;
        if (it->second.Wd >= 0 && FRun) {
            // Another path for the same directory (a link to it) shares its descriptor.
            const bool shared = std::any_of(FDirs.begin(), FDirs.end(), [&](const auto& d) {
                return d.first != it->first && d.second.Wd == it->second.Wd;
            });
            if (!shared) FRun->System->UnwatchDirectory(it->second.Wd);
        }
        FDirs.erase(it);
    }

    // Under FLock: marks the subscribers that watch this entry of the directory (any entry
    // when the name is not known), or of every directory.
    void changed(int wd, std::string_view name, bool whole) {
        const bool every = wd == WatchSystem::kEveryDirectory;
        for (auto& [dir, w] : FDirs) {
            if (w.Wd != wd && !every) continue;
            if (whole) w.Wd = -1; // the directory went; the subscribers will look again
            for (auto& [id, s] : FSubscribers)
                for (const WatchPlace& p : s.Places)
                    if (p.What == WatchPlace::Entry && p.Dir == dir &&
                        (whole || name.empty() || p.Name.empty() || p.Name == name))
                        s.Pending = true;
        }
    }

    // Waits without a time limit unless a subscriber asked for a call.
    void loop(Run& run) {
        const WatchSystem::Changed heard = [&](int wd, std::string_view name, bool whole) {
            std::lock_guard lock(FLock);
            if (run.Quit) return; // the directories are no longer this run's
            changed(wd, name, whole);
        };
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard lock(FLock);
                if (run.Quit) return;
                Clock::time_point due = Clock::time_point::max();
                for (auto& [id, s] : FSubscribers)
                    due = std::min(due, s.Due);
                if (due != Clock::time_point::max()) {
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
                    timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
                }
            }
            if (!run.System->Wait(timeout, heard)) return;
            dispatch();
        }
    }

    void dispatch() {
        std::vector<std::pair<std::uint64_t, std::function<void()>>> calls;
        {
            std::lock_guard lock(FLock);
            const Clock::time_point now = Clock::now();
            for (auto& [id, s] : FSubscribers) {
                if (s.Due <= now) {
                    s.Due = Clock::time_point::max();
                    s.Pending = true;
                }
                if (std::exchange(s.Pending, false)) calls.emplace_back(id, s.Changed);
            }
        }
        std::lock_guard calling(FCallLock);
        for (auto& [id, call] : calls) {
            {
                std::lock_guard lock(FLock);
                if (!FSubscribers.count(id)) continue; // detached meanwhile
            }
            call();
        }
    }

    struct Dir {
        int Wd = -1;
        unsigned Users = 0;
    };

    std::mutex FLock;
    std::mutex FCallLock; // held while callbacks run, so a detach can wait for them
    std::map<std::uint64_t, Subscriber> FSubscribers;
    std::map<std::string, Dir> FDirs;
    std::uint64_t FLastId = 0;
    std::unique_ptr<Run> FRun;
    std::thread FThread;
    static thread_local bool tOnWatcher;
};

thread_local bool Hub::tOnWatcher = false;

} // namespace

DeviceSubscription::~DeviceSubscription() {
    Hub::Instance().Remove(FId);
}

void DeviceSubscription::Watch(const std::vector<WatchPlace>& Places) {
    Hub::Instance().Watch(FId, Places);
}

void DeviceSubscription::CallAfter(std::chrono::milliseconds Delay) {
    Hub::Instance().CallAfter(FId, Delay);
}

std::unique_ptr<DeviceSubscription> SubscribeDeviceChanges(std::function<void()> Changed) {
    const std::uint64_t id = Hub::Instance().Add(std::move(Changed));
    return std::unique_ptr<DeviceSubscription>(new DeviceSubscription(id));
}

void NotifyPlugChanged(const std::string& Name) {
    Hub::Instance().PlugChanged(Name);
}

} // namespace sarnel::win
