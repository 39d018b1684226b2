#include "tests/lab/guest/Checks.h"
#include "tests/lab/guest/Report.h"

#include <chrono>
#include <string>

namespace sarnel::lab {

using namespace win;
using Clock = std::chrono::steady_clock;

namespace {

// More than the 8250 driver's own output buffer (a page), so the component holds the rest.
constexpr DWORD kHeld = 16384;
// How long a held write is watched to stay pending; nothing can move it meanwhile.
constexpr DWORD kWatchMs = 500;
// A purge or close that ends the write takes far less; this only tells a hang.
constexpr DWORD kEndLimitMs = 5000;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Starts a write that CTS holds; its event must stay unset for kWatchMs.
bool startHeld(HANDLE h, const std::string& data, OVERLAPPED& ov, std::string& detail) {
    DWORD n = 0;
    if (WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, &ov)) {
        detail += " write completed at once (" + std::to_string(n) + " bytes)";
        return false;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        detail += " write: " + ErrorText(GetLastError());
        return false;
    }
    if (WaitForSingleObject(ov.hEvent, kWatchMs) != WAIT_TIMEOUT) {
        detail += " write ended while CTS was off";
        return false;
    }
    return true;
}

// The modem status once CTS reads off: QEMU takes the pty's lines (all off) a moment after
// the open moved DTR and RTS, so a CTS still on is given a bounded wait for its change.
DWORD ctsOffStatus(HANDLE h) {
    DWORD status = 0;
    GetCommModemStatus(h, &status);
    if (!(status & MS_CTS_ON)) return status;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetCommMask(h, EV_CTS);
    OVERLAPPED ov{};
    ov.hEvent = event;
    DWORD mask = 0, n = 0;
    if (!WaitCommEvent(h, &mask, &ov) && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(event, kEndLimitMs) != WAIT_OBJECT_0) SetCommMask(h, 0);
        GetOverlappedResult(h, &ov, &n, TRUE);
    }
    SetCommMask(h, 0);
    CloseHandle(event);
    GetCommModemStatus(h, &status);
    return status;
}

} // namespace

void CheckHeldOutput(const std::string& tty) {
    Port port(tty);
    if (!port.Valid()) return Check("held-output", false, port.OpenError());
    DCB d{};
    d.DCBlength = sizeof d;
    GetCommState(port.Get(), &d);
    d.BaudRate = 115200;
    d.Flags |= DCB_fOutxCtsFlow;
    d.Flags = (d.Flags & ~DCB_fRtsControlMask) | DCB_RTS_CONTROL_HANDSHAKE;
    if (!SetCommState(port.Get(), &d))
        return Check("held-output", false, "SetCommState: " + ErrorText(GetLastError()));
    COMMTIMEOUTS t{};
    SetCommTimeouts(port.Get(), &t); // no write timeout: only CTS, a purge or a close ends it
    const DWORD status = ctsOffStatus(port.Get());
    const std::string data(kHeld, 'x');
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::string detail = "modem status " + Hex(status);
    bool ok = (status & MS_CTS_ON) == 0;
    if (!ok) detail += " (CTS on)";

    // Held, counted, then purged.
    OVERLAPPED ov{};
    ov.hEvent = event;
    ok = startHeld(port.Get(), data, ov, detail) && ok;
    COMSTAT stat{};
    DWORD errors = 0;
    ClearCommError(port.Get(), &errors, &stat);
    detail += "; held: cbOutQue " + std::to_string(stat.cbOutQue) + " of " + std::to_string(kHeld);
    ok = ok && stat.cbOutQue == kHeld;
    auto start = Clock::now();
    PurgeComm(port.Get(), PURGE_TXABORT | PURGE_TXCLEAR);
    const bool ended = WaitForSingleObject(event, kEndLimitMs) == WAIT_OBJECT_0;
    DWORD n = 0;
    const BOOL result = GetOverlappedResult(port.Get(), &ov, &n, FALSE);
    const DWORD error = result ? 0 : GetLastError();
    ClearCommError(port.Get(), &errors, &stat);
    detail += "; purge: " +
              std::string(ended ? "ended in " + std::to_string(msSince(start)) + " ms"
                                : "still pending") +
              ", " + ErrorText(error) + ", cbOutQue " + std::to_string(stat.cbOutQue);
    ok = ok && ended && error == ERROR_OPERATION_ABORTED && stat.cbOutQue == 0;

    // Held again, then the port closed under it.
    ResetEvent(event);
    ov = {};
    ov.hEvent = event;
    ok = startHeld(port.Get(), data, ov, detail) && ok;
    start = Clock::now();
    const bool closed = port.Close();
    const auto closeMs = msSince(start);
    const bool closeEnded = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    detail += "; close: " + std::string(closed ? "" : "failed, ") + "took " +
              std::to_string(closeMs) + " ms, write " + (closeEnded ? "ended" : "still pending");
    ok = ok && closed && closeEnded && closeMs < kEndLimitMs;
    CloseHandle(event);
    Check("held-output", ok, detail);
}

} // namespace sarnel::lab
