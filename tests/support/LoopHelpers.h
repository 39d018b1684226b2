// Helpers for tests on the simulated plug and on ports in general.
#pragma once

#include "platform/comm/Comm.h"
#include "platform/comm/LoopControl.h"

#include <string>
#include <utility>

namespace sarnel::test {

// Owns a HANDLE of the serial API and closes it.
class Handle {
public:
    Handle() = default;
    explicit Handle(win::HANDLE h) : FHandle(h) {}
    Handle(Handle&& other) noexcept
        : FHandle(std::exchange(other.FHandle, win::INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(FHandle, other.FHandle);
        return *this;
    }
    ~Handle() { Close(); }
    void Close() {
        if (Valid()) win::CloseHandle(FHandle);
        FHandle = win::INVALID_HANDLE_VALUE;
    }
    bool Valid() const { return FHandle != win::INVALID_HANDLE_VALUE && FHandle != nullptr; }
    win::HANDLE Get() const { return FHandle; }
    operator win::HANDLE() const { return FHandle; }

private:
    win::HANDLE FHandle = win::INVALID_HANDLE_VALUE;
};

// Opens a port as the component does: exclusive, overlapped.
Handle OpenPort(const std::string& name);

// Resets the plug and switches pacing off; returns its control.
win::LoopControl& FreshLoop(const std::string& name = "LOOPBACK", bool pacing = false);

// A manual-reset event, initially signalled, as the component's transfer records use.
Handle NewEvent(bool manualReset = true, bool initialState = true);

// Writes all bytes (waiting through the overlapped form); true when all were written. A write
// still pending after limitMs is aborted and fails the test.
bool WriteAll(win::HANDLE port, const std::string& bytes, win::DWORD limitMs = 10000);
// Reads exactly n bytes or until limitMs passes without completing; returns what came.
std::string ReadUpTo(win::HANDLE port, std::size_t n, win::DWORD limitMs = 10000);

// Asks for the input count (ClearCommError, never waiting) until it reaches n or limitMs
// passes; returns the last count, or DWORD(-1) when the call failed.
win::DWORD CountUntil(win::HANDLE port, win::DWORD n, win::DWORD limitMs = 10000);

// Timeouts that return at once with what is queued (the component's default).
win::COMMTIMEOUTS ImmediateTimeouts();

} // namespace sarnel::test
