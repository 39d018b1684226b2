#include "serial/DeviceOpen.h"

#include "platform/comm/core/DeviceName.h"
#include "platform/gui/Application.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace sarnel {

namespace {

win::HANDLE createFile(const std::string& Name, win::DWORD& Error) {
    const win::HANDLE Handle =
        win::CreateFileA(Name.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                         win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
    Error = Handle == win::INVALID_HANDLE_VALUE ? win::GetLastError() : 0;
    return Handle;
}

} // namespace

win::HANDLE OpenDeviceHandle(const std::string& Name, win::DWORD& Error) {
    TApplication& App = Application();
    // Local devices open at once; only a connection is worth a thread.
    if (!App.IsGuiThread() || win::ResolveDeviceName(Name).Kind != win::NameKind::Remote)
        return createFile(Name, Error);
    win::HANDLE Handle = win::INVALID_HANDLE_VALUE;
    std::atomic<bool> Done{false};
    {
        const std::jthread Opener([&] {
            Handle = createFile(Name, Error);
            Done.store(true);
            App.WakeGuiThread();
        });
        // The window's own events too (it repaints while the far end is slow to answer); the
        // connect is bounded, the limit only bounds each wait.
        const auto Connected = [&] { return Done.load(); };
        while (!App.ProcessMessagesUntil(Connected, std::chrono::hours(24))) {
        }
    } // joined here, on every path
    return Handle;
}

} // namespace sarnel
