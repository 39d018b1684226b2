// The catalogue on POSIX: GNU gettext from the C library.
#include "platform/i18n/Catalog.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <libintl.h>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace sarnel {
namespace {

namespace fs = std::filesystem;

// The install prefix's catalogue directory, and the same directory as seen from the
// prefix's program directory; both come from the build's install layout.
constexpr const char* InstallLocaleDir = SARNEL_INSTALL_LOCALE_DIR;
constexpr const char* ProgramToLocaleDir = SARNEL_PROGRAM_TO_LOCALE_DIR;

// Names a catalogue tree to use before the installed ones: the build tree's tests and
// scripts/run set it to <build>/locale, as nothing of the build tree is compiled in.
constexpr const char* LocaleDirVariable = "SARNEL_LOCALEDIR";

bool holdsDomain(const fs::path& dir, std::string_view domain) {
    std::error_code ec;
    const std::string file = std::string(domain) + ".mo";
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (fs::is_regular_file(entry.path() / "LC_MESSAGES" / file, ec)) return true;
    return false;
}

fs::path variableLocaleDir() {
    const char* dir = std::getenv(LocaleDirVariable);
    return dir && *dir ? fs::path(dir) : fs::path();
}

// The tree the program was installed with, wherever it was installed or unpacked to (an
// install under ~/.local of a build configured for /usr/local, say).
fs::path installedLocaleDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path() / ProgramToLocaleDir).lexically_normal();
}

class CatalogState {
public:
    CatalogState() { BindLocked(SarnelTextDomain); }

    void Register(std::string_view domain) {
        std::unique_lock lock(FMutex);
        if (std::find(FSearch.begin(), FSearch.end(), domain) != FSearch.end()) return;
        FSearch.emplace_back(domain);
        BindLocked(domain);
    }

    void SetDirectory(std::string_view domain, const std::string& directory) {
        std::unique_lock lock(FMutex);
        if (directory.empty())
            FExplicit.erase(std::string(domain));
        else
            FExplicit[std::string(domain)] = directory;
        BindLocked(domain);
    }

    std::string Directory(std::string_view domain) {
        std::unique_lock lock(FMutex);
        return DirectoryLocked(domain);
    }

    // A domain that Translate does not search still needs its directory before dgettext.
    void EnsureBound(std::string_view domain) {
        {
            std::shared_lock lock(FMutex);
            if (FBound.contains(domain)) return;
        }
        std::unique_lock lock(FMutex);
        if (!FBound.contains(domain)) BindLocked(domain);
    }

    std::string Translate(const std::string& text) {
        std::shared_lock lock(FMutex);
        for (const std::string& domain : FSearch) {
            // dgettext hands back its argument itself when it has no translation.
            const char* result = ::dgettext(domain.c_str(), text.c_str());
            if (result != text.c_str()) return result;
        }
        return text;
    }

private:
    std::string DirectoryLocked(std::string_view domain) const {
        if (auto it = FExplicit.find(std::string(domain)); it != FExplicit.end()) return it->second;
        for (const fs::path& dir : {variableLocaleDir(), installedLocaleDir()})
            if (!dir.empty() && holdsDomain(dir, domain)) return dir.string();
        return InstallLocaleDir;
    }

    void BindLocked(std::string_view domain) {
        const std::string name(domain);
        const std::string dir = DirectoryLocked(domain);
        ::bindtextdomain(name.c_str(), dir.c_str());
        ::bind_textdomain_codeset(name.c_str(), "UTF-8");
        FBound.insert(name);
    }

    std::shared_mutex FMutex;
    std::vector<std::string> FSearch{SarnelTextDomain};
    std::map<std::string, std::string> FExplicit;
    std::set<std::string, std::less<>> FBound;
};

CatalogState& state() {
    static CatalogState instance;
    return instance;
}

bool isNeutralLocale(const char* name) {
    return name && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0);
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
    if (language.empty()) {
        ::unsetenv("LANGUAGE");
    } else {
        ::setenv("LANGUAGE", std::string(language).c_str(), 1);
        // glibc ignores LANGUAGE under the "C" locale; C.UTF-8 is always installed and
        // otherwise behaves as "C".
        if (isNeutralLocale(std::setlocale(LC_MESSAGES, nullptr)))
            std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    // Setting the current domain again tells gettext that its catalogues changed, so
    // that lookups made for the former language are not reused.
    ::textdomain(::textdomain(nullptr));
}

std::string Translate(std::string_view text) {
    if (text.empty()) return {}; // gettext would answer with the catalogue's header
    return state().Translate(std::string(text));
}

std::string TranslateIn(std::string_view domain, std::string_view text) {
    if (text.empty()) return {};
    state().EnsureBound(domain);
    const std::string name(domain), original(text);
    return ::dgettext(name.c_str(), original.c_str());
}

} // namespace sarnel
