// The kernel32 side of the com driver. Includes <windows.h>, never this layer's Comm.h.
#include "platform/comm/com/ComSystem.h"

#include <windows.h>

#include <algorithm>

namespace sarnel::win::com {

namespace {

constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;
// How long a close waits for the system to finish each cancelled operation.
constexpr DWORD kCancelWaitMs = 2000;

HANDLE handleOf(NativeHandle h) {
    return reinterpret_cast<HANDLE>(h);
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                            nullptr);
    return out;
}

std::uint32_t lastError() {
    const DWORD e = GetLastError();
    return e ? e : ERROR_GEN_FAILURE;
}

} // namespace

struct ComOp {
    OVERLAPPED Ov{};
    std::vector<std::uint8_t> Buffer;
    DWORD Count = 0; // the bytes done, or the events of a finished wait
    DWORD Asked = 0;
    DWORD Events = 0; // WaitCommEvent writes here while it is pending
    OpState State = OpState::Idle;

    explicit ComOp(std::size_t size) : Buffer(size) {
        Ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~ComOp() {
        if (Ov.hEvent) CloseHandle(Ov.hEvent);
    }
    ComOp(const ComOp&) = delete;
    ComOp& operator=(const ComOp&) = delete;

    // Before each start: a fresh record, the event reset.
    void Prepare() {
        HANDLE ev = Ov.hEvent;
        Ov = OVERLAPPED{};
        Ov.hEvent = ev;
        ResetEvent(ev);
        Count = 0;
    }
};

namespace {

// What a ReadFile, WriteFile or WaitCommEvent just called left its operation in: done at once
// (done counted), pending, or refused.
std::uint32_t started(ComOp& op, BOOL ok, DWORD done, OpState& state) {
    if (ok) {
        op.Count = done;
        op.State = state = OpState::Done;
        return 0;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) {
        op.State = state = OpState::Idle;
        return e ? e : ERROR_GEN_FAILURE;
    }
    op.State = state = OpState::Pending;
    return 0;
}

} // namespace

std::unique_ptr<ComPort> ComPort::Open(const std::string& name, std::uint32_t& error) {
    if (!PlainDeviceName(name)) {
        error = ERROR_INVALID_NAME;
        return nullptr;
    }
    const std::wstring path = L"\\\\.\\" + widen(name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = lastError();
        return nullptr;
    }
    std::unique_ptr<ComPort> port(new ComPort());
    port->FHandle = reinterpret_cast<NativeHandle>(h);
    port->FRead = std::make_unique<ComOp>(kReadBuffer);
    port->FWrite = std::make_unique<ComOp>(kWriteBuffer);
    port->FWait = std::make_unique<ComOp>(0);
    if (!port->FRead->Ov.hEvent || !port->FWrite->Ov.hEvent || !port->FWait->Ov.hEvent) {
        error = lastError();
        return nullptr;
    }
    // Not a serial device if it has no line settings (a disk, a printer share).
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        error = lastError();
        return nullptr;
    }
    return port;
}

ComPort::~ComPort() {
    HANDLE h = handleOf(FHandle);
    if (!h) return;
    bool stuck = false;
    for (ComOp* op : {FRead.get(), FWrite.get(), FWait.get()}) {
        if (!op || op->State != OpState::Pending) continue;
        CancelIoEx(h, &op->Ov);
        DWORD done = 0;
        if (WaitForSingleObject(op->Ov.hEvent, kCancelWaitMs) == WAIT_OBJECT_0)
            GetOverlappedResult(h, &op->Ov, &done, FALSE);
        else
            stuck = true;
    }
    CloseHandle(h);
    if (stuck) {
        // The system may still write into a record or a buffer that it has not given back:
        // they are left allocated rather than freed under it.
        (void)FRead.release();
        (void)FWrite.release();
        (void)FWait.release();
    }
}

std::uint32_t ComPort::SetState(const ComState& s) {
    HANDLE h = handleOf(FHandle);
    DCB d{};
    d.DCBlength = sizeof d;
    if (!GetCommState(h, &d)) return lastError();
    d.BaudRate = s.BaudRate;
    d.fBinary = s.Binary;
    d.fParity = s.ParityCheck;
    d.fOutxCtsFlow = s.OutxCtsFlow;
    d.fOutxDsrFlow = s.OutxDsrFlow;
    d.fDtrControl = s.DtrControl;
    d.fDsrSensitivity = s.DsrSensitivity;
    d.fTXContinueOnXoff = s.TxContinueOnXoff;
    d.fOutX = s.OutX;
    d.fInX = s.InX;
    d.fErrorChar = s.ErrorCharOn;
    d.fNull = s.Null;
    d.fRtsControl = s.RtsControl;
    d.fAbortOnError = s.AbortOnError;
    d.XonLim = s.XonLim;
    d.XoffLim = s.XoffLim;
    d.ByteSize = s.ByteSize;
    d.Parity = s.Parity;
    d.StopBits = s.StopBits;
    d.XonChar = s.XonChar;
    d.XoffChar = s.XoffChar;
    d.ErrorChar = s.ErrorChar;
    d.EofChar = s.EofChar;
    d.EvtChar = s.EvtChar;
    return SetCommState(h, &d) ? 0 : lastError();
}

std::uint32_t ComPort::GetState(ComState& s) {
    DCB d{};
    d.DCBlength = sizeof d;
    if (!GetCommState(handleOf(FHandle), &d)) return lastError();
    s.BaudRate = d.BaudRate;
    s.Binary = d.fBinary;
    s.ParityCheck = d.fParity;
    s.OutxCtsFlow = d.fOutxCtsFlow;
    s.OutxDsrFlow = d.fOutxDsrFlow;
    s.DtrControl = static_cast<std::uint8_t>(d.fDtrControl);
    s.DsrSensitivity = d.fDsrSensitivity;
    s.TxContinueOnXoff = d.fTXContinueOnXoff;
    s.OutX = d.fOutX;
    s.InX = d.fInX;
    s.ErrorCharOn = d.fErrorChar;
    s.Null = d.fNull;
    s.RtsControl = static_cast<std::uint8_t>(d.fRtsControl);
    s.AbortOnError = d.fAbortOnError;
    s.XonLim = d.XonLim;
    s.XoffLim = d.XoffLim;
    s.ByteSize = d.ByteSize;
    s.Parity = d.Parity;
    s.StopBits = d.StopBits;
    s.XonChar = d.XonChar;
    s.XoffChar = d.XoffChar;
    s.ErrorChar = d.ErrorChar;
    s.EofChar = d.EofChar;
    s.EvtChar = d.EvtChar;
    return 0;
}

// Wine's serial reads never end in the first-byte form of the timeouts (interval and
// multiplier MAXDWORD, a constant): neither with bytes nor after the constant (Wine 8). An
// interval alone ends them there a millisecond after the bytes stop coming.
static bool underWine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

std::uint32_t ComPort::SetReturnAtOnceTimeouts(std::uint32_t totalMs) {
    COMMTIMEOUTS t{};
    if (underWine()) {
        t.ReadIntervalTimeout = 1;
    } else {
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = totalMs;
    }
    return SetCommTimeouts(handleOf(FHandle), &t) ? 0 : lastError();
}

std::uint32_t ComPort::ModemStatus(std::uint32_t& status) {
    DWORD s = 0;
    if (!GetCommModemStatus(handleOf(FHandle), &s)) return lastError();
    status = s;
    return 0;
}

std::uint32_t ComPort::Escape(std::uint32_t function) {
    return EscapeCommFunction(handleOf(FHandle), function) ? 0 : lastError();
}

std::uint32_t ComPort::Purge(std::uint32_t flags) {
    return PurgeComm(handleOf(FHandle), flags) ? 0 : lastError();
}

std::uint32_t ComPort::Properties(ComProperties& p) {
    COMMPROP c{};
    c.wPacketLength = sizeof c;
    if (!GetCommProperties(handleOf(FHandle), &c)) return lastError();
    p.MaxBaud = c.dwMaxBaud;
    p.ProvSubType = c.dwProvSubType;
    p.ProvCapabilities = c.dwProvCapabilities;
    p.SettableParams = c.dwSettableParams;
    p.SettableBaud = c.dwSettableBaud;
    p.SettableData = c.wSettableData;
    p.SettableStopParity = c.wSettableStopParity;
    return 0;
}

std::uint32_t ComPort::TakeErrors(std::uint32_t& errors) {
    DWORD e = 0;
    COMSTAT stat{};
    if (!ClearCommError(handleOf(FHandle), &e, &stat)) return lastError();
    errors = e;
    return 0;
}

std::uint32_t ComPort::check(ComOp& op, OpState& state) {
    if (op.State != OpState::Pending) {
        state = op.State;
        return 0;
    }
    DWORD done = 0;
    if (GetOverlappedResult(handleOf(FHandle), &op.Ov, &done, FALSE)) {
        op.Count = done;
        op.State = state = OpState::Done;
        return 0;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_IO_INCOMPLETE) {
        state = OpState::Pending;
        return 0;
    }
    op.Count = done; // as far as it went
    if (e == ERROR_TIMEOUT || e == ERROR_SEM_TIMEOUT) {
        // A transfer whose time ran out ends with what it moved (Wine reports the interval
        // timeout of a read that way at times): no failure.
        op.State = state = OpState::Done;
        return 0;
    }
    op.State = state = OpState::Idle; // it ended, with an error
    return e ? e : ERROR_GEN_FAILURE;
}

bool ComPort::Answers() {
    DWORD errors = 0;
    COMSTAT stat{};
    return ClearCommError(handleOf(FHandle), &errors, &stat) != FALSE;
}

void ComPort::KeepEnded(OpKind kind) {
    ComOp& op = kind == OpKind::Read ? *FRead : kind == OpKind::Write ? *FWrite : *FWait;
    if (&op == FWait.get()) op.Count = 0;
    op.State = OpState::Done;
}

std::uint32_t ComPort::ResumeWrite(OpState& state) {
    ComOp& op = *FWrite;
    const DWORD sent = op.State == OpState::Done ? op.Count : 0;
    if (sent >= op.Asked) {
        state = op.State;
        return 0;
    }
    // The rest of the buffer, which the system gave back unsent.
    const std::vector<std::uint8_t> rest(op.Buffer.begin() + sent, op.Buffer.begin() + op.Asked);
    return StartWrite(rest.data(), rest.size(), state);
}

std::uint32_t ComPort::StartRead(std::size_t count, OpState& state) {
    ComOp& op = *FRead;
    op.Prepare();
    op.Asked = static_cast<DWORD>(std::min(count, op.Buffer.size()));
    DWORD done = 0;
    const BOOL ok = ReadFile(handleOf(FHandle), op.Buffer.data(), op.Asked, &done, &op.Ov);
    return started(op, ok, done, state);
}

std::uint32_t ComPort::CheckRead(OpState& state) {
    return check(*FRead, state);
}

const std::uint8_t* ComPort::ReadData() const {
    return FRead->Buffer.data();
}

std::size_t ComPort::ReadCount() const {
    return FRead->State == OpState::Done ? FRead->Count : 0;
}

void ComPort::ReadTaken() {
    FRead->State = OpState::Idle;
}

NativeHandle ComPort::ReadEvent() const {
    return reinterpret_cast<NativeHandle>(FRead->Ov.hEvent);
}

OpState ComPort::ReadState() const {
    return FRead->State;
}

std::uint32_t ComPort::StartWrite(const std::uint8_t* p, std::size_t n, OpState& state) {
    ComOp& op = *FWrite;
    op.Prepare();
    op.Asked = static_cast<DWORD>(std::min(n, op.Buffer.size()));
    std::copy(p, p + op.Asked, op.Buffer.begin());
    DWORD done = 0;
    const BOOL ok = WriteFile(handleOf(FHandle), op.Buffer.data(), op.Asked, &done, &op.Ov);
    return started(op, ok, done, state);
}

std::uint32_t ComPort::CheckWrite(OpState& state) {
    return check(*FWrite, state);
}

std::size_t ComPort::WriteCount() const {
    return FWrite->State == OpState::Done ? FWrite->Count : 0;
}

std::size_t ComPort::WritePending() const {
    return FWrite->State == OpState::Pending ? FWrite->Asked : 0;
}

void ComPort::WriteTaken() {
    FWrite->State = OpState::Idle;
}

NativeHandle ComPort::WriteEvent() const {
    return reinterpret_cast<NativeHandle>(FWrite->Ov.hEvent);
}

OpState ComPort::WriteState() const {
    return FWrite->State;
}

std::uint32_t ComPort::StartEventWait(std::uint32_t mask, OpState& state) {
    HANDLE h = handleOf(FHandle);
    if (!FMaskSet || mask != FMask)
        if (std::uint32_t e = ChangeEventMask(mask)) return e;
    ComOp& op = *FWait;
    op.Prepare();
    op.Events = 0;
    const BOOL ok = WaitCommEvent(h, &op.Events, &op.Ov);
    return started(op, ok, op.Events, state);
}

std::uint32_t ComPort::ChangeEventMask(std::uint32_t mask) {
    if (!SetCommMask(handleOf(FHandle), mask)) return lastError();
    FMask = mask;
    FMaskSet = true;
    return 0;
}

std::uint32_t ComPort::CheckEventWait(OpState& state) {
    const std::uint32_t e = check(*FWait, state);
    if (state == OpState::Done) FWait->Count = FWait->Events;
    return e;
}

std::uint32_t ComPort::Events() const {
    return FWait->State == OpState::Done ? FWait->Count : 0;
}

void ComPort::EventsTaken() {
    FWait->State = OpState::Idle;
}

NativeHandle ComPort::EventWaitEvent() const {
    return reinterpret_cast<NativeHandle>(FWait->Ov.hEvent);
}

OpState ComPort::EventWaitState() const {
    return FWait->State;
}

std::size_t ComPort::ReadBufferSize() const {
    return FRead->Buffer.size();
}

std::size_t ComPort::WriteBufferSize() const {
    return FWrite->Buffer.size();
}

bool DeviceGoneError(std::uint32_t error, bool onRead) {
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED: // the caller tells its own cancellations apart
    case ERROR_INVALID_HANDLE:
        return true;
    case ERROR_ACCESS_DENIED: // a USB adapter's driver says so after removal
        return onRead;
    default:
        return false;
    }
}

std::vector<std::string> InstalledComPorts() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[256];
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) continue; // a value longer than any port name
        if (type != REG_SZ) continue;
        std::size_t length = dataBytes / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0')
            --length;
        std::string port = narrow(data, length);
        if (!port.empty() && std::find(names.begin(), names.end(), port) == names.end())
            names.push_back(std::move(port));
    }
    RegCloseKey(key);
    // Natural order: the number after a common prefix counts as a number.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto split = [](const std::string& s) {
            std::size_t digits = s.size();
            while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9')
                --digits;
            return digits;
        };
        const std::size_t da = split(a), db = split(b);
        if (a.compare(0, da, b, 0, db) != 0) return a.substr(0, da) < b.substr(0, db);
        if (a.size() - da != b.size() - db) return a.size() - da < b.size() - db;
        return a.compare(da, std::string::npos, b, db, std::string::npos) < 0;
    });
    return names;
}

bool PlainDeviceName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

bool ComDeviceExists(const std::string& name) {
    wchar_t target[1024];
    return QueryDosDeviceW(widen(name).c_str(), target, 1024) != 0;
}

} // namespace sarnel::win::com
