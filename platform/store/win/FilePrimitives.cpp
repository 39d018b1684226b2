// The file primitives on Windows: a temporary file flushed with FlushFileBuffers, given the
// old file's access list and attributes, then renamed over it by MoveFileExW with
// write-through; the writers' lock is LockFileEx on the lock file.
#include "platform/store/AtomicFile.h"
#include "platform/store/win/WinText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>
#include <windows.h>

namespace sarnel::store {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raiseError(DWORD error, const std::string& what) {
    throw std::system_error(static_cast<int>(error), SystemCategory(), what);
}

class Handle {
public:
    explicit Handle(HANDLE handle) : FHandle(handle) {}
    ~Handle() {
        if (Valid()) ::CloseHandle(FHandle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(FHandle, INVALID_HANDLE_VALUE); }
    // Closes now, reporting what a delayed write may only show here.
    bool Close() { return ::CloseHandle(Release()) != 0; }

private:
    HANDLE FHandle;
};

// Another program (a virus scanner, an indexer, an editor) may hold the file for a moment
// without sharing it, and a file being replaced refuses to be opened for a moment (access
// denied while its deletion is pending); such a call is tried again for a bounded while before
// it fails. retryDenied: access denied may be that moment (not for a directory, say).
template <class F> bool retryWhileShared(F&& call, bool retryDenied = true) {
    auto pause = std::chrono::milliseconds(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        if (call()) return true;
        const DWORD error = ::GetLastError();
        const bool passing = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                             (retryDenied && error == ERROR_ACCESS_DENIED);
        if (!passing || std::chrono::steady_clock::now() >= end) {
            ::SetLastError(error);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// The rename of Windows 10 and later with POSIX semantics: it replaces a file that readers
// hold open (they keep reading the old one), where the classic rename is refused for as long
// as any reader has the file open, and a reader that keeps opening it can hold a writer off
// for good. A system without it refuses the call (the caller then renames the classic way).
bool renameOverReaders(const fs::path& from, const fs::path& to) {
    HANDLE file = ::CreateFileW(from.wstring().c_str(), DELETE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::wstring name = to.wstring();
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
    std::vector<std::uint64_t> buffer((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), info->FileNameLength);
    // FileRenameInfoEx, which mingw-w64's headers name only for a later _WIN32_WINNT.
    constexpr auto renameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    const BOOL done = ::SetFileInformationByHandle(file, renameInfoEx, info,
                                                   static_cast<DWORD>(bytes));
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return done != FALSE;
}

bool isDirectory(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void writeAll(HANDLE file, std::string_view data, const std::string& what) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data.data(), chunk, &written, nullptr))
            raiseError(::GetLastError(), what);
        data.remove_prefix(written);
    }
}

// Under the file's lock no other writer is between creating its temporary file and
// replacing the target with it: what is there was left by a writer that died. Failing to
// remove one is no reason to fail the write.
void removeLeftovers(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec))
        if (IsTemporaryOf(Utf8Of(entry.path().filename()), name))
            ::DeleteFileW(entry.path().wstring().c_str());
}

// A name no other writer picks at the same time: the process id and a counter, with
// CREATE_NEW settling any clash with a file a crashed writer left behind.
HANDLE createTemp(const fs::path& dir, const std::string& name, fs::path& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::string base = TemporaryPrefix(name) + std::to_string(::GetCurrentProcessId()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir / PathFromUtf8(base + std::to_string(counter.fetch_add(1)));
        HANDLE file = ::CreateFileW(tempPath.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            raiseError(error, "cannot create a file in " + Utf8Of(dir));
    }
    raiseError(ERROR_FILE_EXISTS, "cannot create a temporary file in " + Utf8Of(dir));
}

// Removes the temporary file unless the replace has taken it over.
class TempGuard {
public:
    explicit TempGuard(fs::path path) : FPath(std::move(path)) {}
    ~TempGuard() {
        if (!FPath.empty()) ::DeleteFileW(FPath.wstring().c_str());
    }
    TempGuard(const TempGuard&) = delete;
    TempGuard& operator=(const TempGuard&) = delete;
    void Release() { FPath.clear(); }

private:
    fs::path FPath;
};

// What the new file takes over from the old one before it replaces it: who may read and
// write it (its access list) and whether it is hidden; a read-only old file is refused. A file system that keeps no access
// lists leaves nothing to take over.
void takeOverFrom(const fs::path& target, const fs::path& temp, const std::string& what) {
    const std::wstring from = target.wstring(), to = temp.wstring();
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    // A read-only file is not to be changed, and Windows would refuse the rename over it (Wine
    // would not): refused here on both, before anything is done.
    if (attributes & FILE_ATTRIBUTE_READONLY) raiseError(ERROR_ACCESS_DENIED, what);
    DWORD size = 0;
    ::GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    if (size > 0) {
        std::vector<unsigned char> descriptor(size);
        if (::GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size,
                               &size) &&
            !::SetFileSecurityW(to.c_str(), DACL_SECURITY_INFORMATION, descriptor.data()))
            raiseError(::GetLastError(), what);
    }
    const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept && !::SetFileAttributesW(to.c_str(), kept)) raiseError(::GetLastError(), what);
}

} // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path) {
    const std::string shown = Utf8Of(path);
    HANDLE opened = INVALID_HANDLE_VALUE;
    // FILE_SHARE_DELETE: a writer may replace the file while it is being read.
    retryWhileShared(
        [&] {
            opened = ::CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            return opened != INVALID_HANDLE_VALUE;
        },
        !isDirectory(path));
    Handle file(opened);
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) return std::nullopt;
        raiseError(error, "cannot open " + shown);
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr))
            raiseError(::GetLastError(), "cannot read " + shown);
        if (n == 0) break;
        content.append(buffer, n);
    }
    return content;
}

void WriteFileAtomically(const fs::path& path, std::string_view content, bool removeOld) {
    const fs::path target = ResolveTarget(path);
    const fs::path dir = target.parent_path();
    const std::string name = Utf8Of(target.filename());
    const std::string what = "cannot write " + Utf8Of(target);
    if (removeOld) removeLeftovers(dir, name);
    fs::path tempPath;
    Handle file(createTemp(dir, name, tempPath));
    TempGuard guard(tempPath);
    writeAll(file.Get(), content, what);
    if (!::FlushFileBuffers(file.Get())) raiseError(::GetLastError(), what);
    if (!file.Close()) raiseError(::GetLastError(), what);
    takeOverFrom(target, tempPath, what);
    // A rename, which readers see happen at once (ReplaceFileW is no single step: a reader can
    // find no file in between). A directory in the target's place is no passing refusal.
    const bool retryDenied = !isDirectory(target);
    if (!retryWhileShared(
            [&] {
                if (renameOverReaders(tempPath, target)) return true;
                const DWORD error = ::GetLastError();
                if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
                    error != ERROR_INVALID_FUNCTION && error != ERROR_INVALID_LEVEL)
                    return false;
                return ::MoveFileExW(tempPath.wstring().c_str(), target.wstring().c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
            },
            retryDenied))
        raiseError(::GetLastError(), what);
    guard.Release();
}

WriteLock::~WriteLock() {
    if (FFile == NoFile) return;
    HANDLE file = reinterpret_cast<HANDLE>(FFile);
    // Closing releases the lock too, but only when the system gets to it: unlocked at once.
    ::UnlockFile(file, 0, 0, 1, 0);
    ::CloseHandle(file);
}

WriteLock WriteLock::Beside(const fs::path& file) {
    const fs::path lockPath =
        file.parent_path() / PathFromUtf8("." + Utf8Of(file.filename()) + ".lock");
    HANDLE opened = INVALID_HANDLE_VALUE;
    retryWhileShared([&] {
        opened = ::CreateFileW(lockPath.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        return opened != INVALID_HANDLE_VALUE;
    });
    Handle lockFile(opened);
    if (!lockFile.Valid())
        raiseError(::GetLastError(), "cannot create the lock file " + Utf8Of(lockPath));
    const std::string shown = Utf8Of(file);
    WaitForLock(
        [&] {
            OVERLAPPED at{};
            if (::LockFileEx(lockFile.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             1, 0, &at))
                return true;
            const DWORD error = ::GetLastError();
            if (error != ERROR_LOCK_VIOLATION) raiseError(error, "cannot lock " + shown);
            return false;
        },
        shown);
    return WriteLock(reinterpret_cast<std::intptr_t>(lockFile.Release()));
}

} // namespace sarnel::store
