// A fiber-local slot whose callback the system runs when a thread ends.
#include "platform/comm/core/win/ThreadEnd.h"

#include <windows.h>

#include <system_error>

namespace sarnel::win {

namespace {

// On the heap, because a slot holds a single pointer while the callback needs both the object and
// its destroy function.
struct Entry {
    void* Object;
    void (*Destroy)(void*);
};

void WINAPI ended(void* value) {
    if (!value) return;
    auto* entry = static_cast<Entry*>(value);
    entry->Destroy(entry->Object);
    delete entry;
}

// Allocates the index on first use; threads that arrive together wait for that one initialization,
// and if it throws, the next call tries again.
DWORD slot() {
    static const DWORD index = [] {
        const DWORD i = ::FlsAlloc(&ended);
        if (i == FLS_OUT_OF_INDEXES)
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "FlsAlloc");
        return i;
    }();
    return index;
}

} // namespace

void DestroyAtThreadEnd(void* object, void (*destroy)(void*)) {
    ::FlsSetValue(slot(), new Entry{object, destroy});
}

} // namespace sarnel::win
