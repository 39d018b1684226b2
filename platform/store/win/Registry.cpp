// TRegistry on Windows: the system registry itself. A root key's tree is the predefined key
// of that name, or the key below it that SetStorageRoot names; every operation opens the key
// anew, so nothing is held between calls and another program's changes are seen at once.
#include "platform/store/Registry.h"

#include "platform/store/AtomicFile.h"
#include "platform/store/RegistryFormat.h"
#include "platform/store/win/SystemRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
namespace sysreg = store::sysreg;
using store::RegValue;

// Guards the map behind storageRoots(), which takes no lock itself: hold this mutex around each
// use of the map.
std::mutex rootsMutex;
// The map is built on the first call, so code running during static initialisation elsewhere can
// already set a root.
std::map<HKEY, std::string>& storageRoots() {
    static std::map<HKEY, std::string> roots;
    return roots;
}

[[noreturn]] void raise(const std::string& message) {
    throw ERegistryException(message);
}

std::string quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

// Returns a copy made under the lock, so a later SetStorageRoot cannot change the string in the
// caller's hands. Empty means the tree starts at the predefined key itself.
std::string storageRootOf(HKEY root) {
    std::lock_guard lock(rootsMutex);
    auto it = storageRoots().find(root);
    return it == storageRoots().end() ? std::string() : it->second;
}

// The key path below the predefined root key.
std::string systemPath(HKEY root, const std::vector<std::string>& levels) {
    // With the storage root "Base\Test" and the levels A and B this gives "Base\Test\A\B"; with no
    // storage root it gives "A\B", without a leading backslash. No root and no levels give an
    // empty path.
    std::string path = storageRootOf(root);
    for (const std::string& level : levels) {
        if (!path.empty()) path += '\\';
        path += level;
    }
    return path;
}

// The path is put together anew on each call, so a changed storage root also applies to a
// TRegistry that already has a key open. Failure comes back as a result code for the caller to
// judge.
long openKey(HKEY root, const std::vector<std::string>& levels, bool create, sysreg::Access access,
             sysreg::Key& out) {
    return sysreg::Open(root, systemPath(root, levels), create, access, out);
}

// Each level's spelling as the registry keeps it; a level that cannot be listed keeps the
// caller's spelling.
std::vector<std::string> storedSpellings(HKEY root, const std::vector<std::string>& levels) {
    std::vector<std::string> spellings;
    sysreg::Key parent;
    // The walk starts at the tree's root and lists each parent to find its child: for
    // "fonts\LARGE" the root's list may yield "Fonts", whose own list then yields "Large".
    bool listed = openKey(root, {}, false, sysreg::Access::Read, parent) == sysreg::Success;
    for (const std::string& level : levels) {
        std::string spelling = level;
        std::vector<std::string> names;
        if (listed && sysreg::SubKeyNames(parent, names) == sysreg::Success) {
            auto found = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
                return store::SameName(name, level);
            });
            if (found != names.end()) spelling = *found;
        }
        // Added before the next open, because systemPath needs this level in the path. The result
        // has one entry per requested level, found or not.
        spellings.push_back(spelling);
        sysreg::Key next;
        // Once a level fails to open, this stays false and the levels below it keep the caller's
        // spelling.
        listed =
            listed && sysreg::Open(static_cast<std::uint32_t>(root), systemPath(root, spellings),
                                   false, sysreg::Access::Read, next) == sysreg::Success;
        parent = std::move(next);
    }
    return spellings;
}

} // namespace

void TRegistry::SetStorageRoot(HKEY root, fs::path directory) {
    if (!store::IsRootKey(root)) raise("Unknown registry root key");
    std::string path = store::Utf8Of(directory);
    // Brings the path to registry form: "Base/Test/" becomes "Base\Test". A path of slashes alone
    // ends up empty and counts as no storage root.
    std::replace(path.begin(), path.end(), '/', '\\');
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    std::lock_guard lock(rootsMutex);
    // An empty path drops the entry, which puts the tree back at the predefined key.
    if (path.empty())
        storageRoots().erase(root);
    else
        storageRoots()[root] = path;
}

fs::path TRegistry::StorageRoot(HKEY root) {
    if (!store::IsRootKey(root)) raise("Unknown registry root key");
    return store::PathFromUtf8(storageRootOf(root));
}

bool TRegistry::Open(std::string_view key, bool canCreate, bool readOnly) {
    auto levels = Resolve(key);
    if (!levels) return false;
    sysreg::Key opened;
    // The access asked for follows canCreate, not readOnly; readOnly is only recorded below, for
    // DeleteValue and WriteValue to check. Without canCreate a key opens with read access, so a
    // refused write shows only when a value is written.
    if (openKey(FRootKey, *levels, canCreate,
                canCreate ? sysreg::Access::Write : sysreg::Access::Read,
                opened) != sysreg::Success)
        return false;
    // Reached only after a successful open, so a failed one leaves the previously open key in
    // place. The spellings are looked up now because a key just created can be listed too.
    FOpen = OpenKeyState{{}, storedSpellings(FRootKey, *levels), readOnly};
    return true;
}

bool TRegistry::KeyExists(std::string_view key) const {
    auto levels = Resolve(key);
    sysreg::Key opened;
    // False also covers a key that is there but cannot be opened for reading.
    return levels &&
           openKey(FRootKey, *levels, false, sysreg::Access::Read, opened) == sysreg::Success;
}

bool TRegistry::DeleteKey(std::string_view key) {
    auto levels = Resolve(key);
    // With no levels the key would be the root of the tree, which is not deleted here; back() also
    // needs at least one level.
    if (!levels || levels->empty()) return false;
    // Copied before pop_back destroys it. For A\B\C the parent A\B is opened and C is deleted from
    // it.
    const std::string last = levels->back();
    levels->pop_back();
    sysreg::Key parent;
    if (openKey(FRootKey, *levels, false, sysreg::Access::Delete, parent) != sysreg::Success)
        return false;
    return sysreg::DeleteTree(parent, last) == sysreg::Success;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    std::vector<std::string> names;
    sysreg::Key opened;
    if (!FOpen ||
        openKey(FRootKey, FOpen->Levels, false, sysreg::Access::Read, opened) != sysreg::Success)
        return names;
    sysreg::SubKeyNames(opened, names);
    // Compares the folded names but returns them as spelled; GetValueNames, by contrast, does not
    // sort.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return store::FoldName(a) < store::FoldName(b);
    });
    return names;
}

namespace {

// The value, or nullopt when it (or the open key) is missing; other failures raise.
std::optional<sysreg::Value> queryValue(HKEY root, const std::vector<std::string>& levels,
                                        std::string_view name) {
    sysreg::Key opened;
    if (openKey(root, levels, false, sysreg::Access::Read, opened) != sysreg::Success)
        return std::nullopt; // a key deleted meanwhile holds no values
    sysreg::Value value;
    const long result = sysreg::Query(opened, std::string(name), value);
    // A missing value is an ordinary answer, which each caller turns into its own result: false,
    // rdUnknown, an empty string or an exception.
    if (result == sysreg::NotFound) return std::nullopt;
    if (result != sysreg::Success)
        raise("Cannot read the registry value " + quoted(name) + ": " + sysreg::Reason(result));
    return value;
}

} // namespace

bool TRegistry::ValueExists(std::string_view name) const {
    // A value of any type counts, even one for which GetDataType answers rdUnknown.
    return FOpen && queryValue(FRootKey, FOpen->Levels, name).has_value();
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
    if (!FOpen) return rdUnknown;
    auto value = queryValue(FRootKey, FOpen->Levels, name);
    if (!value) return rdUnknown;
    switch (value->Type) {
    case sysreg::Value::Kind::Text:
        return rdString;
    case sysreg::Value::Kind::Dword:
        return rdInteger;
    default:
        return rdUnknown;
    }
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    sysreg::Key opened;
    if (FOpen &&
        openKey(FRootKey, FOpen->Levels, false, sysreg::Access::Read, opened) == sysreg::Success)
        sysreg::ValueNames(opened, names);
    return names;
}

bool TRegistry::DeleteValue(std::string_view name) {
    // A read-only key is refused quietly here, while WriteValue raises for it.
    if (!FOpen || FOpen->ReadOnly) return false;
    sysreg::Key opened;
    if (openKey(FRootKey, FOpen->Levels, false, sysreg::Access::Write, opened) != sysreg::Success)
        return false;
    const long result = sysreg::DeleteValue(opened, std::string(name));
    if (result == sysreg::NotFound) return false;
    if (result != sysreg::Success)
        raise("Cannot delete the registry value " + quoted(name) + ": " + sysreg::Reason(result));
    return true;
}

void TRegistry::WriteValue(std::string_view name, const RegValue& value) {
    const std::string what = "Cannot write the registry value " + quoted(name);
    if (!FOpen) raise(what + ": no key is open");
    if (FOpen->ReadOnly) raise(what + ": the key is read-only");
    // The key must still be there: a key deleted meanwhile is not brought back.
    sysreg::Key opened;
    long result = openKey(FRootKey, FOpen->Levels, false, sysreg::Access::Write, opened);
    if (result == sysreg::NotFound) raise(what + ": the key was deleted");
    // The same variable carries the result of the open or of the write, so the check below reports
    // whichever failed. Any type other than rdInteger is written as text.
    if (result == sysreg::Success)
        result = value.Type == rdInteger ? sysreg::SetDword(opened, std::string(name), value.Dword)
                                         : sysreg::SetText(opened, std::string(name), value.Text);
    if (result != sysreg::Success) raise(what + ": " + sysreg::Reason(result));
}

std::string TRegistry::ReadString(std::string_view name) const {
    if (!FOpen) return {};
    auto value = queryValue(FRootKey, FOpen->Levels, name);
    // A missing value reads like a stored empty string; ValueExists tells them apart. Only a value
    // of another type raises.
    if (!value) return {};
    if (value->Type != sysreg::Value::Kind::Text)
        raise("The registry value " + quoted(name) + " is not text");
    return value->Text;
}

std::int32_t TRegistry::ReadInteger(std::string_view name) const {
    if (!FOpen) raise("Cannot read the registry value " + quoted(name) + ": no key is open");
    auto value = queryValue(FRootKey, FOpen->Levels, name);
    // Raises where ReadString returns an empty string, since any integer returned could also be a
    // stored value.
    if (!value) raise("The registry value " + quoted(name) + " does not exist");
    if (value->Type != sysreg::Value::Kind::Dword)
        raise("The registry value " + quoted(name) + " is not an integer");
    // The 32 bits are kept and read as signed: a stored 0xFFFFFFFF comes back as -1.
    return static_cast<std::int32_t>(value->Dword);
}

} // namespace sarnel
