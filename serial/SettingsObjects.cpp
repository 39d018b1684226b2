/*
 * Carries edits of a port's timeouts, handshaking, parity and queue sizes to that port, and copies
 * such values between objects. A public setter hands its own field by reference to the class's
 * Change, which ends in one of three apply operations: timeouts, line settings (shared by
 * handshaking and parity) or buffer sizes. The composite flow control differs: it is computed from
 * four other fields on reading and spread over them on writing. AssignTo works beside this path
 * and writes the target's fields directly, so a copy alone applies nothing.
 */
#include "serial/SettingsObjects.h"

#include "serial/CustomSarnel.h"

namespace sarnel {

// Every setter has one shape: an equal value does nothing; otherwise store, then let the
// owning port apply (it skips by itself while closed, loading or inside a batch).

void TComTimeouts::Change(int& Field, int Value) {
    if (Field == Value) return;
    Field = Value;
    // The call passes no value, so the store has to come first. Without an owning port the object
    // just holds its values.
    if (FOwnerPort) FOwnerPort->ApplyTimeoutSettings();
}

void TComTimeouts::SetReadInterval(int Value) {
    Change(FReadInterval, Value);
}
void TComTimeouts::SetReadTotalMultiplier(int Value) {
    Change(FReadTotalMultiplier, Value);
}
void TComTimeouts::SetReadTotalConstant(int Value) {
    Change(FReadTotalConstant, Value);
}
void TComTimeouts::SetWriteTotalMultiplier(int Value) {
    Change(FWriteTotalMultiplier, Value);
}
void TComTimeouts::SetWriteTotalConstant(int Value) {
    Change(FWriteTotalConstant, Value);
}

void TComTimeouts::AssignTo(TPersistent& Dest) const {
    auto* Target = dynamic_cast<TComTimeouts*>(&Dest);
    // Nothing has been written yet, so a Dest of another class is passed on as it came.
    if (!Target) return TPersistent::AssignTo(Dest);
    Target->FReadInterval = FReadInterval;
    Target->FReadTotalMultiplier = FReadTotalMultiplier;
    Target->FReadTotalConstant = FReadTotalConstant;
    Target->FWriteTotalMultiplier = FWriteTotalMultiplier;
    Target->FWriteTotalConstant = FWriteTotalConstant;
}

// One template serves the bool, char and enumeration fields. T is deduced from both arguments, so
// field and value must have the same type.
template <class T> void TComFlowControl::Change(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    Apply();
}

void TComFlowControl::Apply() {
    if (FOwnerPort) FOwnerPort->ApplyLineSettings();
}

// Names a mode only when all four fields fit it exactly; DTR and DSR settings play no part.
TFlowControl TComFlowControl::FlowControl() const {
    // Any and Both differ when XON/XOFF runs one way. With only FXonXoffIn set, Any is true and
    // Both is false, so all three tests below fail and the result is fcCustom.
    const bool AnyXonXoff = FXonXoffIn || FXonXoffOut;
    const bool BothXonXoff = FXonXoffIn && FXonXoffOut;
    if (FControlRTS == rtsHandshake && FOutCTSFlow && !AnyXonXoff) return fcHardware;
    if (FControlRTS == rtsDisable && !FOutCTSFlow && BothXonXoff) return fcSoftware;
    if (FControlRTS == rtsDisable && !FOutCTSFlow && !AnyXonXoff) return fcNone;
    // rtsEnable and rtsToggle end here whatever the other flags hold.
    return fcCustom;
}

// Writes the four flags directly and applies even when nothing changed: the composite
// has no stored value to compare with.
void TComFlowControl::SetFlowControl(TFlowControl Value) {
    // fcCustom stands for no single combination, so the fields keep what they have.
    if (Value != fcCustom) {
        // Software and none both reset RTS to rtsDisable, so an earlier rtsEnable or rtsToggle is
        // lost. FlowControl() then reads back the mode just set.
        FControlRTS = Value == fcHardware ? rtsHandshake : rtsDisable;
        FOutCTSFlow = Value == fcHardware;
        FXonXoffIn = FXonXoffOut = Value == fcSoftware;
    }
    Apply();
}

void TComFlowControl::SetOutCTSFlow(bool Value) {
    Change(FOutCTSFlow, Value);
}
void TComFlowControl::SetOutDSRFlow(bool Value) {
    Change(FOutDSRFlow, Value);
}
void TComFlowControl::SetControlDTR(TDTRFlowControl Value) {
    Change(FControlDTR, Value);
}
void TComFlowControl::SetControlRTS(TRTSFlowControl Value) {
    Change(FControlRTS, Value);
}
void TComFlowControl::SetXonXoffOut(bool Value) {
    Change(FXonXoffOut, Value);
}
void TComFlowControl::SetXonXoffIn(bool Value) {
    Change(FXonXoffIn, Value);
}
void TComFlowControl::SetDSRSensitivity(bool Value) {
    Change(FDSRSensitivity, Value);
}
void TComFlowControl::SetTxContinueOnXoff(bool Value) {
    Change(FTxContinueOnXoff, Value);
}
void TComFlowControl::SetXonChar(char Value) {
    Change(FXonChar, Value);
}
void TComFlowControl::SetXoffChar(char Value) {
    Change(FXoffChar, Value);
}

void TComFlowControl::AssignTo(TPersistent& Dest) const {
    auto* Target = dynamic_cast<TComFlowControl*>(&Dest);
    if (!Target) return TPersistent::AssignTo(Dest);
    Target->FOutCTSFlow = FOutCTSFlow;
    Target->FOutDSRFlow = FOutDSRFlow;
    Target->FControlDTR = FControlDTR;
    Target->FControlRTS = FControlRTS;
    Target->FXonXoffOut = FXonXoffOut;
    Target->FXonXoffIn = FXonXoffIn;
    Target->FDSRSensitivity = FDSRSensitivity;
    Target->FTxContinueOnXoff = FTxContinueOnXoff;
    Target->FXonChar = FXonChar;
    Target->FXoffChar = FXoffChar;
}

template <class T> void TComParity::Change(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    if (FOwnerPort) FOwnerPort->ApplyLineSettings();
}

void TComParity::SetBits(TParityBits Value) {
    Change(FBits, Value);
}
void TComParity::SetCheck(bool Value) {
    Change(FCheck, Value);
}
// Applies even while FCheck is off, since Change looks at this one field only.
void TComParity::SetReplace(bool Value) {
    Change(FReplace, Value);
}
void TComParity::SetReplaceChar(char Value) {
    Change(FReplaceChar, Value);
}

void TComParity::AssignTo(TPersistent& Dest) const {
    auto* Target = dynamic_cast<TComParity*>(&Dest);
    if (!Target) return TPersistent::AssignTo(Dest);
    Target->FBits = FBits;
    Target->FCheck = FCheck;
    Target->FReplace = FReplace;
    Target->FReplaceChar = FReplaceChar;
}

// The comparison uses the value as given, so 1025 over a stored 1024 stores 1024 again and
// still applies.
void TComBuffer::Change(int& Field, int Value) {
    if (Field == Value) return;
    // 1025 becomes 1024. In C++ the remainder of a negative odd number is -1, so -3 fails the test
    // and stays -3.
    Field = Value % 2 == 1 ? Value - 1 : Value;
    if (FOwnerPort) FOwnerPort->ApplyBufferSizes();
}

void TComBuffer::SetInputSize(int Value) {
    Change(FInputSize, Value);
}
void TComBuffer::SetOutputSize(int Value) {
    Change(FOutputSize, Value);
}

// Sizes are copied as they are, without the even-size rule.
void TComBuffer::AssignTo(TPersistent& Dest) const {
    auto* Target = dynamic_cast<TComBuffer*>(&Dest);
    if (!Target) return TPersistent::AssignTo(Dest);
    Target->FInputSize = FInputSize;
    Target->FOutputSize = FOutputSize;
}

} // namespace sarnel
