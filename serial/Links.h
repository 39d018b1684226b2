#pragma once
// TComLink: how a control follows a port without touching the port's own events. The
// control owns the link, sets the hooks it wants and attaches it with AttachLink; the port
// calls each assigned hook, with itself as Sender, before its own event of the same point.

#include "platform/rtl/Object.h"
#include "serial/SettingsTypes.h"

namespace sarnel {

class TComLink : public TObject {
public:
    TComSignalEvent OnConnectedChange;
    TRxBufEvent OnRxData;
    TRxBufEvent OnTxData;
    TNotifyEvent OnTxQueueEmpty;
    TNotifyEvent OnEventChar;
    TComSignalEvent OnCTSLine;
    TComSignalEvent OnDSRLine;
    TComSignalEvent OnRLSDLine;
    TNotifyEvent OnRingSignal;
    TComSignalEvent OnTxActivity;
    TComSignalEvent OnRxActivity;
};

} // namespace sarnel
