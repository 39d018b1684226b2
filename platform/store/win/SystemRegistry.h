#pragma once
// The system registry (advapi32) in plain types, so that TRegistry's file, which includes our
// own Registry.h, never shares a file with <windows.h> and its HKEY macros. Names and texts are
// UTF-8; every call returns the system's error number (0 on success).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sarnel::store::sysreg {

constexpr long Success = 0;
constexpr long NotFound = 2; // ERROR_FILE_NOT_FOUND

// An open key: an HKEY, as an integer; closed with the object.
class Key {
public:
    Key() = default;
    explicit Key(std::intptr_t key) : FKey(key) {}
    ~Key();
    Key(Key&& other) noexcept : FKey(other.FKey) { other.FKey = 0; }
    Key& operator=(Key&& other) noexcept {
        std::swap(FKey, other.FKey);
        return *this;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    std::intptr_t Native() const { return FKey; }

private:
    std::intptr_t FKey = 0;
};

enum class Access { Read, Write, Delete };

// Opens (or, with create, creates) the key at path below the predefined root (0x80000001
// for the current user, 0x80000002 for the local machine); an empty path is the root itself.
long Open(std::uint32_t root, const std::string& path, bool create, Access access, Key& out);

struct Value {
    enum class Kind { Text, Dword, Other };
    Kind Type = Kind::Other;
    std::string Text;
    std::uint32_t Dword = 0;
};

long Query(const Key& key, const std::string& name, Value& out);
long SetText(const Key& key, const std::string& name, const std::string& text);
long SetDword(const Key& key, const std::string& name, std::uint32_t value);
long DeleteValue(const Key& key, const std::string& name);
// Removes the subkey with everything below it; the key is opened with Access::Delete.
long DeleteTree(const Key& key, const std::string& subkey);
long SubKeyNames(const Key& key, std::vector<std::string>& out);
// In the order the system keeps them.
long ValueNames(const Key& key, std::vector<std::string>& out);

// The system's text for a result.
std::string Reason(long result);

} // namespace sarnel::store::sysreg
