// The three status queries of an open device: input count, modem lines, line errors.

#include "platform/comm/Comm.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"

namespace sarnel {

namespace {

struct ModemBit {
    win::DWORD Bit;
    TModemSignal Signal;
};

// Pairs each modem status bit with its set member; status bits without an entry are ignored.
constexpr ModemBit ModemBits[] = {
    {win::MS_CTS_ON, msCTS},
    {win::MS_DSR_ON, msDSR},
    {win::MS_RING_ON, msRing},
    {win::MS_RLSD_ON, msRLSD},
};

struct ErrorBit {
    win::DWORD Bit;
    TComError Error;
};

constexpr ErrorBit ErrorBits[] = {
    {win::CE_FRAME, ceFrame},   {win::CE_RXPARITY, ceRxParity}, {win::CE_OVERRUN, ceOverrun},
    {win::CE_RXOVER, ceRxOver}, {win::CE_TXFULL, ceTxFull},     {win::CE_BREAK, ceBreak},
    {win::CE_IOE, ceIO},        {win::CE_MODE, ceMode},
};

} // namespace

// Reads the count from the cbInQue field of the status record. If the handle is invalid because
// the port is closed, DeviceError gives "the port is not open" as the reason.
int TCustomSarnel::PendingInputCount() {
    win::COMSTAT Stat{};
    if (!win::ClearCommError(DeviceHandle(), nullptr, &Stat))
        throw DeviceError(ErrClearCommError, static_cast<int>(win::GetLastError()));
    return static_cast<int>(Stat.cbInQue);
}

TModemSignals TCustomSarnel::ModemSignals() {
    win::DWORD Status = 0;
    if (!win::GetCommModemStatus(DeviceHandle(), &Status))
        throw DeviceError(ErrModemStatus, static_cast<int>(win::GetLastError()));
    TModemSignals Signals;
    for (const ModemBit& Entry : ModemBits)
        if (Status & Entry.Bit) Signals.Include(Entry.Signal);
    return Signals;
}

// Translates the error word bit by bit, so several errors can be returned together. ClearCommError
// also resets the device's error flags, so a caller should keep the result rather than ask again.
TComErrors TCustomSarnel::LineErrors() {
    win::DWORD Word = 0;
    if (!win::ClearCommError(DeviceHandle(), &Word, nullptr))
        throw DeviceError(ErrClearCommError, static_cast<int>(win::GetLastError()));
    TComErrors Errors;
    for (const ErrorBit& Entry : ErrorBits)
        if (Word & Entry.Bit) Errors.Include(Entry.Error);
    // Parity errors count only while parity checking is on: with it off, CE_FRAME and CE_RXPARITY
    // together yield just ceFrame.
    if (!Parity().Check()) Errors.Exclude(ceRxParity);
    return Errors;
}

} // namespace sarnel
