// The device watcher on Windows: a hidden window of the watcher thread hears of COM ports
// arriving and leaving (the device interface of serial ports it registers for, and the
// port broadcasts that reach every top-level window), and an event wakes the thread. The
// system names no directory: every change may concern every watched name, which each
// subscriber looks at again.
#include "platform/comm/watch/WatchSystem.h"

#include <windows.h>

#include <dbt.h>

namespace sarnel::win {

namespace {

// The device interface class of serial ports.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr wchar_t kWindowClass[] = L"SarnelDeviceWatch";

class NotificationWatch final : public WatchSystem {
public:
    NotificationWatch() : FWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~NotificationWatch() override {
        if (FWake) CloseHandle(FWake);
    }
    NotificationWatch(const NotificationWatch&) = delete;
    NotificationWatch& operator=(const NotificationWatch&) = delete;

    // Every name is watched at once; a token stands for being watched.
    int WatchDirectory(const std::string&) override { return 0; }
    void UnwatchDirectory(int) override {}

    bool Wait(int timeoutMs, const Changed& changed) override {
        if (!FWake) return false;
        if (!FWindow) open(); // on the watcher thread, which serves the window's messages
        const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        const DWORD r = MsgWaitForMultipleObjects(1, &FWake, FALSE, timeout, QS_ALLINPUT);
        if (r == WAIT_FAILED) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (FHeard) {
            FHeard = false;
            changed(kEveryDirectory, {}, false);
        }
        return true;
    }

    void Wake() override {
        if (FWake) SetEvent(FWake);
    }

    void ThreadEnding() override {
        if (FNotification) UnregisterDeviceNotification(FNotification);
        FNotification = nullptr;
        if (FWindow) DestroyWindow(FWindow);
        FWindow = nullptr;
    }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DEVICECHANGE &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
             wParam == DBT_DEVNODES_CHANGED)) {
            auto* self =
                reinterpret_cast<NotificationWatch*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (self) self->FHeard = true;
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void open() {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = instance;
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc); // fails harmlessly when an earlier run registered it
        // A top-level window, never shown: port broadcasts reach only those.
        FWindow = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
        if (!FWindow) return;
        SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kComPortInterface;
        FNotification = RegisterDeviceNotificationW(FWindow, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    HANDLE FWake;
    HWND FWindow = nullptr;
    HDEVNOTIFY FNotification = nullptr;
    bool FHeard = false; // on the watcher thread only
};

} // namespace

std::unique_ptr<WatchSystem> WatchSystem::Create() {
    return std::make_unique<NotificationWatch>();
}

} // namespace sarnel::win
