/*
 * Keeps a per-thread stack of guards, linked outwards from the innermost through FOuter, so that
 * closing or destroying a port can mark the handling of it still running further up the calling
 * thread's stack.
 */
#include "serial/DeliveryGuard.h"

namespace sarnel {

namespace {

thread_local TDeliveryGuard* tInnermost = nullptr;

} // namespace

TDeliveryGuard::TDeliveryGuard(const TCustomSarnel& Port, TKind Kind) noexcept
    : FPort(&Port), FKind(Kind), FOuter(tInnermost) {
    tInnermost = this;
}

TDeliveryGuard::~TDeliveryGuard() {
    tInnermost = FOuter;
}

bool TDeliveryGuard::AbandonAll(const TCustomSarnel& Port) noexcept {
    bool InBatch = false;
    for (TDeliveryGuard* Guard = tInnermost; Guard != nullptr; Guard = Guard->FOuter) {
        if (Guard->FPort != &Port) continue;
        Guard->FAbandoned = true;
        // The walk goes on after a batch is found, because outer guards of the port need marking
        // too.
        InBatch = InBatch || Guard->FKind == gkBatch;
    }
    return InBatch;
}

void TDeliveryGuard::PortGone(const TCustomSarnel& Port) noexcept {
    for (TDeliveryGuard* Guard = tInnermost; Guard != nullptr; Guard = Guard->FOuter) {
        if (Guard->FPort != &Port) continue;
        Guard->FAbandoned = true;
        Guard->FGone = true;
    }
}

} // namespace sarnel
