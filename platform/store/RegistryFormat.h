#pragma once
// How the registry store lays a key out on disk; pure functions, used by TRegistry.
//
// A key is a directory whose name encodes the key's name folded to lower case: the bytes
// a-z, 0-9, "_" and "-" stand for themselves, every other byte is "%" and two upper-case
// hexadecimal digits. An encoded name thus never holds "/", never is "." or "..", and
// never starts with ".", which leaves names starting with "." free for the key's own files.
// The key's spelling and its values live in the file ".key" inside it:
//
//   sarnel-registry-key 1
//   name <spelling>
//   sz <value name> <text>
//   dword <value name> <unsigned decimal>
//
// with every field escaped so that it holds no blank, control byte or "%" (each such byte
// is "%" and two hexadecimal digits); an empty field is simply empty.

#include "platform/store/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarnel::store {

// The root keys a TRegistry may have.
bool IsRootKey(HKEY root);

// Letter case of A to Z folded, as key and value names compare.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// The directory name of one key level.
std::string EncodeKeyLevel(std::string_view name);

struct RegValue {
    std::string Name;
    TRegDataType Type = rdString;
    std::string Text;        // rdString
    std::uint32_t Dword = 0; // rdInteger
};

struct RegKeyData {
    std::string Spelling;         // empty for the root key
    std::vector<RegValue> Values; // in the order first written

    RegValue* Find(std::string_view name);
    const RegValue* Find(std::string_view name) const;
};

std::string FormatKeyFile(const RegKeyData& key);
// nullopt for a file that is not in this format.
std::optional<RegKeyData> ParseKeyFile(std::string_view content);

} // namespace sarnel::store
