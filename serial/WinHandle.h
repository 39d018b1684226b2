/*
 * Move-only holder that ties a handle's life to a C++ object: a move takes the handle out of the
 * source and leaves INVALID_HANDLE_VALUE there, so one holder at a time is left to close it.
 */
#pragma once
// Owner of one handle of the Win32-style layer (an event or a device): closes it once.

#include "platform/comm/Comm.h"

#include <utility>

namespace sarnel {

class TWinHandle {
public:
    TWinHandle() = default;
    explicit TWinHandle(win::HANDLE Handle) noexcept : FHandle(Handle) {}
    ~TWinHandle() { Reset(); }
    TWinHandle(TWinHandle&& Other) noexcept
        : FHandle(std::exchange(Other.FHandle, win::INVALID_HANDLE_VALUE)) {}
    TWinHandle& operator=(TWinHandle&& Other) noexcept {
        // Without this test a self-move would close the handle and end up holding
        // INVALID_HANDLE_VALUE.
        if (this != &Other) {
            Reset();
            FHandle = std::exchange(Other.FHandle, win::INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    TWinHandle(const TWinHandle&) = delete;
    TWinHandle& operator=(const TWinHandle&) = delete;

    win::HANDLE Get() const noexcept { return FHandle; }
    // Both values count as empty, since Win32 calls differ in which one reports failure.
    bool Valid() const noexcept {
        return FHandle != win::INVALID_HANDLE_VALUE && FHandle != nullptr;
    }
    void Reset() noexcept {
        if (Valid()) win::CloseHandle(FHandle);
        FHandle = win::INVALID_HANDLE_VALUE;
    }

private:
    win::HANDLE FHandle = win::INVALID_HANDLE_VALUE;
};

} // namespace sarnel
