#include "serial/Links.h"

#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"

#include <algorithm>

namespace sarnel {

namespace {

TComSignalEvent TComLink::*signalHook(TLinkNotice Notice) {
    switch (Notice) {
    case lnConnected:
        return &TComLink::OnConnectedChange;
    case lnCTS:
        return &TComLink::OnCTSLine;
    case lnDSR:
        return &TComLink::OnDSRLine;
    case lnRLSD:
        return &TComLink::OnRLSDLine;
    case lnRx:
        return &TComLink::OnRxActivity;
    case lnTx:
        return &TComLink::OnTxActivity;
    default:
        return nullptr;
    }
}

TNotifyEvent TComLink::*pulseHook(TLinkNotice Notice) {
    switch (Notice) {
    case lnRing:
        return &TComLink::OnRingSignal;
    case lnTxEmpty:
        return &TComLink::OnTxQueueEmpty;
    case lnRxFlag:
        return &TComLink::OnEventChar;
    default:
        return nullptr;
    }
}

} // namespace

void TCustomSarnel::AttachLink(TComLink& Link) {
    if (std::find(FLinkList.begin(), FLinkList.end(), &Link) != FLinkList.end())
        throw ESarnel(ErrLinkRegistration);
    FLinkList.push_back(&Link);
    FRxDataLinked = AnyLinkTakesRxData();
}

void TCustomSarnel::DetachLink(TComLink& Link) {
    const auto Found = std::find(FLinkList.begin(), FLinkList.end(), &Link);
    if (Found == FLinkList.end()) throw ESarnel(ErrLinkRegistration);
    FLinkList.erase(Found);
    FRxDataLinked = AnyLinkTakesRxData();
}

bool TCustomSarnel::AnyLinkTakesRxData() const {
    return std::any_of(FLinkList.begin(), FLinkList.end(),
                       [](const TComLink* Link) { return static_cast<bool>(Link->OnRxData); });
}

// The count is taken once: a hook must not attach or detach links of this port. Should one
// do so anyway, the walk stops at the end of the list instead of reading past it, and each
// hook is called through a copy so that a hook may reassign itself.
void TCustomSarnel::SignalLinks(TLinkNotice Notice, bool OnOff) {
    const auto Hook = signalHook(Notice);
    if (!Hook) return;
    const std::size_t Count = FLinkList.size();
    for (std::size_t I = 0; I < Count && I < FLinkList.size(); ++I)
        if (const auto Handler = FLinkList[I]->*Hook) Handler(this, OnOff);
}

void TCustomSarnel::PulseLinks(TLinkNotice Notice) {
    const auto Hook = pulseHook(Notice);
    if (!Hook) return;
    const std::size_t Count = FLinkList.size();
    for (std::size_t I = 0; I < Count && I < FLinkList.size(); ++I)
        if (const auto Handler = FLinkList[I]->*Hook) Handler(this);
}

void TCustomSarnel::PassTxDataToLinks(const void* Buffer, int Count) {
    const std::size_t Links = FLinkList.size();
    for (std::size_t I = 0; I < Links && I < FLinkList.size(); ++I)
        if (const auto Handler = FLinkList[I]->OnTxData) Handler(this, Buffer, Count);
}

} // namespace sarnel
