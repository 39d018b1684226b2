// What TRegistry is on every system: its root key, key paths and the open key; each system's
// store (posix/Registry.cpp, win/Registry.cpp) does the rest.
#include "platform/store/Registry.h"

#include "platform/store/RegistryFormat.h"

namespace sarnel {

using store::RegValue;

bool store::IsRootKey(HKEY root) {
    return root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE;
}

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
    if (!store::IsRootKey(root)) throw ERegistryException("Unknown registry root key");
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

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    return Open(key, canCreate, false);
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
    // The read-only mark is what WriteValue and DeleteValue check before they touch anything.
    return Open(key, false, true);
}

void TRegistry::CloseKey() {
    FOpen.reset();
}

// Levels A and B give A\B, without a leading backslash. The result is empty both when no key is
// open and when the root itself is.
std::string TRegistry::CurrentPath() const {
    std::string path;
    if (!FOpen) return path;
    for (const std::string& level : FOpen->Levels) {
        if (!path.empty()) path += '\\';
        path += level;
    }
    return path;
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
    // Negative numbers wrap modulo 2^32: -1 is kept as 4294967295, and the cast in ReadInteger
    // turns it back into -1.
    v.Dword = static_cast<std::uint32_t>(value);
    WriteValue(name, v);
}

} // namespace sarnel
