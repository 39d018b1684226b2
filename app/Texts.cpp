/*
 * Ties the terminal's texts to one catalogue domain; Tr looks them up on each call.
 */
#include "app/Texts.h"

#include "platform/i18n/Catalog.h"

namespace sarnel {

void RegisterTerminalTexts() {
    RegisterTextDomain(TerminalTextDomain);
}

QString Tr(const char* Portuguese) {
    return QString::fromStdString(TranslateIn(TerminalTextDomain, Portuguese));
}

} // namespace sarnel
