// A move-only owner of a file descriptor.
#pragma once

#include <unistd.h>
#include <utility>

namespace sarnel::win {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : FFd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.FFd, -1));
        return *this;
    }
    ~Fd() { Reset(); }

    int Get() const noexcept { return FFd; }
    bool Valid() const noexcept { return FFd >= 0; }
    int Release() noexcept { return std::exchange(FFd, -1); }
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    void Reset(int fd = -1) noexcept {
        if (FFd >= 0) ::close(FFd);
        FFd = fd;
    }

private:
    int FFd = -1;
};

} // namespace sarnel::win
