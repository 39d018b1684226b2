#pragma once
// The POSIX file primitives that work relative to an open directory, for the file-backed
// registry, which walks its tree without following a symbolic link.

#include "platform/store/AtomicFile.h"

#include <optional>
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

// ReadWholeFile for the file name in the directory dirFd, where a symbolic link is not
// followed: it raises std::system_error with ELOOP.
std::optional<std::string> ReadFileAt(int dirFd, const std::string& name);

// WriteFileAtomically for the file name in the directory dirFd, which is never left: a
// symbolic link in the target's place raises std::system_error with ELOOP, and the temporary
// file is created and renamed relative to dirFd.
void WriteFileAtomicallyAt(int dirFd, const std::string& name, std::string_view content,
                           bool removeLeftovers = false);

// Locks the directory itself (a descriptor of its own is opened); shown names it in messages.
WriteLock LockDirectory(int dirFd, const std::string& shown);

} // namespace sarnel::store
