/*
 * Passes each port event to the handler assigned to it, and does nothing where the slot is empty.
 * The methods share one helper, fire, which calls the handler with the port as sender, followed by
 * the event's own values. Nothing here reads the port after the handler returns, which matters
 * because a handler may free it.
 */
#include "serial/CustomSarnel.h"

namespace sarnel {

namespace {

// Calls through a copy, so a handler may reassign its own slot while it runs.
template <class Handler, class... Args> void fire(const Handler& Slot, Args... Arguments) {
    if (Slot) {
        const Handler Call = Slot;
        Call(Arguments...);
    }
}

} // namespace

void TCustomSarnel::FireAfterClose() {
    fire(OnAfterClose, this);
}
void TCustomSarnel::FireAfterOpen() {
    fire(OnAfterOpen, this);
}
void TCustomSarnel::FireBeforeClose() {
    fire(OnBeforeClose, this);
}
void TCustomSarnel::FireBeforeOpen() {
    fire(OnBeforeOpen, this);
}
void TCustomSarnel::FireRxChar(int Count) {
    fire(OnRxChar, this, Count);
}
// HandleRxChar frees its buffer when the handling ends, so a handler that needs the bytes later
// must copy them.
void TCustomSarnel::FireRxBuf(const void* Buffer, int Count) {
    fire(OnRxBuf, this, Buffer, Count);
}
void TCustomSarnel::FireTxEmpty() {
    fire(OnTxEmpty, this);
}
void TCustomSarnel::FireBreak() {
    fire(OnBreak, this);
}
void TCustomSarnel::FireRing() {
    fire(OnRing, this);
}
void TCustomSarnel::FireRxFlag() {
    fire(OnRxFlag, this);
}
void TCustomSarnel::FireCTSChange(bool OnOff) {
    fire(OnCTSChange, this, OnOff);
}
void TCustomSarnel::FireDSRChange(bool OnOff) {
    fire(OnDSRChange, this, OnOff);
}
void TCustomSarnel::FireError(TComErrors Errors) {
    fire(OnError, this, Errors);
}
void TCustomSarnel::FireRLSDChange(bool OnOff) {
    fire(OnRLSDChange, this, OnOff);
}
void TCustomSarnel::FireRx80Full() {
    fire(OnRx80Full, this);
}

} // namespace sarnel
