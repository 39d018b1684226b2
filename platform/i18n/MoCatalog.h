#pragma once
// One compiled GNU message catalogue (.mo), read on systems without gettext.
//
// The file: a magic number 0x950412de, written in either byte order (which sets the order of
// every later number), a revision whose major number is 0, the number of strings N, the
// offsets of the originals' and the translations' tables, each N pairs of (length, offset) of
// NUL-terminated strings, and an optional hash table, which this reader does not need. A
// plural entry's original is "msgid\0msgid_plural" and its translation the forms, each ended
// by NUL; a context is "context\x04msgid". The header is the translation of the empty
// original; its charset must be UTF-8 (or plain ASCII), as the build's catalogues are.
//
// Everything is checked before it is used: a truncated file, a table or string past the
// end, a count the file cannot hold or an unknown revision is refused with a reason, and the
// memory taken is bounded by the file's size.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sarnel {

class EMoCatalog : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMoCatalog {
public:
    // The largest file Load reads; a message catalogue is a few kilobytes to a few megabytes.
    static constexpr std::size_t MaxFileSize = 64u << 20;

    // Raise EMoCatalog naming what is wrong (and, for Load, the file).
    static TMoCatalog Parse(std::string bytes);
    static TMoCatalog Load(const std::filesystem::path& file);

    TMoCatalog(TMoCatalog&&) noexcept = default;
    TMoCatalog& operator=(TMoCatalog&&) noexcept = default;

    // The translation of an original: for a plural entry, its first form (the singular). The
    // empty original (the header) has none here.
    std::optional<std::string_view> Find(std::string_view original) const;
    std::size_t Size() const { return FIndex.size(); }

private:
    TMoCatalog() = default;

    // Held by pointer, so that the views into it stay valid when the catalogue moves.
    std::unique_ptr<const std::string> FBytes;
    std::unordered_map<std::string_view, std::string_view> FIndex; // views into *FBytes
};

} // namespace sarnel
