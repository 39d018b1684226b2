/*
 * Reads the open device's properties and control block once and reports each line setting only
 * where the device marks it settable, leaving the others empty rather than guessing a default.
 */
#include "serial/DeviceSettings.h"

#include "platform/comm/Comm.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"

namespace sarnel {

TConfirmedSettings TCustomSarnel::ConfirmedSettings() {
    win::COMMPROP Prop{};
    win::DCB Dcb{};
    if (!win::GetCommProperties(DeviceHandle(), &Prop) || !win::GetCommState(DeviceHandle(), &Dcb))
        throw DeviceError(ErrTransferStatus, static_cast<int>(win::GetLastError()));
    TConfirmedSettings C;
    C.Remote = Prop.dwProvSubType != win::PST_RS232;
    C.Raw = Prop.dwProvSubType == win::PST_NETWORK_BRIDGE;
    const win::DWORD Settable = Prop.dwSettableParams;
    if (Settable & win::SP_BAUD) C.BaudRate = static_cast<int>(Dcb.BaudRate);
    // The range check keeps the cast inside the enumeration: 8 gives 3, which is dbEight, while 4
    // would give -1 and so stays empty.
    if ((Settable & win::SP_DATABITS) && Dcb.ByteSize >= 5 && Dcb.ByteSize <= 8)
        C.DataBits = static_cast<TDataBits>(Dcb.ByteSize - 5);
    if ((Settable & win::SP_PARITY) && Dcb.Parity <= win::SPACEPARITY)
        C.Parity = static_cast<TParityBits>(Dcb.Parity);
    if ((Settable & win::SP_STOPBITS) && Dcb.StopBits <= win::TWOSTOPBITS)
        C.StopBits = static_cast<TStopBits>(Dcb.StopBits);
    if (Settable & win::SP_HANDSHAKING) {
        // CTS flow is tested first, so it wins when XON/XOFF is on too; XON/XOFF in one direction
        // is enough for fcSoftware.
        if (Dcb.Flags & win::DCB_fOutxCtsFlow)
            C.FlowControl = fcHardware;
        else if (Dcb.Flags & (win::DCB_fOutX | win::DCB_fInX))
            C.FlowControl = fcSoftware;
        else
            C.FlowControl = fcNone;
    }
    // Both capability bits must be present: RTS/CTS without DTR/DSR yields false.
    const win::DWORD Lines = win::PCF_DTRDSR | win::PCF_RTSCTS;
    C.ModemControl = (Prop.dwProvCapabilities & Lines) == Lines;
    return C;
}

} // namespace sarnel
