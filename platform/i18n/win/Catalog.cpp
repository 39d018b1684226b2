// The catalogue on Windows, which has no gettext: the same compiled catalogues, in the same
// tree, read by our own reader (MoCatalog.h). The language comes from the same environment
// variables as on POSIX (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG), and else from the user's
// locale (GetUserDefaultLocaleName, "pt-BR" read as "pt_BR").
#include "platform/i18n/Catalog.h"

#include "platform/i18n/MoCatalog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <windows.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;

constexpr const char* InstallLocaleDir = SARNEL_INSTALL_LOCALE_DIR;
constexpr const char* ProgramToLocaleDir = SARNEL_PROGRAM_TO_LOCALE_DIR;

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path fromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The environment in UTF-16, so that a folder's name in any script survives.
fs::path variableLocaleDir() {
    const wchar_t* dir = ::_wgetenv(L"SARNEL_LOCALEDIR");
    return dir && *dir ? fs::path(dir) : fs::path();
}

fs::path installedLocaleDir() {
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return {};
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        if (exe.size() >= 32768) return {};
        exe.resize(exe.size() * 2);
    }
    return (fs::path(exe).parent_path() / ProgramToLocaleDir).lexically_normal();
}

bool holdsDomain(const fs::path& dir, std::string_view domain) {
    std::error_code ec;
    const fs::path file = fromUtf8(std::string(domain) + ".mo");
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (fs::is_regular_file(entry.path() / "LC_MESSAGES" / file, ec)) return true;
    return false;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "pt_BR.UTF-8@euro" names the language pt_BR; a catalogue for pt serves it too.
void addLanguage(std::vector<std::string>& out, std::string name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty()) return;
    auto add = [&](const std::string& n) {
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    };
    add(name);
    if (const size_t sep = name.find('_'); sep != name.npos) add(name.substr(0, sep));
}

std::string userLocale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    const int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    std::string out;
    for (int i = 0; i + 1 < n; ++i) // the locale names are ASCII
        out += name[i] == L'-' ? '_' : static_cast<char>(name[i] & 0x7f);
    return out;
}

// The languages to look in, first choice first; none for the "C" locale, where texts stay
// as they are written. selected: what SelectLanguage chose, which comes before them all.
std::vector<std::string> languages(const std::string& selected) {
    std::vector<std::string> out;
    std::string list = selected;
    if (list.empty()) {
        std::string locale;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (locale.empty()) locale = environment(name);
        // As gettext: the "C" locale ignores LANGUAGE, any other (C.UTF-8 too) honours it;
        // a locale of no language (C.UTF-8) translates nothing by itself.
        if (locale == "C" || locale == "POSIX") return out;
        list = environment("LANGUAGE");
        if (list.empty()) {
            const std::string base = locale.substr(0, locale.find('.'));
            if (base == "C" || base == "POSIX") return out;
            list = locale.empty() ? userLocale() : locale;
        }
    }
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        addLanguage(out, list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class CatalogState {
public:
    void Register(std::string_view domain) {
        std::lock_guard lock(FMutex);
        if (std::find(FSearch.begin(), FSearch.end(), domain) == FSearch.end())
            FSearch.emplace_back(domain);
    }

    void SetDirectory(std::string_view domain, const std::string& directory) {
        std::lock_guard lock(FMutex);
        if (directory.empty())
            FExplicit.erase(std::string(domain));
        else
            FExplicit[std::string(domain)] = fromUtf8(directory);
        Forget();
    }

    std::string Directory(std::string_view domain) {
        std::lock_guard lock(FMutex);
        return utf8(DirectoryLocked(domain));
    }

    void Select(std::string_view language) {
        std::lock_guard lock(FMutex);
        FSelected = std::string(language);
        Forget(); // catalogues may have been made since
    }

    std::string Translate(const std::vector<std::string>* domains, std::string_view text) {
        std::lock_guard lock(FMutex);
        const std::vector<std::string> langs = languages(FSelected);
        for (const std::string& domain : domains ? *domains : FSearch)
            for (const std::string& language : langs)
                if (const TMoCatalog* catalogue = CatalogueLocked(domain, language))
                    if (auto found = catalogue->Find(text)) return std::string(*found);
        return std::string(text);
    }

private:
    void Forget() {
        FLoaded.clear();
        FBound.clear();
    }

    fs::path DirectoryLocked(std::string_view domain) const {
        if (auto it = FExplicit.find(std::string(domain)); it != FExplicit.end()) return it->second;
        for (const fs::path& dir : {variableLocaleDir(), installedLocaleDir()})
            if (!dir.empty() && holdsDomain(dir, domain)) return dir;
        return fromUtf8(InstallLocaleDir);
    }

    // A domain's directory is looked up at its first use, as gettext binds it once.
    const fs::path& BoundLocked(const std::string& domain) {
        auto it = FBound.find(domain);
        if (it == FBound.end()) it = FBound.emplace(domain, DirectoryLocked(domain)).first;
        return it->second;
    }

    // Loaded once; a missing or damaged catalogue is remembered as none, as gettext skips it.
    const TMoCatalog* CatalogueLocked(const std::string& domain, const std::string& language) {
        const fs::path file =
            BoundLocked(domain) / fromUtf8(language) / "LC_MESSAGES" / fromUtf8(domain + ".mo");
        auto it = FLoaded.find(file);
        if (it == FLoaded.end()) {
            std::unique_ptr<TMoCatalog> catalogue;
            std::error_code ec;
            if (fs::is_regular_file(file, ec)) {
                try {
                    catalogue = std::make_unique<TMoCatalog>(TMoCatalog::Load(file));
                } catch (const EMoCatalog&) {
                }
            }
            it = FLoaded.emplace(file, std::move(catalogue)).first;
        }
        return it->second.get();
    }

    std::mutex FMutex;
    std::vector<std::string> FSearch{SarnelTextDomain};
    std::map<std::string, fs::path> FExplicit;
    std::string FSelected;
    std::map<std::string, fs::path> FBound;
    std::map<fs::path, std::unique_ptr<TMoCatalog>> FLoaded;
};

CatalogState& state() {
    static CatalogState instance;
    return instance;
}

} // namespace

void RegisterTextDomain(std::string_view domain) {
    state().Register(domain);
}

void SetCatalogDirectory(std::string_view domain, const std::string& directory) {
    state().SetDirectory(domain, directory);
}

std::string CatalogDirectory(std::string_view domain) {
    return state().Directory(domain);
}

void SelectLanguage(std::string_view language) {
    state().Select(language);
}

std::string Translate(std::string_view text) {
    if (text.empty()) return {};
    return state().Translate(nullptr, text);
}

std::string TranslateIn(std::string_view domain, std::string_view text) {
    if (text.empty()) return {};
    const std::vector<std::string> one{std::string(domain)};
    return state().Translate(&one, text);
}

} // namespace sarnel
