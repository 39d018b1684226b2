// The file-backed registry of POSIX systems: each root key a tree of directories under its
// storage root.
#include "platform/store/Registry.h"

#include "platform/store/RegistryFormat.h"
#include "platform/store/posix/FileAt.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using store::RegKeyData;
using store::RegValue;

constexpr const char* KeyFileName = ".key";

std::mutex rootsMutex;
std::map<HKEY, fs::path>& storageRoots() {
    static std::map<HKEY, fs::path> roots;
    return roots;
}

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd pw{}, *found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_dir;
    return "/";
}

fs::path defaultRoot(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "/etc/sarnel/registry";
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base = config && *config == '/' ? fs::path(config) : homeDirectory() / ".config";
    return base / "sarnel" / "registry";
}

[[noreturn]] void raise(const std::string& message) {
    throw ERegistryException(message);
}

std::string quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

using store::Fd;

std::string isLink(const fs::path& path) {
    return path.string() + " is a symbolic link";
}

// The key's data; a key directory without its file (a crash between creating the
// directory and writing the file) holds no values yet. shown names the directory.
RegKeyData loadKey(int dirFd, const fs::path& shown) {
    std::optional<std::string> content;
    try {
        content = store::ReadFileAt(dirFd, KeyFileName);
    } catch (const std::system_error& e) {
        raise("Cannot read the registry key in " + shown.string() + ": " +
              (e.code().value() == ELOOP ? isLink(shown / KeyFileName) : e.code().message()));
    }
    if (!content) return {};
    auto key = store::ParseKeyFile(*content);
    if (!key) raise("The registry key in " + shown.string() + " is damaged");
    return std::move(*key);
}

// Under the key's write lock: the temporary files of writers that died are removed too.
void saveKey(int dirFd, const fs::path& shown, const RegKeyData& key) {
    try {
        store::WriteFileAtomicallyAt(dirFd, KeyFileName, store::FormatKeyFile(key),
                                     /*removeLeftovers=*/true);
    } catch (const std::system_error& e) {
        raise("Cannot write the registry key in " + shown.string() + ": " +
              (e.code().value() == ELOOP ? isLink(shown / KeyFileName) : e.code().message()));
    }
}

// The key directory's lock, held from reading its values to replacing them. what begins the
// message of a failure.
store::WriteLock lockKey(int dirFd, const fs::path& shown, const std::string& what) {
    try {
        return store::LockDirectory(dirFd, shown.string());
    } catch (const store::LockTimeout& e) {
        raise(what + ": " + e.what());
    } catch (const std::system_error& e) {
        raise(what + ": " + e.code().message());
    }
}

enum class Reached { Yes, Missing, Link, Failed };

// One level below parent, never through a symbolic link; created when asked (another writer
// may create the same level at the same moment: that is fine).
Reached openLevel(int parent, const std::string& name, bool create, Fd& out) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        out = Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.Valid()) return Reached::Yes;
        const int error = errno;
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return Reached::Link;
        if (error != ENOENT) return Reached::Failed;
        if (!create) return Reached::Missing;
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return Reached::Failed;
    }
    return Reached::Failed;
}

// Removes a tree below parent without following a link anywhere: a link is removed itself.
bool removeTree(int parent, const std::string& name) {
    Fd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Valid()) return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
    std::vector<std::string> entries;
    if (DIR* list = ::fdopendir(::openat(dir.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (dirent* entry = ::readdir(list)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..") entries.push_back(entryName);
        }
        ::closedir(list);
    }
    bool removed = true;
    for (const std::string& entry : entries)
        removed = removeTree(dir.Get(), entry) && removed;
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && removed;
}

// The spelling a key level was created with. A level without its file gets the caller's
// spelling, written down when creating is allowed; a damaged file keeps the level usable
// as a path to its subkeys (its own values raise when used). A file whose spelling names
// another level (edited by hand) leaves the caller's: the levels kept for the open key must
// lead back to this directory.
std::string spellingOf(int dirFd, const fs::path& shown, const std::string& level, bool canCreate) {
    auto own = [&](const RegKeyData& data) {
        return store::SameName(data.Spelling, level) ? data.Spelling : level;
    };
    try {
        RegKeyData data = loadKey(dirFd, shown);
        if (!data.Spelling.empty() || !canCreate) return data.Spelling.empty() ? level : own(data);
        store::WriteLock lock =
            lockKey(dirFd, shown, "Cannot create the registry key in " + shown.string());
        data = loadKey(dirFd, shown); // as it is now, under the lock
        if (!data.Spelling.empty()) return own(data);
        data.Spelling = level;
        saveKey(dirFd, shown, data);
    } catch (const ERegistryException&) {
    }
    return level;
}

} // namespace

void TRegistry::SetStorageRoot(HKEY root, fs::path directory) {
    if (!store::IsRootKey(root)) raise("Unknown registry root key");
    std::lock_guard lock(rootsMutex);
    if (directory.empty())
        storageRoots().erase(root);
    else
        storageRoots()[root] = std::move(directory);
}

fs::path TRegistry::StorageRoot(HKEY root) {
    if (!store::IsRootKey(root)) raise("Unknown registry root key");
    {
        std::lock_guard lock(rootsMutex);
        auto it = storageRoots().find(root);
        if (it != storageRoots().end()) return it->second;
    }
    return defaultRoot(root);
}

fs::path TRegistry::DirectoryOf(const std::vector<std::string>& levels) const {
    fs::path dir = StorageRoot(FRootKey);
    for (const std::string& level : levels)
        dir /= store::EncodeKeyLevel(level);
    return dir;
}

std::optional<Fd> TRegistry::Walk(const std::vector<std::string>& levels, bool canCreate,
                                  std::vector<std::string>* spellings) const {
    const fs::path root = StorageRoot(FRootKey);
    std::error_code ec;
    if (canCreate) fs::create_directories(root, ec);
    // The root, as configured, may be a link; what lies below it is never followed.
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) return std::nullopt;
    fs::path shown = root;
    for (const std::string& level : levels) {
        shown /= store::EncodeKeyLevel(level);
        Fd next;
        switch (openLevel(dir.Get(), store::EncodeKeyLevel(level), canCreate, next)) {
        case Reached::Yes:
            break;
        case Reached::Link:
            if (spellings) return std::nullopt;
            raise("Cannot use the registry key in " + shown.string() + ": " + isLink(shown));
        default:
            return std::nullopt;
        }
        dir = std::move(next);
        if (spellings) spellings->push_back(spellingOf(dir.Get(), shown, level, canCreate));
    }
    return dir;
}

std::optional<Fd> TRegistry::OpenDirectory(bool forWrite, std::string_view name) const {
    try {
        return Walk(FOpen->Levels, false, nullptr);
    } catch (const ERegistryException& e) {
        if (forWrite) raise("Cannot write the registry value " + quoted(name) + ": " + e.what());
        throw;
    }
}

bool TRegistry::Open(std::string_view key, bool canCreate, bool readOnly) {
    auto levels = Resolve(key);
    if (!levels) return false;
    std::vector<std::string> spellings;
    // A link below the root is a path refused: the open key stays as it was.
    if (!Walk(*levels, canCreate, &spellings)) return false;
    FOpen = OpenKeyState{DirectoryOf(*levels), std::move(spellings), readOnly};
    return true;
}

bool TRegistry::KeyExists(std::string_view key) const {
    auto levels = Resolve(key);
    if (!levels) return false;
    try {
        return Walk(*levels, false, nullptr).has_value();
    } catch (const ERegistryException&) {
        return false; // a link is no key
    }
}

bool TRegistry::DeleteKey(std::string_view key) {
    auto levels = Resolve(key);
    if (!levels || levels->empty()) return false;
    const std::string last = store::EncodeKeyLevel(levels->back());
    levels->pop_back();
    try {
        std::optional<Fd> parent = Walk(*levels, false, nullptr);
        if (!parent) return false;
        Fd dir;
        if (openLevel(parent->Get(), last, false, dir) != Reached::Yes) return false;
        dir.Reset();
        return removeTree(parent->Get(), last);
    } catch (const ERegistryException&) {
        return false;
    }
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    std::vector<std::string> names;
    if (!FOpen) return names;
    std::optional<Fd> dir = OpenDirectory(false, {});
    if (!dir) return names;
    std::vector<std::string> files;
    if (DIR* list = ::fdopendir(::openat(dir->Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (dirent* entry = ::readdir(list))
            files.emplace_back(entry->d_name);
        ::closedir(list);
    }
    for (const std::string& file : files) {
        if (file.empty() || file.front() == '.') continue;
        Fd sub;
        if (openLevel(dir->Get(), file, false, sub) != Reached::Yes) continue; // links: no keys
        try {
            RegKeyData data = loadKey(sub.Get(), FOpen->Directory / file);
            names.push_back(data.Spelling.empty() ? file : data.Spelling);
        } catch (const ERegistryException&) {
            names.push_back(file);
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return store::FoldName(a) < store::FoldName(b);
    });
    return names;
}

// The open key's values; a key deleted meanwhile holds none.
RegKeyData TRegistry::LoadOpenKey() const {
    std::optional<Fd> dir = OpenDirectory(false, {});
    if (!dir) return {};
    return loadKey(dir->Get(), FOpen->Directory);
}

bool TRegistry::ValueExists(std::string_view name) const {
    return FOpen && LoadOpenKey().Find(name) != nullptr;
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
    if (!FOpen) return rdUnknown;
    RegKeyData data = LoadOpenKey();
    const RegValue* value = data.Find(name);
    return value ? value->Type : rdUnknown;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    if (!FOpen) return names;
    for (const RegValue& v : LoadOpenKey().Values)
        names.push_back(v.Name);
    return names;
}

bool TRegistry::DeleteValue(std::string_view name) {
    if (!FOpen || FOpen->ReadOnly) return false;
    std::optional<Fd> dir = OpenDirectory(true, name);
    if (!dir) return false;
    store::WriteLock lock =
        lockKey(dir->Get(), FOpen->Directory, "Cannot delete the registry value " + quoted(name));
    RegKeyData data = loadKey(dir->Get(), FOpen->Directory);
    auto it = std::find_if(data.Values.begin(), data.Values.end(),
                           [&](const RegValue& v) { return store::SameName(v.Name, name); });
    if (it == data.Values.end()) return false;
    data.Values.erase(it);
    saveKey(dir->Get(), FOpen->Directory, data);
    return true;
}

void TRegistry::WriteValue(std::string_view name, const RegValue& value) {
    if (!FOpen) raise("Cannot write the registry value " + quoted(name) + ": no key is open");
    if (FOpen->ReadOnly)
        raise("Cannot write the registry value " + quoted(name) + ": the key is read-only");
    // The directory must still be the key: a key deleted meanwhile is not brought back.
    std::optional<Fd> dir = OpenDirectory(true, name);
    if (!dir) raise("Cannot write the registry value " + quoted(name) + ": the key was deleted");
    // From reading the values to replacing them, no other writer comes in between.
    store::WriteLock lock =
        lockKey(dir->Get(), FOpen->Directory, "Cannot write the registry value " + quoted(name));
    RegKeyData data = loadKey(dir->Get(), FOpen->Directory);
    if (data.Spelling.empty() && !FOpen->Levels.empty()) data.Spelling = FOpen->Levels.back();
    if (RegValue* existing = data.Find(name)) {
        existing->Type = value.Type;
        existing->Text = value.Text;
        existing->Dword = value.Dword;
    } else {
        data.Values.push_back(value);
        data.Values.back().Name = std::string(name);
    }
    saveKey(dir->Get(), FOpen->Directory, data);
}

std::string TRegistry::ReadString(std::string_view name) const {
    if (!FOpen) return {};
    RegKeyData data = LoadOpenKey();
    const RegValue* value = data.Find(name);
    if (!value) return {};
    if (value->Type != rdString) raise("The registry value " + quoted(name) + " is not text");
    return value->Text;
}

std::int32_t TRegistry::ReadInteger(std::string_view name) const {
    if (!FOpen) raise("Cannot read the registry value " + quoted(name) + ": no key is open");
    RegKeyData data = LoadOpenKey();
    const RegValue* value = data.Find(name);
    if (!value) raise("The registry value " + quoted(name) + " does not exist");
    if (value->Type != rdInteger)
        raise("The registry value " + quoted(name) + " is not an integer");
    return static_cast<std::int32_t>(value->Dword);
}

} // namespace sarnel
