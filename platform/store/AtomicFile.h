#pragma once
// Whole-file reads and atomic replacement, shared by the INI file and the registry store, and
// the lock that makes a read-modify-write of one file safe against other writers.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sarnel::store {

// Owns one descriptor; close is not retried on EINTR (the descriptor is gone either way).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : FFd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() {
        int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset();
    // Closes now, reporting the error a delayed write may only show here.
    int Close();

private:
    int FFd = -1;
};

// The file's content; nullopt when it (or a directory on its path) does not exist.
// Raises std::system_error when it exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// The same for the file name in the directory dirFd, where a symbolic link is not followed:
// it raises std::system_error with ELOOP.
std::optional<std::string> ReadFileAt(int dirFd, const std::string& name);

// Replaces the file's content so that a reader sees either the old or the new content,
// never a mix, and a failure leaves the old file as it was: the content goes to a new
// temporary file beside the target, is flushed to disk, takes the old file's permissions
// (a new file gets 0666 less the umask), and is renamed over the target. A symbolic link
// is followed, so the file it points to is replaced. Raises std::system_error; the
// temporary file is removed on failure. removeLeftovers: the caller holds the file's
// WriteLock, so the temporary files of this file that are there are leftovers of writers
// that died before their rename; they are removed first.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         bool removeLeftovers = false);
// The same for the file name in the directory dirFd, which is never left: a symbolic link in
// the target's place raises std::system_error with ELOOP, and the temporary file is created
// and renamed relative to dirFd.
void WriteFileAtomicallyAt(int dirFd, const std::string& name, std::string_view content,
                           bool removeLeftovers = false);

// The target of a symbolic link (the path itself when it is none), as WriteFileAtomically
// replaces it.
std::filesystem::path ResolveTarget(const std::filesystem::path& path);

// Raised when another writer has held a WriteLock longer than the wait allows.
class LockTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An exclusive advisory lock (flock) held for one read-modify-write: writers that take it never
// undo each other's changes. Readers need none (the rename keeps every file whole). The wait is
// bounded: a writer that holds the lock for long is at fault, and the next one gives up with
// LockTimeout rather than hang. Other failures raise std::system_error.
class WriteLock {
public:
    // Locks the file "." + name + ".lock" beside the file (created when missing).
    static WriteLock Beside(const std::filesystem::path& file);
    // Locks the directory itself (a duplicate of dirFd is kept); shown names it in messages.
    static WriteLock OnDirectory(int dirFd, const std::string& shown);

    WriteLock(WriteLock&&) noexcept = default;
    WriteLock& operator=(WriteLock&&) noexcept = default;

private:
    explicit WriteLock(Fd fd) : FFd(std::move(fd)) {}
    static WriteLock acquire(Fd fd, const std::string& shown);
    Fd FFd; // the lock goes with the descriptor
};

// How long a WriteLock waits for another writer (tests shorten it).
std::chrono::milliseconds LockWaitLimit();
void SetLockWaitLimit(std::chrono::milliseconds limit);

} // namespace sarnel::store
