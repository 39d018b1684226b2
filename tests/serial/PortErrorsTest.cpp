// Every error of a port names it, beside the system's reason: the display shows both, so a
// user (or a program with several ports) can tell which port failed and why.

#include "platform/comm/Comm.h"
#include "platform/i18n/Catalog.h"
#include "tests/serial/PortFixture.h"

#include <functional>
#include <string>

namespace sarnel::test {
namespace {

class PortErrorsTest : public PortTest {
protected:
    PortErrorsTest() { Port.SetPort(PlugName); }

    // The ESarnel that Call raises.
    static ESarnel failure(const std::function<void()>& Call) {
        try {
            Call();
        } catch (const ESarnel& E) {
            return E;
        }
        ADD_FAILURE() << "no error";
        return ESarnel(ErrOpen);
    }

    TSarnel Port;
    std::string Text;
    char Buffer[4] = {};
};

// A call that needs the device, on a port that has none open: the message and number are
// the invalid handle's as before; the reason says what that means to the user.
TEST_F(PortErrorsTest, CallsOnAClosedPortSayItIsNotOpen) {
    const struct {
        const char* Name;
        std::function<void()> Call;
        int Code;
        const char* Message;
    } Cases[] = {
        {"WriteText", [&] { Port.WriteText("abc"); }, ErrWriteFile,
         "WriteFile function failed (win error code: 6)"},
        {"ReadText", [&] { Port.ReadText(Text, 4); }, ErrReadFile,
         "ReadFile function failed (win error code: 6)"},
        {"ReadBytes", [&] { Port.ReadBytes(Buffer, 4); }, ErrReadFile,
         "ReadFile function failed (win error code: 6)"},
        {"AbortTransfers", [&] { Port.AbortTransfers(); }, ErrPurge,
         "PurgeComm function failed (win error code: 6)"},
        {"PendingInputCount", [&] { Port.PendingInputCount(); }, ErrClearCommError,
         "ClearCommError function failed (win error code: 6)"},
        {"ModemSignals", [&] { Port.ModemSignals(); }, ErrModemStatus,
         "GetCommModemStatus function failed (win error code: 6)"},
        {"SendBreak", [&] { Port.SendBreak(); }, ErrEscapeFunction,
         "EscapeCommFunction function failed (win error code: 6)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const ESarnel E = failure(C.Call);
        EXPECT_EQ(E.FailureCode(), C.Code);
        EXPECT_EQ(E.SystemErrorCode(), static_cast<int>(win::ERROR_INVALID_HANDLE));
        EXPECT_EQ(E.Message(), C.Message);
        EXPECT_EQ(E.SystemReason(), "the port is not open");
        EXPECT_EQ(E.PortName(), PlugName);
        EXPECT_EQ(E.Subject(), "Port: LOOPBACK");
    }
}

// On an open port the system's own reason stays, with the port's name beside it.
TEST_F(PortErrorsTest, RefusalsOfAnOpenDeviceKeepTheSystemsReason) {
    Port.OpenPort();
    const struct {
        const char* FailingCall;
        std::function<void()> Call;
        int Code;
    } Cases[] = {
        {"SetCommState", [&] { Port.SetBaudRate(br19200); }, ErrSetCommState},
        {"SetCommTimeouts", [&] { Port.Timeouts().SetReadInterval(5); }, ErrSetCommTimeouts},
        {"SetupComm", [&] { Port.Buffer().SetInputSize(2048); }, ErrSetupComm},
        {"WriteFile", [&] { Port.WriteText("abc"); }, ErrWriteFile},
        {"ReadFile", [&] { Port.ReadBytes(Buffer, 4); }, ErrReadFile},
        {"ClearCommError", [&] { Port.LineErrors(); }, ErrClearCommError},
        {"GetCommModemStatus", [&] { Port.ModemSignals(); }, ErrModemStatus},
    };
    const std::string Denied =
        ESarnel(ErrOpen, static_cast<int>(win::ERROR_ACCESS_DENIED)).SystemReason();
    ASSERT_FALSE(Denied.empty());
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.FailingCall);
        Plug.FailNext(C.FailingCall, win::ERROR_ACCESS_DENIED);
        const ESarnel E = failure(C.Call);
        EXPECT_EQ(E.FailureCode(), C.Code);
        EXPECT_EQ(E.SystemErrorCode(), static_cast<int>(win::ERROR_ACCESS_DENIED));
        EXPECT_EQ(E.SystemReason(), Denied);
        EXPECT_EQ(E.PortName(), PlugName);
    }
    // No system error, still the port.
    const ESarnel E = failure([&] { Port.SetSyncMethod(smNone); });
    EXPECT_EQ(E.Message(), "Cannot set property while connected");
    EXPECT_EQ(E.SystemReason(), "");
    EXPECT_EQ(E.Subject(), "Port: LOOPBACK");
}

TEST_F(PortErrorsTest, AnOpenFailureNamesThePortAsTheUserGaveIt) {
    Port.SetPort(MissingPort);
    const ESarnel E = failure([&] { Port.OpenPort(); });
    EXPECT_EQ(E.Message(), "Unable to open com port (win error code: 2)");
    EXPECT_EQ(E.PortName(), MissingPort);
    EXPECT_EQ(E.Subject(), std::string("Port: ") + MissingPort);
    // A port without a name is named by nothing.
    Port.SetPort("");
    EXPECT_EQ(failure([&] { Port.OpenPort(); }).Subject(), "");
}

TEST_F(PortErrorsTest, NotOpenAndThePortInPortuguese) {
    SelectLanguage("pt_BR");
    const ESarnel E = failure([&] { Port.WriteText("abc"); });
    SelectLanguage("");
    EXPECT_EQ(E.SystemReason(), "a porta não está aberta");
    EXPECT_EQ(E.Subject(), "Porta: LOOPBACK");
}

} // namespace
} // namespace sarnel::test
