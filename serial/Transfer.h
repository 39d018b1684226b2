#pragma once
// Transfer records: one per overlapped read or write in flight. The port's StartWrite,
// StartRead and AwaitTransfer (CustomSarnel.h) drive them; the synchronous WriteText,
// ReadBytes and ReadText use a record of their own for the length of the call.

#include "platform/comm/Comm.h"

#include <cstdint>
#include <memory>

namespace sarnel {

enum TTransferDirection : std::uint8_t { tdWrite, tdRead };

// The OVERLAPPED comes first, so a record's address is also the OVERLAPPED handed to the
// device. The record owns its event (manual reset, created signalled: awaiting a record on
// which nothing was started returns at once with 0 bytes) and its DataCopy.
struct TTransfer {
    win::OVERLAPPED Overlapped{};
    TTransferDirection Direction = tdWrite;
    // The block handed to the last StartWrite on this record, kept for the links' transmitted
    // data notice; the device writes from the caller's buffer.
    std::unique_ptr<std::uint8_t[]> DataCopy;
    int CopySize = 0;

    TTransfer();
    ~TTransfer();
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;
};

// nullptr stands for no record.
using PTransfer = TTransfer*;

// Fills Transfer with a fresh record.
void NewTransfer(PTransfer& Transfer);
// Releases the record, its event and its copy, and sets Transfer to nullptr. The transfer
// must not be pending any more (await it first, after AbortTransfers if need be). nullptr is
// accepted and ignored.
void DisposeTransfer(PTransfer& Transfer);

// Owns a record for the length of a scope: the synchronous transfer forms use it, so the
// record goes also when an error leaves them. A transfer still under way then (a link hook
// raised after the write began) is waited for first, as the form itself would have: until it
// ends, the device, driven by any thread, writes its result into the record. Device is the
// handle the transfer was started on.
class TTransferScope {
public:
    explicit TTransferScope(win::HANDLE Device) : FDevice(Device) { NewTransfer(FTransfer); }
    // For an owner that awaits its own transfer before the scope ends.
    TTransferScope() : TTransferScope(win::INVALID_HANDLE_VALUE) {}
    ~TTransferScope();
    TTransferScope(const TTransferScope&) = delete;
    TTransferScope& operator=(const TTransferScope&) = delete;
    PTransfer& Get() { return FTransfer; }

private:
    win::HANDLE FDevice;
    PTransfer FTransfer = nullptr;
};

} // namespace sarnel
