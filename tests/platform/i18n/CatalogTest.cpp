#include "platform/i18n/Catalog.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace sarnel {
namespace {

namespace fs = std::filesystem;

// The test tree (tests/platform/i18n/catalogues, compiled by the build): pt_BR and de of
// "sarnel", pt_BR of "sarnel-extra".
const std::string Tree = (fs::path(SARNEL_TEST_CATALOGUES) / "tree").string();

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCatalogDirectory(SarnelTextDomain, Tree);
        SelectLanguage("pt_BR");
    }
    void TearDown() override {
        SelectLanguage("");
        SetCatalogDirectory(SarnelTextDomain, "");
    }
};

TEST_F(CatalogTest, TranslatesByTheExactOriginal) {
    EXPECT_EQ(Translate("Unable to open com port"), "Não foi possível abrir a porta");
    EXPECT_EQ(Translate("Cannot set property while connected"),
              "Cannot set property while connected");
    EXPECT_EQ(Translate("unable to open com port"), "unable to open com port");
    EXPECT_EQ(Translate(""), ""); // not the catalogue's header
    EXPECT_EQ(CatalogDirectory(SarnelTextDomain), Tree);
}

TEST_F(CatalogTest, FormatTranslationsMustKeepTheOriginalsConversions) {
    struct Case {
        const char* Original;
        const char* Expected;
    } cases[] = {
        {" (win error code: %d)", " (código de erro: %d)"},
        {"Width %5d of %s", "Largura %d de %-8s"}, // width and flags may differ
        {"Count: %d", "Count: %d"},                // %s for %d
        {"Two: %d", "Two: %d"},                    // one %d too many
        {"None: %d", "None: %d"},                  // the %d lost
        {"Done 100%%", "Done 100%%"},              // the escape lost
        {"Setup", "Configuração"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Original);
        // Where Expected repeats Original, the catalogue does hold a translation, but its
        // conversions differ. Used with the caller's arguments, "%s" for "%d" would read an int as
        // a pointer.
        EXPECT_EQ(TranslateFormat(c.Original), c.Expected);
    }
}

TEST_F(CatalogTest, LanguageCanBeChangedAndSwitchedOff) {
    SelectLanguage("de");
    EXPECT_EQ(Translate("Setup"), "Einrichtung");
    SelectLanguage("xx:pt_BR"); // the first language with a catalogue wins
    EXPECT_EQ(Translate("Setup"), "Configuração");
    SelectLanguage("");
    EXPECT_EQ(Translate("Setup"), "Setup");
}

TEST_F(CatalogTest, RegisteredDomainsAreSearchedAfterSarnel) {
    SetCatalogDirectory("sarnel-extra", Tree);
    RegisterTextDomain("sarnel-extra");
    RegisterTextDomain("sarnel-extra");
    EXPECT_EQ(Translate("Setup"), "Configuração");
    EXPECT_EQ(Translate("Extra only"), "Só extra");
    EXPECT_EQ(TranslateIn("sarnel-extra", "Setup"), "Outra");
    EXPECT_EQ(TranslateIn("sarnel-unknown", "Setup"), "Setup");
}

TEST_F(CatalogTest, FormTranslationSkipsExcludedComponents) {
    TFormTranslation form;
    form.Exclude("Combo1");
    // Names are compared without regard to case, so this is the same component again and "combo1"
    // finds it.
    form.Exclude("COMBO1");
    EXPECT_TRUE(form.IsExcluded("combo1"));
    EXPECT_FALSE(form.IsExcluded("Combo2"));
    EXPECT_EQ(form.Domain(), SarnelTextDomain);
    EXPECT_EQ(form.Translate("Setup"), "Configuração");
}

// The build compiles resources/po into <build>/locale, which the tests (and scripts/run)
// name through SARNEL_LOCALEDIR: the component's real catalogue translates.
TEST(BuildTreeCatalogueTest, TheComponentsCatalogueTranslates) {
    const char* build = std::getenv("SARNEL_BINARY_DIR");
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(fs::path(CatalogDirectory(SarnelTextDomain)), fs::path(build) / "locale");
    SelectLanguage("pt_BR");
    EXPECT_EQ(Translate("Unable to open com port"), "Não foi possível abrir a porta serial");
    SelectLanguage("");
    EXPECT_EQ(Translate("Unable to open com port"), "Unable to open com port");
}

// Without a language chosen, the environment decides, as gettext's rules say: LANGUAGE,
// honoured under any locale but "C" (the tests run under C.UTF-8). CTest runs this once as
// the other tests are run, with LANGUAGE empty, and once with LANGUAGE=pt_BR.
TEST(LanguageFromTheEnvironmentTest, FollowsLanguage) {
    std::setlocale(LC_ALL, ""); // as a program does at its start
    SetCatalogDirectory(SarnelTextDomain, Tree);
    const char* language = std::getenv("LANGUAGE");
    const bool portuguese = language && std::string(language) == "pt_BR";
    EXPECT_EQ(Translate("Setup"), portuguese ? "Configuração" : "Setup");
    SetCatalogDirectory(SarnelTextDomain, "");
}

// Errors are raised, and their texts translated, on event threads too.
TEST_F(CatalogTest, TranslatesFromSeveralThreadsWhileDomainsAreRegistered) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the threads are already running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Mismatches are counted in an atomic and checked once after the joins, instead of
                // being reported one by one from the threads.
                if (Translate("Setup") != "Configuração") ++wrong;
                if (TranslateFormat(" (win error code: %d)") != " (código de erro: %d)") ++wrong;
                // Runs at i = 0, 50, 100 and 150, so four threads register 16 domains, all with
                // different names (t = 3 and i = 150 give 180), while the others are looking texts
                // up.
                if (i % 50 == 0) RegisterTextDomain("sarnel-thread-" + std::to_string(t * 10 + i));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(ConversionsMatchTest, ComparesWhatDecidesTheArguments) {
    // Two formats match when they take the same arguments in the same order. Flags and fixed
    // widths do not count, but length modifiers do, and so does *, which takes an int of its own:
    // "%.*s" needs two arguments and "%.5s" one. A format that cannot be parsed matches nothing,
    // not even itself.
    struct Case {
        const char* A;
        const char* B;
        bool Match;
    } cases[] = {
        {"no conversions", "nenhuma", true},
        {"%d", "%+05d", true},
        {"%ld", "%d", false},
        {"%lld %hhu", "%lld %hhu", true},
        {"%*d", "%d", false},
        {"%.*s", "%.5s", false},
        {"%s %d", "%d %s", false},
        {"%%", "%%", true},
        {"%", "%", false},       // a lone % at the end
        {"%y", "%y", false},     // unknown conversion
        {"%1$d", "%1$d", false}, // positional arguments are not supported
        {"%d%", "%d", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        EXPECT_EQ(ConversionsMatch(c.A, c.B), c.Match);
    }
}

} // namespace
} // namespace sarnel
