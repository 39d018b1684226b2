// The program itself: exit statuses, messages and the JSON report, on the simulated plug and on
// a pseudo-terminal whose master echoes like a plug (it has no modem lines).

#include "tests/support/PtyPlug.h"
#include "tests/support/Ser2net.h"
#include "tests/tools/JsonCheck.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sarnel::test {
namespace {

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

std::string slurp(const std::string& Path) {
    std::ifstream In(Path);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Runs the program with Args, its output and errors in files (no pipe can fill up).
TRun run(const std::vector<std::string>& Args) {
    // Named after this process, so that test runs side by side never share the files.
    const std::string Base = ::testing::TempDir() + "plugtest." + std::to_string(getpid());
    const std::string OutPath = Base + ".out", ErrPath = Base + ".err";
    std::vector<std::string> Argv{SARNEL_PLUGTEST_PROGRAM};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Ptrs;
    for (std::string& A : Argv)
        Ptrs.push_back(A.data());
    Ptrs.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t Pid = -1;
    TRun R;
    const int Spawned = posix_spawn(&Pid, Ptrs[0], &Actions, nullptr, Ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0) {
        ADD_FAILURE() << "cannot start " << Ptrs[0];
        return R;
    }
    int WaitStatus = 0;
    while (waitpid(Pid, &WaitStatus, 0) < 0 && errno == EINTR) {
    }
    R.Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
    R.Out = slurp(OutPath);
    R.Err = slurp(ErrPath);
    std::remove(OutPath.c_str());
    std::remove(ErrPath.c_str());
    return R;
}

const TJson* wire(const TJson& Report, const std::string& Name) {
    for (const TJson& W : Report["wires"].Array())
        if (W["name"].String() == Name) return &W;
    return nullptr;
}

TEST(ProgramTest, JsonReportOfACleanPlugCarriesEveryFigure) {
    const TRun R = run({"--json", "--bytes", "4k", "--probes", "4"});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    TJson J;
    ASSERT_NO_THROW(J = ParseJson(R.Out)) << R.Out;
    EXPECT_EQ(J["verdict"].String(), "PASS");
    EXPECT_EQ(J["exit_status"].Number(), 0);
    EXPECT_EQ(J["port"].String(), "LOOPBACK");
    ASSERT_EQ(J["settings"].Array().size(), 6u);
    EXPECT_EQ(J["settings"].Array()[1]["asked"].String(), "115200");
    EXPECT_EQ(J["settings"].Array()[1]["set"].String(), "115200");
    ASSERT_EQ(J["wires"].Array().size(), 5u);
    for (const TJson& W : J["wires"].Array())
        EXPECT_EQ(W["verdict"].String(), "PASS") << W["name"].String();
    EXPECT_EQ((*wire(J, "RTS-CTS"))["pins"].String(), "7-8");

    const TJson& D = J["data"];
    EXPECT_EQ(D["verdict"].String(), "PASS");
    EXPECT_EQ(D["sent"].Number(), 4096);
    EXPECT_EQ(D["received"].Number(), 4096);
    for (const char* Zero : {"lost", "corrupted", "extra"})
        EXPECT_EQ(D[Zero].Number(), 0) << Zero;
    for (const char* Zero : {"framing", "parity", "overrun", "input_overflow", "break"})
        EXPECT_EQ(D["errors"][Zero].Number(), 0) << Zero;
    const TJson& T = D["throughput"];
    EXPECT_EQ(T["theoretical_bytes_per_second"].Number(), 11520);
    for (const char* Figure :
         {"out_bytes_per_second", "out_percent", "in_bytes_per_second", "in_percent"})
        EXPECT_GT(T[Figure].Number(), 0) << Figure;
    EXPECT_EQ(D["latency"]["returned"].Number(), 4);
    EXPECT_GT(D["latency"]["p99_ms"].Number(), 0);
    EXPECT_TRUE(D["first_error"].IsNull());
    EXPECT_EQ(R.Err, "") << "no progress line when stderr is no terminal";
}

TEST(ProgramTest, TextReportStartsWithTheVerdict) {
    const TRun R = run({"--bytes", "1k", "--probes", "1"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out.rfind("PASS", 0), 0u) << R.Out;
    EXPECT_NE(R.Out.find("7-8  RTS-CTS  PASS"), std::string::npos) << R.Out;
}

TEST(ProgramTest, PtyPassesTheDataWithTheModemWiresUnsupported) {
    PtyPlug Pty;
    const TRun R = run({"--port", Pty.Path(), "--json", "--bytes", "8k", "--probes", "4"});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    const TJson J = ParseJson(R.Out);
    EXPECT_EQ((*wire(J, "TX-RX"))["verdict"].String(), "PASS");
    for (const char* Name : {"RTS-CTS", "DTR-DSR", "DTR-DCD", "RI"})
        EXPECT_EQ((*wire(J, Name))["verdict"].String(), "UNSUPPORTED") << Name;
    EXPECT_EQ(J["data"]["verdict"].String(), "PASS");
    EXPECT_EQ(J["data"]["received"].Number(), 8192);
}

TEST(ProgramTest, ThroughSer2netTheReportShowsWhatTheFarEndConfirmed) {
    Ser2net Server;
    const TRun R = run({"--port", Server.RfcName(), "--json", "--baud", "57600", "--bytes", "64k",
                        "--probes", "8"});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    const TJson J = ParseJson(R.Out);
    const auto& Settings = J["settings"].Array();
    EXPECT_EQ(Settings[1]["asked"].String(), "57600");
    EXPECT_EQ(Settings[1]["far_end"].String(), "57600");
    EXPECT_EQ(Settings[2]["far_end"].String(), "8");
    EXPECT_EQ(Settings[5]["far_end"].String(), "None");
    EXPECT_EQ((*wire(J, "TX-RX"))["verdict"].String(), "PASS");
    // ser2net cannot set DTR or RTS on a pty, and says so by not answering.
    for (const char* Name : {"RTS-CTS", "DTR-DSR", "DTR-DCD", "RI"})
        EXPECT_EQ((*wire(J, Name))["verdict"].String(), "UNSUPPORTED") << Name;
    EXPECT_EQ(J["data"]["verdict"].String(), "PASS");
    EXPECT_EQ(J["data"]["received"].Number(), 65536);
}

TEST(ProgramTest, PtyFailsWhenTheWiresAreRequired) {
    PtyPlug Pty;
    const TRun R = run({"--port", Pty.Path(), "--wires", "require", "--bytes", "1k"});
    EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
    EXPECT_EQ(R.Out.rfind("FAIL", 0), 0u) << R.Out;
    EXPECT_NE(R.Out.find("UNSUPPORTED  the device has no modem lines"), std::string::npos) << R.Out;
}

TEST(ProgramTest, BadOptionsAndPortsExitWithStatusTwoAndSayWhy) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Message;
    };
    const TCase Cases[] = {
        {{"--parity", "Evn"},
         "--parity: \"Evn\" is not accepted; use None, Odd, Even, Mark or "
         "Space"},
        {{"--stop-bits", "3"}, "--stop-bits: \"3\" is not accepted; use 1, 1.5 or 2"},
        {{"--frobnicate"}, "--frobnicate is not an option"},
        // The component's own message, with the system's error number.
        {{"--port", "/dev/sarnel-no-such-device"},
         "cannot open /dev/sarnel-no-such-device: Unable to open com port (win error code: 2)"},
        {{"--port", "COM1"}, "cannot open COM1"},
        {{"--port", "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort())},
         "Unable to open com port (win error code: 1225): the connection was refused"},
        {{"--port", "rfc2217://127.0.0.1"},
         "Unable to open com port (win error code: 123): not a valid port name"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.front() + " " + C.Args.back());
        const TRun R = run(C.Args);
        EXPECT_EQ(R.Status, 2);
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out, "");
    }
}

} // namespace
} // namespace sarnel::test
