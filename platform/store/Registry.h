#pragma once
// TRegistry: a typed key/value tree; on Windows the system registry itself, elsewhere a tree
// of files standing in for it.
//
// On Windows each root key is the system's predefined key of that name, or the key below it
// that SetStorageRoot names (a key path such as "Software\\Tests"); StorageRoot is empty for
// the predefined key itself. Names and texts are UTF-8 here and UTF-16 in the registry, and
// the registry's own rules apply: it compares names ignoring letter case, lists values in its
// own order, and needs no lock, as every value is written in one step. Failures carry the
// system's reason.
//
// Elsewhere each root key keeps its tree in a storage directory: HKEY_CURRENT_USER under the
// user's configuration directory ($XDG_CONFIG_HOME/sarnel/registry, else ~/.config/sarnel/
// registry), HKEY_LOCAL_MACHINE under /etc/sarnel/registry. SetStorageRoot moves either.
// A key is a directory named by an encoding of its name; nothing a caller writes as a key
// path (".." levels, "/", absolute paths) can name a file outside the storage root, and
// nothing planted below it can either: the tree is walked level by level from the root's
// own directory without following a symbolic link, and a link below the root (a key, a value
// file) makes the operation fail ("... is a symbolic link") without reading or writing
// through it. The root itself, as configured, may be a link. Key and value names compare
// ignoring the letter case of A to Z and keep the spelling they were created with. Values
// are text (REG_SZ) or 32-bit integers (REG_DWORD). Every write replaces the key's value
// file atomically (temporary file, then rename), holding the key directory's lock (flock)
// from reading the values to the rename, so writers in any process never undo each other's
// values; a writer that cannot have the lock within a few seconds fails.
//
// Key paths use "\" between levels. A path starting with "\" starts at the root key;
// any other path starts at the open key (or the root when none is open). A trailing "\"
// is ignored; an empty level ("a\\b") is refused.

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarnel {

enum HKEY : std::uint32_t {
    HKEY_CURRENT_USER = 0x80000001,
    HKEY_LOCAL_MACHINE = 0x80000002,
};

enum TRegDataType : std::uint8_t { rdUnknown, rdString, rdInteger };

namespace store {
class Fd;
struct RegKeyData;
struct RegValue;
} // namespace store

// Raised by failing reads and writes (see each operation).
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    // Root HKEY_CURRENT_USER, no key open.
    TRegistry();
    // Closes the open key (nothing is buffered: every write is already on disk).
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Where a root key's tree lives, for every TRegistry of the process. An empty path
    // returns to the default.
    // On Windows, directory is a key path below the root key.
    static void SetStorageRoot(HKEY root, std::filesystem::path directory);
    static std::filesystem::path StorageRoot(HKEY root);

    HKEY RootKey() const { return FRootKey; }
    // Closes the open key. Raises ERegistryException for a value that is no root key.
    void SetRootKey(HKEY root);

    // Opens a key, creating it and any missing level when canCreate is set. False when
    // the key is missing (and may not be created), cannot be created, or the path is
    // refused; the key open before stays open then.
    bool OpenKey(std::string_view key, bool canCreate);
    // Opens an existing key; writes through it raise.
    bool OpenKeyReadOnly(std::string_view key);
    void CloseKey();
    // The open key's path below the root, levels in their stored spelling; empty when the
    // root itself or no key is open.
    std::string CurrentPath() const;
    bool HasOpenKey() const { return FOpen.has_value(); }

    bool KeyExists(std::string_view key) const;
    // Removes a key with all its subkeys and values; false when it did not exist or
    // could not be removed. The root key itself cannot be deleted.
    bool DeleteKey(std::string_view key);
    // Subkeys of the open key, in their stored spelling, sorted ignoring case.
    std::vector<std::string> GetKeyNames() const;

    // Values of the open key. Without an open key, no value exists.
    bool ValueExists(std::string_view name) const;
    TRegDataType GetDataType(std::string_view name) const;
    // Value names in the order the store keeps them: the order first written in the file
    // tree, the registry's own on Windows.
    std::vector<std::string> GetValueNames() const;
    bool DeleteValue(std::string_view name);

    // Writes a REG_SZ value. Raises when no key is open, the key is read-only or the
    // value file cannot be replaced.
    void WriteString(std::string_view name, std::string_view value);
    // Writes a REG_DWORD value: the 32 bits of value (-1 is stored with all bits set).
    void WriteInteger(std::string_view name, std::int32_t value);
    // The text of a REG_SZ value; empty when the value is missing or no key is open.
    // Raises when the value is not text.
    std::string ReadString(std::string_view name) const;
    // A REG_DWORD value; raises when it is missing, not an integer, or no key is open.
    std::int32_t ReadInteger(std::string_view name) const;

private:
    struct OpenKeyState {
        std::filesystem::path Directory; // the key's directory in the file tree
        std::vector<std::string> Levels; // stored spellings below the root
        bool ReadOnly = false;
    };
    bool Open(std::string_view key, bool canCreate, bool readOnly);
    // The levels below the root that a key path names; nullopt for a refused path.
    std::optional<std::vector<std::string>> Resolve(std::string_view key) const;
    void WriteValue(std::string_view name, const store::RegValue& value);
    // The file tree's own (unused by the Windows registry):
    // The directory of the key the levels name, reached from the root without following a
    // link; nullopt when a level is missing (or cannot be created). A link raises, unless
    // spellings is given (then it is a refused path, nullopt), which also collects each
    // level's stored spelling.
    std::optional<store::Fd> Walk(const std::vector<std::string>& levels, bool canCreate,
                                  std::vector<std::string>* spellings) const;
    // The open key's directory; a link raises, for a write in the value's name.
    std::optional<store::Fd> OpenDirectory(bool forWrite, std::string_view name) const;
    store::RegKeyData LoadOpenKey() const;
    std::filesystem::path DirectoryOf(const std::vector<std::string>& levels) const;

    HKEY FRootKey = HKEY_CURRENT_USER;
    std::optional<OpenKeyState> FOpen;
};

} // namespace sarnel
