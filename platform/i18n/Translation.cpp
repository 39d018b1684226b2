// What the catalogue offers on every system on top of the system's lookup: format texts
// whose translation must keep their conversions, and the form translation's exclusions.
#include "platform/i18n/Catalog.h"

#include <algorithm>

namespace sarnel {
namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

std::string TranslateFormat(std::string_view format) {
    std::string translated = Translate(format);
    return ConversionsMatch(format, translated) ? translated : std::string(format);
}

std::string TranslateFormatIn(std::string_view domain, std::string_view format) {
    std::string translated = TranslateIn(domain, format);
    return ConversionsMatch(format, translated) ? translated : std::string(format);
}

TFormTranslation::TFormTranslation(std::string domain) : FDomain(std::move(domain)) {}

void TFormTranslation::Exclude(std::string_view componentName) {
    if (!IsExcluded(componentName)) FExcluded.emplace_back(componentName);
}

bool TFormTranslation::IsExcluded(std::string_view componentName) const {
    return std::any_of(FExcluded.begin(), FExcluded.end(), [&](const std::string& name) {
        return sameNameIgnoringCase(name, componentName);
    });
}

std::string TFormTranslation::Translate(std::string_view text) const {
    return TranslateIn(FDomain, text);
}

} // namespace sarnel
