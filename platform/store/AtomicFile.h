#pragma once
// Whole-file reads and atomic replacement, shared by the INI file and the registry store, and
// the lock that makes a read-modify-write of one file safe against other writers. The
// system's own primitives are in posix/FilePrimitives.cpp and win/FilePrimitives.cpp; what
// both share is in AtomicFile.cpp. Paths given as text are UTF-8 on every system.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace sarnel::store {

// The path a UTF-8 text names, and a path as UTF-8 (for messages and our own API): the
// system's narrow encoding, which std::filesystem would use, is not UTF-8 everywhere.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Of(const std::filesystem::path& path);

// The file's content; nullopt when it (or a directory on its path) does not exist.
// Raises std::system_error when it exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces the file's content so that a reader sees either the old or the new content,
// never a mix, and a failure leaves the old file as it was: the content goes to a new
// temporary file beside the target, is flushed to disk, takes over the old file's
// permissions, and replaces the target in one step. A symbolic link is followed, so the file
// it points to is replaced. Raises std::system_error; the temporary file is removed on
// failure. removeLeftovers: the caller holds the file's WriteLock, so the temporary files of
// this file that are there are leftovers of writers that died before their replace; they are
// removed first.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         bool removeLeftovers = false);

// The target of a symbolic link (the path itself when it is none), as WriteFileAtomically
// replaces it.
std::filesystem::path ResolveTarget(const std::filesystem::path& path);

// Temporary files of name are "." + name + ".tmp" + process id + "." + counter: this is
// what comes before the process id.
std::string TemporaryPrefix(const std::string& name);
bool IsTemporaryOf(const std::string& entry, const std::string& name);

// Raised when another writer has held a WriteLock longer than the wait allows.
class LockTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An exclusive lock held for one read-modify-write: writers that take it never undo each
// other's changes, in this process or another. Readers need none (the replace keeps every
// file whole). The wait is bounded: a writer that holds the lock for long is at fault, and
// the next one gives up with LockTimeout rather than hang. Other failures raise
// std::system_error.
class WriteLock {
public:
    // Locks the file "." + name + ".lock" beside the file (created when missing).
    static WriteLock Beside(const std::filesystem::path& file);

    // Takes over an open file of the system (a descriptor, or a HANDLE as an integer) that
    // holds the lock; the lock goes with it.
    explicit WriteLock(std::intptr_t lockedFile) noexcept : FFile(lockedFile) {}
    ~WriteLock();
    WriteLock(WriteLock&& other) noexcept : FFile(other.FFile) { other.FFile = NoFile; }
    // The lock held before goes with other, which closes it.
    WriteLock& operator=(WriteLock&& other) noexcept {
        std::swap(FFile, other.FFile);
        return *this;
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    static constexpr std::intptr_t NoFile = -1;
    std::intptr_t FFile;
};

// The bounded wait both systems' locks share: calls tryLock until it returns true, napping
// in between (neither flock nor LockFileEx has a timed form), and raises LockTimeout naming
// shown once LockWaitLimit has passed.
void WaitForLock(const std::function<bool()>& tryLock, const std::string& shown);

// How long a WriteLock waits for another writer (tests shorten it).
std::chrono::milliseconds LockWaitLimit();
void SetLockWaitLimit(std::chrono::milliseconds limit);

} // namespace sarnel::store
