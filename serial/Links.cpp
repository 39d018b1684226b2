/*
 * Keeps the port's list of attached links and calls their hooks. A signal or pulse notice is first
 * mapped to a hook member, then a TLinkWalk steps through the list and the links that assigned
 * this hook are called. The walks of a thread form a chain from tInnermostWalk outwards, through
 * which DetachLink corrects the places of walks in progress. The list holds plain pointers and
 * owns no link, so a link has to be detached before it is freed.
 */
#include "serial/Links.h"

#include "serial/CustomSarnel.h"
#include "serial/LinkWalk.h"
#include "serial/SarnelError.h"

#include <algorithm>

namespace sarnel {

namespace {

thread_local TLinkWalk* tInnermostWalk = nullptr;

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

// Covers the notices without an on/off state. A notice given to the wrong one of the two mappings
// yields null, and the caller then does nothing.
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

TLinkWalk::TLinkWalk(const TCustomSarnel& Port, const std::vector<TComLink*>& List) noexcept
    : FGuard(Port, TDeliveryGuard::gkHandling), FPort(&Port), FList(List), FEnd(List.size()),
      FOuter(tInnermostWalk) {
    tInnermostWalk = this;
}

TLinkWalk::~TLinkWalk() {
    tInnermostWalk = FOuter;
}

TComLink* TLinkWalk::Next() noexcept {
    // Checked first: the list belongs to the port, which a hook may have freed.
    if (FGuard.Abandoned() || FNext >= FEnd) return nullptr;
    return FList[FNext++];
}

void TLinkWalk::Detached(const TCustomSarnel& Port, std::size_t Position) noexcept {
    for (TLinkWalk* Walk = tInnermostWalk; Walk != nullptr; Walk = Walk->FOuter) {
        // A position at or past FEnd belongs to a link attached after this walk began, so its
        // range is unaffected.
        if (Walk->FPort != &Port || Position >= Walk->FEnd) continue;
        --Walk->FEnd;
        // With FEnd 4 and FNext 2, detaching position 0 gives FEnd 3 and FNext 1, which is still
        // the same next link.
        if (Position < Walk->FNext) --Walk->FNext;
    }
}

void TCustomSarnel::AttachLink(TComLink& Link) {
    if (std::find(FLinkList.begin(), FLinkList.end(), &Link) != FLinkList.end())
        throw ESarnel(ErrLinkRegistration);
    FLinkList.push_back(&Link);
    FRxDataLinked = AnyLinkTakesRxData();
}

void TCustomSarnel::DetachLink(TComLink& Link) {
    const auto Found = std::find(FLinkList.begin(), FLinkList.end(), &Link);
    if (Found == FLinkList.end()) throw ESarnel(ErrLinkRegistration);
    // The position is taken before the erase, which invalidates Found.
    TLinkWalk::Detached(*this, static_cast<std::size_t>(Found - FLinkList.begin()));
    FLinkList.erase(Found);
    FRxDataLinked = AnyLinkTakesRxData();
}

bool TCustomSarnel::AnyLinkTakesRxData() const {
    return std::any_of(FLinkList.begin(), FLinkList.end(),
                       [](const TComLink* Link) { return static_cast<bool>(Link->OnRxData); });
}

// Each hook is called through a copy, so that a hook may reassign itself.
void TCustomSarnel::SignalLinks(TLinkNotice Notice, bool OnOff) {
    const auto Hook = signalHook(Notice);
    if (!Hook) return;
    TLinkWalk Walk(*this, FLinkList);
    while (TComLink* Link = Walk.Next())
        if (const auto Handler = Link->*Hook) Handler(this, OnOff);
}

void TCustomSarnel::PulseLinks(TLinkNotice Notice) {
    const auto Hook = pulseHook(Notice);
    if (!Hook) return;
    TLinkWalk Walk(*this, FLinkList);
    while (TComLink* Link = Walk.Next())
        if (const auto Handler = Link->*Hook) Handler(this);
}

void TCustomSarnel::PassTxDataToLinks(const void* Buffer, int Count) {
    TLinkWalk Walk(*this, FLinkList);
    while (TComLink* Link = Walk.Next())
        if (const auto Handler = Link->OnTxData) Handler(this, Buffer, Count);
}

} // namespace sarnel
