#pragma once
// ESarnel: the one exception of the port component. FailureCode selects one of 23 fixed
// texts; a failed system call also carries its error number, written into the message.

#include "platform/rtl/Exception.h"

#include <string>

namespace sarnel {

enum : int {
    ErrOpen = 1,
    ErrWriteFile,
    ErrReadFile,
    ErrTransferRecord,
    ErrPurge,
    ErrTransferStatus,
    ErrSetCommState,
    ErrSetCommTimeouts,
    ErrSetupComm,
    ErrClearCommError,
    ErrModemStatus,
    ErrEscapeFunction,
    ErrTransmitChar,
    ErrWhileConnected,
    ErrEnumPorts,
    ErrStoreSettings,
    ErrLoadSettings,
    ErrLinkRegistration,
    ErrLedState,
    ErrWaitWithThread,
    ErrWaitForEvent,
    ErrRxBufLinked,
    ErrRegistry
};

// The system's text for an errno value, in the locale's language, with its number:
// "Permission denied (errno 13)", the form of every system reason the toolkit shows.
std::string SystemReason(int Errno);

// Where a port's error happened, for the display: the port's name (its Subject) and, where the
// component knows better than the system, the reason in its place.
struct TFailureSite {
    std::string Port;
    std::string Reason; // empty: the system's own reason
};

class ESarnel : public Exception {
public:
    // The message is the code's text followed by the translated " (win error code: %d)"
    // with SystemError in place of the %d. Reason() is the system's own reason for the calling
    // thread's last error of the serial API when that error is SystemError, otherwise what
    // SystemError stands for, in the catalogue's language: the system's text for an errno
    // value with its number ("Permission denied (errno 13)"), or "port in use by another
    // program", "device disconnected", "not a serial device", "name too long".
    ESarnel(int Code, int SystemError);
    // The message is the code's text alone; SystemErrorCode is -1.
    explicit ESarnel(int Code);
    // The same errors of one port: Subject() names it (nothing for an empty name), and
    // Site.Reason, where given, replaces the system's reason. Message, code and number are
    // as above.
    ESarnel(int Code, int SystemError, const TFailureSite& Site);
    ESarnel(int Code, const TFailureSite& Site);

    int SystemErrorCode() const { return FSystemErrorCode; }
    // The system's own reason, as Reason(); empty for an error without a system error.
    const std::string& SystemReason() const { return Reason(); }
    // The port the error concerns; empty where none was named. Subject() is "Port: " and
    // the name, in the catalogue's language.
    const std::string& PortName() const { return FPortName; }
    int FailureCode() const { return FFailureCode; }

private:
    int FSystemErrorCode;
    int FFailureCode;
    std::string FPortName;
};

// Registers the text domain "sarnel" and translates the 23 texts through it. The program
// calls it once at start-up, before its windows exist; calling it again re-translates
// (after a change of language). Without a call the texts are translated on first use.
void InitializeFailureMessages();

// The (translated) text of a code from 1 to 23; empty for any other code.
std::string FailureMessage(int Code);

} // namespace sarnel
