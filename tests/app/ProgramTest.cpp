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
    std::string Output;
};

// Runs the program with exactly the given environment, collecting stdout and stderr.
TRun run(const std::string& Program, std::vector<std::string> Environment) {
    int Pipe[2];
    if (pipe(Pipe) != 0) return {};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 2);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::vector<char*> Env;
    for (auto& E : Environment)
        Env.push_back(E.data());
    Env.push_back(nullptr);
    std::string Path = Program;
    char* Argv[] = {Path.data(), nullptr};
    pid_t Child = -1;
    const int Spawned = posix_spawn(&Child, Path.c_str(), &Actions, nullptr, Argv, Env.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    TRun Result;
    std::array<char, 4096> Buffer;
    for (ssize_t N; (N = read(Pipe[0], Buffer.data(), Buffer.size())) > 0;)
        Result.Output.append(Buffer.data(), static_cast<std::size_t>(N));
    close(Pipe[0]);
    if (Spawned != 0) return Result;
    int Status = 0;
    waitpid(Child, &Status, 0);
    Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Result;
}

TEST(Program, WithoutADisplaySaysSoInsteadOfCrashing) {
    const char* Binary = std::getenv("SARNEL_BINARY_DIR");
    ASSERT_NE(Binary, nullptr);
    const TRun Run =
        run(std::string(Binary) + "/app/sarnel", {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
    EXPECT_EQ(Run.Status, 1) << Run.Output;
    EXPECT_NE(Run.Output.find("needs a graphical display"), std::string::npos) << Run.Output;
}

} // namespace
