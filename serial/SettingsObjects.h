#pragma once
// The four settings objects a port owns. They hold plain values; a changed value reaches
// an open device through the owning port's apply operation, which itself skips while the
// port is closed, loading, designing or inside a settings batch.

#include "platform/rtl/Object.h"
#include "serial/SettingsTypes.h"

#include <cstdint>

namespace sarnel {

class TCustomSarnel;

// Device timeouts in milliseconds, the multipliers per byte of a transfer. Each value goes
// to the device as the same 32 bits, so -1 is MAXDWORD.
class TComTimeouts : public TPersistent {
public:
    // The owning port (not owned, never copied); set once by the port.
    TCustomSarnel* OwnerPort() const { return FOwnerPort; }
    void SetOwnerPort(TCustomSarnel* Port) { FOwnerPort = Port; }

    int ReadInterval() const { return FReadInterval; }
    int ReadTotalMultiplier() const { return FReadTotalMultiplier; }
    int ReadTotalConstant() const { return FReadTotalConstant; }
    int WriteTotalMultiplier() const { return FWriteTotalMultiplier; }
    int WriteTotalConstant() const { return FWriteTotalConstant; }

    void SetReadInterval(int Value);
    void SetReadTotalMultiplier(int Value);
    void SetReadTotalConstant(int Value);
    void SetWriteTotalMultiplier(int Value);
    void SetWriteTotalConstant(int Value);

    // Copies every value into a Dest of the same class directly: no apply, Dest keeps its
    // port. Any other Dest raises EConvertError.
    void AssignTo(TPersistent& Dest) const override;
    const TPropertyTable* PublishedProperties() const override;

private:
    TCustomSarnel* FOwnerPort = nullptr;
    void Change(int& Field, int Value);

    int FReadInterval = -1;
    int FReadTotalMultiplier = 0;
    int FReadTotalConstant = 0;
    int FWriteTotalMultiplier = 100;
    int FWriteTotalConstant = 1000;
};

// Handshaking. FlowControl() is computed from ControlRTS, OutCTSFlow and the two
// XON/XOFF flags; writing it sets those four directly and always re-applies.
class TComFlowControl : public TPersistent {
public:
    // The owning port (not owned, never copied); set once by the port.
    TCustomSarnel* OwnerPort() const { return FOwnerPort; }
    void SetOwnerPort(TCustomSarnel* Port) { FOwnerPort = Port; }

    TFlowControl FlowControl() const;
    bool OutCTSFlow() const { return FOutCTSFlow; }
    bool OutDSRFlow() const { return FOutDSRFlow; }
    TDTRFlowControl ControlDTR() const { return FControlDTR; }
    TRTSFlowControl ControlRTS() const { return FControlRTS; }
    bool XonXoffOut() const { return FXonXoffOut; }
    bool XonXoffIn() const { return FXonXoffIn; }
    bool DSRSensitivity() const { return FDSRSensitivity; }
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    char XonChar() const { return FXonChar; }
    char XoffChar() const { return FXoffChar; }

    void SetFlowControl(TFlowControl Value);
    void SetOutCTSFlow(bool Value);
    void SetOutDSRFlow(bool Value);
    void SetControlDTR(TDTRFlowControl Value);
    void SetControlRTS(TRTSFlowControl Value);
    void SetXonXoffOut(bool Value);
    void SetXonXoffIn(bool Value);
    void SetDSRSensitivity(bool Value);
    void SetTxContinueOnXoff(bool Value);
    void SetXonChar(char Value);
    void SetXoffChar(char Value);

    // Copies every value into a Dest of the same class directly: no apply, Dest keeps its
    // port. Any other Dest raises EConvertError.
    void AssignTo(TPersistent& Dest) const override;
    const TPropertyTable* PublishedProperties() const override;

private:
    TCustomSarnel* FOwnerPort = nullptr;
    template <class T> void Change(T& Field, T Value);
    void Apply();

    bool FOutCTSFlow = false;
    bool FOutDSRFlow = false;
    TDTRFlowControl FControlDTR = dtrDisable;
    TRTSFlowControl FControlRTS = rtsDisable;
    bool FXonXoffOut = false;
    bool FXonXoffIn = false;
    bool FDSRSensitivity = false;
    bool FTxContinueOnXoff = false;
    char FXonChar = 17;  // DC1
    char FXoffChar = 19; // DC3
};

// Parity. Replace and ReplaceChar reach the device only while Check is on.
class TComParity : public TPersistent {
public:
    // The owning port (not owned, never copied); set once by the port.
    TCustomSarnel* OwnerPort() const { return FOwnerPort; }
    void SetOwnerPort(TCustomSarnel* Port) { FOwnerPort = Port; }

    TParityBits Bits() const { return FBits; }
    bool Check() const { return FCheck; }
    bool Replace() const { return FReplace; }
    char ReplaceChar() const { return FReplaceChar; }

    void SetBits(TParityBits Value);
    void SetCheck(bool Value);
    void SetReplace(bool Value);
    void SetReplaceChar(char Value);

    // Copies every value into a Dest of the same class directly: no apply, Dest keeps its
    // port. Any other Dest raises EConvertError.
    void AssignTo(TPersistent& Dest) const override;
    const TPropertyTable* PublishedProperties() const override;

private:
    TCustomSarnel* FOwnerPort = nullptr;
    template <class T> void Change(T& Field, T Value);

    TParityBits FBits = prNone;
    bool FCheck = false;
    bool FReplace = false;
    char FReplaceChar = 0;
};

// Driver queue sizes in bytes. A positive odd size is lowered by one when set; zero, even
// and negative sizes are stored unchanged.
class TComBuffer : public TPersistent {
public:
    // The owning port (not owned, never copied); set once by the port.
    TCustomSarnel* OwnerPort() const { return FOwnerPort; }
    void SetOwnerPort(TCustomSarnel* Port) { FOwnerPort = Port; }

    int InputSize() const { return FInputSize; }
    int OutputSize() const { return FOutputSize; }

    void SetInputSize(int Value);
    void SetOutputSize(int Value);

    // Copies every value into a Dest of the same class directly: no apply, Dest keeps its
    // port. Any other Dest raises EConvertError.
    void AssignTo(TPersistent& Dest) const override;
    const TPropertyTable* PublishedProperties() const override;

private:
    TCustomSarnel* FOwnerPort = nullptr;
    void Change(int& Field, int Value);

    int FInputSize = 1024;
    int FOutputSize = 1024;
};

} // namespace sarnel
