/*
 * Turns a port name into a plug name or a path by text alone, without touching the file system.
 * RefusedPortNode judges the node itself, from its mode and device number.
 */
#include "platform/comm/DeviceName.h"

#include "platform/comm/LoopControl.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace sarnel::win {

namespace {

bool hasDotDotComponent(std::string_view path) {
    std::size_t start = 0;
    // The <= lets an empty last component end the loop normally; "a..b" passes, "a/../b" does not.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Removes one prefix at most; the result views the caller's characters, so they must outlive it.
std::string_view StripDevicePrefix(std::string_view name) {
    constexpr std::string_view prefix = "\\\\.\\";
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    return name;
}

ResolvedName ResolveDeviceName(std::string_view name) {
    name = StripDevicePrefix(name);
    if (name.empty()) return {NameKind::Invalid, {}, ERROR_FILE_NOT_FOUND};
    // An embedded NUL would cut the path short in C calls.
    if (name.find('\0') != std::string_view::npos || hasDotDotComponent(name))
        return {NameKind::Invalid, {}, ERROR_INVALID_NAME};
    if (LoopControl::IsLoopName(name)) return {NameKind::Loop, std::string(name), 0};
    if (name.front() == '/') return {NameKind::Path, std::string(name), 0};
    return {NameKind::Path, "/dev/" + std::string(name), 0};
}

// Zero means not refused; device must be st_rdev, not st_dev.
DWORD RefusedPortNode(mode_t mode, dev_t device) {
    if (!S_ISCHR(mode)) return ERROR_INVALID_FUNCTION;
    // TTYAUX_MAJOR 5, minor 2: /dev/ptmx and every devpts instance's ptmx; major 2: BSD masters.
    const unsigned devMajor = major(device), devMinor = minor(device);
    if ((devMajor == 5 && devMinor == 2) || devMajor == 2) return ERROR_INVALID_FUNCTION;
    return 0;
}

} // namespace sarnel::win
