// The Win32-style entry points: each checks its handle, finds the object and calls one member.
#include "platform/comm/core/Device.h"
#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/Drivers.h"
#include "platform/comm/core/ThreadState.h"
#include "platform/comm/loop/LoopPlug.h"

#include <thread>
#include <vector>

namespace sarnel::win {

namespace {

std::shared_ptr<Device> device(HANDLE h) {
    return LookupAs<Device>(h);
}

// The event an overlapped call completes: the record's own, or one of the layer's when the
// record has none (so that GetOverlappedResult can still wait for it).
bool completionEvent(OVERLAPPED* ov, std::shared_ptr<Event>& ev) {
    if (!ov->hEvent) {
        ev = std::make_shared<Event>(true, false);
        return true;
    }
    ev = LookupAs<Event>(ov->hEvent);
    return ev != nullptr;
}

// The blocking form of an overlapped call: a record of its own, awaited to the end.
template <class Start> BOOL blocking(Device& d, DWORD* done, Start&& start) {
    OVERLAPPED ov{};
    auto ev = std::make_shared<Event>(true, false);
    if (start(&ov, ev)) return TRUE;
    if (GetLastError() != ERROR_IO_PENDING) return FALSE;
    return d.GetOverlappedResult(&ov, done, true, false);
}

template <class Start> BOOL overlapped(HANDLE h, OVERLAPPED* ov, DWORD* done, Start&& start) {
    auto d = device(h);
    if (!d) {
        // As a failed start on an open device: the record's event is left reset, so that a
        // loop that waits on it after a failed start blocks instead of spinning.
        if (ov && ov->hEvent)
            if (auto ev = LookupAs<Event>(ov->hEvent)) ev->Reset();
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!ov)
        return blocking(*d, done, [&](OVERLAPPED* o, std::shared_ptr<Event> e) {
            return start(*d, o, std::move(e));
        });
    std::shared_ptr<Event> ev;
    if (!completionEvent(ov, ev)) return Fail(ERROR_INVALID_HANDLE);
    return start(*d, ov, std::move(ev));
}

HANDLE openLoop(const std::string& name) {
    auto plug = LoopControl::For(name).Plug();
    if (DWORD e = plug->Intercept("CreateFileA")) return SetLastError(e), INVALID_HANDLE_VALUE;
    if (DWORD e = plug->BeginOpen()) return SetLastError(e), INVALID_HANDLE_VALUE;
    auto driver = std::make_unique<LoopDriver>(plug);
    LoopDriver* raw = driver.get();
    auto d = std::make_shared<Device>(std::move(driver));
    d->Initialize();
    plug->Opened(d, raw);
    HANDLE h = RegisterHandle(d);
    if (h == INVALID_HANDLE_VALUE) {
        d->Closing();
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
    return h;
}

HANDLE openDevice(std::unique_ptr<Driver> driver) {
    auto d = std::make_shared<Device>(std::move(driver));
    if (DWORD e = d->Initialize()) {
        d->Closing();
        return SetLastError(e), INVALID_HANDLE_VALUE;
    }
    HANDLE h = RegisterHandle(d);
    if (h == INVALID_HANDLE_VALUE) {
        d->Closing();
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    }
    return h;
}

HANDLE openLocal(const std::string& path) {
    DWORD error = 0;
    auto driver = OpenLocalDriver(path, error);
    if (!driver) return SetLastError(error), INVALID_HANDLE_VALUE;
    return openDevice(std::move(driver));
}

HANDLE openRemote(const RemoteAddress& address) {
    DWORD error = 0;
    auto driver = OpenRemoteDriver(address, error);
    if (!driver) return SetLastError(error), INVALID_HANDLE_VALUE;
    return openDevice(std::move(driver));
}

} // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD, DWORD, LPVOID, DWORD, DWORD, HANDLE) {
    if (!lpFileName) return SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    const ResolvedName name = ResolveDeviceName(lpFileName);
    switch (name.Kind) {
    case NameKind::Invalid:
        SetLastError(name.Error);
        return INVALID_HANDLE_VALUE;
    case NameKind::Loop:
        return openLoop(name.Name);
    case NameKind::Path:
        return openLocal(name.Name);
    case NameKind::Remote:
        return openRemote(name.Remote);
    }
    return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE hObject) {
    auto object = ReleaseHandle(hObject);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    object->Closing();
    return TRUE;
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    auto d = device(hFile);
    return d ? d->SetupComm(dwInQueue, dwOutQueue) : Fail(ERROR_INVALID_HANDLE);
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto d = device(hFile);
    if (!d) return Fail(ERROR_INVALID_HANDLE);
    return lpDCB ? d->SetCommState(*lpDCB) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto d = device(hFile);
    if (!d) return Fail(ERROR_INVALID_HANDLE);
    return lpDCB ? d->GetCommState(*lpDCB) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp) {
    auto d = device(hFile);
    if (!d) return Fail(ERROR_INVALID_HANDLE);
    return lpCommProp ? d->GetCommProperties(*lpCommProp) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto d = device(hFile);
    if (!d) return Fail(ERROR_INVALID_HANDLE);
    return lpCommTimeouts ? d->SetCommTimeouts(*lpCommTimeouts) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto d = device(hFile);
    if (!d) return Fail(ERROR_INVALID_HANDLE);
    return lpCommTimeouts ? d->GetCommTimeouts(*lpCommTimeouts) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
    auto d = device(hFile);
    return d ? d->SetCommMask(dwEvtMask) : Fail(ERROR_INVALID_HANDLE);
}

BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
    auto d = device(hFile);
    if (!d) return Fail(ERROR_INVALID_HANDLE);
    return lpEvtMask ? d->GetCommMask(*lpEvtMask) : Fail(ERROR_INVALID_PARAMETER);
}

BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
    return overlapped(hFile, lpOverlapped, nullptr,
                      [&](Device& d, OVERLAPPED* ov, std::shared_ptr<Event> ev) {
                          return d.WaitCommEvent(lpEvtMask, ov, std::move(ev));
                      });
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    return overlapped(hFile, lpOverlapped, lpNumberOfBytesRead,
                      [&](Device& d, OVERLAPPED* ov, std::shared_ptr<Event> ev) {
                          return d.ReadFile(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, ov,
                                            std::move(ev));
                      });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    return overlapped(hFile, lpOverlapped, lpNumberOfBytesWritten,
                      [&](Device& d, OVERLAPPED* ov, std::shared_ptr<Event> ev) {
                          return d.WriteFile(lpBuffer, nNumberOfBytesToWrite,
                                             lpNumberOfBytesWritten, ov, std::move(ev));
                      });
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    auto d = device(hFile);
    if (!d) return Fail(ERROR_INVALID_HANDLE);
    return d->GetOverlappedResult(lpOverlapped, lpNumberOfBytesTransferred, bWait != FALSE);
}

DWORD CommDeviceLost(HANDLE hFile) {
    auto d = device(hFile);
    return d ? d->Lost() : ERROR_INVALID_HANDLE;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    auto d = device(hFile);
    return d ? d->PurgeComm(dwFlags) : Fail(ERROR_INVALID_HANDLE);
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
    auto d = device(hFile);
    return d ? d->ClearCommError(lpErrors, lpStat) : Fail(ERROR_INVALID_HANDLE);
}

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
    auto d = device(hFile);
    return d ? d->GetCommModemStatus(lpModemStat) : Fail(ERROR_INVALID_HANDLE);
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
    auto d = device(hFile);
    return d ? d->EscapeCommFunction(dwFunc) : Fail(ERROR_INVALID_HANDLE);
}

BOOL TransmitCommChar(HANDLE hFile, char cChar) {
    auto d = device(hFile);
    return d ? d->TransmitCommChar(cChar) : Fail(ERROR_INVALID_HANDLE);
}

HANDLE CreateEventA(LPVOID, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    if (lpName) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    HANDLE h =
        RegisterHandle(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
    if (h == INVALID_HANDLE_VALUE) return SetLastError(ERROR_TOO_MANY_OPEN_FILES), nullptr;
    return h;
}

BOOL SetEvent(HANDLE hEvent) {
    auto e = LookupAs<Event>(hEvent);
    if (!e) return Fail(ERROR_INVALID_HANDLE);
    e->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto e = LookupAs<Event>(hEvent);
    if (!e) return Fail(ERROR_INVALID_HANDLE);
    e->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles)
        return SetLastError(ERROR_INVALID_PARAMETER), WAIT_FAILED;
    // Kept per thread so that a wait allocates nothing; emptied again before returning.
    std::vector<std::shared_ptr<Event>>& events = ThisThreadState().Events;
    struct Clear {
        std::vector<std::shared_ptr<Event>>& List;
        ~Clear() { List.clear(); }
    } clear{events};
    for (DWORD i = 0; i < nCount; ++i) {
        events.push_back(LookupAs<Event>(lpHandles[i]));
        if (!events.back()) return SetLastError(ERROR_INVALID_HANDLE), WAIT_FAILED;
    }
    return WaitForEvents(events, bWaitAll != FALSE, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

} // namespace sarnel::win
