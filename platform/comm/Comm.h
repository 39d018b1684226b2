// The Win32-style serial API that the port component is written against, on POSIX ttys and
// on the built-in simulated loop-back plug. Names, record layouts, constants and error numbers
// are the Win32 ones; the comment at each call fixes the meaning this layer gives it.
//
// Threads: every call may come from any thread, also while another thread waits on the same
// device. Results of overlapped operations are written into the OVERLAPPED under the layer's
// lock; read them through GetOverlappedResult, not by looking at Internal directly.
#pragma once

#include <cstdint>

namespace sarnel::win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using ULONG_PTR = std::uintptr_t;
using HANDLE = void*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// Handles are opaque numbers, never pointers to memory; a closed handle is never reused for
// a later object within the life of the process (a generation count is part of the value).
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~ULONG_PTR{0});

inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// ---- CreateFileA ----
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;

// ---- waits ----
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// ---- error numbers (GetLastError) ----
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_BAD_NET_RESP = 58; // a remote port's far end broke the protocol
inline constexpr DWORD ERROR_NETNAME_DELETED = 64;
inline constexpr DWORD ERROR_BAD_NET_NAME = 67;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_COUNTER_TIMEOUT = 1121;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921; // a link loop
inline constexpr DWORD ERROR_CONNECTION_REFUSED = 1225;
inline constexpr DWORD ERROR_GRACEFUL_DISCONNECT = 1226;
inline constexpr DWORD ERROR_NETWORK_UNREACHABLE = 1231;
inline constexpr DWORD ERROR_HOST_UNREACHABLE = 1232;
inline constexpr DWORD ERROR_CONNECTION_ABORTED = 1236;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// ---- records ----

// Internal holds the state of the operation last started with this record: 0 when it
// completed successfully (so a zero-filled record reads as "completed, 0 bytes"),
// OVERLAPPED_PENDING while it runs, otherwise an error marker; InternalHigh the byte count.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
inline constexpr ULONG_PTR OVERLAPPED_PENDING = 0x103; // STATUS_PENDING

// The 28-byte device control block. The Win32 bit fields are one flag word here.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD Flags;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB must keep the Win32 layout");
using LPDCB = DCB*;

inline constexpr DWORD DCB_fBinary = 0x0001;
inline constexpr DWORD DCB_fParity = 0x0002;
inline constexpr DWORD DCB_fOutxCtsFlow = 0x0004;
inline constexpr DWORD DCB_fOutxDsrFlow = 0x0008;
inline constexpr DWORD DCB_fDtrControlMask = 0x0030;
inline constexpr DWORD DCB_DTR_CONTROL_DISABLE = 0x0000;
inline constexpr DWORD DCB_DTR_CONTROL_ENABLE = 0x0010;
inline constexpr DWORD DCB_DTR_CONTROL_HANDSHAKE = 0x0020;
inline constexpr DWORD DCB_fDsrSensitivity = 0x0040;
inline constexpr DWORD DCB_fTXContinueOnXoff = 0x0080;
inline constexpr DWORD DCB_fOutX = 0x0100;
inline constexpr DWORD DCB_fInX = 0x0200;
inline constexpr DWORD DCB_fErrorChar = 0x0400;
inline constexpr DWORD DCB_fNull = 0x0800;
inline constexpr DWORD DCB_fRtsControlMask = 0x3000;
inline constexpr DWORD DCB_RTS_CONTROL_DISABLE = 0x0000;
inline constexpr DWORD DCB_RTS_CONTROL_ENABLE = 0x1000;
inline constexpr DWORD DCB_RTS_CONTROL_HANDSHAKE = 0x2000;
inline constexpr DWORD DCB_RTS_CONTROL_TOGGLE = 0x3000;
inline constexpr DWORD DCB_fAbortOnError = 0x4000;

// Win32 field values of fDtrControl / fRtsControl (before shifting into the flag word).
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

// Flags holds the Win32 bit fields (fCtsHold 0x01, fDsrHold 0x02, fRlsdHold 0x04,
// fXoffHold 0x08, fXoffSent 0x10, fEof 0x20, fTxim 0x40); this layer reports them as 0.
struct COMSTAT {
    DWORD Flags;
    DWORD cbInQue;
    DWORD cbOutQue;
};
using LPCOMSTAT = COMSTAT*;

// What a device offers (GetCommProperties). The Win32 layout; wcProvChar is unused.
struct COMMPROP {
    WORD wPacketLength;
    WORD wPacketVersion;
    DWORD dwServiceMask;
    DWORD dwReserved1;
    DWORD dwMaxTxQueue;
    DWORD dwMaxRxQueue;
    DWORD dwMaxBaud;
    DWORD dwProvSubType;
    DWORD dwProvCapabilities;
    DWORD dwSettableParams;
    DWORD dwSettableBaud;
    WORD wSettableData;
    WORD wSettableStopParity;
    DWORD dwCurrentTxQueue;
    DWORD dwCurrentRxQueue;
    DWORD dwProvSpec1;
    DWORD dwProvSpec2;
    WORD wcProvChar[1];
};
using LPCOMMPROP = COMMPROP*;

inline constexpr DWORD SP_SERIALCOMM = 0x00000001;
inline constexpr DWORD PST_RS232 = 0x00000001;
inline constexpr DWORD PST_NETWORK_BRIDGE = 0x00000100;
inline constexpr DWORD PST_TCPIP_TELNET = 0x00000102;
inline constexpr DWORD BAUD_USER = 0x10000000;
inline constexpr DWORD PCF_DTRDSR = 0x0001;
inline constexpr DWORD PCF_RTSCTS = 0x0002;
inline constexpr DWORD PCF_RLSD = 0x0004;
inline constexpr DWORD PCF_PARITY_CHECK = 0x0008;
inline constexpr DWORD PCF_XONXOFF = 0x0010;
inline constexpr DWORD PCF_SETXCHAR = 0x0020;
inline constexpr DWORD PCF_TOTALTIMEOUTS = 0x0040;
inline constexpr DWORD PCF_INTTIMEOUTS = 0x0080;
inline constexpr DWORD PCF_SPECIALCHARS = 0x0100;
inline constexpr DWORD SP_PARITY = 0x0001;
inline constexpr DWORD SP_BAUD = 0x0002;
inline constexpr DWORD SP_DATABITS = 0x0004;
inline constexpr DWORD SP_STOPBITS = 0x0008;
inline constexpr DWORD SP_HANDSHAKING = 0x0010;
inline constexpr DWORD SP_PARITY_CHECK = 0x0020;
inline constexpr DWORD SP_RLSD = 0x0040;

// ---- communication events (SetCommMask / WaitCommEvent) ----
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;
inline constexpr DWORD EV_PERR = 0x0200;
inline constexpr DWORD EV_RX80FULL = 0x0400;
inline constexpr DWORD EV_EVENT1 = 0x0800;
inline constexpr DWORD EV_EVENT2 = 0x1000;

// ---- line errors (ClearCommError) ----
inline constexpr DWORD CE_RXOVER = 0x0001;
inline constexpr DWORD CE_OVERRUN = 0x0002;
inline constexpr DWORD CE_RXPARITY = 0x0004;
inline constexpr DWORD CE_FRAME = 0x0008;
inline constexpr DWORD CE_BREAK = 0x0010;
inline constexpr DWORD CE_TXFULL = 0x0100;
inline constexpr DWORD CE_IOE = 0x0400;
inline constexpr DWORD CE_MODE = 0x8000;

// ---- modem status (GetCommModemStatus) ----
inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;

// ---- PurgeComm ----
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// ---- EscapeCommFunction ----
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// ---- calls ----
// Every call that fails returns FALSE (or INVALID_HANDLE_VALUE, WAIT_FAILED) and sets the
// calling thread's last error. A handle that is not open, or of the wrong kind, gives
// ERROR_INVALID_HANDLE. A device that vanished while open (unplugged, pty master closed)
// completes its pending operations with an error and fails every later call at once.

// Opens a serial device. The name may start with "\\.\", which is stripped; "LOOPBACK",
// "LOOPBACK2", ... select the simulated plug; a name starting with "/" is a path; any other
// name is taken under /dev ("ttyUSB0" and "/dev/ttyUSB0" are the same port). Names with a ".."
// component are refused (ERROR_INVALID_NAME). Opening is exclusive: a device already open in
// this or another process gives ERROR_ACCESS_DENIED. A missing device or the empty name gives
// ERROR_FILE_NOT_FOUND; a file that is not a tty (a FIFO, a regular file, /dev/null, a
// directory) gives ERROR_INVALID_FUNCTION; GetLastErrorReason says why each failed. Share mode,
// security attributes, creation disposition, and template are accepted and ignored.
// A tty is switched to raw mode and its previous settings are restored on CloseHandle.
// "rfc2217://HOST:PORT" and "socket://HOST:PORT" open a remote port over TCP (Telnet with the
// COM-PORT-OPTION, or data only); HOST is a name, an IPv4 address or a bracketed IPv6
// address, PORT 1 to 65535; anything else after the scheme gives ERROR_INVALID_NAME without
// connecting. Resolving and connecting together take at most RemoteConnectTimeout (5 s):
// ERROR_BAD_NET_NAME for an unknown host, ERROR_CONNECTION_REFUSED, ERROR_NETWORK_UNREACHABLE,
// ERROR_HOST_UNREACHABLE, ERROR_TIMEOUT. A far end that closes or resets the connection, or
// stops answering keepalives, is a device that vanished; so is one that breaks the Telnet
// protocol (ERROR_BAD_NET_RESP).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPVOID lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Closes a device or an event. Pending operations on a device end with
// ERROR_OPERATION_ABORTED (their events are set); threads waiting on a closed event go on
// waiting for their other objects. On a serial device whose output CTS holds (CTS flow on, CTS
// off) the close drops what the kernel still holds, rather than wait for it or send it.
BOOL CloseHandle(HANDLE hObject);

// Sets the input and output queue sizes in bytes (at most 16 MiB, otherwise
// ERROR_INVALID_PARAMETER; 0 keeps a size as it is; 4096 each before the first call). The input
// queue never holds more than its size: a tty is read only as far as the queue has room (the
// rest waits in the kernel); the paced plug drops what does not fit (CE_RXOVER). Shrinking
// below the current content keeps the bytes already queued.
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);

// Applies a DCB. Refused with ERROR_INVALID_PARAMETER, changing nothing: BaudRate 0 or a rate
// the device cannot set, ByteSize outside 5..8, Parity above 4, StopBits above 2, 5 data bits
// with 2 stop bits, 1.5 stop bits with more than 5 data bits, XonChar equal to XoffChar while
// fOutX or fInX is set. Effects: fNull drops received NUL bytes; fParity enables parity
// checking (CE_RXPARITY); fParity with fErrorChar replaces a byte received with a parity error
// by ErrorChar; EvtChar raises EV_RXFLAG; DTR and RTS follow fDtrControl/fRtsControl.
// On a tty: RTS handshake or fOutxCtsFlow is CRTSCTS (both directions at once, as the kernel
// couples them); DTR handshake and fOutxDsrFlow have no tty equivalent and act as DTR enable
// and "no DSR flow"; RTS toggle uses the driver's RS-485 mode where it has one, otherwise acts
// as RTS enable; fOutX/fInX are IXON/IXOFF with XonChar/XoffChar; XonLim/XoffLim are ignored.
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
// The DCB last applied (the defaults 9600 8N1, binary, DTR and RTS enabled, before any), with
// what the device holds read back from it: on a tty (tcgetattr) speed, data bits, parity, stop
// bits, CTS flow and XON/XOFF as the driver took them, which may differ from what was asked (a
// pty keeps 8 data bits and no parity whatever it is given). The plug holds exactly what it was
// given. On an rfc2217:// port each setting the server answered holds its answer: the call
// first waits for the answers still outstanding, each at most 2 s after its request; a setting
// whose answer did not come keeps the value applied here and is no longer waited for on this
// connection.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);

// What the device offers. dwSettableParams holds SP_BAUD, SP_DATABITS, SP_PARITY,
// SP_STOPBITS and SP_HANDSHAKING for the settings the device confirms (on an rfc2217:// port,
// those the server answered; waits as GetCommState does), dwProvCapabilities PCF_DTRDSR and
// PCF_RTSCTS when DTR and RTS are under control; dwProvSubType is PST_RS232, or
// PST_TCPIP_TELNET / PST_NETWORK_BRIDGE for an rfc2217:// / socket:// port.
BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp);

// Read timeouts (ms), as Win32 defines them, with n the requested count:
//  - interval MAXDWORD, both totals 0: return at once with what the input queue holds (maybe 0);
//  - interval MAXDWORD, multiplier MAXDWORD, 0 < constant < MAXDWORD: return at once with what
//    is queued; if nothing is, wait for the first byte and return it (and whatever came with
//    it), or after constant ms with 0 bytes;
//  - total = multiplier * n + constant, counted from the start, when either is non-zero;
//  - interval (non-zero, not MAXDWORD): after the first byte, at most that long between bytes;
//  - all zero: wait until n bytes have arrived.
// Write total = multiplier * n + constant (both 0: no limit). A timed-out transfer completes
// successfully with the bytes moved so far.
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);

// Selects the events that WaitCommEvent reports. A pending wait completes at once with mask 0.
// Remembered events outside the new mask are forgotten. The mask 0 selects nothing.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);

// Waits for one of the selected events and stores the events that occurred in *lpEvtMask.
// Events that occurred since the last wait completed are remembered and complete the next wait
// at once (TRUE). Otherwise FALSE with ERROR_IO_PENDING: the record's event is reset, and set
// when the wait completes; *lpEvtMask must stay valid until then. Bytes that a tty's kernel
// holds but this layer has not yet taken in are found by the first look of the thread that
// waits for the record's event, so such a wait pends and completes at once. A second wait
// while one is pending gives ERROR_INVALID_PARAMETER. Without an OVERLAPPED the call blocks.
// Events: EV_RXCHAR on every arrival of bytes into the input queue, EV_RXFLAG when EvtChar
// arrives, EV_RX80FULL when the input queue reaches 80 % of its size, EV_TXEMPTY when the last
// queued byte has left (on a pty, which has no line, when the kernel took it; on a serial
// device when TIOCOUTQ reads 0, looked at when the queue should have drained, then at doubling
// intervals up to 1 s while flow control holds it; on a remote port when the socket's send
// queue, SIOCOUTQ, reads 0, looked at from 200 us on at doubling intervals up to 200 ms),
// EV_CTS/EV_DSR/EV_RLSD on a change of that
// line (a serial device: from a helper thread in TIOCMIWAIT, the one blocking call), EV_RING
// on a ring, EV_BREAK on a received break, EV_ERR on a framing, overrun or (with fParity) parity
// error. An rfc2217:// port asks its server for the modem-state and line-state notifications
// that the mask's line, error and break events need (SET-MODEMSTATE-MASK, SET-LINESTATE-MASK).
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);

// Overlapped transfers. TRUE when complete at once (the record's event is set and
// *lpNumberOf... holds the count); FALSE with ERROR_IO_PENDING when started (the event is
// reset and is set on completion; the buffer must stay valid until then). Without an
// OVERLAPPED the call blocks until the transfer completes. Reads end as the timeouts say;
// a write completes once the bytes have been handed to the device (a tty's kernel queue, the
// plug's line). With fAbortOnError, transfers fail with ERROR_OPERATION_ABORTED while a line
// error is waiting to be collected by ClearCommError.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// The result of the operation last started with the record: TRUE with its byte count (for a
// WaitCommEvent, the count is 0), or FALSE with its error. While it is pending: with bWait
// FALSE, FALSE with ERROR_IO_INCOMPLETE; with bWait TRUE, blocks until it completes.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

// PURGE_TXABORT / PURGE_RXABORT end pending writes / reads with ERROR_OPERATION_ABORTED;
// PURGE_TXCLEAR / PURGE_RXCLEAR empty the output / input queue (also the tty's kernel queues,
// or, on an rfc2217:// port, the server's buffers through PURGE-DATA).
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);

// Returns and clears the accumulated CE_* word (lpErrors may be null) and fills *lpStat
// (may be null) with the bytes waiting in the input queue and still to be sent. With an empty
// input queue it first takes in what a tty's kernel holds, so a caller that never waits still
// sees its input.
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);

// MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON. A pty has no modem lines: all read as off.
// An rfc2217:// port reports the lines as the server last notified them (NOTIFY-MODEMSTATE,
// for the lines whose events the mask selects); a socket:// port, or a server that refused the
// COM-PORT-OPTION, reads all off.
BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat);

// SETRTS, CLRRTS, SETDTR, CLRDTR, SETBREAK, CLRBREAK, SETXON, SETXOFF. On a device without
// modem lines (a pty) the line functions succeed and change nothing; so do SETBREAK and
// CLRBREAK, as a pty has no break. On a serial device SETBREAK (TIOCSBRK) returns once the
// kernel's output queue has drained and the break has begun; it holds until CLRBREAK. On the
// plug SETBREAK sends one break down the TX-RX wire, behind the bytes still on the line, which
// arrives as a received break (CE_BREAK, EV_BREAK); a cut wire loses it. On an rfc2217:// port
// the line and break functions are SET-CONTROL requests that do not wait for their answer, and
// SETXOFF / SETXON hold and release this side's output, as FLOWCONTROL-SUSPEND / RESUME from
// the server do; on socket:// the line functions change nothing.
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);

// Sends one byte ahead of anything queued.
BOOL TransmitCommChar(HANDLE hFile, char cChar);

// Events: a waiting thread blocks in the system's one wait (ppoll, WaitForMultipleObjects)
// beside what the devices whose operations the awaited events belong to say to wait on, so the
// waiter itself moves the data and no helper thread sits between the device and the waiter. lpName must be null
// (named events are not supported: ERROR_INVALID_PARAMETER); security attributes are ignored.
HANDLE CreateEventA(LPVOID lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Waits for events (only event handles can be waited on). WAIT_OBJECT_0 + i for the first
// signalled object in list order (an auto-reset event is reset by the wait it satisfies),
// WAIT_TIMEOUT after dwMilliseconds, WAIT_FAILED with the last error otherwise. With bWaitAll,
// waits until all are signalled at once. nCount must be 1..MAXIMUM_WAIT_OBJECTS.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);

// Sleep(0) yields the processor.
void Sleep(DWORD dwMilliseconds);

// Beyond Win32: 0 while the device is there, otherwise the error with which it vanished
// (unplugged, pty master closed, the plug's Unplug, a remote peer gone). The one place where a
// loss shows, whatever the device; ERROR_INVALID_HANDLE for a handle that is not open.
DWORD CommDeviceLost(HANDLE hFile);

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// ---- beyond Win32: the system's own reason for the last error ----
enum class ErrorCause : BYTE {
    None,         // no reason known (ERROR_SUCCESS, ERROR_IO_PENDING, ...)
    Errno,        // the system call's errno value (Errno)
    InUse,        // another program holds the device (its flock or TIOCEXCL refused us)
    Disconnected, // the device went away under the open port
    NotSerial,    // the name is no serial device: a FIFO, regular file, /dev/null, directory
    NameTooLong,  // the name is longer than the system takes
    Lookup,       // a remote port's host name could not be looked up: Errno holds getaddrinfo's
                  // EAI_* result, whose text gai_strerror gives
    NoAnswer,     // a remote port's far end stopped answering: the kernel gave the connection
                  // up (keepalive, or data never acknowledged); Errno is ETIMEDOUT
    System,       // Windows: Errno holds the system's own error code, whose text FormatMessage
                  // gives
};
struct ErrorReason {
    DWORD Error = ERROR_SUCCESS; // the Win32 number this reason belongs to
    ErrorCause Cause = ErrorCause::None;
    int Errno = 0; // the errno value behind it, where the system gave one
};
// Why the calling thread's last error came about, set with it: what the system said where a
// system call failed, otherwise the errno value that stands for the Win32 number (EBADF for
// ERROR_INVALID_HANDLE, EINVAL for ERROR_INVALID_PARAMETER, ...) or None.
ErrorReason GetLastErrorReason();

} // namespace sarnel::win
