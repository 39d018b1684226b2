// Headless GUI thread for tests: the test's own thread is the GUI thread and runs the
// application's queue until what it waits for has happened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sarnel::test {

// Generous: reached only when something is broken.
inline constexpr std::chrono::milliseconds GuiPumpLimit{10000};

// Processes GUI messages on this thread (which must be the GUI thread) until Done() holds;
// false when the limit passed first.
bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = GuiPumpLimit);

// A flag one thread sets and another waits for, without serving the GUI queue.
class TGuiPumpSignal {
public:
    void Set();
    bool IsSet() const;
    // False when the limit passed first.
    bool Wait(std::chrono::milliseconds Limit = GuiPumpLimit) const;

private:
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    bool FSet = false;
};

} // namespace sarnel::test
