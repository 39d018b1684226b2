// The terminal's own texts. Its windows are written in Portuguese; the text domain
// "sarnel-terminal" holds their translations (English for the en_* locales), so Portuguese is
// what pt_BR, the C locale and any language without a catalogue show.
#pragma once

#include <QString>

namespace sarnel {

inline constexpr const char* TerminalTextDomain = "sarnel-terminal";

// Makes the domain known to the catalogue; once, before the first window. Repeating it
// changes nothing.
void RegisterTerminalTexts();

// The text in the user's language; Portuguese is the UTF-8 source text.
QString Tr(const char* Portuguese);

} // namespace sarnel
