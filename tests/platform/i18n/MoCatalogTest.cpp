// Our reader of compiled catalogues, against what msgfmt makes: both byte orders, plural and
// context entries, and damaged files, which it refuses with a reason, in bounded memory.
#include "platform/i18n/MoCatalog.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace sarnel {
namespace {

namespace fs = std::filesystem;

const fs::path Catalogues = SARNEL_TEST_CATALOGUES;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A word of a little-endian catalogue, as msgfmt wrote it.
void putWord(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint32_t word(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(MoCatalogTest, FindsTranslationsInEitherByteOrder) {
    for (const char* file : {"little.mo", "big.mo"}) {
        SCOPED_TRACE(file);
        const TMoCatalog catalogue = TMoCatalog::Load(Catalogues / file);
        EXPECT_EQ(catalogue.Find("Setup"), "Configuração");
        EXPECT_EQ(catalogue.Find(" (win error code: %d)"), " (código de erro: %d)");
        EXPECT_EQ(catalogue.Find("setup"), std::nullopt);
        EXPECT_EQ(catalogue.Find("Untranslated"), std::nullopt); // msgfmt leaves it out
        EXPECT_EQ(catalogue.Find(""), std::nullopt);             // the header is no text
        // A plural entry answers for its singular with the first form; a text with a context
        // is not the same text without one.
        EXPECT_EQ(catalogue.Find("one byte"), "um byte");
        EXPECT_EQ(catalogue.Find("Open"), std::nullopt);
    }
    EXPECT_NE(bytesOf(Catalogues / "little.mo"), bytesOf(Catalogues / "big.mo"));
    EXPECT_EQ(TMoCatalog::Load(Catalogues / "little.mo").Size(),
              TMoCatalog::Load(Catalogues / "big.mo").Size());
}

TEST(MoCatalogTest, RefusesDamagedFilesSayingWhy) {
    const std::string good = bytesOf(Catalogues / "little.mo");
    ASSERT_GT(good.size(), 28u);
    const std::uint32_t count = word(good, 8), originals = word(good, 12);
    ASSERT_GT(count, 2u);
    auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = good;
        putWord(bytes, at, value);
        return bytes;
    };
    struct Case {
        const char* What;
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"empty", "", "shorter than its header"},
        {"cut in the header", good.substr(0, 20), "shorter than its header"},
        {"cut in the tables", good.substr(0, originals + 8 * count - 3), "past the end"},
        {"cut in the last string", good.substr(0, good.size() - 2), "past the end"},
        {"no magic number", patched(0, 0x12345678), "magic"},
        {"an unknown revision", patched(4, 1u << 16), "revision 1"},
        {"an absurd count", patched(8, 0xffffffff), "past the end"},
        {"originals past the end", patched(12, 0xfffffff0), "past the end"},
        {"translations past the end", patched(16, std::uint32_t(good.size())), "past the end"},
        {"a string past the end", patched(originals + 4, 0xfffffff0), "past the end"},
        {"a string without its NUL", patched(originals, word(good, originals) + 1), "NUL"},
        {"a length to the end", patched(originals, 0xffffffff), "past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            TMoCatalog::Parse(c.Bytes);
            ADD_FAILURE() << "accepted";
        } catch (const EMoCatalog& e) {
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
    }
}

// Whatever a damaged file holds, the reader answers or refuses; every cut and every word
// set to an extreme value is tried.
TEST(MoCatalogTest, NoDamageMakesItReadOutsideTheFile) {
    const std::string good = bytesOf(Catalogues / "big.mo");
    auto tryParse = [](const std::string& bytes) {
        try {
            const TMoCatalog catalogue = TMoCatalog::Parse(bytes);
            catalogue.Find("Setup");
        } catch (const EMoCatalog&) {
        }
    };
    for (std::size_t length = 0; length < good.size(); ++length)
        tryParse(good.substr(0, length));
    for (std::size_t at = 0; at + 4 <= good.size(); at += 4)
        for (std::uint32_t value : {0u, 1u, 0x7fffffffu, 0xffffffffu}) {
            std::string bytes = good;
            putWord(bytes, at, value);
            tryParse(bytes);
        }
}

TEST(MoCatalogTest, RefusesOtherCharactersSetsAndMissingFiles) {
    try {
        TMoCatalog::Load(Catalogues / "latin1.mo");
        ADD_FAILURE() << "a catalogue in ISO-8859-1 was taken for UTF-8";
    } catch (const EMoCatalog& e) {
        EXPECT_NE(std::string(e.what()).find("iso-8859-1"), std::string::npos) << e.what();
    }
    try {
        TMoCatalog::Load(Catalogues / "missing.mo");
        ADD_FAILURE() << "a missing file loaded";
    } catch (const EMoCatalog& e) {
        EXPECT_NE(std::string(e.what()).find("missing.mo"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace sarnel
