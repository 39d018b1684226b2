// libFuzzer target over the settings stores' readers: a file made of the input, read and then
// changed through TIniFile (SimpleIni's load, and the line edits of a write) or through
// TRegistry (a key's value file). Beyond not crashing, each change must do what it says and
// nothing else: the entry written reads back as written, one deleted is gone, and every other
// entry reads as it did; a key file that parses formats back to the same key.
#include "platform/store/IniFile.h"
#include "platform/store/Registry.h"
#include "platform/store/RegistryFormat.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sarnel;

// A broken expectation, named for the report libFuzzer writes with the input.
[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, line, what);
    std::abort();
}
#define CHECK(x) ((x) ? void() : fail(#x, __LINE__))

// A directory of this process's own under $TMPDIR, removed at exit.
class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sarnel-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        FDir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }
    const fs::path& Dir() const { return FDir; }

private:
    fs::path FDir;
};

const fs::path& scratch() {
    static Scratch s;
    return s.Dir();
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    CHECK(out.good() || content.empty());
}

std::string fold(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.back()))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i]))
        ++i;
    return s.substr(i);
}

// Every entry of the file, by folded section and key; at most a few hundred, to keep a run
// quick.
using Entries = std::map<std::pair<std::string, std::string>, std::string>;
Entries entriesOf(const TIniFile& ini) {
    Entries all;
    std::vector<std::string> sections = ini.ReadSections();
    sections.insert(sections.begin(), std::string());
    for (const std::string& section : sections) {
        for (const std::string& key : ini.ReadSection(section)) {
            if (all.size() >= 200) return all;
            all[{fold(section), fold(key)}] = ini.ReadString(section, key, "\x01missing");
        }
    }
    return all;
}

// The entries as they were, but for the one named.
void checkOthers(const Entries& before, const Entries& after, const std::string& section,
                 const std::string& key, bool wholeSection) {
    for (const auto& [name, value] : before) {
        if (name.first == fold(section) && (wholeSection || name.second == fold(key))) continue;
        auto it = after.find(name);
        CHECK(it != after.end() && it->second == value);
    }
}

void fuzzIni(FuzzedDataProvider& in) {
    const fs::path file = scratch() / "fuzz.ini";
    writeFile(file, in.ConsumeRandomLengthString(4096));
    TIniFile ini(file.string());
    for (int op = 0; op < 4 && in.remaining_bytes() > 0; ++op) {
        const int kind = in.ConsumeIntegralInRange(0, 2);
        const std::string section = in.ConsumeRandomLengthString(24);
        const std::string key = in.ConsumeRandomLengthString(24);
        const std::string value = in.ConsumeRandomLengthString(48);
        const Entries before = entriesOf(ini);
        try {
            if (kind == 0) {
                ini.WriteString(section, key, value);
                CHECK(ini.ReadString(section, key, "\x01missing") == trimmed(value));
            } else if (kind == 1) {
                ini.DeleteKey(section, key);
                CHECK(!ini.ValueExists(section, key));
            } else {
                ini.EraseSection(section);
                CHECK(ini.ReadSection(section).empty());
            }
        } catch (const EIniFileException&) {
            continue; // a name or value no INI file can hold: refused, and nothing changed
        }
        checkOthers(before, entriesOf(ini), section, key, kind == 2);
    }
}

bool sameKey(const store::RegKeyData& a, const store::RegKeyData& b) {
    if (a.Spelling != b.Spelling || a.Values.size() != b.Values.size()) return false;
    for (std::size_t i = 0; i < a.Values.size(); ++i) {
        const store::RegValue &x = a.Values[i], &y = b.Values[i];
        if (x.Name != y.Name || x.Type != y.Type || x.Text != y.Text || x.Dword != y.Dword)
            return false;
    }
    return true;
}

void fuzzRegistry(FuzzedDataProvider& in) {
    // A key level's directory name: never a path, never hidden, one per name as names compare.
    const std::string a = in.ConsumeRandomLengthString(32), b = in.ConsumeRandomLengthString(32);
    const std::string ea = store::EncodeKeyLevel(a), eb = store::EncodeKeyLevel(b);
    if (!a.empty() && !b.empty()) {
        CHECK(ea.find('/') == ea.npos && ea.find('\0') == ea.npos && ea.front() != '.');
        CHECK((ea == eb) == store::SameName(a, b));
    }

    const std::string content = in.ConsumeRandomLengthString(4096);
    const auto parsed = store::ParseKeyFile(content);
    if (parsed) {
        const std::string formatted = store::FormatKeyFile(*parsed);
        const auto again = store::ParseKeyFile(formatted);
        CHECK(again && sameKey(*again, *parsed));
        CHECK(store::FormatKeyFile(*again) == formatted);
    }

    // The same file as a key of the store.
    const fs::path root = scratch() / "registry";
    fs::create_directories(root / "fuzz");
    writeFile(root / "fuzz" / ".key", content);
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, root);
    TRegistry reg;
    CHECK(reg.OpenKey("\\fuzz", false));
    std::vector<std::string> names;
    try {
        names = reg.GetValueNames();
    } catch (const ERegistryException&) {
        CHECK(!parsed); // only a damaged file is refused
        return;
    }
    CHECK(parsed && names.size() == parsed->Values.size());
    for (const store::RegValue& v : parsed->Values) {
        CHECK(reg.GetDataType(v.Name) == v.Type);
        if (v.Type == rdString) CHECK(reg.ReadString(v.Name) == v.Text);
        if (v.Type == rdInteger)
            CHECK(reg.ReadInteger(v.Name) == static_cast<std::int32_t>(v.Dword));
    }
    const std::string name = in.ConsumeRandomLengthString(24);
    const std::string text = in.ConsumeRandomLengthString(48);
    try {
        reg.WriteString(name, text);
    } catch (const ERegistryException&) {
        return;
    }
    CHECK(reg.GetDataType(name) == rdString && reg.ReadString(name) == text);
    for (const store::RegValue& v : parsed->Values) {
        if (store::SameName(v.Name, name)) continue;
        CHECK(reg.GetDataType(v.Name) == v.Type);
        if (v.Type == rdString) CHECK(reg.ReadString(v.Name) == v.Text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    FuzzedDataProvider in(input, size);
    if (in.ConsumeBool())
        fuzzIni(in);
    else
        fuzzRegistry(in);
    return 0;
}
