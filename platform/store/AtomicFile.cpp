#include "platform/store/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sarnel::store {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void raiseErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Owns one descriptor; close is not retried on EINTR (the descriptor is gone either way).
class Fd {
public:
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd() {
        if (FFd >= 0) ::close(FFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return FFd; }
    // Closes now, reporting the error a delayed write may only show here.
    int Close() {
        int rc = ::close(FFd);
        FFd = -1;
        return rc;
    }

private:
    int FFd;
};

// Removes the temporary file unless the rename has taken it over.
class TempGuard {
public:
    explicit TempGuard(fs::path path) : FPath(std::move(path)) {}
    ~TempGuard() {
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TempGuard(const TempGuard&) = delete;
    TempGuard& operator=(const TempGuard&) = delete;
    void Release() { FPath.clear(); }

private:
    fs::path FPath;
};

void writeAll(int fd, std::string_view data, const std::string& what) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseErrno(errno, what);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// A name no other writer picks at the same time: the process id and a counter, with
// O_EXCL settling any clash with a file a crashed writer left behind.
Fd createTemp(const fs::path& target, fs::path& tempPath) {
    static std::atomic<unsigned> counter{0};
    const fs::path dir = target.parent_path();
    const std::string base = "." + target.filename().string() + ".tmp";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir / (base + std::to_string(::getpid()) + "." +
                          std::to_string(counter.fetch_add(1, std::memory_order_relaxed)));
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return Fd(fd);
        if (errno != EEXIST) raiseErrno(errno, "cannot create a file in " + dir.string());
    }
    raiseErrno(EEXIST, "cannot create a temporary file in " + dir.string());
}

fs::path resolveTarget(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

} // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        raiseErrno(errno, "cannot open " + path.string());
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseErrno(errno, "cannot read " + path.string());
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

void WriteFileAtomically(const fs::path& path, std::string_view content) {
    const fs::path target = resolveTarget(path);
    const std::string what = "cannot write " + target.string();
    fs::path tempPath;
    Fd fd = createTemp(target, tempPath);
    TempGuard guard(tempPath);

    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
        raiseErrno(errno, what);
    writeAll(fd.Get(), content, what);
    if (::fsync(fd.Get()) != 0) raiseErrno(errno, what);
    if (fd.Close() != 0) raiseErrno(errno, what);
    if (::rename(tempPath.c_str(), target.c_str()) != 0) raiseErrno(errno, what);
    guard.Release();

    // The rename itself is durable only once the directory is flushed; a file system
    // that cannot flush directories still has the new content in place.
    fs::path dir = target.parent_path();
    Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() >= 0) ::fsync(dirFd.Get());
}

} // namespace sarnel::store
