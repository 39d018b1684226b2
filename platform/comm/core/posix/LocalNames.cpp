#include "platform/comm/core/LocalNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sarnel::win {

namespace {

constexpr int kMaxLinkHops = 40; // as the kernel's own limit (ELOOP)

// The entry of path in its directory, and of each missing directory above it in the
// nearest one that exists: a place to learn from when the path appears.
void addPlaces(const std::filesystem::path& path, std::vector<WatchPlace>& places) {
    std::filesystem::path at = path;
    for (;;) {
        const std::filesystem::path dir = at.parent_path();
        if (dir.empty() || dir == at) return;
        WatchPlace place{WatchPlace::Entry, dir.string(), at.filename().string()};
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(std::move(place));
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0) return;
        at = dir;
    }
}

} // namespace

std::string LocalDeviceName(std::string_view name) {
    if (name.front() == '/') return std::string(name);
    return "/dev/" + std::string(name);
}

void ProbeLocalDevice(const std::string& path, DeviceProbe& probe) {
    std::filesystem::path at = std::filesystem::path(path).lexically_normal();
    for (int hop = 0;; ++hop) {
        addPlaces(at, probe.Places);
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            probe.Error = errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : ERROR_FILE_NOT_FOUND;
            return;
        }
        if (S_ISCHR(st.st_mode)) {
            if (!PtySlaveNode(st.st_rdev))
                probe.Identity = (std::uint64_t{st.st_rdev} << 32) ^ st.st_ino ^ st.st_dev;
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            probe.Error = ERROR_INVALID_FUNCTION;
            return;
        }
        if (hop == kMaxLinkHops) {
            probe.Error = ERROR_CANT_RESOLVE_FILENAME;
            return;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0) {
            probe.Error = ERROR_FILE_NOT_FOUND; // replaced or removed meanwhile
            return;
        }
        target.resize(static_cast<std::size_t>(n));
        at = (at.parent_path() / target).lexically_normal();
    }
}

DWORD RefusedPortNode(mode_t mode, dev_t device) {
    if (!S_ISCHR(mode)) return ERROR_INVALID_FUNCTION;
    // TTYAUX_MAJOR 5, minor 2: /dev/ptmx and every devpts instance's ptmx; major 2: BSD masters.
    const unsigned devMajor = major(device), devMinor = minor(device);
    if ((devMajor == 5 && devMinor == 2) || devMajor == 2) return ERROR_INVALID_FUNCTION;
    return 0;
}

bool PtySlaveNode(dev_t device) {
    const unsigned devMajor = major(device);
    return (devMajor >= 136 && devMajor <= 143) || devMajor == 3;
}

} // namespace sarnel::win
