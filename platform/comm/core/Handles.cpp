/*
 * Maps handles to shared objects through one mutex-guarded slot table, and keeps each thread's
 * last error with its reason. Registering fills a free slot and raises its generation, lookup
 * compares that generation, and release empties the slot for reuse. Lookup returns a shared
 * reference, so an object found by one thread outlives a release by another for as long as that
 * reference is held.
 */
#include "platform/comm/core/Handles.h"

#include "platform/comm/core/Errors.h"

#include <mutex>
#include <vector>

namespace sarnel::win {

namespace {

// A handle is (generation << 32) | (slot + 1): never 0, never INVALID_HANDLE_VALUE, and a
// closed handle stays invalid after its slot is reused.
struct Slot {
    std::shared_ptr<HandleObject> Object;
    std::uint32_t Generation = 0;
};

constexpr std::size_t kMaxSlots = 1u << 20;

struct Table {
    std::mutex Lock;
    std::vector<Slot> Slots;
    std::vector<std::uint32_t> Free;
};

Table& table() {
    static Table t;
    return t;
}

bool decode(HANDLE handle, std::size_t& slot, std::uint32_t& generation) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (sizeof(std::uintptr_t) < 8) return false;
    const std::uint64_t v = value;
    const std::uint64_t low = v & 0xFFFFFFFFu;
    // The low half holds slot + 1, so 0 names no slot; INVALID_HANDLE_VALUE has all bits set and
    // fails the upper bound.
    if (low == 0 || low > kMaxSlots) return false;
    slot = static_cast<std::size_t>(low - 1);
    generation = static_cast<std::uint32_t>(v >> 32);
    return true;
}

thread_local DWORD tLastError = 0;
thread_local ErrorReason tLastReason;

} // namespace

static_assert(sizeof(std::uintptr_t) == 8, "handles are encoded for 64-bit pointers");

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    Table& t = table();
    std::lock_guard lock(t.Lock);
    std::uint32_t slot;
    if (!t.Free.empty()) {
        slot = t.Free.back();
        t.Free.pop_back();
    } else {
        if (t.Slots.size() >= kMaxSlots) return INVALID_HANDLE_VALUE;
        slot = static_cast<std::uint32_t>(t.Slots.size());
        t.Slots.emplace_back();
    }
    Slot& s = t.Slots[slot];
    s.Object = std::move(object);
    if (++s.Generation == 0xFFFFFFFFu) s.Generation = 1; // keep clear of INVALID_HANDLE_VALUE
    // The first handle of slot 0 is 0x100000001 and the next 0x200000001, so the old one then
    // fails the generation check.
    const std::uint64_t value = (std::uint64_t{s.Generation} << 32) | (slot + 1u);
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
    std::size_t slot;
    std::uint32_t generation;
    if (!decode(handle, slot, generation)) return nullptr;
    Table& t = table();
    std::lock_guard lock(t.Lock);
    if (slot >= t.Slots.size() || t.Slots[slot].Generation != generation) return nullptr;
    return t.Slots[slot].Object;
}

std::shared_ptr<HandleObject> ReleaseHandle(HANDLE handle) {
    std::size_t slot;
    std::uint32_t generation;
    if (!decode(handle, slot, generation)) return nullptr;
    Table& t = table();
    std::lock_guard lock(t.Lock);
    // The generation rises only on reuse, so a handle just released still matches; the object test
    // keeps a second release from putting the slot on Free twice.
    if (slot >= t.Slots.size() || t.Slots[slot].Generation != generation || !t.Slots[slot].Object)
        return nullptr;
    auto object = std::move(t.Slots[slot].Object);
    t.Slots[slot].Object.reset();
    t.Free.push_back(static_cast<std::uint32_t>(slot));
    return object;
}

DWORD GetLastError() {
    return tLastError;
}

void SetLastError(DWORD dwErrCode) {
    tLastError = dwErrCode;
    tLastReason = TakeReason(dwErrCode);
}

ErrorReason GetLastErrorReason() {
    // After a SetLastError the two numbers agree, because TakeReason returns a reason that carries
    // the number it was asked about.
    return tLastReason.Error == tLastError ? tLastReason : ReasonForError(tLastError);
}

} // namespace sarnel::win
