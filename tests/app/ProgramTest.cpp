// The terminal program itself, started as a user starts it.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
    std::string Output() const { return Out + Err; }
};

std::string readAll(int Fd) {
    std::string Text;
    std::array<char, 4096> Buffer;
    for (ssize_t N; (N = read(Fd, Buffer.data(), Buffer.size())) > 0;)
        Text.append(Buffer.data(), static_cast<std::size_t>(N));
    close(Fd);
    return Text;
}

std::string programPath() {
    const char* Binary = std::getenv("SARNEL_BINARY_DIR");
    return Binary ? std::string(Binary) + "/app/sarnel" : "";
}

// Runs the program with exactly the given arguments and environment, collecting stdout and
// stderr apart (the outputs are small enough for the pipes to hold).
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
    Result.Out = readAll(Out[0]);
    Result.Err = readAll(Err[0]);
    if (Spawned != 0) return Result;
    int Status = 0;
    waitpid(Child, &Status, 0);
    Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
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
