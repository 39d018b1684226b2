// kernel32's COM ports in plain types. The com driver speaks to the system only through this
// header, whose one source file includes <windows.h> and nothing of this layer's own API (the
// two declare the same names). Numbers that the Win32 API defines (EV_*, PURGE_*, the escape
// functions, CE_*, MS_*, error numbers) pass through as they are: this layer's own
// declarations give them the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sarnel::win::com {

// A HANDLE, as the wait of this layer holds one.
using NativeHandle = std::intptr_t;

// The device control block, one field per Win32 field (the bit fields included).
struct ComState {
    std::uint32_t BaudRate = 0;
    bool Binary = true;
    bool ParityCheck = false;
    bool OutxCtsFlow = false;
    bool OutxDsrFlow = false;
    std::uint8_t DtrControl = 0; // DTR_CONTROL_*
    bool DsrSensitivity = false;
    bool TxContinueOnXoff = false;
    bool OutX = false;
    bool InX = false;
    bool ErrorCharOn = false;
    bool Null = false;
    std::uint8_t RtsControl = 0; // RTS_CONTROL_*
    bool AbortOnError = false;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
};

// What GetCommProperties says of the device beyond the queue sizes.
struct ComProperties {
    std::uint32_t MaxBaud = 0;
    std::uint32_t ProvSubType = 0;
    std::uint32_t ProvCapabilities = 0;
    std::uint32_t SettableParams = 0;
    std::uint32_t SettableBaud = 0;
    std::uint16_t SettableData = 0;
    std::uint16_t SettableStopParity = 0;
};

// One overlapped operation of a port: its record, its manual-reset event, and a buffer of its
// own that stays allocated for as long as the system may use it.
struct ComOp;

// Where a started or looked-at operation stands.
enum class OpState : std::uint8_t { Idle, Pending, Done };
enum class OpKind : std::uint8_t { Read, Write, EventWait };

// An open COM port. Every member but the destructor is called by one thread at a time (the
// device's lock); none of them blocks.
class ComPort {
public:
    // Opens "\\.\" + name for overlapped reading and writing. On failure: null, error holds
    // the system's number (ERROR_INVALID_NAME for a name that is not PlainDeviceName).
    static std::unique_ptr<ComPort> Open(const std::string& name, std::uint32_t& error);
    // Cancels what is pending, waits (bounded) for the cancellations, then closes the handle.
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    // Each returns 0 or the system's error number.
    std::uint32_t SetState(const ComState& state);
    std::uint32_t GetState(ComState& state);
    // Read timeouts that end a read as soon as bytes are there, or after totalMs with none;
    // no write timeouts.
    std::uint32_t SetReturnAtOnceTimeouts(std::uint32_t totalMs);
    std::uint32_t ModemStatus(std::uint32_t& status);
    std::uint32_t Escape(std::uint32_t function);
    std::uint32_t Purge(std::uint32_t flags);
    std::uint32_t Properties(ComProperties& prop);
    // ClearCommError: the CE_* word since the last call.
    std::uint32_t TakeErrors(std::uint32_t& errors);

    // Whether the device still answers (ClearCommError): after an operation ended with
    // ERROR_OPERATION_ABORTED that nobody here asked for, it tells a device that went from one
    // whose operation ended with the thread that started it, as the system ends those.
    bool Answers();
    // Takes such an operation's end as its completion, with what it moved until then (an
    // event wait with no event).
    void KeepEnded(OpKind kind);

    // Reading: one ReadFile at a time into the read buffer. StartRead returns 0 with the
    // state Pending or Done, or the error with which it could not start.
    std::uint32_t StartRead(std::size_t count, OpState& state);
    // For a Pending read: without waiting, whether it is Done now (its bytes in ReadData,
    // ReadCount) or still Pending; an error it ended with is returned.
    std::uint32_t CheckRead(OpState& state);
    const std::uint8_t* ReadData() const;
    std::size_t ReadCount() const;
    void ReadTaken(); // the bytes of a Done read were used: Idle again
    NativeHandle ReadEvent() const;
    OpState ReadState() const;

    // Writing: one WriteFile at a time from a copy of the bytes.
    std::uint32_t StartWrite(const std::uint8_t* p, std::size_t n, OpState& state);
    std::uint32_t CheckWrite(OpState& state);
    // Sends again what a Done write did not send (one that KeepEnded took).
    std::uint32_t ResumeWrite(OpState& state);
    std::size_t WriteCount() const;   // bytes of a Done write that were sent
    std::size_t WritePending() const; // bytes of a write that is not Done
    void WriteTaken();
    NativeHandle WriteEvent() const;
    OpState WriteState() const;

    // Line events: SetCommMask(mask) (when it changed) and one WaitCommEvent.
    std::uint32_t StartEventWait(std::uint32_t mask, OpState& state);
    // SetCommMask alone: a pending wait ends with no event.
    std::uint32_t ChangeEventMask(std::uint32_t mask);
    std::uint32_t EventMask() const { return FMask; }
    std::uint32_t CheckEventWait(OpState& state);
    std::uint32_t Events() const; // of a Done wait
    void EventsTaken();
    NativeHandle EventWaitEvent() const;
    OpState EventWaitState() const;

    std::size_t ReadBufferSize() const;
    std::size_t WriteBufferSize() const;

private:
    ComPort() = default;
    std::uint32_t check(ComOp& op, OpState& state);

    NativeHandle FHandle = 0;
    std::uint32_t FMask = 0;
    bool FMaskSet = false;
    std::unique_ptr<ComOp> FRead;
    std::unique_ptr<ComOp> FWrite;
    std::unique_ptr<ComOp> FWait;
};

// Whether a system error number, met by a read, a write or an event wait, means that the
// device went away (a USB adapter pulled out).
bool DeviceGoneError(std::uint32_t error, bool onRead);

// The names under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (the installed COM ports), each once,
// in the order COM2 before COM10; empty when the key is not there.
std::vector<std::string> InstalledComPorts();

// Whether name is a name of the device namespace alone: a separator or a colon would lead
// from "\\.\" to a file or a volume, which a port's name never names.
bool PlainDeviceName(const std::string& name);

// Whether "\\.\" + name names a device now (QueryDosDevice), without opening it.
bool ComDeviceExists(const std::string& name);

} // namespace sarnel::win::com
