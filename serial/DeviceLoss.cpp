// A device that vanished while open: the close it forces, the notice after it, and the wait
// for the device to return.
#include "serial/DeviceLoss.h"

#include "platform/comm/Comm.h"
#include "platform/gui/Application.h"
#include "serial/CustomSarnel.h"
#include "serial/DeliveryGuard.h"
#include "serial/ReopenWait.h"
#include "serial/SarnelError.h"

namespace sarnel {

namespace {

// Open failures that waiting for the next change of the device cannot mend.
bool lastingOpenFailure(const ESarnel& E) {
    if (E.FailureCode() != ErrOpen) return true; // the device refuses the settings
    switch (static_cast<win::DWORD>(E.SystemErrorCode())) {
    case win::ERROR_INVALID_FUNCTION:
    case win::ERROR_INVALID_NAME:
    case win::ERROR_CANT_RESOLVE_FILENAME:
        return true;
    default:
        return false;
    }
}

} // namespace

void TCustomSarnel::FireDeviceLost() {
    if (OnDeviceLost) {
        const TNotifyEvent Call = OnDeviceLost;
        Call(this);
    }
}

void TCustomSarnel::CancelLossNotice() noexcept {
    if (FLossNotice) FLossNotice->Port = nullptr;
    FLossNotice.reset();
}

void TCustomSarnel::HandleDeviceLost() {
    const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    const std::string Name = FPort;
    ClosePort();
    if (Guard.Gone()) return;
    // Waiting already while the handler runs, so that it can see so, and so that its
    // ClosePort or Port change ends the wait as any other does. The wait's first look runs
    // later, from the GUI thread's queue.
    if (FAutoReopen && !FConnected && !FReopen && FPort == Name)
        FReopen = std::make_unique<TReopenWait>(*this, Name, FDeviceIdentity);
    FireDeviceLost();
}

void TCustomSarnel::SetAutoReopen(bool Value) {
    if (Value == FAutoReopen) return;
    FAutoReopen = Value;
    if (!Value) EndReopenWait();
}

void TCustomSarnel::EndReopenWait() noexcept {
    FReopen.reset();
}

void TCustomSarnel::TryReopen() {
    if (!FReopen || FConnected) return;
    unsigned Error = 0;
    switch (FReopen->Look(Error)) {
    case TReopenWait::rvWait:
        return;
    case TReopenWait::rvFailed:
        EndReopenWait();
        Application().HandleException(
            this, ESarnel(ErrOpen, static_cast<int>(Error), TFailureSite{FPort, {}}));
        return;
    case TReopenWait::rvReady:
        break;
    }
    const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    try {
        OpenPort(); // ends the wait once the device is open
    } catch (const ESarnel& E) {
        if (Guard.Gone()) return;
        if (FReopen && (FReopen->ByTimer() || !lastingOpenFailure(E))) {
            FReopen->OpenFailed();
            return;
        }
        EndReopenWait();
        Application().HandleException(this, E);
    }
}

} // namespace sarnel
