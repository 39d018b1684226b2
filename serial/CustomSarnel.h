#pragma once
// The port object: every setting of one serial port, its device, event thread, hidden
// window and attached links. TSarnel (Published.h) only publishes the properties.
//
// Everything here runs on the GUI thread unless a comment says otherwise. While the
// component is loading or designing, nothing touches the device: setters only store.

#include "platform/gui/Messages.h"
#include "platform/gui/Thread.h"
#include "platform/rtl/Component.h"
#include "serial/DeviceSettings.h"
#include "serial/SarnelError.h"
#include "serial/SettingsObjects.h"
#include "serial/SettingsTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sarnel {

class TBreakTimer;
class TComLink;
class TComThread;
class TReopenWait;
struct TTransfer;              // serial/Transfer.h
using PTransfer = TTransfer*; // serial/Transfer.h
class TIniFile;               // settings persistence
class TRegistry;              // settings persistence

struct TLossNotice; // serial/DeviceLoss.h

// Carries one device event bit (EV_...) in wParam to the port's hidden window.
inline constexpr win::UINT WM_PORTEVENT = win::WM_USER + 1;

// Frees an event thread: signals it to stop and returns once it has ended.
struct TComThreadDeleter {
    void operator()(TComThread* Thread) const noexcept;
};

// The line settings an open device holds, read back from it: a driver may take less than it
// was given without failing (a pty keeps 8 data bits and no parity).
struct TDeviceLineSettings {
    int BaudRate = 0; // bits per second
    TDataBits DataBits = dbEight;
    TParityBits Parity = prNone;
    TStopBits StopBits = sbOneStopBit;
    bool CTSFlow = false; // output waits for CTS (CTS flow or RTS handshake)
    bool XonXoffOut = false;
    bool XonXoffIn = false;
};

class TCustomSarnel : public TComponent {
public:
    explicit TCustomSarnel(TComponent* AOwner = nullptr);
    // Closes the port (with its close events and link notifications) and never throws: a
    // failing close still stops the thread and closes the device, and the error goes to
    // the application's exception display. Freed from a handler or hook of its own, the port
    // ends what it was doing there: an open or close in progress, a link walk or an event's
    // handling goes no further; a close in progress is completed here, with its closing
    // announcements.
    ~TCustomSarnel() override;

    TCustomSarnel(const TCustomSarnel&) = delete;
    TCustomSarnel& operator=(const TCustomSarnel&) = delete;

    // Opens the device, applies every setting (unless inside a batch) and starts the event
    // thread when Events is not empty. Does nothing while open or designing. On failure the
    // port is closed again and only OnBeforeOpen has fired. A handler or hook that closes the
    // port during the open announcements ends them.
    void OpenPort();
    // Reports the lines off, stops transfers and the event thread, closes the device. Does
    // nothing while closed or designing, nor while a close is already in progress (called
    // from a handler that the close runs): that close completes, announced once.
    void ClosePort();

    // Settings batch: while one is open the apply operations skip; the outermost end runs
    // ConfigureDevice once. An end without a begin does nothing.
    void BeginSettingsChange();
    void EndSettingsChange();

    // Shows the setup dialog for this port and applies the user's choices on OK. The dialog
    // lives in the controls layer, which this one cannot see: linking sarnel_controls
    // registers it through SetSetupDialogRunner. Without a runner this raises Exception.
    void RunSetupDialog();

    // Each sends its part of the settings to the device; each does nothing unless the port
    // is open, no batch is open and the component is neither loading nor designing.
    // Failures raise ESarnel 9, 7, 8 with the system error number; the values stay stored.
    virtual void ApplyBufferSizes();
    virtual void ApplyLineSettings();
    virtual void ApplyTimeoutSettings();

    // What the open device holds of the line settings; nullopt while closed or when the
    // device cannot be asked.
    std::optional<TDeviceLineSettings> DeviceLineSettings() const;

    // Links are not owned. Attaching one already attached, or detaching one that is not,
    // raises ESarnel 18 and changes nothing. Neither calls a hook.
    void AttachLink(TComLink& Link);
    void DetachLink(TComLink& Link);
    // Some link had OnRxData assigned at the last attach or detach.
    bool RxDataLinked() const { return FRxDataLinked; }

    // Properties. Setters compare, store, then apply to an open device.
    bool Connected() const { return FConnected; }
    // While loading or designing only stores; otherwise opens or closes.
    void SetConnected(bool Value);
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate Value);
    // Bits per second sent while BaudRate is brCustom.
    int CustomBaudRate() const { return FCustomBaudRate; }
    void SetCustomBaudRate(int Value);
    // Device name such as "ttyUSB0" or "LOOPBACK". A change on an open port closes it and
    // reopens it on the new device at once, also inside a batch.
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& Value);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits Value);
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits Value);
    bool DiscardNull() const { return FDiscardNull; }
    void SetDiscardNull(bool Value);
    char EventChar() const { return FEventChar; }
    void SetEventChar(char Value);
    // Stored only; reaches the device at the next OpenPort.
    TComEvents Events() const { return FEvents; }
    void SetEvents(TComEvents Value) { FEvents = Value; }
    // Refused with ESarnel 14 while the port is open.
    TSyncMethod SyncMethod() const { return FSyncMethod; }
    void SetSyncMethod(TSyncMethod Value);
    // After a loss (OnDeviceLost), wait for the device named by Port to return and reopen it
    // with every setting, announcing the open as usual. The wait costs nothing while nothing
    // changes: it listens to the directories the name resolves through (or the simulated
    // plug); a remote name is tried again after 1 s, then twice as long each time, up to
    // 30 s. ClosePort, a Port change, turning this off or freeing the port ends it, and so
    // does an open that succeeds. A name that comes back as something that cannot become a
    // port (a file that is not a tty, a link loop) ends it too, with ESarnel 1 to the
    // application's exception display.
    bool AutoReopen() const { return FAutoReopen; }
    void SetAutoReopen(bool Value);
    // A wait for the device to return is in progress.
    bool Reopening() const { return FReopen != nullptr; }

    // The port's own settings objects. The setters copy the given object's values into them
    // and apply every time, without comparing.
    TComBuffer& Buffer() { return *FBuffer; }
    const TComBuffer& Buffer() const { return *FBuffer; }
    void SetBuffer(const TComBuffer& Value);
    TComParity& Parity() { return *FParity; }
    const TComParity& Parity() const { return *FParity; }
    void SetParity(const TComParity& Value);
    TComTimeouts& Timeouts() { return *FTimeouts; }
    const TComTimeouts& Timeouts() const { return *FTimeouts; }
    void SetTimeouts(const TComTimeouts& Value);
    TComFlowControl& FlowControl() { return *FFlowControl; }
    const TComFlowControl& FlowControl() const { return *FFlowControl; }
    void SetFlowControl(const TComFlowControl& Value);

    // Stored only; never written to form data.
    TSettingsGroups StoredGroups() const { return FStoredGroups; }
    void SetStoredGroups(TSettingsGroups Value) { FStoredGroups = Value; }
    // Received data announced by count (OnRxChar) or read and handed to OnRxBuf.
    bool RxCountMode() const { return FRxCountMode; }
    void SetRxCountMode(bool Value) { FRxCountMode = Value; }
    // Given to the event thread when it is created.
    TThreadPriority WatcherPriority() const { return FWatcherPriority; }
    void SetWatcherPriority(TThreadPriority Value) { FWatcherPriority = Value; }
    bool WatcherRunning() const { return FWatcherRunning; }

    // Handlers, called only through the Fire operations below. The data and line events
    // run on the GUI thread under smThreadSync and smWindowSync, on the event thread under
    // smNone; the open and close events on the caller's thread.
    TRxCharEvent OnRxChar;
    TRxBufEvent OnRxBuf;
    TNotifyEvent OnTxEmpty;
    TNotifyEvent OnBreak;
    TNotifyEvent OnRing;
    TComSignalEvent OnCTSChange;
    TComSignalEvent OnDSRChange;
    TComSignalEvent OnRLSDChange;
    TComErrorEvent OnError;
    TNotifyEvent OnRxFlag;
    TNotifyEvent OnAfterOpen;
    TNotifyEvent OnAfterClose;
    TNotifyEvent OnBeforeOpen;
    TNotifyEvent OnBeforeClose;
    TNotifyEvent OnRx80Full;
    // The device vanished while open (unplugged, pty master closed, remote peer gone): the
    // port has closed itself with its usual close announcements, and this follows them, once
    // per loss, on the GUI thread under every SyncMethod (when the GUI thread next serves its
    // queue). Needs a running event thread (Events not empty). Under AutoReopen the wait has
    // begun when this runs (Reopening). The handler may close, reopen or free the port; a
    // ClosePort or Port change there ends the wait.
    TNotifyEvent OnDeviceLost;

    // Message procedure of the hidden window: runs the handling of the device event in a
    // WM_PORTEVENT, after releasing a sending thread; an error goes to the application's
    // exception display.
    void NotifyWindowProc(TMessage& Message);

    // ---- settings persistence (owner: text) ----
    // Writes the StoredGroups settings to the INI file Path (section Name()) or, for
    // ssRegistry, below the key "<root>\<key path>" of Path (key Name(); see
    // OpenRegistryKey). Changes nothing on the port. Any failure raises ESarnel 16; values
    // written before it stay written.
    void SaveSettings(TSettingsStore Store, const std::string& Path);
    // Reads the StoredGroups settings back through the ordinary setters inside one settings
    // batch, so an open port is configured once at its end; a new Port reopens an open port
    // at once. Any failure, also in the final configuration, raises ESarnel 17; the values
    // assigned before it stay assigned and the batch still ends.
    void RestoreSettings(TSettingsStore Store, const std::string& Path);
    // The key-by-key work on a store already open; a derived port may override them to
    // store more. The INI forms use the section Name(). A registry load fails on a missing
    // integer value; an INI load leaves a setting with a missing key as it is.
    virtual void SaveToRegistry(TRegistry& Registry);
    virtual void SaveToIniFile(TIniFile& IniFile);
    virtual void LoadFromRegistry(TRegistry& Registry);
    virtual void LoadFromIniFile(TIniFile& IniFile);
    // ---- end settings persistence ----

protected:
    void Loaded() override;

    // Opens "\\.\" + Port; raises ESarnel 1 with the system error number on failure.
    virtual void OpenDevice();
    virtual void CloseDevice();
    // ApplyBufferSizes, ApplyLineSettings, ApplyTimeoutSettings; the first failure ends it.
    virtual void ConfigureDevice();

    // Each calls the handler of the same name when assigned, with this port as Sender.
    virtual void FireAfterClose();
    virtual void FireAfterOpen();
    virtual void FireBeforeClose();
    virtual void FireBeforeOpen();
    virtual void FireRxChar(int Count);
    virtual void FireRxBuf(const void* Buffer, int Count);
    virtual void FireTxEmpty();
    virtual void FireBreak();
    virtual void FireRing();
    virtual void FireRxFlag();
    virtual void FireCTSChange(bool OnOff);
    virtual void FireDSRChange(bool OnOff);
    virtual void FireError(TComErrors Errors);
    virtual void FireRLSDChange(bool OnOff);
    virtual void FireRx80Full();
    virtual void FireDeviceLost();

    // Link notifications, in attach order with the count taken once. A hook that raises
    // ends the walk and the error travels to the caller.
    // Two-state hooks: lnConnected, lnCTS, lnDSR, lnRLSD, lnRx, lnTx; others call nothing.
    void SignalLinks(TLinkNotice Notice, bool OnOff);
    // Pulse hooks: lnRing, lnTxEmpty, lnRxFlag; others call nothing.
    void PulseLinks(TLinkNotice Notice);
    void PassTxDataToLinks(const void* Buffer, int Count);
    bool AnyLinkTakesRxData() const;
    const std::vector<TComLink*>& Links() const { return FLinkList; }

    // The open device (a win::HANDLE), or INVALID_HANDLE_VALUE when closed. Read by the
    // event thread.
    void* DeviceHandle() const { return FDeviceHandle; }
    win::HWND NotifyWindow() const { return FNotifyWindow; }
    int BatchDepth() const { return FBatchDepth; }

    // ---- event thread, delivery and transfers (owner: thread) ----
public:
    // Data transfer on the open device. None of these checks whether the port is open: on a
    // closed port the device call fails and the operation raises its code with the system
    // error number for an invalid handle. Counts are bytes, 0 or more; texts are byte
    // strings passed unchanged (0 included). They run on the calling thread (inside
    // handlers: the GUI thread, or the event thread under smNone), as do their link notices.
    //
    // Overlapped form: NewTransfer, StartWrite / StartRead (or the text forms), AwaitTransfer,
    // DisposeTransfer; the caller keeps its buffer alive and unchanged until AwaitTransfer has
    // returned. A nullptr record raises ESarnel 4 before any device call.
    //
    // Writes from Buffer and keeps one copy of the block for the links' transmitted-data
    // notice; tells the links of transmit activity. Returns the bytes written at once.
    // ESarnel 2 when the write cannot start.
    int StartWrite(const void* Buffer, int Count, PTransfer& Transfer);
    // An empty text returns 0 and touches nothing.
    int StartWriteText(const std::string& Text, PTransfer& Transfer);
    // Returns the bytes read at once; ESarnel 3 when the read cannot start. No link notice.
    int StartRead(void* Buffer, int Count, PTransfer& Transfer);
    // Sizes Text to Count and reads straight into it; Count 0 or less empties Text, returns
    // 0 and starts nothing.
    int StartReadText(std::string& Text, int Count, PTransfer& Transfer);
    // Waits for the record's transfer and returns its byte count, then tells the links: the
    // bytes that went out after a write (all of the block, unless a timeout, an abort or a
    // failure ended it early); receive activity off after a read that left the input queue
    // empty. ESarnel 2 (write) or 3 (read) when the transfer failed, after that notice.
    int AwaitTransfer(PTransfer& Transfer);
    // Synchronous forms, each with a record of its own. How long a read waits is the device
    // timeouts' choice; by default it returns at once with what is queued, up to Count.
    int WriteText(const std::string& Text);
    int ReadBytes(void* Buffer, int Count);
    // Text then holds exactly the bytes read, maybe fewer than Count.
    int ReadText(std::string& Text, int Count);
    // Ends every pending read and write with an error (their AwaitTransfer raises 2 or 3);
    // the queues keep their bytes. ESarnel 5.
    void AbortTransfers();

    // Holds the line in break for Milliseconds (0 or less: the system's own length, the
    // 250 ms of the kernel's tcsendbreak(fd, 0)) and returns at once: a thread of the port ends
    // the break, early when the port closes. A break asked for while one is held lasts until
    // the later end. On a tty the kernel starts it once what was written has left (the call
    // waits for that); on the simulated plug it travels down the TX-RX wire behind the bytes
    // already on it and arrives as a received break (EV_BREAK, OnBreak). A pty has no line:
    // the call succeeds and nothing arrives, as its modem lines read off. ESarnel 12 when the
    // device refuses (on a closed port, with the error for an invalid handle).
    void SendBreak(int Milliseconds = 250);

    // Line status. Bytes waiting in the input queue; the query also clears the device's
    // line errors, so a later LineErrors no longer reports them. ESarnel 10.
    int PendingInputCount();
    // ESarnel 11.
    TModemSignals ModemSignals();
    // The line errors since the last query, which clears them; ceRxParity only while
    // Parity().Check() is on. ESarnel 10.
    TComErrors LineErrors();
    // What the open device confirms of the line settings; on a remote port, the far end's
    // answers (waiting for those still outstanding, each at most 2 s). ESarnel 6.
    TConfirmedSettings ConfirmedSettings();

protected:
    friend class TComThread;
    // Creates the event thread (sets the event mask and priority, starts waiting).
    void CreateWatcher();
    // Frees the event thread: returns once it has ended; never throws. Called from inside a
    // handler of the port's own batch, it lets the thread go instead of waiting for it. A
    // handler that the wait lets through may free the port: callers look at a guard's Gone.
    void DestroyWatcher() noexcept;
    // Reads CTS, DSR, RLSD (or reports them off) to the links and then the handlers.
    void RefreshModemSignals(bool Open);
    // The handling of one device event, on the thread that delivers the batch.
    void HandleRxChar();
    void HandleRxFlag();
    void HandleTxEmpty();
    void HandleCTSChange();
    void HandleDSRChange();
    void HandleRLSDChange();
    void HandleBreak();
    void HandleError();
    void HandleRing();
    void HandleRx80Full();
    // GUI thread: the event thread found the device gone. Closes, fires OnDeviceLost and
    // starts waiting under AutoReopen.
    void HandleDeviceLost();
    std::unique_ptr<TComThread, TComThreadDeleter> FWatcher;
    // ---- end event thread, delivery and transfers ----

private:
    // The error of a failed call on this port's device, naming the port; a call made while no
    // device is open (the invalid handle) reads "the port is not open".
    ESarnel DeviceError(int Code, int SystemError) const;
    // An error of this port without a system error number, naming the port.
    ESarnel PortError(int Code) const;
    bool CanApply() const;
    bool LoadingOrDesigning() const;
    void StartWatching();
    void StopWatching() noexcept;
    bool ShutDown();
    void AnnounceOpen();
    void AnnounceClosed();
    void ForceClose() noexcept;
    void CreateNotifyWindow();
    void DestroyNotifyWindow() noexcept;
    template <class T> void ChangeLineSetting(T& Field, T Value);
    friend class TReopenWait;
    // A change that the reopen wait heard of: opens the port when its device is back.
    void TryReopen();
    void EndReopenWait() noexcept;
    void CancelLossNotice() noexcept;

    std::unique_ptr<TBreakTimer> FBreak; // ends a break in progress; stopped before the close
    bool FWatcherRunning = false;
    bool FClosing = false; // a close is in progress
    void* FDeviceHandle;   // win::HANDLE; INVALID_HANDLE_VALUE while closed
    win::HWND FNotifyWindow{};
    int FBatchDepth = 0;
    std::vector<TComLink*> FLinkList;
    bool FRxCountMode = true;
    TThreadPriority FWatcherPriority = tpNormal;
    bool FRxDataLinked = false;
    bool FConnected = false;
    TBaudRate FBaudRate = br9600;
    int FCustomBaudRate = 9600;
    std::string FPort = "COM1";
    TStopBits FStopBits = sbOneStopBit;
    TDataBits FDataBits = dbEight;
    bool FDiscardNull = false;
    char FEventChar = 0;
    TComEvents FEvents;
    std::unique_ptr<TComBuffer> FBuffer;
    std::unique_ptr<TComParity> FParity;
    std::unique_ptr<TComTimeouts> FTimeouts;
    std::unique_ptr<TComFlowControl> FFlowControl;
    TSyncMethod FSyncMethod = smThreadSync;
    TSettingsGroups FStoredGroups;
    bool FAutoReopen = false;
    std::unique_ptr<TReopenWait> FReopen;
    // Shared with the event thread, which posts the loss notice through it; the port lets go
    // of it at every close, so that a notice still queued then does nothing.
    std::shared_ptr<TLossNotice> FLossNotice;
    std::uint64_t FDeviceIdentity = 0; // of the node opened last, told from its return
};

// How RunSetupDialog reaches the setup dialog of the controls layer. Returns the runner it
// replaces; nullptr removes it. GUI thread.
using TSetupDialogRunner = void (*)(TCustomSarnel& Port);
TSetupDialogRunner SetSetupDialogRunner(TSetupDialogRunner Runner);

} // namespace sarnel
