#include "platform/comm/Comm.h"
#include "platform/gui/Application.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"

#include <exception>

namespace sarnel {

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
    try {
        ClosePort();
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
    const std::string Name = "\\\\.\\" + FPort;
    FDeviceHandle =
        win::CreateFileA(Name.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                         win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
    if (FDeviceHandle == win::INVALID_HANDLE_VALUE)
        throw ESarnel(ErrOpen, static_cast<int>(win::GetLastError()));
}

void TCustomSarnel::CloseDevice() {
    if (FDeviceHandle != win::INVALID_HANDLE_VALUE) win::CloseHandle(FDeviceHandle);
    FDeviceHandle = win::INVALID_HANDLE_VALUE;
}

void TCustomSarnel::OpenPort() {
    if (FConnected || ComponentState().Contains(csDesigning)) return;
    FireBeforeOpen();
    OpenDevice();
    FConnected = true;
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

void TCustomSarnel::ClosePort() {
    if (!FConnected || ComponentState().Contains(csDesigning)) return;
    RefreshModemSignals(false);
    FireBeforeClose();
    AbortTransfers();
    StopWatching();
    CloseDevice();
    FConnected = false;
    SignalLinks(lnConnected, false);
    FireAfterClose();
}

void TCustomSarnel::StartWatching() {
    if (FEvents.Empty()) {
        FWatcherRunning = false;
        return;
    }
    if (FSyncMethod == smWindowSync) CreateNotifyWindow();
    CreateWatcher();
    FWatcherRunning = true;
}

void TCustomSarnel::StopWatching() noexcept {
    if (!FWatcherRunning) return;
    DestroyWatcher();
    FWatcherRunning = false;
    DestroyNotifyWindow();
}

void TCustomSarnel::AnnounceOpen() {
    SignalLinks(lnConnected, true);
    FireAfterOpen();
    RefreshModemSignals(true);
}

// Releases thread, window and device without announcing anything; used when an open or a
// close cannot complete.
void TCustomSarnel::ForceClose() noexcept {
    DestroyWatcher();
    FWatcherRunning = false;
    DestroyNotifyWindow();
    try {
        CloseDevice();
    } catch (...) {
        FDeviceHandle = win::INVALID_HANDLE_VALUE;
    }
    FConnected = false;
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
