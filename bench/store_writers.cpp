// Settings stores under concurrent and crashing writers: prints one JSON line per figure.
//
//   bench_store_writers concurrent <dir> [processes] [keys]
//     Several processes at once write distinct keys (keys each) to one INI file and to one
//     registry key; counts the entries kept of all that were written.
//   bench_store_writers kill <dir> [rounds]
//     A writer that rewrites a settings file of some size without pause is killed (SIGKILL)
//     at a random moment, again and again; counts the temporary files left beside the INI file
//     and in the registry key's directory, then again after one more write that completes.

#include "platform/store/IniFile.h"
#include "platform/store/Registry.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace sarnel;

namespace {

const char* const KeyPath = "Software\\Bench\\Writers";

void useRegistryIn(const fs::path& dir) {
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, dir / "registry");
}

// Writes that raise (a lock not had in time) are counted by the entries missing afterwards.
void writeIni(const fs::path& file, int process, int keys) {
    TIniFile ini(file.string());
    for (int k = 0; k < keys; ++k) {
        try {
            ini.WriteString("Writers", "p" + std::to_string(process) + "k" + std::to_string(k),
                            std::to_string(k));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ini: %s\n", e.what());
        }
    }
}

void writeRegistry(int process, int keys) {
    TRegistry reg;
    if (!reg.OpenKey(KeyPath, true)) std::_Exit(3);
    for (int k = 0; k < keys; ++k) {
        try {
            reg.WriteInteger("p" + std::to_string(process) + "k" + std::to_string(k), k);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "registry: %s\n", e.what());
        }
    }
}

template <class F> std::vector<pid_t> spawn(int processes, F&& Child) {
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            Child(p);
            std::_Exit(0);
        }
        pids.push_back(pid);
    }
    return pids;
}

void waitAll(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

int concurrent(const fs::path& dir, int processes, int keys) {
    const fs::path ini = dir / "writers.ini";
    fs::remove(ini);
    useRegistryIn(dir);
    { // the key exists before the writers start, so that only the values are contended
        TRegistry reg;
        reg.DeleteKey(std::string("\\") + KeyPath);
        reg.OpenKey(KeyPath, true);
    }
    waitAll(spawn(processes, [&](int p) { writeIni(ini, p, keys); }));
    waitAll(spawn(processes, [&](int p) { writeRegistry(p, keys); }));
    const std::size_t iniKept = TIniFile(ini.string()).ReadSection("Writers").size();
    TRegistry reg;
    reg.OpenKey(KeyPath, false);
    const std::size_t regKept = reg.GetValueNames().size();
    const int written = processes * keys;
    std::printf("{\"figure\": \"ini_entries_kept\", \"processes\": %d, \"written\": %d, "
                "\"kept\": %zu}\n",
                processes, written, iniKept);
    std::printf("{\"figure\": \"registry_values_kept\", \"processes\": %d, \"written\": %d, "
                "\"kept\": %zu}\n",
                processes, written, regKept);
    return 0;
}

std::size_t temporaries(const fs::path& dir, const std::string& prefix) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

int kill(const fs::path& dir, int rounds) {
    const fs::path ini = dir / "crash.ini";
    fs::remove(ini);
    useRegistryIn(dir);
    TRegistry setup;
    setup.DeleteKey(std::string("\\") + KeyPath);
    setup.OpenKey(KeyPath, true);
    const fs::path keyDir = dir / "registry" / "software" / "bench" / "writers";
    // Files of some size, as settings with history grow: each rewrite takes a while.
    {
        TIniFile file(ini.string());
        for (int k = 0; k < 300; ++k) {
            file.WriteString("Filler", "key" + std::to_string(k), std::string(40, 'x'));
            setup.WriteString("filler" + std::to_string(k), std::string(40, 'x'));
        }
    }
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> delayUs(1000, 30000);
    for (int r = 0; r < rounds; ++r) {
        const bool toIni = r % 2 == 0;
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) {
                if (toIni)
                    TIniFile(ini.string()).WriteInteger("Crash", "counter", i);
                else {
                    TRegistry reg;
                    reg.OpenKey(KeyPath, false);
                    reg.WriteInteger("counter", i);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(pid, SIGKILL);
        waitAll({pid});
    }
    const std::size_t iniLeft = temporaries(dir, ".crash.ini.tmp");
    const std::size_t regLeft = temporaries(keyDir, "..key.tmp");
    TIniFile(ini.string()).WriteInteger("Crash", "after", 1);
    TRegistry reg;
    reg.OpenKey(KeyPath, false);
    reg.WriteInteger("after", 1);
    std::printf("{\"figure\": \"ini_temporaries_left\", \"kills\": %d, \"left\": %zu, "
                "\"after_a_write\": %zu}\n",
                (rounds + 1) / 2, iniLeft, temporaries(dir, ".crash.ini.tmp"));
    std::printf("{\"figure\": \"registry_temporaries_left\", \"kills\": %d, \"left\": %zu, "
                "\"after_a_write\": %zu}\n",
                rounds / 2, regLeft, temporaries(keyDir, "..key.tmp"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "concurrent" && mode != "kill")) {
        std::fprintf(stderr,
                     "usage: %s concurrent <dir> [processes] [keys] | kill <dir> [rounds]\n",
                     argv[0]);
        return 2;
    }
    const fs::path dir = argv[2];
    fs::create_directories(dir);
    if (mode == "concurrent")
        return concurrent(dir, argc > 3 ? std::atoi(argv[3]) : 2,
                          argc > 4 ? std::atoi(argv[4]) : 100);
    return kill(dir, argc > 3 ? std::atoi(argv[3]) : 400);
}
