// The program itself: exit statuses, messages and the JSON report, on the simulated plug and on
// a pseudo-terminal whose master echoes like a plug (it has no modem lines).

#include "tests/support/PtyPlug.h"
#include "tests/support/Ser2net.h"
#include "tests/tools/JsonCheck.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn, so the program runs with the same environment as the tests.
extern char** environ;

namespace sarnel::test {
namespace {

// Status stays -1 when the program could not be started or was ended by a signal, so it never
// equals a real exit status.
struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// Gives an empty string when the file cannot be opened, so a missing file looks the same as one
// without output.
std::string slurp(const std::string& Path) {
    std::ifstream In(Path);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Links start to finish: finish waits for Pid, then reads and removes the two files.
struct TStarted {
    pid_t Pid = -1;
    std::string OutPath, ErrPath;
};

// Starts the program with Args, its output and errors in files (no pipe can fill up); through
// Launcher (a program and its options, found on PATH) when one is given.
TStarted start(const std::vector<std::string>& Args,
               const std::vector<std::string>& Launcher = {}) {
    // Named after this process, so that test runs side by side never share the files.
    const std::string Base = ::testing::TempDir() + "plugtest." + std::to_string(getpid());
    TStarted S{-1, Base + ".out", Base + ".err"};
    std::vector<std::string> Argv = Launcher;
    Argv.push_back(SARNEL_PLUGTEST_PROGRAM);
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Ptrs;
    for (std::string& A : Argv)
        Ptrs.push_back(A.data());
    Ptrs.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, S.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&Actions, 2, S.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const int Spawned = posix_spawnp(&S.Pid, Ptrs[0], &Actions, nullptr, Ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0) {
        ADD_FAILURE() << "cannot start " << Ptrs[0];
        S.Pid = -1;
    }
    return S;
}

// Generous: a run here takes seconds; only a program that hangs reaches it.
constexpr int RunLimitMs = 60000;

// Waits for the program, RunLimitMs at most (then it is killed and the test fails); a status
// of -1 for a program that did not exit by itself (a signal, or killed here).
TRun finish(const TStarted& S) {
    TRun R;
    if (S.Pid < 0) return R;
    const int Exited = static_cast<int>(::syscall(SYS_pidfd_open, S.Pid, 0));
    pollfd P{Exited, POLLIN, 0};
    int Ready = -1;
    while (Exited >= 0 && (Ready = ::poll(&P, 1, RunLimitMs)) < 0 && errno == EINTR) {
    }
    if (Ready != 1) {
        ADD_FAILURE() << (Exited < 0 ? "cannot watch the program for its end; killed"
                                     : "the program did not end within the limit; killed")
                      << " (" << RunLimitMs << " ms)";
        ::kill(S.Pid, SIGKILL);
    }
    if (Exited >= 0) ::close(Exited);
    int WaitStatus = 0;
    while (waitpid(S.Pid, &WaitStatus, 0) < 0 && errno == EINTR) {
    }
    R.Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
    R.Out = slurp(S.OutPath);
    R.Err = slurp(S.ErrPath);
    std::remove(S.OutPath.c_str());
    std::remove(S.ErrPath.c_str());
    return R;
}

TRun run(const std::vector<std::string>& Args, const std::vector<std::string>& Launcher = {}) {
    return finish(start(Args, Launcher));
}

// For the runs that must pass: how long an echo may take before the tester counts it lost.
// The waits end as soon as it came, so only a busy machine ever uses the time.
const char* const Settle = "1000";

// The pointer leads into Report, which must outlive it; null when no wire has that name.
const TJson* wire(const TJson& Report, const std::string& Name) {
    for (const TJson& W : Report["wires"].Array())
        if (W["name"].String() == Name) return &W;
    return nullptr;
}

TEST(ProgramTest, JsonReportOfACleanPlugCarriesEveryFigure) {
    const TRun R = run({"--json", "--bytes", "4k", "--probes", "4", "--settle", Settle});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    TJson J;
    ASSERT_NO_THROW(J = ParseJson(R.Out)) << R.Out;
    EXPECT_EQ(J["verdict"].String(), "PASS");
    EXPECT_EQ(J["exit_status"].Number(), 0);
    EXPECT_EQ(J["port"].String(), "LOOPBACK");
    // Each setting as what was requested, what the device holds and whether it said so.
    const auto& Settings = J["settings"].Object();
    ASSERT_EQ(Settings.size(), 6u);
    for (const char* Key : {"port", "speed", "data_bits", "parity", "stop_bits", "flow_control"}) {
        SCOPED_TRACE(Key);
        const TJson& S = J["settings"][Key];
        EXPECT_EQ(S["device"].String(), S["requested"].String());
        EXPECT_TRUE(S["confirmed"].Bool());
    }
    EXPECT_EQ(J["settings"]["speed"]["requested"].String(), "115200");
    EXPECT_EQ(J["settings"]["parity"]["device"].String(), "None");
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
    const TRun R = run({"--bytes", "1k", "--probes", "1", "--settle", Settle});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out.rfind("PASS", 0), 0u) << R.Out;
    EXPECT_NE(R.Out.find("7-8  RTS-CTS  PASS"), std::string::npos) << R.Out;
}

TEST(ProgramTest, PtyPassesTheDataWithTheModemWiresUnsupported) {
    PtyPlug Pty;
    const TRun R =
        run({"--port", Pty.Path(), "--json", "--bytes", "8k", "--probes", "4", "--settle", Settle});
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
                        "--probes", "8", "--settle", Settle});
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    const TJson J = ParseJson(R.Out);
    const TJson& Settings = J["settings"];
    EXPECT_EQ(Settings["speed"]["requested"].String(), "57600");
    EXPECT_EQ(Settings["speed"]["device"].String(), "57600");
    EXPECT_EQ(Settings["data_bits"]["device"].String(), "8");
    EXPECT_EQ(Settings["flow_control"]["device"].String(), "None");
    for (const char* Key : {"port", "speed", "data_bits", "parity", "stop_bits", "flow_control"})
        EXPECT_TRUE(Settings[Key]["confirmed"].Bool()) << Key;
    EXPECT_EQ((*wire(J, "TX-RX"))["verdict"].String(), "PASS");
    // ser2net cannot set DTR or RTS on a pty, and says so by not answering.
    for (const char* Name : {"RTS-CTS", "DTR-DSR", "DTR-DCD", "RI"})
        EXPECT_EQ((*wire(J, Name))["verdict"].String(), "UNSUPPORTED") << Name;
    EXPECT_EQ(J["data"]["verdict"].String(), "PASS");
    EXPECT_EQ(J["data"]["received"].Number(), 65536);
    // The bytes cross the network: their rate is no share of the line's.
    const TJson& T = J["data"]["throughput"];
    EXPECT_FALSE(T["paced"].Bool());
    EXPECT_GT(T["out_bytes_per_second"].Number(), 0);
    EXPECT_TRUE(T["out_percent"].IsNull());
    EXPECT_TRUE(T["in_percent"].IsNull());
}

// Raw TCP has no far end that could answer a setting: nothing is confirmed, and the text
// report says why rather than waiting for an answer.
TEST(ProgramTest, ThroughRawTcpNoSettingIsConfirmed) {
    Ser2net Server;
    const std::vector<std::string> Args{
        "--port", Server.RawName(), "--bytes", "4k", "--probes", "2", "--settle", Settle,
    };
    std::vector<std::string> Json = Args;
    Json.push_back("--json");
    const TRun R = run(Json);
    ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    const TJson J = ParseJson(R.Out);
    EXPECT_TRUE(J["settings"]["port"]["confirmed"].Bool());
    for (const char* Key : {"speed", "data_bits", "parity", "stop_bits", "flow_control"})
        EXPECT_FALSE(J["settings"][Key]["confirmed"].Bool()) << Key;
    EXPECT_TRUE(J["data"]["throughput"]["in_percent"].IsNull());

    const TRun Text = run(Args);
    ASSERT_EQ(Text.Status, 0) << Text.Out << Text.Err;
    const std::size_t Speed = Text.Out.find("\n  speed ");
    ASSERT_NE(Speed, std::string::npos) << Text.Out;
    const std::string Row = Text.Out.substr(Speed + 1, Text.Out.find('\n', Speed + 1) - Speed - 1);
    EXPECT_NE(Row.find(" not applicable (raw TCP) "), std::string::npos) << Row;
    EXPECT_EQ(Text.Out.find("no answer"), std::string::npos) << Text.Out;
    const std::size_t Throughput = Text.Out.find("throughput: out ");
    ASSERT_NE(Throughput, std::string::npos) << Text.Out;
    EXPECT_EQ(Text.Out.find('%', Throughput), std::string::npos) << Text.Out;
}

TEST(ProgramTest, PtyFailsWhenTheWiresAreRequired) {
    PtyPlug Pty;
    const TRun R = run({"--port", Pty.Path(), "--wires", "require", "--bytes", "1k"});
    EXPECT_EQ(R.Status, 1) << R.Out << R.Err;
    EXPECT_EQ(R.Out.rfind("FAIL", 0), 0u) << R.Out;
    EXPECT_NE(R.Out.find("UNSUPPORTED  the device has no modem lines"), std::string::npos) << R.Out;
}

// The far end of the pty goes away at several points of a run: the program reports a failed
// run (or a port it cannot open or set up, when the far end went during the start), and exits
// by itself with no sanitizer report.
TEST(ProgramTest, PtyWhoseFarEndGoesAwayEndsInAFailedRun) {
    // The delays spread the loss over start-up and the data test, so both kinds of ending can
    // occur.
    for (const auto Delay : {20, 150, 400, 900}) {
        SCOPED_TRACE(std::to_string(Delay) + " ms");
        PtyPlug Pty;
        // Uses start and finish separately, because the far end has to go away while the program
        // runs. 1024M asks for 1 GiB, so that the data is still flowing at the longest delay.
        const TStarted S = start({"--port", Pty.Path(), "--bytes", "1024M", "--probes", "2"});
        std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
        Pty.CloseMaster();
        const TRun R = finish(S);
        EXPECT_TRUE(R.Status == 1 || R.Status == 2) << R.Status << "\n" << R.Out << R.Err;
        // Which stream is checked depends on the status: a run that began gives its verdict on
        // stdout, while one that could not begin explains itself on stderr.
        if (R.Status == 1) {
            EXPECT_EQ(R.Out.rfind("FAIL", 0), 0u) << R.Out;
        } else if (R.Status == 2) {
            EXPECT_TRUE(R.Err.find("cannot open " + Pty.Path()) != std::string::npos ||
                        R.Err.find("cannot read the settings of " + Pty.Path()) !=
                            std::string::npos)
                << R.Err;
        }
        // The undefined behaviour sanitizer by default prints "runtime error" and lets the program
        // go on, so the exit status alone would not show it.
        EXPECT_EQ(R.Err.find("Sanitizer"), std::string::npos) << R.Err;
        EXPECT_EQ(R.Err.find("runtime error"), std::string::npos) << R.Err;
    }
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
         "Unable to open com port (win error code: 1225)\nsarnel-plugtest: Connection refused"},
        {{"--port", "rfc2217://127.0.0.1"},
         "Unable to open com port (win error code: 123)\nsarnel-plugtest: not a valid port name"},
        // An address in an older notation is no address, and never connected.
        {{"--port", "socket://0x7f.0.0.1:" + std::to_string(FreeTcpPort())},
         "Unable to open com port (win error code: 123)\nsarnel-plugtest: not a valid port name"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.front() + " " + C.Args.back());
        const TRun R = run(C.Args);
        EXPECT_EQ(R.Status, 2);
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
        EXPECT_EQ(R.Out, "");
    }
}

// A lookup that fails says why, and none is a timeout. Each run has a network of its own with
// nothing in it, so that no query leaves the machine: a name found in no hosts file is an
// unknown host, and a resolver with no server to reach fails for its own reason. (With the
// system's own resolver, nss-resolve, the reserved domain may be known as unknown anyway.)
TEST(ProgramTest, FailedNameLookupsSayWhy) {
    const std::string Hosts =
        ::testing::TempDir() + "sarnel-nsswitch." + std::to_string(getpid()) + ".conf";
    std::ofstream(Hosts) << "hosts: files\n";
    struct TCase {
        const char* What;
        std::vector<std::string> Launcher;
        std::vector<std::string> Reasons;
    } Cases[] = {
        {"hosts file only",
         {"unshare", "--net", "--mount", "sh", "-c",
          "mount --bind " + Hosts + " /etc/nsswitch.conf && exec \"$0\" \"$@\""},
         {"unknown host"}},
        {"no server to ask",
         {"unshare", "--net"},
         {std::string("name lookup failed: ") + gai_strerror(EAI_AGAIN), "unknown host"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const TRun R = run({"--json", "--port", "rfc2217://nosuch.invalid:2217"}, C.Launcher);
        if (R.Status != 2 && R.Out.empty()) {
            std::remove(Hosts.c_str());
            GTEST_SKIP() << "no network and mounts of our own here: " << R.Err;
        }
        ASSERT_EQ(R.Status, 2) << R.Out << R.Err;
        const TJson J = ParseJson(R.Out);
        EXPECT_NE(J["error"].String().find("(win error code: 67)"), std::string::npos) << R.Out;
        const std::string Reason = J["reason"].String();
        EXPECT_NE(std::find(C.Reasons.begin(), C.Reasons.end(), Reason), C.Reasons.end()) << Reason;
    }
    std::remove(Hosts.c_str());
}

TEST(ProgramTest, VersionIsTheProjectVersion) {
    const TRun R = run({"--version"});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, std::string("sarnel-plugtest ") + SARNEL_VERSION + "\n");
}

// Whatever stops a run before it starts, --json still gives one object to parse.
TEST(ProgramTest, JsonErrorIsOneObjectWithStatusTwo) {
    PtyPlug Held;
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the tests, and O_CLOEXEC
    // keeps the started program from inheriting the descriptor that holds the lock.
    const int HeldFd = ::open(Held.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(HeldFd, 0);
    // flock locks belong to an open file, not to a path, so the program's own open of the same pty
    // meets this lock and gets error code 5, access denied. LOCK_NB makes a lock that is already
    // taken fail the test instead of blocking it.
    ASSERT_EQ(::flock(HeldFd, LOCK_EX | LOCK_NB), 0); // as another program's port would be
    // Error is searched for as a part of the message, but Reason must match in full; it is empty
    // for bad options, where no system call failed. One row puts --json after the bad value, so
    // the flag has to count even when an earlier argument is refused.
    struct TCase {
        std::vector<std::string> Args;
        const char* Error;
        std::string Reason;
    } Cases[] = {
        {{"--json", "--frobnicate"}, "--frobnicate is not an option", ""},
        {{"--baud", "fast", "--json"}, "--baud: \"fast\" is not accepted", ""},
        {{"--json", "--port", "/dev/sarnel-no-such-device"},
         "cannot open /dev/sarnel-no-such-device: Unable to open com port (win error code: 2)",
         std::string(std::strerror(ENOENT)) + " (errno 2)"},
        {{"--json", "--port", Held.Path()},
         "Unable to open com port (win error code: 5)",
         "port in use by another program"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.back());
        const TRun R = run(C.Args);
        EXPECT_EQ(R.Status, 2);
        TJson J;
        ASSERT_NO_THROW(J = ParseJson(R.Out)) << R.Out;
        EXPECT_EQ(J["verdict"].String(), "ERROR");
        EXPECT_EQ(J["exit_status"].Number(), 2);
        EXPECT_NE(J["error"].String().find(C.Error), std::string::npos) << R.Out;
        EXPECT_EQ(J["reason"].String(), C.Reason);
        if (!C.Reason.empty()) {
            EXPECT_NE(R.Err.find(C.Reason), std::string::npos) << "the text says it too";
        }
    }
    ::close(HeldFd);
}

// A pty under a long name: what the device holds is read back and each difference marked,
// the "set" column stays in line, and a port without a line gets no share of a line rate.
TEST(ProgramTest, PtyReportReadsTheDeviceBack) {
    PtyPlug Pty;
    const std::string Link =
        ::testing::TempDir() + "sarnel-a-rather-long-port-name-" + std::to_string(getpid());
    // The link supplies the long name while the device behind it stays the same pty.
    ASSERT_EQ(::symlink(Pty.Path().c_str(), Link.c_str()), 0);
    const TRun R = run(
        {"--port", Link, "--data-bits", "7", "--parity", "Even", "--bytes", "2k", "--probes", "2"});
    ::unlink(Link.c_str());
    // The pty keeps 8 data bits and no parity whatever is asked, so asking for 7 and Even gives
    // two differences to mark.
    EXPECT_NE(R.Out.find("7 \u2192 8 (device)"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("Even \u2192 None (device) (checked)"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("  speed         115200"), std::string::npos) << R.Out;

    std::istringstream Lines(R.Out);
    std::string Line;
    // Stays npos until the heading is found. The search is case-sensitive, so "set" matches the
    // column title and not the start of "Settings".
    std::size_t SetColumn = std::string::npos;
    int Rows = 0;
    while (std::getline(Lines, Line)) {
        if (Line.rfind("Settings", 0) == 0) SetColumn = Line.find("set");
        // Rows are indented by two spaces, which also passes over the heading line itself.
        if (SetColumn == std::string::npos || Line.rfind("  ", 0) != 0) continue;
        if (Line.empty() || Line == "Wires") break;
        SCOPED_TRACE(Line);
        // Stops the test on a short row, so the two index expressions below stay within the line.
        ASSERT_GT(Line.size(), SetColumn);
        // A blank just before the column and text right at it mean that the value starts exactly
        // under its title.
        EXPECT_EQ(Line[SetColumn - 1], ' ');
        EXPECT_NE(Line[SetColumn], ' ');
        // Stops after the six settings, so that indented lines further down are not measured
        // against this column.
        if (++Rows == 6) break;
    }
    // Catches a missing heading or missing rows, with which the loop would have checked little or
    // nothing.
    EXPECT_EQ(Rows, 6);

    const std::size_t Throughput = R.Out.find("throughput: out ");
    ASSERT_NE(Throughput, std::string::npos) << R.Out;
    // Cuts out this one line, so a percent sign elsewhere in the report cannot affect the checks
    // below.
    const std::string Figures = R.Out.substr(Throughput, R.Out.find('\n', Throughput) - Throughput);
    EXPECT_EQ(Figures.find('%'), std::string::npos) << Figures;
    EXPECT_EQ(Figures.find("not measured"), std::string::npos) << Figures;
    EXPECT_NE(Figures.find("no line paces this port"), std::string::npos) << Figures;
}

} // namespace
} // namespace sarnel::test
