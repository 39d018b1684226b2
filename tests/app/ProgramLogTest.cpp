// The terminal started from a script: "sarnel --port PTY --open --log FILE", a far end that
// sends, and a SIGTERM that ends it with the log complete.
#include "tests/platform/store/TempDir.h"
#include "tests/support/PtyPlug.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sarnel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program as a child of the test, its output in files; killed when the test ends early.
class TProgramChild {
public:
    TProgramChild(std::vector<std::string> Args, std::vector<std::string> Environment,
                  const std::filesystem::path& Output) {
        const char* Binary = std::getenv("SARNEL_BINARY_DIR");
        std::string Path = Binary ? std::string(Binary) + "/app/sarnel" : "sarnel";
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
        std::vector<char*> Argv{Path.data()};
        for (auto& A : Args)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        // A sanitizer build's own settings go along.
        for (const char* Kept : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* Value = std::getenv(Kept))
                Environment.push_back(std::string(Kept) + "=" + Value);
        std::vector<char*> Env;
        for (auto& E : Environment)
            Env.push_back(E.data());
        Env.push_back(nullptr);
        if (posix_spawn(&FPid, Path.c_str(), &Actions, nullptr, Argv.data(), Env.data()) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&Actions);
    }
    ~TProgramChild() {
        if (FPid > 0 && !FReaped) {
            kill(FPid, SIGKILL);
            Wait(10s);
        }
    }
    pid_t Pid() const { return FPid; }
    // The exit status (128 + signal for a signal), or -1 when it had not ended within Limit.
    int Wait(std::chrono::milliseconds Limit) {
        const auto Deadline = Clock::now() + Limit;
        for (;;) {
            int Status = 0;
            const pid_t Done = waitpid(FPid, &Status, WNOHANG);
            if (Done == FPid) {
                FReaped = true;
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
            }
            if ((Done < 0 && errno != EINTR) || Clock::now() >= Deadline) return -1;
            std::this_thread::sleep_for(5ms);
        }
    }
    // Whether the child holds Path open, within Limit.
    bool AwaitOpen(const std::string& Path, std::chrono::milliseconds Limit) const {
        const auto Deadline = Clock::now() + Limit;
        const std::filesystem::path Fds = "/proc/" + std::to_string(FPid) + "/fd";
        while (Clock::now() < Deadline) {
            std::error_code Error;
            for (const auto& Entry : std::filesystem::directory_iterator(Fds, Error)) {
                std::error_code LinkError;
                if (std::filesystem::read_symlink(Entry.path(), LinkError) == Path) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    pid_t FPid = -1;
    bool FReaped = false;
};

std::string readFile(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

TEST(ProgramLog, AScriptedRunLogsEveryByteAndEndsCompleteOnSigterm) {
    TTempDir Dir;
    PtyPlug Far(PtyPlug::Manual);
    const std::string Log = (Dir / "received.log").string();
    const char* Binary = std::getenv("SARNEL_BINARY_DIR");
    ASSERT_NE(Binary, nullptr);
    TProgramChild Program({"--port", Far.Path(), "--baud", "115200", "--open", "--log", Log},
                          {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "QT_QPA_PLATFORM=offscreen",
                           "HOME=" + Dir.Path().string(),
                           "XDG_CONFIG_HOME=" + (Dir / "config").string(),
                           std::string("SARNEL_LOCALEDIR=") + Binary + "/locale"},
                          Dir / "output.txt");
    ASSERT_GT(Program.Pid(), 0);
    ASSERT_TRUE(Program.AwaitOpen(Far.Path(), 30s))
        << "the program did not open the port: " << readFile(Dir / "output.txt");

    std::string Sent(4u << 20, '\0');
    std::mt19937_64 Random(4);
    for (char& C : Sent)
        C = static_cast<char>(Random());
    // The far end goes at the program's pace, which a sanitizer build on a loaded machine slows
    // to some tens of KiB/s: the bound leaves the waits below their room within the test's 300 s.
    ASSERT_TRUE(Far.Write(Sent, 180s));
    // Everything is in the program's hands once the pty holds nothing unread.
    const auto Deadline = Clock::now() + 30s;
    int Unread = -1;
    while (Clock::now() < Deadline) {
        if (ioctl(Far.Slave(), FIONREAD, &Unread) == 0 && Unread == 0) break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(Unread, 0) << "the program stopped reading";

    ASSERT_EQ(kill(Program.Pid(), SIGTERM), 0);
    EXPECT_EQ(Program.Wait(30s), 0) << readFile(Dir / "output.txt");
    const std::string Logged = readFile(Log);
    const auto Differ = std::mismatch(Logged.begin(), Logged.end(), Sent.begin(), Sent.end());
    ASSERT_EQ(Logged.size(), Sent.size())
        << "the first difference is at byte " << (Differ.first - Logged.begin());
    EXPECT_TRUE(Logged == Sent) << "the log differs from what the far end sent";
    // The run's settings were kept for the next start.
    EXPECT_TRUE(std::filesystem::exists(Dir / "config/sarnel/sarnel.ini"));
}

} // namespace
} // namespace sarnel::test
