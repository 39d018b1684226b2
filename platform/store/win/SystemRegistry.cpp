/*
 * Reads, writes, lists and deletes registry entries through the wide-character Win32 calls. Open
 * fills a Key, the other operations borrow its handle, and the Key's destructor closes it. Names
 * and texts coming in pass through Widen first, so one that is not UTF-8 ends the call with
 * NotUnicode before the registry is touched; those read back pass through Narrow.
 */
#include "platform/store/win/SystemRegistry.h"

#include "platform/store/win/WinText.h"

#include <cstring>
#include <windows.h>

namespace sarnel::store::sysreg {

namespace {

// A system error number as well, so Reason can describe it like any other result.
constexpr long NotUnicode = ERROR_NO_UNICODE_TRANSLATION;

HKEY handle(const Key& key) {
    return reinterpret_cast<HKEY>(key.Native());
}

REGSAM rights(Access access) {
    switch (access) {
    case Access::Read:
        return KEY_READ;
    case Access::Write:
        return KEY_READ | KEY_WRITE;
    case Access::Delete:
        // Deleting a tree also lists subkeys and removes values, so DELETE comes on top of the
        // read and write rights.
        return KEY_READ | KEY_WRITE | DELETE;
    }
    return KEY_READ;
}

// Names longer than the registry allows are refused by the calls themselves.
constexpr DWORD MaxValueName = 16384;
constexpr DWORD MaxKeyName = 256;

} // namespace

Key::~Key() {
    // A default-constructed Key holds 0 and has nothing to close.
    if (FKey) ::RegCloseKey(handle(*this));
}

long Open(std::uint32_t root, const std::string& path, bool create, Access access, Key& out) {
    const auto wide = Widen(path);
    if (!wide) return NotUnicode;
    // Predefined handles are sign-extended from 32 bits: in a 64-bit process 0x80000001 becomes
    // 0xFFFFFFFF80000001. Without the step through LONG the upper half would be zero.
    HKEY base = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    HKEY opened = nullptr;
    LSTATUS result =
        create ? ::RegCreateKeyExW(base, wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   rights(access), nullptr, &opened, nullptr)
               : ::RegOpenKeyExW(base, wide->c_str(), 0, rights(access), &opened);
    // The assignment swaps, so a key that out held before moves into the temporary and is closed
    // with it. On failure out keeps its earlier key.
    if (result == ERROR_SUCCESS) out = Key(reinterpret_cast<std::intptr_t>(opened));
    return result;
}

long Query(const Key& key, const std::string& name, Value& out) {
    const auto wide = Widen(name);
    if (!wide) return NotUnicode;
    std::vector<BYTE> data;
    DWORD type = 0, size = 0;
    // The value may grow between asking for its size and reading it.
    for (;;) {
        // The first round passes no buffer and only learns the size. For "ab" stored with its NUL
        // that is 6 bytes: the buffer grows to 8, the second round reports 6, which fits, and the
        // loop ends.
        size = static_cast<DWORD>(data.size());
        LSTATUS result = ::RegQueryValueExW(handle(key), wide->c_str(), nullptr, &type,
                                            data.empty() ? nullptr : data.data(), &size);
        if (result == ERROR_SUCCESS && (size <= data.size() || size == 0)) break;
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
        data.resize(size + sizeof(wchar_t));
    }
    // A type not handled below, or a DWORD of another length, still returns success, with
    // Kind::Other.
    out = Value{};
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        // The terminating NUL the value is stored with; one inside the text is kept.
        if (!text.empty() && text.back() == L'\0') text.pop_back();
        out.Type = Value::Kind::Text;
        out.Text = Narrow(text);
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
        out.Type = Value::Kind::Dword;
        std::memcpy(&out.Dword, data.data(), sizeof(DWORD));
    }
    return ERROR_SUCCESS;
}

long SetText(const Key& key, const std::string& name, const std::string& text) {
    const auto wideName = Widen(name);
    auto wideText = Widen(text);
    if (!wideName || !wideText) return NotUnicode;
    // The size is in bytes and has to count the terminating NUL: "ab" gives (2 + 1) * 2 = 6.
    const DWORD size = static_cast<DWORD>((wideText->size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(handle(key), wideName->c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wideText->c_str()), size);
}

long SetDword(const Key& key, const std::string& name, std::uint32_t value) {
    const auto wideName = Widen(name);
    if (!wideName) return NotUnicode;
    const DWORD data = value;
    return ::RegSetValueExW(handle(key), wideName->c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&data), sizeof data);
}

long DeleteValue(const Key& key, const std::string& name) {
    const auto wide = Widen(name);
    if (!wide) return NotUnicode;
    return ::RegDeleteValueW(handle(key), wide->c_str());
}

long DeleteTree(const Key& key, const std::string& subkey) {
    const auto wide = Widen(subkey);
    if (!wide) return NotUnicode;
    return ::RegDeleteTreeW(handle(key), wide->c_str());
}

long SubKeyNames(const Key& key, std::vector<std::string>& out) {
    out.clear();
    wchar_t name[MaxKeyName];
    for (DWORD index = 0;; ++index) {
        // Capacity going in, name length without the NUL coming out, so it is set afresh for each
        // index.
        DWORD length = MaxKeyName;
        LSTATUS result =
            ::RegEnumKeyExW(handle(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        // Names gathered before a failure stay in out.
        if (result != ERROR_SUCCESS) return result;
        out.push_back(Narrow(std::wstring_view(name, length)));
    }
}

long ValueNames(const Key& key, std::vector<std::string>& out) {
    out.clear();
    // About 32 KB, so it lives on the heap, and one buffer serves all indexes.
    std::wstring name(MaxValueName, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD length = MaxValueName;
        LSTATUS result = ::RegEnumValueW(handle(key), index, name.data(), &length, nullptr, nullptr,
                                         nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (result != ERROR_SUCCESS) return result;
        out.push_back(Narrow(std::wstring_view(name.data(), length)));
    }
}

std::string Reason(long result) {
    return SystemReason(static_cast<unsigned long>(result));
}

} // namespace sarnel::store::sysreg
