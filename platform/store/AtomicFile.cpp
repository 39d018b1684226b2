// What the file primitives of both systems share: paths as UTF-8, symbolic links, the names
// of temporary files, and the bounded wait for a writer's lock.
#include "platform/store/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace sarnel::store {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path ResolveTarget(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

std::string TemporaryPrefix(const std::string& name) {
    return "." + name + ".tmp";
}

bool IsTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = TemporaryPrefix(name);
    if (entry.compare(0, prefix.size(), prefix) != 0) return false;
    std::string_view rest = std::string_view(entry).substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == rest.npos || dot + 1 == rest.size()) return false;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != dot && (rest[i] < '0' || rest[i] > '9')) return false;
    return true;
}

namespace {
std::atomic<long long> lockWaitMs{5000};
}

std::chrono::milliseconds LockWaitLimit() {
    return std::chrono::milliseconds(lockWaitMs.load());
}

void SetLockWaitLimit(std::chrono::milliseconds limit) {
    lockWaitMs = limit.count();
}

void WaitForLock(const std::function<bool()>& tryLock, const std::string& shown) {
    using Clock = std::chrono::steady_clock;
    const auto limit = LockWaitLimit();
    const auto end = Clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (tryLock()) return;
        const auto now = Clock::now();
        if (now >= end)
            throw LockTimeout(shown + " stays locked by another writer (waited " +
                              std::to_string(limit.count()) + " ms)");
        // Short naps, growing, so a lock held for a moment costs little and a long one little
        // CPU.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace sarnel::store
