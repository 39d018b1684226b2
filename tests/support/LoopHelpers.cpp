/*
 * Drives a port through the overlapped serial API for tests, with each transfer keeping its
 * OVERLAPPED record and event on the caller's stack. A transfer therefore has to be finished
 * before its helper returns, which the blocking GetOverlappedResult calls see to.
 */
#include "tests/support/LoopHelpers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace sarnel::test {

using namespace sarnel::win;

Handle OpenPort(const std::string& name) {
    return Handle(CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

LoopControl& FreshLoop(const std::string& name, bool pacing) {
    LoopControl& loop = LoopControl::For(name);
    loop.Reset();
    loop.SetPacing(pacing);
    return loop;
}

Handle NewEvent(bool manualReset, bool initialState) {
    return Handle(CreateEventA(nullptr, manualReset, initialState, nullptr));
}

bool WriteAll(HANDLE port, const std::string& bytes, DWORD limitMs) {
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    if (!WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    if (WaitForSingleObject(ev, limitMs) == WAIT_TIMEOUT) {
        // Ends the write, so that nothing refers to this frame's record once it returns.
        PurgeComm(port, PURGE_TXABORT);
        // The purge only asks for the end. Waiting here lets the device finish with the record and
        // yields the count for the message.
        GetOverlappedResult(port, &ov, &n, TRUE);
        ADD_FAILURE() << "WriteAll: " << n << " of " << bytes.size() << " bytes written within "
                      << limitMs << " ms";
        return false;
    }
    if (!GetOverlappedResult(port, &ov, &n, TRUE)) return false;
    return n == bytes.size();
}

// Each ClearCommError call also clears the line errors collected so far, so a test that wants them
// must query them before counting.
DWORD CountUntil(HANDLE port, DWORD n, DWORD limitMs) {
    COMSTAT st{};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (!ClearCommError(port, nullptr, &st)) return DWORD(-1);
        if (st.cbInQue >= n || std::chrono::steady_clock::now() >= limit) break;
        // A spin would take the core from the threads that bring the bytes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return st.cbInQue;
}

std::string ReadUpTo(HANDLE port, std::size_t n, DWORD limitMs) {
    COMMTIMEOUTS saved{};
    GetCommTimeouts(port, &saved);
    // The total is 0 per byte plus limitMs, whatever n is, and the zero interval keeps gaps
    // between bytes from ending the read. A limitMs of 0 would mean no timeout at all.
    COMMTIMEOUTS t{0, 0, limitMs, 0, 0};
    SetCommTimeouts(port, &t);
    std::string out(n, '\0');
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD got = 0;
    if (ReadFile(port, out.data(), static_cast<DWORD>(n), &got, &ov) ||
        GetLastError() == ERROR_IO_PENDING)
        GetOverlappedResult(port, &ov, &got, TRUE);
    // Cuts the buffer to what came: 3 bytes of 10 leave a 3-character string, and a read that
    // could not start leaves an empty one.
    out.resize(got);
    SetCommTimeouts(port, &saved);
    return out;
}

COMMTIMEOUTS ImmediateTimeouts() {
    // MAXDWORD as interval with both read totals zero is the API's special case for not waiting;
    // the last two zeros leave writes without a time limit.
    return {MAXDWORD, 0, 0, 0, 0};
}

} // namespace sarnel::test
