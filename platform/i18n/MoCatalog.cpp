/*
 * Turns the bytes of a compiled catalogue into a hash index from original to translation. Load
 * reads the file and hands its bytes to Parse, which lets Reader settle the byte order, checks
 * both tables as a whole and then checks each string as it is indexed. The index holds views into
 * the catalogue's own copy of the bytes, so no text is copied per entry. A failed check throws, so
 * a caller gets either a complete catalogue or none.
 */
#include "platform/i18n/MoCatalog.h"

#include <cstdint>
#include <fstream>

namespace sarnel {
namespace {

constexpr std::uint32_t Magic = 0x950412de;
constexpr std::uint32_t SwappedMagic = 0xde120495;
constexpr std::size_t HeaderSize = 28; // magic, revision, N, O, T, S, H

[[noreturn]] void refuse(const std::string& why) {
    throw EMoCatalog("not a usable message catalogue: " + why);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : FBytes(bytes) {
        if (bytes.size() < HeaderSize) refuse("shorter than its header");
        // FSwapped is still false here, so the word is read as little-endian; a big-endian file
        // then shows the magic number with its bytes reversed.
        const std::uint32_t magic = Word(0);
        if (magic == SwappedMagic)
            FSwapped = true;
        else if (magic != Magic)
            refuse("no catalogue magic number");
    }

    // Does no range check: the four bytes at this position must already be covered by the header
    // size test or by CheckTable.
    std::uint32_t Word(std::size_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(FBytes.data() + at);
        const std::uint32_t little = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        const std::uint32_t big = std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 |
                                  std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
        // The magic number read in the machine-independent little-endian order tells which
        // order the file uses.
        return FSwapped ? big : little;
    }

    // A table of count (length, offset) pairs at offset, wholly inside the file.
    void CheckTable(std::uint64_t offset, std::uint64_t count, const char* what) const {
        // Testing the offset first keeps the subtraction from wrapping. In a 100-byte file a table
        // at 28 can hold 9 pairs, as 9 * 8 = 72 = 100 - 28.
        if (offset > FBytes.size() || count * 8 > FBytes.size() - offset)
            refuse(std::string("the table of ") + what + " lies past the end of the file");
    }

    // String i of the table at offset; it must end with NUL inside the file.
    std::string_view String(std::size_t table, std::uint32_t i, const char* what) const {
        const std::uint64_t length = Word(table + 8 * std::size_t(i));
        const std::uint64_t offset = Word(table + 8 * std::size_t(i) + 4);
        const std::string which = std::string(what) + " " + std::to_string(i);
        // Equality is refused too, to leave room for the NUL: at offset 90 of 100 bytes, length 9
        // passes with its NUL at byte 99, while length 10 does not.
        if (offset > FBytes.size() || length >= FBytes.size() - offset)
            refuse(which + " lies past the end of the file");
        if (FBytes[offset + length] != '\0') refuse(which + " is not ended by NUL");
        return FBytes.substr(offset, length);
    }

private:
    std::string_view FBytes;
    bool FSwapped = false;
};

// Folds ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The header's "Content-Type: text/plain; charset=..." must name UTF-8 or ASCII.
void checkCharset(std::string_view header) {
    const std::string text = lower(header);
    const size_t at = text.find("charset=");
    // A header that names no charset is accepted.
    if (at == text.npos) return;
    size_t end = text.find_first_of(" ;\n", at);
    // Skips the 8 characters of "charset=" and stops at the delimiter or the end of the text:
    // "charset=UTF-8\n" gives "utf-8" after folding.
    const std::string charset = text.substr(at + 8, end == text.npos ? end : end - at - 8);
    if (charset == "utf-8" || charset == "utf8" || charset == "ascii" || charset == "us-ascii" ||
        charset == "ansi_x3.4-1968" || charset.empty())
        return;
    refuse("its texts are in " + charset + ", not UTF-8");
}

} // namespace

TMoCatalog TMoCatalog::Parse(std::string bytes) {
    TMoCatalog catalogue;
    catalogue.FBytes = std::make_unique<const std::string>(std::move(bytes));
    const std::string_view data = *catalogue.FBytes;
    const Reader reader(data);
    const std::uint32_t revision = reader.Word(4);
    // The major number is the upper 16 bits; the minor one is ignored, so 0x00000001 passes and
    // 0x00010000 is refused as revision 1.
    if (revision >> 16 != 0) refuse("revision " + std::to_string(revision >> 16) + " is unknown");
    const std::uint32_t count = reader.Word(8);
    const std::size_t originals = reader.Word(12), translations = reader.Word(16);
    // Every check comes before memory is taken in proportion to the count.
    reader.CheckTable(originals, count, "originals");
    reader.CheckTable(translations, count, "translations");
    catalogue.FIndex.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view original = reader.String(originals, i, "original");
        std::string_view translation = reader.String(translations, i, "translation");
        if (original.empty()) {
            // The header is only checked, not indexed, so Find and Size leave it out.
            checkCharset(translation);
            continue;
        }
        // A plural entry is found by its singular; the first form translates it.
        original = original.substr(0, original.find('\0'));
        translation = translation.substr(0, translation.find('\0'));
        catalogue.FIndex.emplace(original, translation); // the first of duplicates stays
    }
    return catalogue;
}

TMoCatalog TMoCatalog::Load(const std::filesystem::path& file) {
    const std::u8string name8 = file.u8string();
    // u8string yields char8_t units, copied here into a plain string so that messages carry the
    // name as UTF-8.
    const std::string name(name8.begin(), name8.end());
    std::ifstream in(file, std::ios::binary);
    if (!in) throw EMoCatalog("cannot open " + name);
    std::string bytes;
    char buffer[65536];
    // The last block usually comes up short and fails the read, so gcount is what saves its bytes:
    // 70000 bytes arrive as 65536 and then 4464. The next read extracts nothing and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (bytes.size() + static_cast<std::size_t>(in.gcount()) > MaxFileSize)
            throw EMoCatalog(name + ": larger than a message catalogue can be");
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end of the file also stops the loop, but only a real read error sets bad.
    if (in.bad()) throw EMoCatalog("cannot read " + name);
    try {
        return Parse(std::move(bytes));
    } catch (const EMoCatalog& e) {
        // Parse sees only bytes, so the file's name is added to its reason here.
        throw EMoCatalog(name + ": " + e.what());
    }
}

// The view returned points into FBytes, so it must not outlive the catalogue or the one it is
// moved into.
std::optional<std::string_view> TMoCatalog::Find(std::string_view original) const {
    auto it = FIndex.find(original);
    if (it == FIndex.end()) return std::nullopt;
    return it->second;
}

} // namespace sarnel
