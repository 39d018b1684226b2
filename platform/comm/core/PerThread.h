// Objects of one thread, made on its first use and destroyed when the thread ends: the
// system's own per-thread slots (pthread keys on POSIX, fiber-local storage on Windows), in
// place of thread_local objects with destructors, which Wine runs after the thread's storage
// has gone. Plain types only; one file per system (posix/, win/) implements the slots.
#pragma once

#include <cstdint>

namespace sarnel::win {

using PerThreadKey = std::uintptr_t;
using PerThreadFree = void (*)(void*);

// A slot whose value free destroys when a thread ends with one set; made once per type.
PerThreadKey NewPerThreadKey(PerThreadFree free);
void* PerThreadValue(PerThreadKey key);
void SetPerThreadValue(PerThreadKey key, void* value);

template <class T> T& PerThread() {
    static const PerThreadKey key =
        NewPerThreadKey([](void* p) { delete static_cast<T*>(p); });
    void* p = PerThreadValue(key);
    if (!p) {
        p = new T();
        SetPerThreadValue(key, p);
    }
    return *static_cast<T*>(p);
}

} // namespace sarnel::win
