// The system's own reason behind an ESarnel: what the kernel said, or what the layer found,
// beside a message that stays as it is.

#include "platform/comm/tty/Syscalls.h"
#include "platform/i18n/Catalog.h"
#include "serial/SarnelError.h"
#include "tests/serial/PortFixture.h"
#include "tests/support/PtyPlug.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sarnel::test {
namespace {

namespace fs = std::filesystem;

// The ESarnel that opening Name raises.
ESarnel openFailure(const std::string& Name) {
    TSarnel Port;
    Port.SetPort(Name);
    try {
        Port.OpenPort();
    } catch (const ESarnel& E) {
        return E;
    }
    ADD_FAILURE() << Name << " opened";
    return ESarnel(ErrOpen);
}

std::string errnoText(int Errno) {
    return std::string(std::strerror(Errno)) + " (errno " + std::to_string(Errno) + ")";
}

class ErrorReasonTest : public ::testing::Test {
protected:
    ErrorReasonTest() { fs::create_directories(Scratch); }
    ~ErrorReasonTest() override {
        std::error_code Ignored;
        fs::remove_all(Scratch, Ignored);
    }
    const fs::path Scratch =
        fs::path(::testing::TempDir()) / ("sarnel-reason-" + std::to_string(::getpid()));
};

TEST_F(ErrorReasonTest, NamesThatAreNoSerialPort) {
    const std::string Fifo = (Scratch / "fifo").string();
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const std::string File = (Scratch / "file").string();
    std::ofstream(File) << "not a tty";
    struct Case {
        std::string Name;
        const char* Message;
        std::string Reason;
    } Cases[] = {
        {"/dev/sarnel-no-such-port", "Unable to open com port (win error code: 2)",
         errnoText(ENOENT)},
        {Fifo, "Unable to open com port (win error code: 1)", "not a serial device"},
        {File, "Unable to open com port (win error code: 1)", "not a serial device"},
        {"/dev/null", "Unable to open com port (win error code: 1)", "not a serial device"},
        {Scratch.string(), "Unable to open com port (win error code: 1)", "not a serial device"},
        {"/dev/" + std::string(5000, 'x'), "Unable to open com port (win error code: 123)",
         "name too long"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name.substr(0, 60));
        const ESarnel E = openFailure(C.Name);
        EXPECT_EQ(E.Message(), C.Message);
        EXPECT_EQ(E.SystemReason(), C.Reason);
    }
}

TEST_F(ErrorReasonTest, PortHeldByAnotherOpenIsInUse) {
    PtyPlug Pty;
    TSarnel First;
    First.SetPort(Pty.Path());
    First.SetEvents({});
    First.OpenPort();
    const ESarnel E = openFailure(Pty.Path());
    EXPECT_EQ(E.Message(), "Unable to open com port (win error code: 5)");
    EXPECT_EQ(E.SystemReason(), "port in use by another program");
}

int refuseOpen(const char*, int) {
    errno = EACCES;
    return -1;
}

TEST_F(ErrorReasonTest, PermissionDeniedInTheSystemsWords) {
    PtyPlug Pty;
    const win::SysCalls Saved = win::Sys();
    win::Sys().Open = refuseOpen;
    const ESarnel E = openFailure(Pty.Path());
    win::Sys() = Saved;
    EXPECT_EQ(E.Message(), "Unable to open com port (win error code: 5)");
    EXPECT_EQ(E.SystemReason(), errnoText(EACCES));
}

// The master closed under the open port: the read that finds out, and every call after it,
// says the device went away.
TEST_F(ErrorReasonTest, VanishedDeviceIsDisconnected) {
    PtyPlug Pty;
    TSarnel Port;
    Port.SetPort(Pty.Path());
    // The read waits until bytes come or none can (10 s at most, which only a port that missed
    // the loss reaches); the port has its event thread, which may be the first to see it.
    Port.Timeouts().SetReadInterval(0);
    Port.Timeouts().SetReadTotalConstant(10000);
    Port.OpenPort();
    Pty.CloseMaster();
    try {
        std::string Text;
        Port.ReadText(Text, 1);
        ADD_FAILURE() << "a read of a vanished device succeeded";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.Message(), "ReadFile function failed (win error code: 31)");
        EXPECT_EQ(E.SystemReason(), "device disconnected");
    }
    try {
        Port.PendingInputCount();
        ADD_FAILURE() << "the count of a vanished device succeeded";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.Message(), "ClearCommError function failed (win error code: 31)");
        EXPECT_EQ(E.SystemReason(), "device disconnected");
    }
}

TEST_F(ErrorReasonTest, ErrorWithoutSystemErrorHasNoReason) {
    EXPECT_EQ(ESarnel(ErrWhileConnected).SystemReason(), "");
    // A number that no call of this thread failed with: what it stands for.
    EXPECT_EQ(ESarnel(ErrSetCommState, 87).SystemReason(), errnoText(EINVAL));
}

TEST_F(ErrorReasonTest, ReasonsInPortuguese) {
    PtyPlug Pty;
    TSarnel First;
    First.SetPort(Pty.Path());
    First.SetEvents({});
    First.OpenPort();
    const std::string English = errnoText(ENOENT);
    SelectLanguage("pt_BR");
    InitializeFailureMessages();
    const ESarnel InUse = openFailure(Pty.Path());
    const ESarnel Missing = openFailure("/dev/sarnel-no-such-port");
    SelectLanguage("");
    InitializeFailureMessages();
    EXPECT_EQ(InUse.Message(),
              "Não foi possível abrir a porta serial (código de erro do Windows: 5)");
    EXPECT_EQ(InUse.SystemReason(), "porta em uso por outro programa");
    // The system's own catalogue translates its text; the number stays.
    EXPECT_NE(Missing.SystemReason(), English);
    EXPECT_NE(Missing.SystemReason().find("(errno 2)"), std::string::npos);
}

} // namespace
} // namespace sarnel::test
