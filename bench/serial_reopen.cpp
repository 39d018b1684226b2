// A device that returns and vanishes again, over and over: a port with AutoReopen on a stable
// name (a link, as udev's /dev/serial/by-id names are) that is repointed to a new
// pseudo-terminal each time the old one goes. Measures what the wait costs while nothing
// happens (CPU time and context switches of the whole process per second of waiting) and how
// long the reopen takes once the link is back. Prints one JSON line per figure.
#include "platform/gui/Application.h"
#include "serial/Sarnel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace sarnel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 10;
constexpr auto kIdle = std::chrono::milliseconds(1000);

struct Pty {
    int Master = -1;
    std::string Slave;
    Pty() {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            throw std::runtime_error("posix_openpt failed");
        Slave = ::ptsname(Master);
    }
    void Vanish() {
        if (Master >= 0) ::close(Master);
        Master = -1;
    }
    ~Pty() { Vanish(); }
};

struct Usage {
    double CpuMs;
    long Switches;
};

Usage usage() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {ms(ru.ru_utime) + ms(ru.ru_stime), ru.ru_nvcsw + ru.ru_nivcsw};
}

void point(const fs::path& Link, const std::string& Target) {
    const fs::path Made = Link.parent_path() / ".new";
    fs::create_symlink(Target, Made);
    fs::rename(Made, Link);
}

bool pumpUntil(const std::function<bool()>& Done) {
    return Application().ProcessMessagesUntil(Done, std::chrono::seconds(10));
}

void line(const char* Figure, const char* Unit, double Value) {
    std::printf("{\"bench\":\"serial_reopen\",\"figure\":\"%s\",\"unit\":\"%s\",\"sarnel\":%.3f}\n",
                Figure, Unit, Value);
}

} // namespace

int main() {
    Application();
    std::string Pattern = (fs::temp_directory_path() / "sarnel-bench-XXXXXX").string();
    if (!::mkdtemp(Pattern.data())) return 1;
    const fs::path Dir = Pattern;
    fs::create_directory(Dir / "by-id");
    const fs::path Link = Dir / "by-id" / "usb-Bench_Adapter-if00-port0";

    auto Current = std::make_unique<Pty>();
    point(Link, Current->Slave);
    TSarnel Port(nullptr);
    Port.SetPort(Link.string());
    Port.SetAutoReopen(true);
    Port.OpenPort();

    double IdleCpu = 0, IdleSwitches = 0, IdleSeconds = 0;
    std::vector<double> Reopens;
    for (int Round = 0; Round < kRounds; ++Round) {
        Current->Vanish();
        if (!pumpUntil([&] { return Port.Reopening(); })) return 2;
        const Usage Before = usage();
        const auto Start = Clock::now();
        Application().ProcessMessagesUntil([] { return false; }, kIdle);
        const Usage After = usage();
        IdleSeconds += std::chrono::duration<double>(Clock::now() - Start).count();
        IdleCpu += After.CpuMs - Before.CpuMs;
        IdleSwitches += double(After.Switches - Before.Switches);

        auto Next = std::make_unique<Pty>();
        const auto Back = Clock::now();
        point(Link, Next->Slave);
        if (!pumpUntil([&] { return Port.Connected(); })) return 3;
        Reopens.push_back(std::chrono::duration<double, std::milli>(Clock::now() - Back).count());
        Current = std::move(Next);
    }
    Port.ClosePort();
    fs::remove_all(Dir);

    std::sort(Reopens.begin(), Reopens.end());
    line("waiting_cpu", "ms CPU per s", IdleCpu / IdleSeconds);
    line("waiting_context_switches", "per s", IdleSwitches / IdleSeconds);
    line("reopen_after_link_p50", "ms", Reopens[Reopens.size() / 2]);
    line("reopen_after_link_max", "ms", Reopens.back());
    return 0;
}
