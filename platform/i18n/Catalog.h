#pragma once
// The message catalogue with the text domain "sarnel": GNU gettext (glibc) on POSIX, our own
// reader of the same compiled catalogues (MoCatalog.h) on Windows, which has no gettext.
//
// A text is looked up by its exact English original; a text without a translation comes
// back unchanged. Catalogues are compiled .mo files in the usual tree
// <dir>/<language>/LC_MESSAGES/<domain>.mo. The directory of a domain is, in this order:
// the one set with SetCatalogDirectory; the one the environment variable SARNEL_LOCALEDIR
// names (the build tree's tests and scripts/run name <build>/locale) and the installed
// tree beside the program (<directory of the program>/../share/locale), the first that
// holds the domain; else the install prefix's locale directory (/usr/share/locale for the
// packages). Nothing of the build tree is compiled in. Translations come back as UTF-8.
//
// The language follows gettext's own rules (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG) once
// the program has called setlocale (a Qt program does so when QApplication starts). Note
// that glibc ignores LANGUAGE while LC_MESSAGES is the "C" locale; SelectLanguage takes
// care of that for tests and for programs that choose their language themselves. On Windows
// the same variables decide without setlocale, and without any of them the user's locale
// does (GetUserDefaultLocaleName); a catalogue that cannot be read counts as missing there,
// as it does for gettext.
//
// All functions may be called from any thread; SelectLanguage and SetCatalogDirectory
// change process-wide state and belong at start-up (or in a test before other threads run).

#include <string>
#include <string_view>
#include <vector>

namespace sarnel {

// The component's own text domain.
inline constexpr const char* SarnelTextDomain = "sarnel";

// Registers a domain as one that Translate searches, after the domains registered before
// it ("sarnel" is always searched first), and binds it to its catalogue directory with the
// UTF-8 codeset. Registering a domain twice changes nothing.
void RegisterTextDomain(std::string_view domain);

// Sets the directory holding the compiled catalogues of a domain (tests point it at a
// temporary tree built with msgfmt). An empty directory returns to the search order above.
void SetCatalogDirectory(std::string_view domain, const std::string& directory);

// The directory that the domain's catalogues are looked up in now.
std::string CatalogDirectory(std::string_view domain);

// Chooses the language of the translations, such as "pt_BR" (a colon-separated list of
// preferences is allowed, as for LANGUAGE). It sets LANGUAGE and, when LC_MESSAGES is the
// "C" or "POSIX" locale, switches LC_MESSAGES to "C.UTF-8", under which glibc honours
// LANGUAGE; then makes gettext forget the translations it looked up before. An empty
// language unsets LANGUAGE, so the locale's own language applies again. Call it after the
// program's own setlocale(LC_ALL, "") (in a Qt program: after QApplication is created),
// which would otherwise set LC_MESSAGES back.
void SelectLanguage(std::string_view language);

// Translates a text through the registered domains, "sarnel" first; the first translation
// found wins. An empty text, or one without a translation, comes back unchanged.
std::string Translate(std::string_view text);

// Translates a text through one named domain only.
std::string TranslateIn(std::string_view domain, std::string_view text);

// Translates a printf format text (and any text that will later be used as one). A
// translation whose conversions differ from the original's (ConversionsMatch) is refused
// and the original comes back, so that formatting it with the original's arguments stays
// safe.
std::string TranslateFormat(std::string_view format);
std::string TranslateFormatIn(std::string_view domain, std::string_view format);

// True when both texts hold the same printf conversions in the same order: the same
// conversion character and length modifier for each, the same "*" width and precision
// arguments, and the same "%%" escapes. Flags, digits of width and precision may differ.
// A text with a malformed conversion (a lone "%" at the end, an unknown conversion
// character, a positional "%1$d") matches nothing, not even itself.
bool ConversionsMatch(std::string_view original, std::string_view translation);

// Which named parts of a window keep their texts untranslated (lists whose items are
// fixed texts that must convert back). A toolkit's form translation asks IsExcluded for
// each named child before translating its texts; names compare ignoring letter case.
class TFormTranslation {
public:
    explicit TFormTranslation(std::string domain = SarnelTextDomain);

    void Exclude(std::string_view componentName);
    bool IsExcluded(std::string_view componentName) const;

    const std::string& Domain() const { return FDomain; }
    // Translates one text of the form through its domain.
    std::string Translate(std::string_view text) const;

private:
    std::string FDomain;
    std::vector<std::string> FExcluded;
};

} // namespace sarnel
