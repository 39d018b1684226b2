// The handling of each device event, and the line report at open and close. Each runs on
// the thread that delivers the batch. After every call that reaches outside code (a link
// hook or a handler) a guard is asked whether that code closed the port: if so the handling
// ends without touching the port again, since the code may have freed it.

#include "serial/CustomSarnel.h"
#include "serial/DeliveryGuard.h"
#include "serial/LinkWalk.h"
#include "serial/Links.h"

#include <memory>

namespace sarnel {

void TCustomSarnel::HandleError() {
    const TComErrors Errors = LineErrors();
    if (!Errors.Empty()) FireError(Errors);
}

void TCustomSarnel::HandleRxChar() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    const int Count = PendingInputCount();
    if (Count <= 0) return;
    SignalLinks(lnRx, true);
    if (Guard.Abandoned()) return;
    if (FRxCountMode && !FRxDataLinked) {
        FireRxChar(Count);
        return;
    }
    // The port reads the data itself, once, into a buffer that every taker shares.
    std::unique_ptr<std::uint8_t[]> Data;
    const auto readData = [&] {
        Data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(Count));
        ReadBytes(Data.get(), Count);
        FireRxBuf(Data.get(), Count);
        return !Guard.Abandoned();
    };
    TLinkWalk Walk(*this, FLinkList);
    while (TComLink* Link = Walk.Next()) {
        if (!Link->OnRxData) continue;
        if (!Data && !readData()) return;
        const TRxBufEvent Hook = Link->OnRxData;
        Hook(this, Data.get(), Count);
        if (Guard.Abandoned()) return;
    }
    if (!Data && !FRxCountMode) {
        readData();
        return;
    }
    if (!Data) FireRxChar(Count);
}

void TCustomSarnel::HandleTxEmpty() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    SignalLinks(lnTx, false);
    if (Guard.Abandoned()) return;
    PulseLinks(lnTxEmpty);
    if (Guard.Abandoned()) return;
    FireTxEmpty();
}

void TCustomSarnel::HandleBreak() {
    FireBreak();
}

void TCustomSarnel::HandleRing() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    PulseLinks(lnRing);
    if (Guard.Abandoned()) return;
    FireRing();
}

void TCustomSarnel::HandleRxFlag() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    PulseLinks(lnRxFlag);
    if (Guard.Abandoned()) return;
    FireRxFlag();
}

void TCustomSarnel::HandleRx80Full() {
    FireRx80Full();
}

// The line is read when the handling runs, not taken from the event: it may have changed
// back since.
void TCustomSarnel::HandleCTSChange() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    const bool On = ModemSignals().Contains(msCTS);
    SignalLinks(lnCTS, On);
    if (Guard.Abandoned()) return;
    FireCTSChange(On);
}

void TCustomSarnel::HandleDSRChange() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    const bool On = ModemSignals().Contains(msDSR);
    SignalLinks(lnDSR, On);
    if (Guard.Abandoned()) return;
    FireDSRChange(On);
}

void TCustomSarnel::HandleRLSDChange() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    const bool On = ModemSignals().Contains(msRLSD);
    SignalLinks(lnRLSD, On);
    if (Guard.Abandoned()) return;
    FireRLSDChange(On);
}

void TCustomSarnel::RefreshModemSignals(bool Open) {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    if (Open) {
        HandleCTSChange();
        if (!Guard.Abandoned()) HandleDSRChange();
        if (!Guard.Abandoned()) HandleRLSDChange();
        return;
    }
    // Only a hook or handler that freed the port ends this: a close is in progress.
    SignalLinks(lnCTS, false);
    if (Guard.Abandoned()) return;
    SignalLinks(lnDSR, false);
    if (Guard.Abandoned()) return;
    SignalLinks(lnRLSD, false);
    if (Guard.Abandoned()) return;
    FireCTSChange(false);
    if (Guard.Abandoned()) return;
    FireDSRChange(false);
    if (Guard.Abandoned()) return;
    FireRLSDChange(false);
}

} // namespace sarnel
