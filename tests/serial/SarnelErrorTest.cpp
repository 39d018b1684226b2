/*
 * Checks the text an ESarnel reports: the table text of its failure code, followed by a suffix
 * when a system error was given. The plain tests expect the English table. CatalogueTest changes
 * the language and catalogue directory, which outlast a single test, and has the table translated
 * again after each change; its destructor does so a last time. Tests with their own entries
 * compile them with msgfmt, which must be installed.
 */
#include "serial/SarnelError.h"

#include "platform/i18n/Catalog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;

TEST(ESarnelMessage, WithoutSystemErrorIsTheTableText) {
    const ESarnel E(ErrWhileConnected);
    EXPECT_EQ(E.FailureCode(), 14);
    // The getter answers -1 when no system error was given, but an explicit -1 still gets a
    // suffix, as the last test shows.
    EXPECT_EQ(E.SystemErrorCode(), -1);
    EXPECT_EQ(E.Message(), "Cannot set property while connected");
    EXPECT_STREQ(E.what(), "Cannot set property while connected");
}

TEST(ESarnelMessage, WithSystemErrorAppendsTheNumber) {
    struct Case {
        int Code, System;
        const char* Message;
    };
    const Case Cases[] = {
        {ErrSetCommState, 5, "SetCommState function failed (win error code: 5)"},
        {ErrOpen, 2, "Unable to open com port (win error code: 2)"},
        {ErrRegistry, -3, "Registry error (win error code: -3)"},
        {ErrSetupComm, 0, "SetupComm function failed (win error code: 0)"},
    };
    for (const Case& C : Cases) {
        const ESarnel E(C.Code, C.System);
        EXPECT_EQ(E.Message(), C.Message);
        EXPECT_EQ(E.FailureCode(), C.Code);
        EXPECT_EQ(E.SystemErrorCode(), C.System);
    }
}

TEST(ESarnelMessage, EveryCodeHasItsText) {
    EXPECT_EQ(FailureMessage(ErrTransferStatus), "Unable to get async status");
    EXPECT_EQ(FailureMessage(ErrLinkRegistration), "Link (un)registration failed");
    EXPECT_EQ(FailureMessage(ErrLedState), "Cannot change led state if Sarnel is selected");
    EXPECT_EQ(FailureMessage(ErrRegistry), "Registry error");
    // Codes run from 1 to 23; 0 and 24, just outside, give an empty text. A new code moves these
    // bounds and the array size in the Portuguese test.
    for (int Code = 1; Code <= 23; ++Code)
        EXPECT_FALSE(FailureMessage(Code).empty()) << Code;
    EXPECT_TRUE(FailureMessage(0).empty());
    EXPECT_TRUE(FailureMessage(24).empty());
}

// Switches the catalogue's language (and optionally its directory) for one test, and
// translates the table again on the way out.
class CatalogueTest : public ::testing::Test {
protected:
    ~CatalogueTest() override {
        // Directory and language come before the refill, which translates under the settings in
        // force.
        SetCatalogDirectory(SarnelTextDomain, "");
        SelectLanguage("");
        InitializeFailureMessages();
        std::error_code Ignored;
        if (!Scratch.empty()) fs::remove_all(Scratch, Ignored);
    }

    void Use(const std::string& Language) {
        SelectLanguage(Language);
        InitializeFailureMessages();
    }

    // Compiles a catalogue for "pt_BR" from the given entries into a fresh scratch tree
    // (gettext keeps a catalogue file it has loaded, so each one gets its own directory).
    void UseCatalogue(const std::string& Entries) {
        if (Scratch.empty())
            Scratch = fs::temp_directory_path() / ("sarnel-po-" + std::to_string(::getpid()));
        // The count runs on across tests: if one test used tree 1, three catalogues in the next
        // get 2, 3 and 4.
        const fs::path Tree = Scratch / std::to_string(++Catalogues);
        const fs::path Dir = Tree / "pt_BR" / "LC_MESSAGES";
        fs::create_directories(Dir);
        const fs::path Po = Scratch / "test.po";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // msgfmt reads it.
        std::ofstream(Po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                          << Entries;
        // No format check is asked of msgfmt, so entries with wrong conversions still compile and
        // reach the code under test.
        const std::string Command =
            "msgfmt -o '" + (Dir / "sarnel.mo").string() + "' '" + Po.string() + "'";
        ASSERT_EQ(std::system(Command.c_str()), 0);
        SetCatalogDirectory(SarnelTextDomain, Tree.string());
        Use("pt_BR");
    }

    fs::path Scratch;
    static inline int Catalogues = 0; // never reused within the process
};

TEST_F(CatalogueTest, PortugueseCatalogueTranslatesTextsAndSuffix) {
    // Copied before the switch, since the refill replaces the texts; slot 0 stays unused so that
    // codes index directly.
    std::string English[24];
    for (int Code = 1; Code <= 23; ++Code)
        English[Code] = FailureMessage(Code);
    Use("pt_BR");
    EXPECT_EQ(ESarnel(ErrSetCommState, 5).Message(),
              "A função SetCommState falhou (código de erro do Windows: 5)");
    EXPECT_EQ(ESarnel(ErrWhileConnected).Message(),
              "Não é possível alterar a propriedade com a porta conectada");
    for (int Code = 1; Code <= 23; ++Code)
        EXPECT_NE(FailureMessage(Code), English[Code]) << Code;
}

TEST_F(CatalogueTest, OtherLanguagesKeepTheEnglishTexts) {
    Use("de");
    EXPECT_EQ(ESarnel(ErrOpen, 2).Message(), "Unable to open com port (win error code: 2)");
}

TEST_F(CatalogueTest, TranslatedTableTextIsNeverUsedAsAFormat) {
    // The percent signs must come out untouched. The suffix has no entry here, so it stays
    // English.
    UseCatalogue("msgid \"Registry error\"\nmsgstr \"100% Registro %s\"\n");
    EXPECT_EQ(ESarnel(ErrRegistry, 7).Message(), "100% Registro %s (win error code: 7)");
}

TEST_F(CatalogueTest, BrokenTranslatedSuffixIsRefused) {
    // A wrong conversion type, one conversion too many, and none at all.
    const char* Broken[] = {
        "\" (erro %s)\"",
        "\" (erro %d de %d)\"",
        "\" (sem numero)\"",
    };
    for (const char* Suffix : Broken) {
        SCOPED_TRACE(Suffix);
        UseCatalogue("msgid \"SetupComm function failed\"\nmsgstr \"SetupComm falhou\"\n\n"
                     "msgid \" (win error code: %d)\"\nmsgstr " +
                     std::string(Suffix) + "\n");
        // Only the suffix falls back to English; the translated table text is kept.
        EXPECT_EQ(ESarnel(ErrSetupComm, -1).Message(), "SetupComm falhou (win error code: -1)");
    }
}

} // namespace
} // namespace sarnel
