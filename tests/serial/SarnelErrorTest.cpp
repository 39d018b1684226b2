/*
 * Checks the message and codes an ESarnel carries, first with the English texts and then through
 * gettext catalogues. The message joins a table text, looked up by failure code, with a suffix
 * holding the system error number when one was given. The catalogue tests switch the language,
 * refill the table and only then build the error, since the table keeps its texts between refills.
 */
#include "serial/SarnelError.h"

#include "platform/i18n/Catalog.h"

#include <gtest/gtest.h>
#include <string>

namespace sarnel {
namespace {

TEST(ESarnelMessage, WithoutSystemErrorIsTheTableText) {
    const ESarnel E(ErrWhileConnected);
    EXPECT_EQ(E.FailureCode(), 14);
    EXPECT_EQ(E.SystemErrorCode(), -1);
    EXPECT_EQ(E.Message(), "Cannot set property while connected");
    EXPECT_STREQ(E.what(), "Cannot set property while connected");
}

TEST(ESarnelMessage, WithSystemErrorAppendsTheNumber) {
    struct Case {
        int Code, System;
        const char* Message;
    };
    // Zero and negative numbers are appended like any other: 0 gives "(win error code: 0)", so 0
    // does not mean that no system error was given.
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
    // Valid codes run from 1 to 23; the neighbours on both sides, 0 and 24, give an empty text.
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
        // Directory and language go back first, because the refill takes its texts from whatever
        // is set at that moment.
        SetCatalogDirectory(SarnelTextDomain, "");
        SelectLanguage("");
        InitializeFailureMessages();
    }

    void Use(const std::string& Language) {
        SelectLanguage(Language);
        InitializeFailureMessages();
    }

    // A "pt_BR" catalogue of tests/serial/catalogues, compiled by msgfmt at build time, each
    // in its own directory (gettext keeps a catalogue file it has loaded).
    void UseCatalogue(const std::string& Name) {
        // The directory has to be set before Use, which refills the table.
        SetCatalogDirectory(SarnelTextDomain, std::string(SARNEL_TEST_CATALOGUES) + "/" + Name);
        Use("pt_BR");
    }
};

TEST_F(CatalogueTest, PortugueseCatalogueTranslatesTextsAndSuffix) {
    // Copied before the switch to compare with afterwards; slot 0 stays unused so that a code is
    // its own index.
    std::string English[24];
    for (int Code = 1; Code <= 23; ++Code)
        English[Code] = FailureMessage(Code);
    Use("pt_BR");
    EXPECT_EQ(ESarnel(ErrSetCommState, 5).Message(),
              "A função SetCommState falhou (código de erro do Windows: 5)");
    EXPECT_EQ(ESarnel(ErrWhileConnected).Message(),
              "Não é possível alterar a propriedade com a porta conectada");
    // A code without a translation would come back in English and fail here.
    for (int Code = 1; Code <= 23; ++Code)
        EXPECT_NE(FailureMessage(Code), English[Code]) << Code;
}

TEST_F(CatalogueTest, OtherLanguagesKeepTheEnglishTexts) {
    Use("de");
    EXPECT_EQ(ESarnel(ErrOpen, 2).Message(), "Unable to open com port (win error code: 2)");
}

TEST_F(CatalogueTest, TranslatedTableTextIsNeverUsedAsAFormat) {
    UseCatalogue("registry-format");
    // The % and %s must come through untouched, with 7 only in the suffix.
    EXPECT_EQ(ESarnel(ErrRegistry, 7).Message(), "100% Registro %s (win error code: 7)");
}

TEST_F(CatalogueTest, BrokenTranslatedSuffixIsRefused) {
    // Their suffixes: " (erro %s)", " (erro %d de %d)", " (sem numero)".
    for (const char* Catalogue : {"suffix-s", "suffix-dd", "suffix-none"}) {
        SCOPED_TRACE(Catalogue);
        UseCatalogue(Catalogue);
        // The table text is still translated while the suffix falls back to English. An explicit
        // -1 is printed, although SystemErrorCode() also returns -1 when no system error was
        // given.
        EXPECT_EQ(ESarnel(ErrSetupComm, -1).Message(), "SetupComm falhou (win error code: -1)");
    }
}

} // namespace
} // namespace sarnel
