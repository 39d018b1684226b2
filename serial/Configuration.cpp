/*
 * Sends the port's stored settings to the open device and holds the setters that change them. A
 * setter for a device value stores first, then calls one of three apply operations (buffer sizes,
 * line settings, timeouts), which return without a device call unless CanApply holds. A settings
 * batch uses the same gate: while FBatchDepth is above 0 those setters only store, and the
 * outermost EndSettingsChange sends everything through ConfigureDevice. A device call that fails
 * surfaces as an ESarnel exception.
 */
#include "platform/comm/Comm.h"
#include "serial/CustomSarnel.h"
#include "serial/DeliveryGuard.h"
#include "serial/LineSpeeds.h"
#include "serial/SarnelError.h"

#include <array>

namespace sarnel {

namespace {

// Device values by table, never by ordinal. brCustom's entry is never read.
constexpr std::array<win::DWORD, 16> baudRates{0,     110,    300,    600,   1200,  2400,
                                               4800,  9600,   14400,  19200, 38400, 56000,
                                               57600, 115200, 128000, 256000};
// In this and the following tables an entry's position is the ordinal of its enumerator, so
// reordering either side changes what the device is told: ordinal 3 here selects 8 data bits.
constexpr std::array<win::BYTE, 4> byteSizes{5, 6, 7, 8};
constexpr std::array<win::BYTE, 5> parities{win::NOPARITY, win::ODDPARITY, win::EVENPARITY,
                                            win::MARKPARITY, win::SPACEPARITY};
constexpr std::array<win::BYTE, 3> stopBits{win::ONESTOPBIT, win::ONE5STOPBITS, win::TWOSTOPBITS};
// These entries and those of rtsControls already sit at their bit positions within Dcb.Flags, so
// ApplyLineSettings masks and ORs them without a shift.
constexpr std::array<win::DWORD, 3> dtrControls{
    win::DCB_DTR_CONTROL_DISABLE, win::DCB_DTR_CONTROL_ENABLE, win::DCB_DTR_CONTROL_HANDSHAKE};
constexpr std::array<win::DWORD, 4> rtsControls{
    win::DCB_RTS_CONTROL_DISABLE, win::DCB_RTS_CONTROL_ENABLE, win::DCB_RTS_CONTROL_HANDSHAKE,
    win::DCB_RTS_CONTROL_TOGGLE};

// Bounds-checked lookup: a value outside its enumeration is refused by the device rather
// than read past the table.
template <class T, std::size_t N, class E> T lookup(const std::array<T, N>& Table, E Value) {
    // A negative value turns into a huge unsigned number here, so the single comparison with N
    // covers both ends of the range.
    const auto Ordinal = static_cast<std::size_t>(Value);
    // The fallback has all bits set, 0xFF for a BYTE table. The outer T() is needed because ~
    // promotes a BYTE to int.
    return Ordinal < N ? Table[Ordinal] : T(~T{0});
}

win::DWORD flagIf(bool On, win::DWORD Flag) {
    return On ? Flag : 0;
}

} // namespace

bool TCustomSarnel::CanApply() const {
    // FConnected alone does not prove an open device: SetConnected also stores it while loading or
    // designing.
    return FConnected && FBatchDepth == 0 && !LoadingOrDesigning();
}

void TCustomSarnel::BeginSettingsChange() {
    ++FBatchDepth;
}

void TCustomSarnel::EndSettingsChange() {
    if (FBatchDepth <= 0) return;
    // The depth drops before ConfigureDevice runs, as the apply operations would skip at any other
    // depth than 0. After two begins, the first end leaves 1 and sends nothing; the second reaches
    // 0 and configures. If that throws, the batch is already closed.
    if (--FBatchDepth == 0) ConfigureDevice();
}

void TCustomSarnel::ConfigureDevice() {
    ApplyBufferSizes();
    // A throw from one step leaves the later ones unsent, so a refused line setting also keeps the
    // timeouts from reaching the device.
    ApplyLineSettings();
    ApplyTimeoutSettings();
}

void TCustomSarnel::ApplyBufferSizes() {
    if (!CanApply()) return;
    if (!win::SetupComm(FDeviceHandle, static_cast<win::DWORD>(FBuffer->InputSize()),
                        static_cast<win::DWORD>(FBuffer->OutputSize())))
        throw DeviceError(ErrSetupComm, static_cast<int>(win::GetLastError()));
}

void TCustomSarnel::ApplyTimeoutSettings() {
    if (!CanApply()) return;
    // Signed values travel as the same 32 bits: -1 is MAXDWORD.
    win::COMMTIMEOUTS Timeouts{
        static_cast<win::DWORD>(FTimeouts->ReadInterval()),
        static_cast<win::DWORD>(FTimeouts->ReadTotalMultiplier()),
        static_cast<win::DWORD>(FTimeouts->ReadTotalConstant()),
        static_cast<win::DWORD>(FTimeouts->WriteTotalMultiplier()),
        static_cast<win::DWORD>(FTimeouts->WriteTotalConstant()),
    };
    if (!win::SetCommTimeouts(FDeviceHandle, &Timeouts))
        throw DeviceError(ErrSetCommTimeouts, static_cast<int>(win::GetLastError()));
}

void TCustomSarnel::ApplyLineSettings() {
    if (!CanApply()) return;
    // Refused as the device refuses a rate of 0, with the reason in the port's own words.
    if (FBaudRate == brCustom)
        if (std::string Problem = CustomBaudRateProblem(FCustomBaudRate); !Problem.empty())
            throw ESarnel(ErrSetCommState, static_cast<int>(win::ERROR_INVALID_PARAMETER),
                          TFailureSite{FPort, std::move(Problem)});
    const TComFlowControl& Flow = *FFlowControl;
    // Replacement counts only while parity checking is on. With Check off and Replace on,
    // DCB_fErrorChar stays clear and ErrorChar is sent as 0.
    const bool ReplaceErrors = FParity->Check() && FParity->Replace();
    // The block is built from zero, not from the device's current state, so every call sends the
    // complete line settings and a flag not named below goes out as off.
    win::DCB Dcb{};
    Dcb.DCBlength = sizeof(win::DCB);
    Dcb.BaudRate = FBaudRate == brCustom ? static_cast<win::DWORD>(FCustomBaudRate)
                                         : lookup(baudRates, FBaudRate);
    Dcb.Flags = win::DCB_fBinary | flagIf(FParity->Check(), win::DCB_fParity) |
                flagIf(Flow.OutCTSFlow(), win::DCB_fOutxCtsFlow) |
                flagIf(Flow.OutDSRFlow(), win::DCB_fOutxDsrFlow) |
                (lookup(dtrControls, Flow.ControlDTR()) & win::DCB_fDtrControlMask) |
                flagIf(Flow.DSRSensitivity(), win::DCB_fDsrSensitivity) |
                flagIf(Flow.TxContinueOnXoff(), win::DCB_fTXContinueOnXoff) |
                flagIf(Flow.XonXoffOut(), win::DCB_fOutX) |
                flagIf(Flow.XonXoffIn(), win::DCB_fInX) |
                flagIf(ReplaceErrors, win::DCB_fErrorChar) | flagIf(FDiscardNull, win::DCB_fNull) |
                (lookup(rtsControls, Flow.ControlRTS()) & win::DCB_fRtsControlMask);
    // Both limits are a quarter of the input queue. With 1024 bytes each is 256: input flow
    // control holds the sender when free space falls below 256 and lets it go on once fewer than
    // 256 bytes are queued.
    Dcb.XonLim = static_cast<win::WORD>(FBuffer->InputSize() / 4);
    Dcb.XoffLim = Dcb.XonLim;
    Dcb.ByteSize = lookup(byteSizes, FDataBits);
    Dcb.Parity = lookup(parities, FParity->Bits());
    Dcb.StopBits = lookup(stopBits, FStopBits);
    Dcb.XonChar = Flow.XonChar();
    Dcb.XoffChar = Flow.XoffChar();
    Dcb.ErrorChar = ReplaceErrors ? FParity->ReplaceChar() : '\0';
    Dcb.EvtChar = FEventChar;
    if (!win::SetCommState(FDeviceHandle, &Dcb))
        throw DeviceError(ErrSetCommState, static_cast<int>(win::GetLastError()));
}

// Every setter has one shape: an unchanged value does nothing; otherwise store, then apply
// (the apply itself skips while closed, loading, designing or inside a batch).
template <class T> void TCustomSarnel::ChangeLineSetting(T& Field, T Value) {
    if (Field == Value) return;
    // The value stays stored when the apply throws, so setting the same value again returns at the
    // comparison above and sends nothing.
    Field = Value;
    ApplyLineSettings();
}

void TCustomSarnel::SetBaudRate(TBaudRate Value) {
    ChangeLineSetting(FBaudRate, Value);
}
// Applies under a standard rate too, where it resends the settings with the rate unchanged. To go
// from br9600 to a custom 250000, set this first or use a batch; otherwise selecting brCustom
// first sends the previous custom rate.
void TCustomSarnel::SetCustomBaudRate(int Value) {
    ChangeLineSetting(FCustomBaudRate, Value);
}
void TCustomSarnel::SetDataBits(TDataBits Value) {
    ChangeLineSetting(FDataBits, Value);
}
void TCustomSarnel::SetStopBits(TStopBits Value) {
    ChangeLineSetting(FStopBits, Value);
}
void TCustomSarnel::SetDiscardNull(bool Value) {
    ChangeLineSetting(FDiscardNull, Value);
}
void TCustomSarnel::SetEventChar(char Value) {
    ChangeLineSetting(FEventChar, Value);
}

void TCustomSarnel::SetConnected(bool Value) {
    if (LoadingOrDesigning()) {
        FConnected = Value;
        return;
    }
    if (Value == FConnected) return;
    if (Value)
        OpenPort();
    else
        ClosePort();
}

// An open port moves to the new device at once, also inside a batch.
void TCustomSarnel::SetPort(const std::string& Value) {
    if (Value == FPort) return;
    // Stored before the close, so handlers that run during ClosePort already read the new name
    // from Port(). If the open then fails, the new name remains.
    FPort = Value;
    EndReopenWait();
    if (FConnected && !LoadingOrDesigning()) {
        // A handler of the close may free the port.
        const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
        // Once this returns the object may no longer exist, so the guard on the stack is asked
        // before any member is used again.
        ClosePort();
        if (!Guard.Gone()) OpenPort();
    }
}

// The event thread reads SyncMethod without a lock, so it may not change while open.
void TCustomSarnel::SetSyncMethod(TSyncMethod Value) {
    // Compared before the check for an open port, so assigning the current method never raises.
    if (Value == FSyncMethod) return;
    if (FConnected && !LoadingOrDesigning()) throw PortError(ErrWhileConnected);
    FSyncMethod = Value;
}

void TCustomSarnel::SetParity(const TComParity& Value) {
    // Copies into the object the port owns instead of replacing it, so references obtained from
    // Parity() stay valid. The other three group setters work the same way.
    FParity->Assign(&Value);
    ApplyLineSettings();
}

void TCustomSarnel::SetFlowControl(const TComFlowControl& Value) {
    FFlowControl->Assign(&Value);
    ApplyLineSettings();
}

void TCustomSarnel::SetTimeouts(const TComTimeouts& Value) {
    FTimeouts->Assign(&Value);
    ApplyTimeoutSettings();
}

void TCustomSarnel::SetBuffer(const TComBuffer& Value) {
    FBuffer->Assign(&Value);
    ApplyBufferSizes();
}

} // namespace sarnel
