#include "platform/store/Registry.h"

#include "platform/store/AtomicFile.h"
#include "platform/store/RegistryFormat.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <pwd.h>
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

bool isRootKey(HKEY root) {
    return root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE;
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

// The key's data; a key directory without its file (a crash between creating the
// directory and writing the file) holds no values yet.
RegKeyData loadKey(const fs::path& directory) {
    std::optional<std::string> content;
    try {
        content = store::ReadWholeFile(directory / KeyFileName);
    } catch (const std::system_error& e) {
        raise("Cannot read the registry key in " + directory.string() + ": " + e.code().message());
    }
    if (!content) return {};
    auto key = store::ParseKeyFile(*content);
    if (!key) raise("The registry key in " + directory.string() + " is damaged");
    return std::move(*key);
}

void saveKey(const fs::path& directory, const RegKeyData& key) {
    try {
        store::WriteFileAtomically(directory / KeyFileName, store::FormatKeyFile(key));
    } catch (const std::system_error& e) {
        raise("Cannot write the registry key in " + directory.string() + ": " + e.code().message());
    }
}

// The spelling a key level was created with. A level without its file gets the caller's
// spelling, written down when creating is allowed; a damaged file keeps the level usable
// as a path to its subkeys (its own values raise when used).
std::string spellingOf(const fs::path& dir, const std::string& level, bool canCreate) {
    try {
        RegKeyData data = loadKey(dir);
        if (!data.Spelling.empty()) return data.Spelling;
        if (canCreate) {
            data.Spelling = level;
            saveKey(dir, data);
        }
    } catch (const ERegistryException&) {
    }
    return level;
}

} // namespace

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

void TRegistry::SetStorageRoot(HKEY root, fs::path directory) {
    if (!isRootKey(root)) raise("Unknown registry root key");
    std::lock_guard lock(rootsMutex);
    if (directory.empty())
        storageRoots().erase(root);
    else
        storageRoots()[root] = std::move(directory);
}

fs::path TRegistry::StorageRoot(HKEY root) {
    if (!isRootKey(root)) raise("Unknown registry root key");
    {
        std::lock_guard lock(rootsMutex);
        auto it = storageRoots().find(root);
        if (it != storageRoots().end()) return it->second;
    }
    return defaultRoot(root);
}

void TRegistry::SetRootKey(HKEY root) {
    if (!isRootKey(root)) raise("Unknown registry root key");
    CloseKey();
    FRootKey = root;
}

std::optional<std::vector<std::string>> TRegistry::Resolve(std::string_view key) const {
    std::vector<std::string> levels;
    if (!key.empty() && key.front() == '\\')
        key.remove_prefix(1);
    else if (FOpen)
        levels = FOpen->Levels;
    if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    while (!key.empty()) {
        size_t sep = key.find('\\');
        std::string_view level = key.substr(0, sep);
        if (level.empty()) return std::nullopt;
        levels.emplace_back(level);
        if (sep == key.npos) break;
        key.remove_prefix(sep + 1);
        if (key.empty()) return std::nullopt; // a doubled trailing backslash
    }
    return levels;
}

fs::path TRegistry::DirectoryOf(const std::vector<std::string>& levels) const {
    fs::path dir = StorageRoot(FRootKey);
    for (const std::string& level : levels)
        dir /= store::EncodeKeyLevel(level);
    return dir;
}

bool TRegistry::Open(std::string_view key, bool canCreate, bool readOnly) {
    auto levels = Resolve(key);
    if (!levels) return false;
    std::error_code ec;
    fs::path dir = StorageRoot(FRootKey);
    if (canCreate) fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return false;
    std::vector<std::string> spellings;
    for (const std::string& level : *levels) {
        dir /= store::EncodeKeyLevel(level);
        if (!fs::is_directory(dir, ec)) {
            if (!canCreate) return false;
            // Another writer may create the same level at the same moment: that is fine.
            fs::create_directory(dir, ec);
            if (!fs::is_directory(dir, ec)) return false;
        }
        spellings.push_back(spellingOf(dir, level, canCreate));
    }
    FOpen = OpenKeyState{dir, std::move(spellings), readOnly};
    return true;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    return Open(key, canCreate, false);
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
    return Open(key, false, true);
}

void TRegistry::CloseKey() {
    FOpen.reset();
}

std::string TRegistry::CurrentPath() const {
    std::string path;
    if (!FOpen) return path;
    for (const std::string& level : FOpen->Levels) {
        if (!path.empty()) path += '\\';
        path += level;
    }
    return path;
}

bool TRegistry::KeyExists(std::string_view key) const {
    auto levels = Resolve(key);
    std::error_code ec;
    return levels && fs::is_directory(DirectoryOf(*levels), ec);
}

bool TRegistry::DeleteKey(std::string_view key) {
    auto levels = Resolve(key);
    if (!levels || levels->empty()) return false;
    std::error_code ec;
    fs::path dir = DirectoryOf(*levels);
    if (!fs::is_directory(dir, ec)) return false;
    fs::remove_all(dir, ec);
    return !ec;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    std::vector<std::string> names;
    if (!FOpen) return names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FOpen->Directory, ec)) {
        std::string file = entry.path().filename().string();
        if (file.empty() || file.front() == '.' || !entry.is_directory(ec)) continue;
        try {
            RegKeyData data = loadKey(entry.path());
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

bool TRegistry::ValueExists(std::string_view name) const {
    return FOpen && loadKey(FOpen->Directory).Find(name) != nullptr;
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
    if (!FOpen) return rdUnknown;
    RegKeyData data = loadKey(FOpen->Directory);
    const RegValue* value = data.Find(name);
    return value ? value->Type : rdUnknown;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    if (!FOpen) return names;
    for (const RegValue& v : loadKey(FOpen->Directory).Values)
        names.push_back(v.Name);
    return names;
}

bool TRegistry::DeleteValue(std::string_view name) {
    if (!FOpen || FOpen->ReadOnly) return false;
    RegKeyData data = loadKey(FOpen->Directory);
    auto it = std::find_if(data.Values.begin(), data.Values.end(),
                           [&](const RegValue& v) { return store::SameName(v.Name, name); });
    if (it == data.Values.end()) return false;
    data.Values.erase(it);
    saveKey(FOpen->Directory, data);
    return true;
}

void TRegistry::WriteValue(std::string_view name, const RegValue& value) {
    if (!FOpen) raise("Cannot write the registry value " + quoted(name) + ": no key is open");
    if (FOpen->ReadOnly)
        raise("Cannot write the registry value " + quoted(name) + ": the key is read-only");
    // The directory must still be the key: a key deleted meanwhile is not brought back.
    std::error_code ec;
    if (!fs::is_directory(FOpen->Directory, ec))
        raise("Cannot write the registry value " + quoted(name) + ": the key was deleted");
    RegKeyData data = loadKey(FOpen->Directory);
    if (data.Spelling.empty() && !FOpen->Levels.empty()) data.Spelling = FOpen->Levels.back();
    if (RegValue* existing = data.Find(name)) {
        existing->Type = value.Type;
        existing->Text = value.Text;
        existing->Dword = value.Dword;
    } else {
        data.Values.push_back(value);
        data.Values.back().Name = std::string(name);
    }
    saveKey(FOpen->Directory, data);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    RegValue v;
    v.Type = rdString;
    v.Text = std::string(value);
    WriteValue(name, v);
}

void TRegistry::WriteInteger(std::string_view name, std::int32_t value) {
    RegValue v;
    v.Type = rdInteger;
    v.Dword = static_cast<std::uint32_t>(value);
    WriteValue(name, v);
}

std::string TRegistry::ReadString(std::string_view name) const {
    if (!FOpen) return {};
    RegKeyData data = loadKey(FOpen->Directory);
    const RegValue* value = data.Find(name);
    if (!value) return {};
    if (value->Type != rdString) raise("The registry value " + quoted(name) + " is not text");
    return value->Text;
}

std::int32_t TRegistry::ReadInteger(std::string_view name) const {
    if (!FOpen) raise("Cannot read the registry value " + quoted(name) + ": no key is open");
    RegKeyData data = loadKey(FOpen->Directory);
    const RegValue* value = data.Find(name);
    if (!value) raise("The registry value " + quoted(name) + " does not exist");
    if (value->Type != rdInteger)
        raise("The registry value " + quoted(name) + " is not an integer");
    return static_cast<std::int32_t>(value->Dword);
}

} // namespace sarnel
