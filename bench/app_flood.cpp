// The terminal under a far end that never pauses: a pseudo-terminal whose master sends 1 MB/s
// of random bytes for a while (60 s unless told), into the window with its views as a tester
// sets them, and a raw log of everything. Two runs: the text view alone, then the hex view with
// timestamps. For each: how fast the bytes came through, the longest time the GUI thread did
// not turn its event loop (a 10 ms timer's lateness), whether the log holds exactly what was
// sent, and the process's peak resident memory beside the size of what the views keep.
//
//   bench_app_flood [seconds] [bytes per second] [text|hex_timestamps] [scrollback lines]
// Without a run named, each run goes in a process of its own, so that each peak is its own.
#include "app/ComMainForm.h"
#include "app/MainMenus.h"
#include "app/Program.h"
#include "app/SessionLog.h"
#include "bench/EchoPty.h"
#include "serial/Sarnel.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The stream's byte at every offset, made afresh for the sender and for the check of the
// log, so that neither keeps the stream in memory (its size would hide the window's own).
char streamByte(std::uint64_t Offset) {
    std::uint64_t Z = (Offset >> 3) + 0x9e3779b97f4a7c15ULL;
    Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebULL;
    Z ^= Z >> 31;
    return static_cast<char>(Z >> (8 * (Offset & 7)));
}

// The far end: sends the stream through a pty master at Rate bytes per second, in 10 ms slices,
// never faster; a reader that falls behind holds it back (the pty is full), never past the
// stop.
class TFloodPty {
public:
    TFloodPty(std::size_t Size, std::size_t Rate) : FSize(Size), FRate(Rate) {
        sarnel::bench::OpenRawPty(FMaster, FHold, FPath);
        FStop = ::eventfd(0, EFD_CLOEXEC);
    }
    ~TFloodPty() {
        const std::uint64_t One = 1;
        [[maybe_unused]] ssize_t N = ::write(FStop, &One, sizeof One);
        if (FThread.joinable()) FThread.join();
        ::close(FStop);
        ::close(FHold);
        ::close(FMaster);
    }
    const std::string& Path() const { return FPath; }
    void Start() {
        FThread = std::thread([this] { run(); });
    }
    bool Done() const { return FDone.load(); }
    std::size_t Sent() const { return FSent.load(); }

private:
    void run() {
        const auto Tick = std::chrono::milliseconds(10);
        const std::size_t PerSlice = std::max<std::size_t>(1, FRate / 100);
        auto Next = Clock::now();
        std::size_t At = 0;
        std::string Slice(PerSlice, '\0');
        while (At < FSize) {
            const std::size_t From = At;
            const std::size_t End = std::min(FSize, At + PerSlice);
            for (std::size_t I = From; I < End; ++I)
                Slice[I - From] = streamByte(I);
            while (At < End) {
                const ssize_t W = ::write(FMaster, Slice.data() + (At - From), End - At);
                if (W > 0) {
                    At += static_cast<std::size_t>(W);
                    FSent.store(At);
                    continue;
                }
                if (W < 0 && errno != EAGAIN && errno != EINTR) return finish();
                pollfd Fds[2] = {{FMaster, POLLOUT, 0}, {FStop, POLLIN, 0}};
                ::poll(Fds, 2, 1000);
                if (Fds[1].revents) return finish();
            }
            Next += Tick;
            pollfd Stop{FStop, POLLIN, 0};
            const auto Wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(Next - Clock::now());
            if (Wait.count() > 0 && ::poll(&Stop, 1, static_cast<int>(Wait.count())) > 0)
                return finish();
        }
        finish();
    }
    void finish() { FDone.store(true); }

    std::size_t FSize;
    std::size_t FRate;
    int FMaster = -1, FHold = -1, FStop = -1;
    std::string FPath;
    std::thread FThread;
    std::atomic<bool> FDone{false};
    std::atomic<std::size_t> FSent{0};
};

long statusKiB(const char* Key) {
    std::FILE* Status = std::fopen("/proc/self/status", "r");
    if (!Status) return 0;
    char Line[256];
    long Kib = 0;
    const std::string Format = std::string(Key) + ": %ld kB";
    while (std::fgets(Line, sizeof Line, Status))
        if (std::sscanf(Line, Format.c_str(), &Kib) == 1) break;
    std::fclose(Status);
    return Kib;
}

void figure(const char* Run, const char* Name, const char* Unit, double Value) {
    std::printf("{\"bench\":\"app_flood\",\"run\":\"%s\",\"figure\":\"%s\",\"unit\":\"%s\","
                "\"value\":%.3f}\n",
                Run, Name, Unit, Value);
    std::fflush(stdout);
}

// Whether the file holds the stream's first Size bytes, exactly.
bool holdsStream(const std::filesystem::path& Path, std::size_t Size) {
    std::ifstream In(Path, std::ios::binary);
    std::vector<char> Chunk(1 << 16);
    std::size_t At = 0;
    while (In.read(Chunk.data(), static_cast<std::streamsize>(Chunk.size())) || In.gcount() > 0) {
        const auto Got = static_cast<std::size_t>(In.gcount());
        for (std::size_t I = 0; I < Got; ++I)
            if (At + I >= Size || Chunk[I] != streamByte(At + I)) return false;
        At += Got;
    }
    return At == Size;
}

void measure(const char* Run, bool HexAndStamps, std::size_t Size, std::size_t Rate,
             int Scrollback) {
    TFloodPty Far(Size, Rate);
    const std::filesystem::path Log =
        std::filesystem::temp_directory_path() / ("sarnel-flood-" + std::to_string(::getpid()));
    sarnel::TProgram Program;
    sarnel::TForm1& Form = Program.Form1();
    if (Scrollback > 0) Form.SetScrollback(Scrollback);
    if (HexAndStamps) {
        Form.SetViewMode(sarnel::TViewMode::Hex);
        Form.Menus->Timestamps->setChecked(true);
    }
    Form.show();
    Form.Sarnel->SetPort(Far.Path());
    Form.Sarnel->SetBaudRate(sarnel::brCustom);
    Form.Sarnel->SetCustomBaudRate(4000000);
    Form.Sarnel->Buffer().SetInputSize(65536);
    Form.Sarnel->OpenPort();
    Form.StartLog(Log.string(), sarnel::lmRaw);
    QCoreApplication::processEvents();
    const double IdleMiB = statusKiB("VmRSS") / 1024.0; // the window open, nothing received

    // The event loop's turns, seen as the lateness of a 10 ms timer.
    double LongestGapMs = 0;
    std::vector<double> Gaps;
    QElapsedTimer Since;
    QTimer Beat;
    Beat.setTimerType(Qt::PreciseTimer);
    Beat.setInterval(10);
    QObject::connect(&Beat, &QTimer::timeout, [&] {
        const double Gap = Since.nsecsElapsed() / 1e6;
        Since.restart();
        Gaps.push_back(Gap);
        LongestGapMs = std::max(LongestGapMs, Gap);
    });
    const auto Start = Clock::now();
    Since.start();
    Beat.start();
    Far.Start();
    // Until the far end is through and the window has taken every byte (or 30 s more).
    QTimer Check;
    Check.setInterval(50);
    std::chrono::duration<double> Took{};
    QObject::connect(&Check, &QTimer::timeout, [&] {
        const bool AllIn = Far.Done() && Form.ReceivedCount() >= Far.Sent();
        if (AllIn) Took = Clock::now() - Start;
        if (AllIn ||
            Clock::now() - Start > std::chrono::seconds(30) + std::chrono::seconds(Size / Rate))
            QCoreApplication::quit();
    });
    Check.start();
    QApplication::exec();
    Beat.stop();
    Check.stop();
    const std::uint64_t Received = Form.ReceivedCount();
    Form.StopLog();
    Form.Sarnel->ClosePort();

    const bool Exact = holdsStream(Log, Far.Sent());
    std::filesystem::remove(Log);
    std::sort(Gaps.begin(), Gaps.end());
    const double P99 = Gaps.empty() ? 0 : Gaps[Gaps.size() * 99 / 100];
    const double Kept =
        (Form.Memo->document()->characterCount() + Form.HexMemo->document()->characterCount()) *
        2.0 / (1 << 20);

    figure(Run, "sent", "MB", Far.Sent() / 1e6);
    figure(Run, "received", "MB", Received / 1e6);
    figure(Run, "throughput", "MB/s", Took.count() > 0 ? Received / 1e6 / Took.count() : 0);
    figure(Run, "longest_gui_gap", "ms", LongestGapMs);
    figure(Run, "p99_gui_gap", "ms", P99);
    figure(Run, "log_exact", "bool", Exact ? 1 : 0);
    figure(Run, "rss_before", "MiB", IdleMiB);
    figure(Run, "peak_rss", "MiB", statusKiB("VmHWM") / 1024.0);
    figure(Run, "lines_kept", "lines",
           Form.Memo->document()->blockCount() + Form.HexMemo->document()->blockCount());
    figure(Run, "views_text", "MiB", Kept);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string Seconds = argc > 1 ? argv[1] : "60";
    const std::string Rate = argc > 2 ? argv[2] : "1000000";
    if (argc <= 3) {
        for (const char* Run : {"text", "hex_timestamps"}) {
            const std::string Command =
                "'" + std::string(argv[0]) + "' " + Seconds + " " + Rate + " " + Run;
            if (std::system(Command.c_str()) != 0) return 1;
        }
        return 0;
    }
    const std::string Run = argv[3];
    const std::size_t PerSecond = std::strtoul(Rate.c_str(), nullptr, 10);
    int QtArgc = 1;
    QApplication App(QtArgc, argv);
    measure(Run.c_str(), Run != "text",
            static_cast<std::size_t>(std::atof(Seconds.c_str()) * PerSecond), PerSecond,
            argc > 4 ? std::atoi(argv[4]) : 0);
    return 0;
}
