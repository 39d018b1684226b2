/*
 * Keeps the state of each simulated port and lets other code steer and inspect it by name. A
 * LoopControl comes from a process-wide registry and shares one LoopPlug with the driver that has
 * the port open. Changes that concern an open line are stored under the plug's lock, then passed
 * through onDevice, so that the driver acts on them inside the device's Control and reads them
 * back through the plug's getters. BeginOpen claims the port, Opened attaches device and driver,
 * and Closed undoes both.
 */
#include "platform/comm/loop/LoopPlug.h"

#include "platform/comm/watch/DeviceWatch.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace sarnel::win {

namespace {

constexpr int lineIndex(LoopLine line) {
    return static_cast<int>(line);
}

// Entries are not removed, and each control has its own allocation, so the references that For
// returns stay valid as the map grows. std::less<> allows lookups by string_view without building
// a string.
struct Registry {
    std::mutex Lock;
    std::map<std::string, std::unique_ptr<LoopControl>, std::less<>> Controls;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

// ---- LoopPlug ----

DWORD LoopPlug::BeginOpen() {
    std::lock_guard lock(FLock);
    if (!FPlugged) return ERROR_FILE_NOT_FOUND;
    if (FOpen) return ERROR_ACCESS_DENIED;
    // Claimed before Opened supplies the device, so that a second open in between is already
    // refused.
    FOpen = true;
    return 0;
}

void LoopPlug::Opened(const std::shared_ptr<Device>& device, LoopDriver* driver) {
    std::lock_guard lock(FLock);
    FDevice = device;
    FDriver = driver;
}

void LoopPlug::Closed() {
    std::lock_guard lock(FLock);
    FOpen = false;
    FDevice.reset();
    FDriver = nullptr;
}

// Counts the call even when it is told to fail, then takes the oldest error queued for that name;
// 0 lets the call go ahead.
DWORD LoopPlug::Intercept(std::string_view call) {
    std::lock_guard lock(FLock);
    auto count = FCounts.find(call);
    if (count == FCounts.end()) count = FCounts.emplace(std::string(call), 0).first;
    ++count->second;
    auto failure = FFailures.find(call);
    if (failure == FFailures.end() || failure->second.empty()) return 0;
    const DWORD error = failure->second.front();
    failure->second.pop_front();
    return error;
}

// Tells how many of the next n bytes come before the first queued fault, and uses them up. With
// After at 3 and n at 10 it returns 3 and leaves After at 0; the next call returns 0, on which the
// driver's deliver calls TakeFault.
std::size_t LoopPlug::CleanAhead(std::size_t n) {
    std::lock_guard lock(FLock);
    if (FFaults.empty()) return n;
    Faults& f = FFaults.front();
    const std::size_t clean = std::min<std::size_t>(n, f.After);
    f.After -= static_cast<unsigned>(clean);
    return clean;
}

LoopFault LoopPlug::TakeFault() {
    std::lock_guard lock(FLock);
    Faults& f = FFaults.front();
    const LoopFault fault = f.Fault;
    // After stays at 0 while Count runs down, so the faults of one entry strike consecutive bytes;
    // the next entry's After counts from there.
    if (--f.Count == 0) FFaults.pop_front();
    return fault;
}

LoopPlug::Forced LoopPlug::ForcedLines() const {
    std::lock_guard lock(FLock);
    return FForced;
}

LoopWiring LoopPlug::Wiring() const {
    std::lock_guard lock(FLock);
    return FWiring;
}

bool LoopPlug::Pacing() const {
    std::lock_guard lock(FLock);
    return FPacing;
}

bool LoopPlug::Plugged() const {
    std::lock_guard lock(FLock);
    return FPlugged;
}

void LoopPlug::RecordDcb(const DCB& dcb) {
    std::lock_guard lock(FLock);
    FLastDcb = dcb;
}

void LoopPlug::RecordTimeouts(const COMMTIMEOUTS& timeouts) {
    std::lock_guard lock(FLock);
    FLastTimeouts = timeouts;
}

void LoopPlug::RecordQueues(DWORD in, DWORD out) {
    std::lock_guard lock(FLock);
    FLastQueues = {in, out};
}

void LoopPlug::RecordMask(DWORD mask) {
    std::lock_guard lock(FLock);
    FLastMask = mask;
}

void LoopPlug::RecordOutputs(bool dtr, bool rts) {
    std::lock_guard lock(FLock);
    FDtr = dtr;
    FRts = rts;
}

// Runs f on the driver inside the device's Control, or does nothing if the port is not open. FLock
// is released before Control, because the driver takes it again through the plug's getters.
template <class F> void LoopPlug::onDevice(F&& f) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(FLock);
        device = FDevice.lock();
    }
    if (!device) return;
    device->Control([&](DriverSink&) {
        LoopDriver* driver;
        {
            // Read again here, since the port may have closed before Control got to run this.
            std::lock_guard lock(FLock);
            driver = FDriver;
        }
        if (driver) f(*driver);
    });
}

// ---- LoopControl ----

LoopControl::LoopControl(std::shared_ptr<LoopPlug> plug) : FPlug(std::move(plug)) {}

bool LoopControl::IsLoopName(std::string_view name) {
    constexpr std::string_view prefix = "\\\\.\\";
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    constexpr std::string_view base = "LOOPBACK";
    if (name.substr(0, base.size()) != base) return false;
    name.remove_prefix(base.size());
    if (name.empty()) return true;
    unsigned n = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    // Gives each port one spelling: LOOPBACK2 to LOOPBACK99 pass, while LOOPBACK1, LOOPBACK02 and
    // LOOPBACK2x do not.
    return ec == std::errc() && end == name.data() + name.size() && name.front() != '0' && n >= 2 &&
           n <= 99;
}

LoopControl& LoopControl::For(std::string_view name) {
    if (!IsLoopName(name))
        throw std::invalid_argument("not a simulated port: " + std::string(name));
    constexpr std::string_view prefix = "\\\\.\\";
    // Names with and without the prefix lead to the same control.
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    Registry& r = registry();
    std::lock_guard lock(r.Lock);
    auto it = r.Controls.find(name);
    if (it == r.Controls.end()) {
        auto plug = std::make_shared<LoopPlug>(std::string(name));
        it = r.Controls.emplace(std::string(name), std::make_unique<LoopControl>(plug)).first;
    }
    return *it->second;
}

// Clears counts, queued failures, faults, forced lines, wiring and recorded settings, and turns
// pacing on. FOpen, FDtr and FRts are left alone, as they describe a port that may still be open.
void LoopControl::Reset() {
    {
        std::lock_guard lock(FPlug->FLock);
        FPlug->FCounts.clear();
        FPlug->FFailures.clear();
        FPlug->FFaults.clear();
        FPlug->FForced = {};
        FPlug->FWiring = {};
        FPlug->FLastDcb = {};
        FPlug->FLastTimeouts = {};
        FPlug->FLastQueues = {};
        FPlug->FLastMask = 0;
        FPlug->FPacing = true;
    }
    FPlug->onDevice([](LoopDriver& d) {
        d.PacingChanged(Clock::now());
        d.LinesChanged();
    });
    Replug();
}

void LoopControl::Unplug() {
    {
        std::lock_guard lock(FPlug->FLock);
        // A repeated Unplug returns here, so watchers are notified of real changes only.
        if (!FPlug->FPlugged) return;
        FPlug->FPlugged = false;
    }
    FPlug->onDevice([](LoopDriver&) {}); // the device's look after the call finds it gone
    NotifyPlugChanged(FPlug->Name());
}

void LoopControl::Replug() {
    {
        std::lock_guard lock(FPlug->FLock);
        if (FPlug->FPlugged) return;
        FPlug->FPlugged = true;
    }
    NotifyPlugChanged(FPlug->Name());
}

bool LoopControl::IsPlugged() const {
    return FPlug->Plugged();
}

void LoopControl::SetPacing(bool on) {
    {
        std::lock_guard lock(FPlug->FLock);
        FPlug->FPacing = on;
    }
    // Switching pacing off makes bytes still on the line arrive now, as far as the receiver has
    // room; switching it on leaves them to their timing.
    FPlug->onDevice([](LoopDriver& d) { d.PacingChanged(Clock::now()); });
}

bool LoopControl::Pacing() const {
    return FPlug->Pacing();
}

bool LoopControl::IsOpen() const {
    std::lock_guard lock(FPlug->FLock);
    return FPlug->FOpen;
}

void LoopControl::PulseRing() {
    FPlug->onDevice([](LoopDriver& d) { d.Ring(); });
}

// A held line overrides the wiring: the driver's inputs() looks at Held first and takes State as
// it is.
void LoopControl::ForceLine(LoopLine line, bool on) {
    {
        std::lock_guard lock(FPlug->FLock);
        FPlug->FForced.Held[lineIndex(line)] = true;
        FPlug->FForced.State[lineIndex(line)] = on;
    }
    FPlug->onDevice([](LoopDriver& d) { d.LinesChanged(); });
}

void LoopControl::ReleaseLine(LoopLine line) {
    {
        std::lock_guard lock(FPlug->FLock);
        // From here on the line follows its wired source again.
        FPlug->FForced.Held[lineIndex(line)] = false;
        FPlug->FForced.State[lineIndex(line)] = false;
    }
    FPlug->onDevice([](LoopDriver& d) { d.LinesChanged(); });
}

// InjectFault(LoopFault::Parity, 2, 3) lets three bytes through, then marks the next two with
// parity errors.
void LoopControl::InjectFault(LoopFault fault, unsigned count, unsigned after) {
    // A zero count would wrap around in TakeFault's decrement and leave the entry in the queue.
    if (count == 0) return;
    std::lock_guard lock(FPlug->FLock);
    FPlug->FFaults.push_back({fault, count, after});
}

void LoopControl::SetWiring(const LoopWiring& wiring) {
    {
        std::lock_guard lock(FPlug->FLock);
        FPlug->FWiring = wiring;
    }
    FPlug->onDevice([](LoopDriver& d) { d.LinesChanged(); });
}

LoopWiring LoopControl::Wiring() const {
    return FPlug->Wiring();
}

// Errors for one call name queue up, and each Intercept of that name uses one: after 5 and then 2
// are queued, the next two calls get 5 and 2, and the third goes ahead.
void LoopControl::FailNext(std::string_view call, DWORD error) {
    std::lock_guard lock(FPlug->FLock);
    auto it = FPlug->FFailures.find(call);
    if (it == FPlug->FFailures.end())
        it = FPlug->FFailures.emplace(std::string(call), std::deque<DWORD>{}).first;
    it->second.push_back(error);
}

unsigned LoopControl::CallCount(std::string_view call) const {
    std::lock_guard lock(FPlug->FLock);
    auto it = FPlug->FCounts.find(call);
    // A name that has not been intercepted since the last Reset counts as 0.
    return it == FPlug->FCounts.end() ? 0 : it->second;
}

DCB LoopControl::LastDCB() const {
    std::lock_guard lock(FPlug->FLock);
    return FPlug->FLastDcb;
}

COMMTIMEOUTS LoopControl::LastTimeouts() const {
    std::lock_guard lock(FPlug->FLock);
    return FPlug->FLastTimeouts;
}

LoopQueueSizes LoopControl::LastQueueSizes() const {
    std::lock_guard lock(FPlug->FLock);
    return FPlug->FLastQueues;
}

DWORD LoopControl::LastMask() const {
    std::lock_guard lock(FPlug->FLock);
    return FPlug->FLastMask;
}

bool LoopControl::Dtr() const {
    std::lock_guard lock(FPlug->FLock);
    return FPlug->FDtr;
}

// The level the driver last recorded: in toggle mode it is up while bytes are on the line, and
// closing the driver records it as down.
bool LoopControl::Rts() const {
    std::lock_guard lock(FPlug->FLock);
    return FPlug->FRts;
}

} // namespace sarnel::win
