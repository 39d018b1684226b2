#include "platform/i18n/Catalog.h"

#include "tests/platform/store/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

std::string poQuoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Compiles a catalogue for one language and domain into Root, as the build does.
void buildCatalogue(const fs::path& root, const std::string& language, const std::string& domain,
                    const Entries& entries) {
    const fs::path dir = root / language / "LC_MESSAGES";
    fs::create_directories(dir);
    std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const auto& [id, str] : entries)
        po += "\nmsgid " + poQuoted(id) + "\nmsgstr " + poQuoted(str) + "\n";
    const fs::path poFile = dir / (domain + ".po"), moFile = dir / (domain + ".mo");
    test::WriteText(poFile, po);
    std::string out = moFile.string(), in = poFile.string();
    char* argv[] = {const_cast<char*>("msgfmt"), const_cast<char*>("-o"), out.data(), in.data(),
                    nullptr};
    pid_t pid;
    ASSERT_EQ(::posix_spawnp(&pid, "msgfmt", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << po;
}

const Entries PortugueseEntries = {
    {"Unable to open com port", "Não foi possível abrir a porta"},
    {" (win error code: %d)", " (código de erro: %d)"},
    {"Width %5d of %s", "Largura %d de %-8s"},
    {"Count: %d", "Contagem: %s"},
    {"Two: %d", "Dois: %d %d"},
    {"None: %d", "Nenhum"},
    {"Done 100%%", "Pronto"},
    {"Setup", "Configuração"},
};

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildCatalogue(Dir.Path(), "pt_BR", SarnelTextDomain, PortugueseEntries);
        SetCatalogDirectory(SarnelTextDomain, Dir.Path().string());
        SelectLanguage("pt_BR");
    }
    void TearDown() override {
        SelectLanguage("");
        SetCatalogDirectory(SarnelTextDomain, "");
    }
    test::TTempDir Dir;
};

TEST_F(CatalogTest, TranslatesByTheExactOriginal) {
    EXPECT_EQ(Translate("Unable to open com port"), "Não foi possível abrir a porta");
    EXPECT_EQ(Translate("Cannot set property while connected"),
              "Cannot set property while connected");
    EXPECT_EQ(Translate("unable to open com port"), "unable to open com port");
    EXPECT_EQ(Translate(""), ""); // not the catalogue's header
    EXPECT_EQ(CatalogDirectory(SarnelTextDomain), Dir.Path().string());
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
        EXPECT_EQ(TranslateFormat(c.Original), c.Expected);
    }
}

TEST_F(CatalogTest, LanguageCanBeChangedAndSwitchedOff) {
    buildCatalogue(Dir.Path(), "de", SarnelTextDomain, {{"Setup", "Einrichtung"}});
    SelectLanguage("de");
    EXPECT_EQ(Translate("Setup"), "Einrichtung");
    SelectLanguage("xx:pt_BR"); // the first language with a catalogue wins
    EXPECT_EQ(Translate("Setup"), "Configuração");
    SelectLanguage("");
    EXPECT_EQ(Translate("Setup"), "Setup");
}

TEST_F(CatalogTest, RegisteredDomainsAreSearchedAfterSarnel) {
    buildCatalogue(Dir.Path(), "pt_BR", "sarnel-extra",
                   {{"Setup", "Outra"}, {"Extra only", "Só extra"}});
    SetCatalogDirectory("sarnel-extra", Dir.Path().string());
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
    form.Exclude("COMBO1");
    EXPECT_TRUE(form.IsExcluded("combo1"));
    EXPECT_FALSE(form.IsExcluded("Combo2"));
    EXPECT_EQ(form.Domain(), SarnelTextDomain);
    EXPECT_EQ(form.Translate("Setup"), "Configuração");
}

// The build compiles resources/po into <build>/locale, which the tests (and scripts/run)
// name through SARNEL_LOCALEDIR. Without it the build tree is not looked at: no path of it
// is compiled into the library, which is installed as it was built.
TEST(BuildTreeCatalogueTest, IsFoundThroughTheVariableOnly) {
    const char* build = std::getenv("SARNEL_BINARY_DIR");
    const char* named = std::getenv("SARNEL_LOCALEDIR");
    ASSERT_NE(build, nullptr);
    ASSERT_NE(named, nullptr);
    const std::string buildTree = (fs::path(build) / "locale").string(), saved = named;
    EXPECT_EQ(CatalogDirectory(SarnelTextDomain), buildTree);
    SelectLanguage("pt_BR");
    EXPECT_NE(Translate("Unable to open com port"), "Unable to open com port");
    SelectLanguage("");
    EXPECT_EQ(Translate("Unable to open com port"), "Unable to open com port");

    ::unsetenv("SARNEL_LOCALEDIR");
    EXPECT_NE(CatalogDirectory(SarnelTextDomain), buildTree);
    ::setenv("SARNEL_LOCALEDIR", saved.c_str(), 1);
}

// Errors are raised, and their texts translated, on event threads too.
TEST_F(CatalogTest, TranslatesFromSeveralThreadsWhileDomainsAreRegistered) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (Translate("Setup") != "Configuração") ++wrong;
                if (TranslateFormat(" (win error code: %d)") != " (código de erro: %d)") ++wrong;
                if (i % 50 == 0) RegisterTextDomain("sarnel-thread-" + std::to_string(t * 10 + i));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(ConversionsMatchTest, ComparesWhatDecidesTheArguments) {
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
