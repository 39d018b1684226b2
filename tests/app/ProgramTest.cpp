// The terminal program itself, started as a user starts it.
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
    std::string Output() const { return Out + Err; }
};

// Generous: every run here answers at once; only a program that hangs reaches it.
constexpr auto RunLimit = std::chrono::seconds(60);

// Reads both pipes to their ends, until Deadline at most; false when the deadline came first.
bool readBoth(const int (&Fds)[2], std::string* (&Texts)[2],
              std::chrono::steady_clock::time_point Deadline) {
    pollfd Polled[2] = {{Fds[0], POLLIN, 0}, {Fds[1], POLLIN, 0}};
    int Open = 2;
    while (Open > 0) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) return false;
        const int N = poll(Polled, 2, static_cast<int>(Left.count()));
        if (N < 0 && errno != EINTR) return false;
        for (int I = 0; I < 2 && N > 0; ++I) {
            if (Polled[I].fd < 0 || !Polled[I].revents) continue;
            std::array<char, 4096> Buffer;
            const ssize_t Got = read(Polled[I].fd, Buffer.data(), Buffer.size());
            if (Got > 0) {
                Texts[I]->append(Buffer.data(), static_cast<std::size_t>(Got));
            } else if (Got == 0 || errno != EINTR) {
                Polled[I].fd = -1; // at its end: poll passes over it from now on
                --Open;
            }
        }
    }
    return true;
}

// The child's exit status as TRun keeps it, waiting until Deadline at most; -1 when it had
// not ended by then (it is killed).
int reap(pid_t Child, std::chrono::steady_clock::time_point Deadline) {
    int Status = 0;
    for (;;) {
        const pid_t Done = waitpid(Child, &Status, WNOHANG);
        if (Done == Child) return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        if (Done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= Deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(Child, SIGKILL);
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

std::string programPath() {
    const char* Binary = std::getenv("SARNEL_BINARY_DIR");
    return Binary ? std::string(Binary) + "/app/sarnel" : "";
}

// Runs the program with exactly the given arguments and environment, collecting stdout and
// stderr apart. A run that has not ended within RunLimit is killed and fails the test.
TRun run(std::vector<std::string> Args, std::vector<std::string> Environment) {
    int Out[2], Err[2];
    if (pipe(Out) != 0) return {};
    if (pipe(Err) != 0) return {};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
    for (int Fd : {Out[0], Err[0]})
        posix_spawn_file_actions_addclose(&Actions, Fd);
    std::vector<char*> Env;
    for (auto& E : Environment)
        Env.push_back(E.data());
    Env.push_back(nullptr);
    std::string Path = programPath();
    std::vector<char*> Argv{Path.data()};
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Child = -1;
    const int Spawned =
        posix_spawn(&Child, Path.c_str(), &Actions, nullptr, Argv.data(), Env.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Out[1]);
    close(Err[1]);
    TRun Result;
    const auto Deadline = std::chrono::steady_clock::now() + RunLimit;
    const int Fds[2] = {Out[0], Err[0]};
    std::string* Texts[2] = {&Result.Out, &Result.Err};
    const bool Ended = Spawned != 0 || readBoth(Fds, Texts, Deadline);
    close(Out[0]);
    close(Err[0]);
    if (Spawned != 0) return Result;
    Result.Status = reap(Child, Ended ? Deadline : std::chrono::steady_clock::now());
    if (!Ended || Result.Status < 0)
        ADD_FAILURE() << "the program did not end within " << RunLimit.count()
                      << " s; killed. Its output so far: " << Result.Output();
    return Result;
}

// No display: a window would fail, so each of these answers without one.
const std::vector<std::string> noDisplay{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};

TEST(Program, WithoutADisplaySaysSoInsteadOfCrashing) {
    ASSERT_FALSE(programPath().empty());
    const TRun Run = run({}, noDisplay);
    EXPECT_EQ(Run.Status, 1) << Run.Output();
    EXPECT_NE(Run.Err.find("needs a graphical display"), std::string::npos) << Run.Output();
}

TEST(Program, HelpAndVersionAnswerWithoutADisplay) {
    const TRun Version = run({"--version"}, noDisplay);
    EXPECT_EQ(Version.Status, 0) << Version.Output();
    EXPECT_EQ(Version.Out, std::string("sarnel ") + SARNEL_VERSION + "\n");
    EXPECT_EQ(Version.Err, "");
    for (const char* Help : {"--help", "-h"}) {
        const TRun Run = run({"--port", "LOOPBACK", Help}, noDisplay);
        EXPECT_EQ(Run.Status, 0) << Run.Output();
        EXPECT_TRUE(Run.Out.starts_with("Usage: sarnel")) << Run.Out;
        EXPECT_NE(Run.Out.find("--port NAME"), std::string::npos) << Run.Out;
        EXPECT_EQ(Run.Err, "");
    }
}

// A bad command line says what is wrong and how to call the program, on stderr, and
// shows no window (it does not even look for a display).
TEST(Program, BadCommandLinesExitWithTwoAndAShortUsage) {
    const struct {
        std::vector<std::string> Args;
        const char* Says;
    } Cases[] = {
        {{"--bogus"}, "--bogus is not an option"},
        {{"-x"}, "-x is not an option"},
        {{"ttyUSB0"}, "give a port with --port"},
        {{"--port"}, "--port needs a port name"},
        {{"--port="}, "a port name is needed"},
        {{"-p", "../../etc/passwd"}, "cannot name a port"},
        {{"--baud", "fast"}, "--baud: \"fast\""},
        {{"--baud=0"}, "--baud: \"0\""},
        {{"--data-bits", "9"}, "--data-bits: \"9\""},
        {{"--parity", "bogus"}, "--parity: \"bogus\""},
        {{"--stop-bits=3"}, "--stop-bits: \"3\""},
        {{"--flow", "custom"}, "--flow: \"custom\""},
        {{"--log"}, "--log needs a file name"},
        {{"--open"}, "--open needs --port"},
        {{"--log-timestamps", "--port", "LOOPBACK"}, "--log-timestamps needs --log"},
        {{"--hex=yes"}, "--hex takes no value"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Args.front());
        const TRun Run = run(C.Args, noDisplay);
        EXPECT_EQ(Run.Status, 2) << Run.Output();
        EXPECT_EQ(Run.Out, "");
        EXPECT_NE(Run.Err.find(C.Says), std::string::npos) << Run.Err;
        EXPECT_NE(Run.Err.find("Usage: sarnel"), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find("graphical display"), std::string::npos) << Run.Err;
    }
}

} // namespace
