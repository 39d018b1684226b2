#include "platform/comm/core/PerThread.h"

#include <windows.h>

#include <stdexcept>

namespace sarnel::win {

namespace {

// What a slot holds for a thread: the object and how to free it, which fiber-local storage's
// one callback (of the system's calling convention) hands on when the thread ends.
struct Entry {
    PerThreadFree Free;
    void* Object;
};

VOID NTAPI freeEntry(PVOID p) {
    if (!p) return;
    Entry* e = static_cast<Entry*>(p);
    e->Free(e->Object);
    delete e;
}

// The free function of each slot, by its key.
struct Slot {
    DWORD Key;
    PerThreadFree Free;
};

} // namespace

PerThreadKey NewPerThreadKey(PerThreadFree free) {
    const DWORD key = FlsAlloc(freeEntry);
    if (key == FLS_OUT_OF_INDEXES) throw std::runtime_error("no per-thread slot left");
    // The key and its free function together, made once per type and kept for the process.
    return reinterpret_cast<PerThreadKey>(new Slot{key, free});
}

void* PerThreadValue(PerThreadKey key) {
    const Slot* slot = reinterpret_cast<const Slot*>(key);
    const Entry* e = static_cast<const Entry*>(FlsGetValue(slot->Key));
    return e ? e->Object : nullptr;
}

void SetPerThreadValue(PerThreadKey key, void* value) {
    const Slot* slot = reinterpret_cast<const Slot*>(key);
    Entry* old = static_cast<Entry*>(FlsGetValue(slot->Key));
    FlsSetValue(slot->Key, value ? new Entry{slot->Free, value} : nullptr);
    delete old; // its object is the caller's to free
}

} // namespace sarnel::win
