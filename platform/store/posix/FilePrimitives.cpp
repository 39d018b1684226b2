// The file primitives on POSIX: descriptors, fsync and rename, flock.
#include "platform/store/posix/FileAt.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sarnel::store {

namespace fs = std::filesystem;

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        Reset();
        FFd = other.Release();
    }
    return *this;
}

void Fd::Reset() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

int Fd::Close() {
    int rc = ::close(FFd);
    FFd = -1;
    return rc;
}

namespace {

[[noreturn]] void raiseErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Removes the temporary file unless the rename has taken it over.
class TempGuard {
public:
    TempGuard(int dirFd, std::string name) : FDir(dirFd), FName(std::move(name)) {}
    ~TempGuard() {
        if (!FName.empty()) ::unlinkat(FDir, FName.c_str(), 0);
    }
    TempGuard(const TempGuard&) = delete;
    TempGuard& operator=(const TempGuard&) = delete;
    void Release() { FName.clear(); }

private:
    int FDir;
    std::string FName;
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

// Under the file's lock no other writer is between creating its temporary file and renaming
// it: what is there was left by a writer that died. Failing to remove one is no reason to fail
// the write.
void removeLeftovers(int dirFd, const std::string& name) {
    int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0) return;
    DIR* dir = ::fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (IsTemporaryOf(entryName, name)) ::unlinkat(dirFd, entryName.c_str(), 0);
    }
    ::closedir(dir);
}

// A name no other writer picks at the same time: the process id and a counter, with
// O_EXCL settling any clash with a file a crashed writer left behind.
Fd createTemp(int dirFd, const std::string& name, std::string& tempName,
              const std::string& shownDir) {
    static std::atomic<unsigned> counter{0};
    const std::string base = TemporaryPrefix(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = base + std::to_string(::getpid()) + "." +
                   std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        int fd = ::openat(dirFd, tempName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return Fd(fd);
        if (errno != EEXIST) raiseErrno(errno, "cannot create a file in " + shownDir);
    }
    raiseErrno(EEXIST, "cannot create a temporary file in " + shownDir);
}

std::optional<std::string> readOpened(Fd fd, const std::string& shown) {
    if (!fd.Valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        raiseErrno(errno, "cannot open " + shown);
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseErrno(errno, "cannot read " + shown);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

// refuseLink: a symbolic link in the target's place is an error rather than replaced.
void writeAt(int dirFd, const std::string& name, std::string_view content, bool removeOld,
             bool refuseLink, const std::string& shown, const std::string& shownDir) {
    const std::string what = "cannot write " + shown;
    struct stat old {};
    const bool exists = ::fstatat(dirFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && refuseLink && S_ISLNK(old.st_mode)) raiseErrno(ELOOP, what);
    if (removeOld) removeLeftovers(dirFd, name);
    std::string tempName;
    Fd fd = createTemp(dirFd, name, tempName, shownDir);
    TempGuard guard(dirFd, tempName);

    if (exists && !S_ISLNK(old.st_mode) && ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
        raiseErrno(errno, what);
    writeAll(fd.Get(), content, what);
    if (::fsync(fd.Get()) != 0) raiseErrno(errno, what);
    if (fd.Close() != 0) raiseErrno(errno, what);
    // A link put in the target's place meanwhile is itself replaced: rename never follows it.
    if (::renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) != 0) raiseErrno(errno, what);
    guard.Release();

    // The rename itself is durable only once the directory is flushed; a file system
    // that cannot flush directories still has the new content in place.
    ::fsync(dirFd);
}

} // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path) {
    return readOpened(Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), path.string());
}

std::optional<std::string> ReadFileAt(int dirFd, const std::string& name) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the reader up.
    return readOpened(
        Fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)), name);
}

void WriteFileAtomically(const fs::path& path, std::string_view content, bool removeLeftovers) {
    const fs::path target = ResolveTarget(path);
    const fs::path dir = target.parent_path();
    Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.Valid()) raiseErrno(errno, "cannot create a file in " + dir.string());
    writeAt(dirFd.Get(), target.filename().string(), content, removeLeftovers, false,
            target.string(), dir.string());
}

void WriteFileAtomicallyAt(int dirFd, const std::string& name, std::string_view content,
                           bool removeLeftovers) {
    writeAt(dirFd, name, content, removeLeftovers, true, name, "the key's directory");
}

WriteLock::~WriteLock() {
    if (FFile != NoFile) ::close(static_cast<int>(FFile));
}

namespace {

WriteLock acquire(Fd fd, const std::string& shown) {
    WaitForLock(
        [&] {
            for (;;) {
                if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) return true;
                if (errno == EINTR) continue;
                if (errno != EWOULDBLOCK) raiseErrno(errno, "cannot lock " + shown);
                return false;
            }
        },
        shown);
    return WriteLock(fd.Release());
}

} // namespace

WriteLock WriteLock::Beside(const fs::path& file) {
    const fs::path lockPath = file.parent_path() / ("." + file.filename().string() + ".lock");
    Fd fd(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.Valid()) raiseErrno(errno, "cannot create the lock file " + lockPath.string());
    return acquire(std::move(fd), file.string());
}

WriteLock LockDirectory(int dirFd, const std::string& shown) {
    // A descriptor of its own: the lock belongs to the open file, which no other user shares.
    Fd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) raiseErrno(errno, "cannot open " + shown);
    return acquire(std::move(fd), shown);
}

} // namespace sarnel::store
