#include "platform/comm/Comm.h"
#include "platform/comm/core/DeviceName.h"
#include "platform/gui/Application.h"
#include "serial/BreakTimer.h"
#include "serial/CustomSarnel.h"
#include "serial/DeliveryGuard.h"
#include "serial/DeviceLoss.h"
#include "serial/DeviceOpen.h"
#include "serial/ReopenWait.h"
#include "serial/SarnelError.h"

#include <exception>

namespace sarnel {

namespace {

// Raises a flag for the length of a scope, and lowers it at the end unless the object that
// holds it was freed meanwhile.
class TRaisedFlag {
public:
    TRaisedFlag(bool& Flag, const TDeliveryGuard& Guard) noexcept : FFlag(Flag), FGuard(Guard) {
        FFlag = true;
    }
    ~TRaisedFlag() {
        if (!FGuard.Gone()) FFlag = false;
    }
    TRaisedFlag(const TRaisedFlag&) = delete;
    TRaisedFlag& operator=(const TRaisedFlag&) = delete;

private:
    bool& FFlag;
    const TDeliveryGuard& FGuard;
};

} // namespace

TCustomSarnel::TCustomSarnel(TComponent* AOwner)
    : TComponent(AOwner), FDeviceHandle(win::INVALID_HANDLE_VALUE),
      FEvents(AllComEvents()), FStoredGroups{sgBasic} {
    FParity = std::make_unique<TComParity>();
    FParity->SetOwnerPort(this);
    FFlowControl = std::make_unique<TComFlowControl>();
    FFlowControl->SetOwnerPort(this);
    FTimeouts = std::make_unique<TComTimeouts>();
    FTimeouts->SetOwnerPort(this);
    FBuffer = std::make_unique<TComBuffer>();
    FBuffer->SetOwnerPort(this);
}

// A destructor must not throw: when the close sequence fails (a handler or the purge), the
// device is still released, and the error is shown like any other error of a GUI handler.
TCustomSarnel::~TCustomSarnel() {
    // Whatever works on this port further up this thread's stack (an open or a close, a link
    // walk, an event's handling) stops touching it.
    TDeliveryGuard::PortGone(*this);
    EndReopenWait();
    CancelLossNotice();
    try {
        // Freed inside its own close, which cannot go on: this one ends it.
        if (!FClosing)
            ClosePort();
        else if (ShutDown())
            AnnounceClosed();
    } catch (const std::exception& E) {
        ForceClose();
        Application().HandleException(this, E);
    } catch (...) {
        ForceClose();
    }
    FBuffer.reset();
    FFlowControl.reset();
    FTimeouts.reset();
    FParity.reset();
    // Removal notifications go out while the link list still exists: the controls detach
    // their links from this port as they drop it.
    Destroying();
}

bool TCustomSarnel::LoadingOrDesigning() const {
    const TComponentState State = ComponentState();
    return State.Contains(csLoading) || State.Contains(csDesigning);
}

void TCustomSarnel::Loaded() {
    TComponent::Loaded();
    if (!FConnected || ComponentState().Contains(csDesigning)) return;
    FConnected = false;
    try {
        OpenPort();
    } catch (const std::exception& E) {
        Application().HandleException(this, E);
    }
}

void TCustomSarnel::OpenDevice() {
    const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    const std::string Name = "\\\\.\\" + FPort;
    win::DWORD Error = 0;
    const win::HANDLE Handle = OpenDeviceHandle(Name, Error);
    // A call served while a remote port connected freed this port, or opened it itself.
    if (Guard.Gone() || FConnected) {
        if (Handle != win::INVALID_HANDLE_VALUE) win::CloseHandle(Handle);
        return;
    }
    if (Handle == win::INVALID_HANDLE_VALUE)
        throw ESarnel(ErrOpen, static_cast<int>(Error), TFailureSite{FPort, {}});
    FDeviceHandle = Handle;
    // Looked up without opening anything, so that a wait after a loss knows the old node.
    FDeviceIdentity = win::ProbeDeviceName(Name).Identity;
}

void TCustomSarnel::CloseDevice() {
    // The break's thread uses the handle: it ends (with the break) before the handle goes.
    if (FBreak) FBreak->Stop();
    if (FDeviceHandle != win::INVALID_HANDLE_VALUE) win::CloseHandle(FDeviceHandle);
    FDeviceHandle = win::INVALID_HANDLE_VALUE;
}

void TCustomSarnel::OpenPort() {
    if (FConnected || ComponentState().Contains(csDesigning)) return;
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    FireBeforeOpen();
    // The handler freed the port, or opened it itself.
    if (Guard.Gone() || FConnected) return;
    OpenDevice();
    if (Guard.Gone() || FConnected) return;
    FConnected = true;
    EndReopenWait();
    // Announcements of the closed state still in progress on this thread end here.
    TDeliveryGuard::AbandonAll(*this);
    // A port that cannot be configured, or whose event thread cannot start, is closed again
    // without any close announcement: nobody heard it open.
    try {
        ConfigureDevice();
        StartWatching();
    } catch (...) {
        ForceClose();
        throw;
    }
    AnnounceOpen();
}

// Until the device is closed the close is marked as in progress, so that a handler's
// ClosePort does nothing and a handler that frees the port has its destructor complete it.
void TCustomSarnel::ClosePort() {
    EndReopenWait();
    CancelLossNotice();
    if (!FConnected || FClosing || ComponentState().Contains(csDesigning)) return;
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    {
        const TRaisedFlag Closing(FClosing, Guard);
        RefreshModemSignals(false);
        if (Guard.Gone()) return;
        FireBeforeClose();
        if (Guard.Gone()) return;
        if (!ShutDown()) return;
    }
    AnnounceClosed();
}

// Ends transfers and the event thread and closes the device. False when a handler of the
// event thread's last batch, which runs while the thread is awaited, freed the port.
bool TCustomSarnel::ShutDown() {
    TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    AbortTransfers();
    // The handling of this port's events further up this thread's stack ends here.
    TDeliveryGuard::AbandonAll(*this);
    StopWatching();
    if (Guard.Gone()) return false;
    CloseDevice();
    FConnected = false;
    return true;
}

void TCustomSarnel::StartWatching() {
    if (FEvents.Empty()) {
        FWatcherRunning = false;
        return;
    }
    if (FSyncMethod == smWindowSync) CreateNotifyWindow();
    // The thread that opens is the GUI thread the loss notice goes to, also in a console
    // program that never asked for the application object.
    Application();
    FLossNotice = std::make_shared<TLossNotice>(TLossNotice{this});
    CreateWatcher();
    FWatcherRunning = true;
}

void TCustomSarnel::StopWatching() noexcept {
    if (!FWatcherRunning) return;
    const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    DestroyWatcher();
    if (Guard.Gone()) return;
    FWatcherRunning = false;
    DestroyNotifyWindow();
}

// Each announcement ends once a handler or hook closed, reopened or freed the port: what
// it would go on to tell is no longer so.
void TCustomSarnel::AnnounceOpen() {
    const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    SignalLinks(lnConnected, true);
    if (Guard.Abandoned()) return;
    FireAfterOpen();
    if (Guard.Abandoned()) return;
    RefreshModemSignals(true);
}

void TCustomSarnel::AnnounceClosed() {
    const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    SignalLinks(lnConnected, false);
    if (Guard.Abandoned()) return;
    FireAfterClose();
}

// Releases thread, window and device without announcing anything; used when an open or a
// close cannot complete.
void TCustomSarnel::ForceClose() noexcept {
    CancelLossNotice();
    DestroyWatcher();
    FWatcherRunning = false;
    DestroyNotifyWindow();
    try {
        CloseDevice();
    } catch (...) {
        FDeviceHandle = win::INVALID_HANDLE_VALUE;
    }
    FConnected = false;
    FClosing = false;
}

void TCustomSarnel::CreateNotifyWindow() {
    FNotifyWindow = AllocateHWnd([this](TMessage& Message) { NotifyWindowProc(Message); });
}

void TCustomSarnel::DestroyNotifyWindow() noexcept {
    if (!FNotifyWindow) return;
    DeallocateHWnd(FNotifyWindow);
    FNotifyWindow = {};
}

namespace {

// Device event bit carried by WM_PORTEVENT to the handling it selects.
struct PortEventRoute {
    std::uint32_t Bit;
    void (TCustomSarnel::*Handle)();
};

} // namespace

void TCustomSarnel::NotifyWindowProc(TMessage& Message) {
    if (Message.Msg != WM_PORTEVENT) {
        Message.Result =
            win::DefWindowProcA(FNotifyWindow, Message.Msg, Message.WParam, Message.LParam);
        return;
    }
    static constexpr PortEventRoute routes[] = {
        {win::EV_RXCHAR, &TCustomSarnel::HandleRxChar},
        {win::EV_RXFLAG, &TCustomSarnel::HandleRxFlag},
        {win::EV_TXEMPTY, &TCustomSarnel::HandleTxEmpty},
        {win::EV_CTS, &TCustomSarnel::HandleCTSChange},
        {win::EV_DSR, &TCustomSarnel::HandleDSRChange},
        {win::EV_RLSD, &TCustomSarnel::HandleRLSDChange},
        {win::EV_BREAK, &TCustomSarnel::HandleBreak},
        {win::EV_ERR, &TCustomSarnel::HandleError},
        {win::EV_RING, &TCustomSarnel::HandleRing},
        {win::EV_RX80FULL, &TCustomSarnel::HandleRx80Full},
    };
    try {
        // Release the event thread first, so it never waits for the handlers.
        if (win::InSendMessage()) win::ReplyMessage(0);
        if (!FConnected) return;
        for (const PortEventRoute& Route : routes)
            if (Message.WParam == Route.Bit) return (this->*Route.Handle)();
    } catch (const std::exception& E) {
        Application().HandleException(this, E);
    }
}

} // namespace sarnel
