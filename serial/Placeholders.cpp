// PLACEHOLDERS, to be deleted when the event thread and the transfers land: the least real
// bodies of the calls the open and close sequences make into them, so that the port builds
// and keeps its order. No thread is started here.

#include "platform/comm/Comm.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"

namespace sarnel {

void TComThreadDeleter::operator()(TComThread*) const noexcept {}

void TCustomSarnel::CreateWatcher() {
    win::SetCommMask(DeviceHandle(), EventsToMask(Events()));
}

void TCustomSarnel::DestroyWatcher() noexcept {
    if (WatcherRunning()) win::SetCommMask(DeviceHandle(), 0);
}

void TCustomSarnel::AbortTransfers() {
    if (!win::PurgeComm(DeviceHandle(), win::PURGE_TXABORT | win::PURGE_RXABORT))
        throw ESarnel(ErrPurge, static_cast<int>(win::GetLastError()));
}

void TCustomSarnel::RefreshModemSignals(bool Open) {
    if (!Open) {
        SignalLinks(lnCTS, false);
        SignalLinks(lnDSR, false);
        SignalLinks(lnRLSD, false);
        FireCTSChange(false);
        FireDSRChange(false);
        FireRLSDChange(false);
        return;
    }
    const auto line = [this](win::DWORD Bit) {
        win::DWORD Status = 0;
        if (!win::GetCommModemStatus(DeviceHandle(), &Status))
            throw ESarnel(ErrModemStatus, static_cast<int>(win::GetLastError()));
        return (Status & Bit) != 0;
    };
    const bool Cts = line(win::MS_CTS_ON);
    SignalLinks(lnCTS, Cts);
    FireCTSChange(Cts);
    const bool Dsr = line(win::MS_DSR_ON);
    SignalLinks(lnDSR, Dsr);
    FireDSRChange(Dsr);
    const bool Rlsd = line(win::MS_RLSD_ON);
    SignalLinks(lnRLSD, Rlsd);
    FireRLSDChange(Rlsd);
}

void TCustomSarnel::HandleRxChar() {}
void TCustomSarnel::HandleRxFlag() {}
void TCustomSarnel::HandleTxEmpty() {}
void TCustomSarnel::HandleCTSChange() {}
void TCustomSarnel::HandleDSRChange() {}
void TCustomSarnel::HandleRLSDChange() {}
void TCustomSarnel::HandleBreak() {}
void TCustomSarnel::HandleError() {}
void TCustomSarnel::HandleRing() {
    PulseLinks(lnRing);
    FireRing();
}
void TCustomSarnel::HandleRx80Full() {}

} // namespace sarnel
