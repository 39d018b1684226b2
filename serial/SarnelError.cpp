#include "serial/SarnelError.h"

#include "platform/comm/core/Errors.h"
#include "platform/i18n/Catalog.h"
#include "serial/SystemText.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace sarnel {

namespace {

constexpr int failureCount = 23;

constexpr std::array<std::string_view, failureCount> originalTexts{
    "Unable to open com port",
    "WriteFile function failed",
    "ReadFile function failed",
    "Invalid Async parameter",
    "PurgeComm function failed",
    "Unable to get async status",
    "SetCommState function failed",
    "SetCommTimeouts failed",
    "SetupComm function failed",
    "ClearCommError function failed",
    "GetCommModemStatus function failed",
    "EscapeCommFunction function failed",
    "TransmitCommChar function failed",
    "Cannot set property while connected",
    "EnumPorts function failed",
    "Failed to store settings",
    "Failed to load settings",
    "Link (un)registration failed",
    "Cannot change led state if Sarnel is selected",
    "Cannot wait for event if event thread is created",
    "WaitForEvent method failed",
    "A component is linked to OnRxBuf event",
    "Registry error",
};

constexpr std::string_view systemErrorSuffix = " (win error code: %d)";

// The translated table. Errors may be raised on the event thread, so the table is guarded;
// it is filled on first use unless the program translated it at start-up.
struct FailureTable {
    std::mutex Lock;
    bool Filled = false;
    std::array<std::string, failureCount> Texts;

    void Fill() {
        RegisterTextDomain(SarnelTextDomain);
        for (int I = 0; I < failureCount; ++I)
            Texts[I] = Translate(originalTexts[I]);
        Filled = true;
    }
};

FailureTable& table() {
    static FailureTable Table;
    return Table;
}

// The suffix is translated at each raise and formatted on its own: a translated table
// text is never used as a format, so a '%' in it cannot consume an argument.
std::string systemErrorText(int SystemError) {
    const std::string Suffix = TranslateFormat(systemErrorSuffix);
    const int Size = std::snprintf(nullptr, 0, Suffix.c_str(), SystemError);
    if (Size < 0) return std::string(Suffix);
    std::string Text(static_cast<std::size_t>(Size) + 1, '\0');
    std::snprintf(Text.data(), Text.size(), Suffix.c_str(), SystemError);
    Text.resize(static_cast<std::size_t>(Size));
    return Text;
}

std::string systemReasonText(win::ErrorCause Cause, int Errno) {
    switch (Cause) {
    case win::ErrorCause::None:
        return {};
    case win::ErrorCause::Errno:
        return SystemReason(Errno);
    case win::ErrorCause::InUse:
        return Translate("port in use by another program");
    case win::ErrorCause::Disconnected:
        return Translate("device disconnected");
    case win::ErrorCause::NotSerial:
        return Translate("not a serial device");
    case win::ErrorCause::NameTooLong:
        return Translate("name too long");
    case win::ErrorCause::Lookup:
        // The resolver's own words, in the locale as glibc's catalogue has them.
        return Translate("name lookup failed") + ": " + LookupFailureText(Errno);
    case win::ErrorCause::NoAnswer:
        return Translate("the far end stopped answering");
    case win::ErrorCause::System:
        return SystemErrorText(Errno);
    }
    return {};
}

// The reason of the thread's last error, if it is the one being raised.
std::string lastReason(int SystemError) {
    win::ErrorReason R = win::GetLastErrorReason();
    if (R.Error != static_cast<win::DWORD>(SystemError))
        R = win::ReasonForError(static_cast<win::DWORD>(SystemError));
    // No system call said more (an unknown host, a bad name): what the number itself means.
    if (R.Cause == win::ErrorCause::None) {
        const std::string_view Text = win::WinErrorText(R.Error);
        return Text.empty() ? std::string() : Translate(Text);
    }
    return systemReasonText(R.Cause, R.Errno);
}

std::string subjectOf(const TFailureSite& Site) {
    return Site.Port.empty() ? std::string() : Translate("Port") + ": " + Site.Port;
}

} // namespace

std::string SystemReason(int Errno) {
    return ErrnoText(Errno) + " (errno " + std::to_string(Errno) + ")";
}

void InitializeFailureMessages() {
    FailureTable& Table = table();
    std::lock_guard Guard(Table.Lock);
    Table.Fill();
}

std::string FailureMessage(int Code) {
    if (Code < 1 || Code > failureCount) return {};
    FailureTable& Table = table();
    std::lock_guard Guard(Table.Lock);
    if (!Table.Filled) Table.Fill();
    return Table.Texts[Code - 1];
}

ESarnel::ESarnel(int Code, int SystemError)
    : Exception(FailureMessage(Code) + systemErrorText(SystemError), lastReason(SystemError)),
      FSystemErrorCode(SystemError), FFailureCode(Code) {}

ESarnel::ESarnel(int Code)
    : Exception(FailureMessage(Code)), FSystemErrorCode(-1), FFailureCode(Code) {}

ESarnel::ESarnel(int Code, int SystemError, const TFailureSite& Site)
    : Exception(FailureMessage(Code) + systemErrorText(SystemError),
                Site.Reason.empty() ? lastReason(SystemError) : Site.Reason, subjectOf(Site)),
      FSystemErrorCode(SystemError), FFailureCode(Code), FPortName(Site.Port) {}

ESarnel::ESarnel(int Code, const TFailureSite& Site)
    : Exception(FailureMessage(Code), Site.Reason, subjectOf(Site)), FSystemErrorCode(-1),
      FFailureCode(Code), FPortName(Site.Port) {}

} // namespace sarnel
