/*
 * Starts a program with its stdout on a pipe, collects the output until it ends or the time limit
 * passes, then reaps the child and reports its exit status.
 */
#include "tests/support/Child.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sarnel::test {

ChildResult RunChild(const std::vector<std::string>& argv, int stdinFd,
                     std::chrono::milliseconds limit) {
    ChildResult result;
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 makes as
    // descriptor 1 stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    std::vector<std::string> args = argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // list ends with a null pointer.
    std::vector<char*> ptrs;
    for (std::string& a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool overran = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // This also keeps a negative timeout from poll, which would take it as no limit.
        if (left.count() <= 0) {
            overran = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        // After a signal the remaining time is worked out anew, so interruptions do not extend the
        // limit.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            overran = r == 0;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break; // the child closed its output: it is ending
        result.Out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (overran) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit code of 3 gives 3; death by a signal gives -1, as does an overrun, whatever status
    // waitpid returned.
    result.Status = !overran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace sarnel::test
