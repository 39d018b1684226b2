// A break on the line, timed by the port's break thread so that no caller sleeps through it.
#include "platform/comm/Comm.h"
#include "serial/BreakTimer.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"

namespace sarnel {

namespace {

// What the kernel's tcsendbreak(fd, 0) holds.
constexpr int systemBreakMs = 250;

} // namespace

void TCustomSarnel::SendBreak(int Milliseconds) {
    if (Milliseconds <= 0) Milliseconds = systemBreakMs;
    if (!win::EscapeCommFunction(FDeviceHandle, win::SETBREAK))
        throw DeviceError(ErrEscapeFunction, static_cast<int>(win::GetLastError()));
    if (!FBreak) FBreak = std::make_unique<TBreakTimer>();
    // A failure to end the break means the device went away, which its next call reports.
    FBreak->Arm(TBreakTimer::TClock::now() + std::chrono::milliseconds(Milliseconds),
                [Handle = FDeviceHandle] { win::EscapeCommFunction(Handle, win::CLRBREAK); });
}

} // namespace sarnel
