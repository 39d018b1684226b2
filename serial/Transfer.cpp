#include "serial/Transfer.h"

#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sarnel {

namespace {

win::LPOVERLAPPED overlappedOf(PTransfer Transfer) {
    return &Transfer->Overlapped;
}

// Counts are 0 or more; a negative one is treated as 0 rather than as a huge DWORD.
win::DWORD byteCount(int Count) {
    return Count > 0 ? static_cast<win::DWORD>(Count) : 0;
}

} // namespace

TTransfer::TTransfer() {
    // A failed event shows up at AwaitTransfer, whose wait on it then fails.
    Overlapped.hEvent = win::CreateEventA(nullptr, win::TRUE, win::TRUE, nullptr);
}

TTransfer::~TTransfer() {
    if (Overlapped.hEvent != nullptr && Overlapped.hEvent != win::INVALID_HANDLE_VALUE)
        win::CloseHandle(Overlapped.hEvent);
}

void NewTransfer(PTransfer& Transfer) {
    Transfer = std::make_unique<TTransfer>().release();
}

void DisposeTransfer(PTransfer& Transfer) {
    std::unique_ptr<TTransfer> Owned(Transfer);
    Transfer = nullptr;
}

TTransferScope::~TTransferScope() {
    // Returns at once for a record that was never started, failed to start or is done; a
    // handle closed meanwhile has ended every transfer it had.
    win::DWORD Done = 0;
    if (FTransfer) win::GetOverlappedResult(FDevice, overlappedOf(FTransfer), &Done, win::TRUE);
    DisposeTransfer(FTransfer);
}

int TCustomSarnel::StartWrite(const void* Buffer, int Count, PTransfer& Transfer) {
    if (Transfer == nullptr) throw ESarnel(ErrTransferRecord);
    const win::DWORD Size = byteCount(Count);
    Transfer->Direction = tdWrite;
    Transfer->DataCopy.reset();
    Transfer->CopySize = 0;
    if (Size > 0) {
        Transfer->DataCopy = std::make_unique_for_overwrite<std::uint8_t[]>(Size);
        std::memcpy(Transfer->DataCopy.get(), Buffer, Size);
        Transfer->CopySize = static_cast<int>(Size);
    }
    win::DWORD Written = 0;
    if (!win::WriteFile(DeviceHandle(), Buffer, Size, &Written, overlappedOf(Transfer)) &&
        win::GetLastError() != win::ERROR_IO_PENDING)
        throw DeviceError(ErrWriteFile, static_cast<int>(win::GetLastError()));
    SignalLinks(lnTx, true);
    return static_cast<int>(Written);
}

int TCustomSarnel::StartWriteText(const std::string& Text, PTransfer& Transfer) {
    if (Text.empty()) return 0;
    return StartWrite(Text.data(), static_cast<int>(Text.size()), Transfer);
}

int TCustomSarnel::WriteText(const std::string& Text) {
    TTransferScope Transfer(DeviceHandle());
    StartWriteText(Text, Transfer.Get());
    return AwaitTransfer(Transfer.Get());
}

int TCustomSarnel::StartRead(void* Buffer, int Count, PTransfer& Transfer) {
    if (Transfer == nullptr) throw ESarnel(ErrTransferRecord);
    Transfer->Direction = tdRead;
    win::DWORD Read = 0;
    if (!win::ReadFile(DeviceHandle(), Buffer, byteCount(Count), &Read, overlappedOf(Transfer)) &&
        win::GetLastError() != win::ERROR_IO_PENDING)
        throw DeviceError(ErrReadFile, static_cast<int>(win::GetLastError()));
    return static_cast<int>(Read);
}

int TCustomSarnel::StartReadText(std::string& Text, int Count, PTransfer& Transfer) {
    if (Count <= 0) {
        Text.clear();
        return 0;
    }
    // std::string owns its storage exclusively, so the device can read straight into it.
    Text.resize(static_cast<std::size_t>(Count));
    return StartRead(Text.data(), Count, Transfer);
}

int TCustomSarnel::ReadBytes(void* Buffer, int Count) {
    TTransferScope Transfer(DeviceHandle());
    StartRead(Buffer, Count, Transfer.Get());
    return AwaitTransfer(Transfer.Get());
}

int TCustomSarnel::ReadText(std::string& Text, int Count) {
    // Nothing to read: no device call, so no link notice and no error on a closed port.
    if (Count <= 0) {
        Text.clear();
        return 0;
    }
    TTransferScope Transfer(DeviceHandle());
    StartReadText(Text, Count, Transfer.Get());
    const int Read = AwaitTransfer(Transfer.Get());
    Text.resize(static_cast<std::size_t>(Read));
    return Read;
}

int TCustomSarnel::AwaitTransfer(PTransfer& Transfer) {
    if (Transfer == nullptr) throw ESarnel(ErrTransferRecord);
    const int Code = Transfer->Direction == tdWrite ? ErrWriteFile : ErrReadFile;
    win::DWORD Done = 0;
    const bool Ended =
        win::WaitForSingleObject(Transfer->Overlapped.hEvent, win::INFINITE) ==
            win::WAIT_OBJECT_0 &&
        win::GetOverlappedResult(DeviceHandle(), overlappedOf(Transfer), &Done, win::FALSE);
    const int Error = Ended ? 0 : static_cast<int>(win::GetLastError());
    // The links hear of the bytes that went out, no more: a write that timed out, or was
    // aborted or failed part of the way, went out only in part. A read record never reports
    // the block of an earlier write made with it.
    if (Transfer->Direction == tdWrite && Transfer->DataCopy && Done > 0)
        PassTxDataToLinks(Transfer->DataCopy.get(),
                          std::min(static_cast<int>(Done), Transfer->CopySize));
    if (!Ended) throw DeviceError(Code, Error);
    if (Transfer->Direction == tdRead && PendingInputCount() == 0) SignalLinks(lnRx, false);
    return static_cast<int>(Done);
}

void TCustomSarnel::AbortTransfers() {
    if (win::PurgeComm(DeviceHandle(), win::PURGE_TXABORT | win::PURGE_RXABORT)) return;
    const win::DWORD Error = win::GetLastError();
    // A device that vanished (unplugged, pty master closed) has already ended every pending
    // transfer and fails every call: there is nothing left to abort, and a close must not be
    // refused for it. It is told from a purge that fails on a working device by a second
    // call failing too; a handle that is not open at all still raises.
    if (Error != win::ERROR_INVALID_HANDLE &&
        !win::ClearCommError(DeviceHandle(), nullptr, nullptr))
        return;
    throw DeviceError(ErrPurge, static_cast<int>(Error));
}

} // namespace sarnel
