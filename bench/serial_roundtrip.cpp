// The port component against plain poll/read/write, side by side in one run over one
// pseudo-terminal whose master echoes every byte (a loop-back plug):
//  (a) 1-byte round trip from WriteText to the OnRxChar handler that reads it with ReadText,
//      p50 and p99 over 5,000 trips, under each sync method;
//  (b) 16 MiB round trip in 4 KiB WriteText calls, received by OnRxChar + ReadText: MB/s and
//      CPU seconds per MiB (the whole process, echo included, for both sides alike);
//  (c) wake-ups and CPU of an open idle port over 3 s.
// Beside plain POSIX, (a) also times a bare two-thread hand-off, the floor of the two methods
// that run the handlers on the GUI thread.
// Then (a) and (b) once more on the simulated plug without pacing. Prints one JSON line per
// figure; "ratio" figures divide the component's result by plain POSIX's of the same run.
#include "platform/comm/LoopControl.h"
#include "platform/gui/Application.h"
#include "serial/Sarnel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sarnel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Trips = 5000;
// The trips are made in rounds that alternate between the sides, so that a change in the
// machine's load during the run reaches all of them alike.
constexpr int Rounds = 50;
constexpr std::size_t TotalBytes = 16u << 20;
constexpr std::size_t Chunk = 4096;
// Bytes still on their way when the next chunk is written, the same for both sides: within
// what the pty and the port's input queue hold, since a writer on the GUI thread runs the
// handlers only between its writes.
constexpr std::size_t Window = 8 * Chunk;
constexpr auto IdleTime = std::chrono::seconds(3);

void fail(const char* What) {
    std::perror(What);
    std::exit(1);
}

void figure(const char* Device, const char* Figure, const char* Side, const char* Unit,
            double Value) {
    std::printf("{\"bench\":\"serial_roundtrip\",\"device\":\"%s\",\"figure\":\"%s\","
                "\"side\":\"%s\",\"unit\":\"%s\",\"value\":%.3f}\n",
                Device, Figure, Side, Unit, Value);
    std::fflush(stdout);
}

const char* methodName(TSyncMethod Method) {
    switch (Method) {
    case smThreadSync:
        return "smThreadSync";
    case smWindowSync:
        return "smWindowSync";
    case smNone:
        return "smNone";
    }
    return "?";
}

struct Usage {
    double Cpu;   // user + system seconds
    long Wakeups; // voluntary + involuntary context switches
};

Usage usage() {
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    const auto seconds = [](const timeval& T) { return T.tv_sec + T.tv_usec / 1e6; };
    return {seconds(U.ru_utime) + seconds(U.ru_stime), U.ru_nvcsw + U.ru_nivcsw};
}

// A pty whose master echoes on its own thread; a slave descriptor is held open so that the
// master never sees a hang-up between the phases.
class EchoPty {
public:
    EchoPty() {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FMaster < 0 || grantpt(FMaster) || unlockpt(FMaster)) fail("pty");
        FPath = ptsname(FMaster);
        FHold = open(FPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FHold < 0) fail("open slave");
        termios T{};
        tcgetattr(FHold, &T);
        cfmakeraw(&T);
        tcsetattr(FHold, TCSANOW, &T);
        FStop = eventfd(0, EFD_CLOEXEC);
        FEcho = std::thread([this] { echo(); });
    }
    ~EchoPty() {
        const std::uint64_t One = 1;
        if (write(FStop, &One, sizeof One) < 0) std::perror("stop echo");
        FEcho.join();
        close(FStop);
        close(FHold);
        close(FMaster);
    }
    const std::string& Path() const { return FPath; }

private:
    void echo() {
        std::vector<char> Buffer(65536);
        pollfd Fds[2] = {{FMaster, POLLIN, 0}, {FStop, POLLIN, 0}};
        for (;;) {
            if (poll(Fds, 2, -1) < 0 && errno != EINTR) fail("echo poll");
            if (Fds[1].revents) return;
            const ssize_t N = read(FMaster, Buffer.data(), Buffer.size());
            if (N <= 0) continue;
            for (ssize_t Done = 0; Done < N;) {
                const ssize_t W = write(FMaster, Buffer.data() + Done, N - Done);
                if (W > 0) {
                    Done += W;
                    continue;
                }
                pollfd Out[2] = {{FMaster, POLLOUT, 0}, {FStop, POLLIN, 0}};
                poll(Out, 2, -1);
                if (Out[1].revents) return;
            }
        }
    }

    int FMaster = -1;
    int FHold = -1;
    int FStop = -1;
    std::string FPath;
    std::thread FEcho;
};

struct Latency {
    double P50;
    double P99;
};

Latency percentiles(std::vector<double> Samples) {
    std::sort(Samples.begin(), Samples.end());
    return {Samples[Samples.size() / 2], Samples[Samples.size() * 99 / 100]};
}

double micros(Clock::duration D) {
    return std::chrono::duration<double, std::micro>(D).count();
}

// ---- plain POSIX: one thread, raw tty, poll before each read ----

int openRaw(const std::string& Path) {
    const int Fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Fd < 0) fail("open");
    termios T{};
    tcgetattr(Fd, &T);
    cfmakeraw(&T);
    tcsetattr(Fd, TCSANOW, &T);
    return Fd;
}

void waitFor(int Fd, short Events) {
    pollfd P{Fd, Events, 0};
    while (poll(&P, 1, -1) < 0)
        if (errno != EINTR) fail("poll");
}

void writeAll(int Fd, const char* P, std::size_t N) {
    while (N) {
        const ssize_t W = write(Fd, P, N);
        if (W > 0) {
            P += W;
            N -= static_cast<std::size_t>(W);
        } else if (W < 0 && errno != EAGAIN) {
            fail("write");
        } else {
            waitFor(Fd, POLLOUT);
        }
    }
}

std::size_t readSome(int Fd, char* P, std::size_t N) {
    waitFor(Fd, POLLIN);
    const ssize_t R = read(Fd, P, N);
    return R > 0 ? static_cast<std::size_t>(R) : 0;
}

void posixLatency(const std::string& Path, std::vector<double>& Samples) {
    const int Fd = openRaw(Path);
    char Byte = 'x';
    for (int I = 0; I < Trips / Rounds; ++I) {
        const auto Start = Clock::now();
        writeAll(Fd, &Byte, 1);
        while (readSome(Fd, &Byte, 1) == 0) {
        }
        Samples.push_back(micros(Clock::now() - Start));
    }
    close(Fd);
}

// The same trips with a bare two-thread hand-off, for scale: a watcher thread polls the tty
// and hands each arrival to the main thread, which reads, writes the next byte and hands
// back, as the event thread and the GUI thread do under smThreadSync.
void handoffLatency(const std::string& Path, std::vector<double>& Samples) {
    const int Fd = openRaw(Path);
    std::mutex Lock;
    std::condition_variable Changed;
    bool Arrived = false;
    bool Quit = false;
    std::thread Watcher([&] {
        for (;;) {
            waitFor(Fd, POLLIN);
            std::unique_lock Guard(Lock);
            Arrived = true;
            Changed.notify_all();
            Changed.wait(Guard, [&] { return !Arrived || Quit; });
            if (Quit) return;
        }
    });
    char Byte = 'x';
    for (int I = 0; I < Trips / Rounds; ++I) {
        const auto Start = Clock::now();
        writeAll(Fd, &Byte, 1);
        std::unique_lock Guard(Lock);
        Changed.wait(Guard, [&] { return Arrived; });
        while (read(Fd, &Byte, 1) != 1) {
        }
        Samples.push_back(micros(Clock::now() - Start));
        if (I + 1 == Trips / Rounds) Quit = true;
        Arrived = false;
        Changed.notify_all();
    }
    Watcher.join();
    close(Fd);
}

// Seconds and CPU seconds spent on a share of the bytes; the shares of a side add up.
struct Throughput {
    double Seconds = 0;
    double Cpu = 0;
    Throughput& operator+=(const Throughput& T) {
        Seconds += T.Seconds;
        Cpu += T.Cpu;
        return *this;
    }
    double MBps() const { return TotalBytes / 1e6 / Seconds; }
    double CpuPerMiB() const { return Cpu / (TotalBytes >> 20); }
};
constexpr std::size_t RoundBytes = TotalBytes / 4;

// Writes the chunk while taking in whatever comes back, as a single-thread program must (the
// echo stops when its writes back are not read).
std::size_t writeReading(int Fd, const std::string& Block, std::vector<char>& In) {
    std::size_t Received = 0;
    for (std::size_t Done = 0; Done < Block.size();) {
        pollfd P{Fd, POLLIN | POLLOUT, 0};
        if (poll(&P, 1, -1) < 0 && errno != EINTR) fail("poll");
        if (P.revents & POLLIN) {
            const ssize_t R = read(Fd, In.data(), In.size());
            if (R > 0) Received += static_cast<std::size_t>(R);
        }
        if (P.revents & POLLOUT) {
            const ssize_t W = write(Fd, Block.data() + Done, Block.size() - Done);
            if (W > 0) Done += static_cast<std::size_t>(W);
        }
    }
    return Received;
}

Throughput posixThroughput(const std::string& Path) {
    const int Fd = openRaw(Path);
    std::string Block(Chunk, 'y');
    std::vector<char> In(65536);
    const Usage Before = usage();
    const auto Start = Clock::now();
    std::size_t Received = 0;
    for (std::size_t Sent = 0; Sent < RoundBytes;) {
        Received += writeReading(Fd, Block, In);
        Sent += Block.size();
        while (Sent - Received > Window)
            Received += readSome(Fd, In.data(), In.size());
    }
    while (Received < RoundBytes)
        Received += readSome(Fd, In.data(), In.size());
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    const Usage After = usage();
    close(Fd);
    return {Seconds, After.Cpu - Before.Cpu};
}

Usage posixIdle(const std::string& Path) {
    const int Fd = openRaw(Path);
    const Usage Before = usage();
    pollfd P{Fd, POLLIN, 0};
    poll(&P, 1, static_cast<int>(std::chrono::milliseconds(IdleTime).count()));
    const Usage After = usage();
    close(Fd);
    return {After.Cpu - Before.Cpu, After.Wakeups - Before.Wakeups};
}

// ---- the component ----

// A port with only the received-characters event, as the figures are about the data path.
std::unique_ptr<TSarnel> newPort(const std::string& Name, TSyncMethod Method) {
    auto Port = std::make_unique<TSarnel>(nullptr);
    Port->SetPort(Name);
    Port->SetSyncMethod(Method);
    Port->SetEvents({evRxChar});
    Port->Buffer().SetInputSize(65536);
    Port->Buffer().SetOutputSize(65536);
    return Port;
}

void pumpUntil(const std::function<bool()>& Done) {
    if (!Application().ProcessMessagesUntil(Done, std::chrono::seconds(120))) {
        std::fprintf(stderr, "serial_roundtrip: no progress\n");
        std::exit(1);
    }
}

// Ping-pong inside the handler: it reads the byte and writes the next one, so under every
// method the trip is the component's own path from one WriteText to the next OnRxChar.
void componentLatency(const std::string& Name, TSyncMethod Method, std::vector<double>& Samples) {
    auto Port = newPort(Name, Method);
    const std::size_t Goal = Samples.size() + Trips / Rounds;
    std::atomic<bool> Done{false};
    Clock::time_point Sent;
    std::string Text;
    Port->OnRxChar = [&](TObject*, int Count) {
        Port->ReadText(Text, Count);
        Samples.push_back(micros(Clock::now() - Sent));
        if (Samples.size() == Goal) {
            Done.store(true);
            Application().WakeGuiThread();
            return;
        }
        Sent = Clock::now();
        Port->WriteText("x");
    };
    Port->OpenPort();
    Sent = Clock::now();
    Port->WriteText("x");
    pumpUntil([&] { return Done.load(); });
    Port->ClosePort();
}

// Each method as it is used: under smThreadSync and smWindowSync the GUI thread writes from
// its own code and the handlers only read; under smNone the handler that receives also writes
// what the window allows, so the data flows on one thread as in a single-thread program.
Throughput componentThroughput(const std::string& Name, TSyncMethod Method) {
    auto Port = newPort(Name, Method);
    const std::string Block(Chunk, 'y');
    const bool HandlerWrites = Method == smNone;
    std::size_t Sent = 0;
    std::atomic<std::size_t> Received{0};
    std::atomic<bool> Done{false};
    std::string Text;
    Port->OnRxChar = [&](TObject*, int Count) {
        const std::size_t Now = Received.load(std::memory_order_relaxed) +
                                static_cast<std::size_t>(Port->ReadText(Text, Count));
        Received.store(Now, std::memory_order_release);
        while (HandlerWrites && Sent < RoundBytes && Sent + Chunk - Now <= Window) {
            Port->WriteText(Block);
            Sent += Chunk;
        }
        // The GUI thread looks at its condition after each handled call by itself.
        if (Now >= RoundBytes && !Done.exchange(true)) Application().WakeGuiThread();
    };
    Port->OpenPort();
    const Usage Before = usage();
    const auto Start = Clock::now();
    if (HandlerWrites) {
        // One chunk starts the flow; from then on only the event thread touches Sent.
        Sent = Chunk;
        Port->WriteText(Block);
    } else {
        while (Sent < RoundBytes) {
            Port->WriteText(Block);
            Sent += Chunk;
            pumpUntil([&] { return Sent - Received.load(std::memory_order_acquire) <= Window; });
        }
    }
    pumpUntil([&] { return Done.load(); });
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    const Usage After = usage();
    Port->ClosePort();
    return {Seconds, After.Cpu - Before.Cpu};
}

Usage componentIdle(const std::string& Name) {
    auto Port = newPort(Name, smThreadSync);
    Port->SetEvents(AllComEvents());
    Port->OpenPort();
    // Let the event thread reach its wait, which is not a wake-up of an idle port.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Usage Before = usage();
    Application().ProcessMessagesUntil([] { return false; }, IdleTime);
    const Usage After = usage();
    Port->ClosePort();
    return {After.Cpu - Before.Cpu, After.Wakeups - Before.Wakeups};
}

constexpr TSyncMethod Methods[] = {smThreadSync, smWindowSync, smNone};

// Phases to run: all, or the one named on the command line; likewise the sync methods.
std::string Only;
std::string OnlyMethod;
bool run(const char* Phase) {
    return Only.empty() || Only == Phase;
}
bool runMethod(TSyncMethod Method) {
    return OnlyMethod.empty() || OnlyMethod == methodName(Method);
}

void ptyFigures() {
    EchoPty Pty;
    const char* Dev = "pty";
    if (run("latency")) {
        std::vector<double> PosixSamples;
        std::vector<double> HandoffSamples;
        std::vector<double> Samples[std::size(Methods)];
        for (int Round = 0; Round < Rounds; ++Round) {
            posixLatency(Pty.Path(), PosixSamples);
            handoffLatency(Pty.Path(), HandoffSamples);
            for (std::size_t M = 0; M < std::size(Methods); ++M)
                if (runMethod(Methods[M])) componentLatency(Pty.Path(), Methods[M], Samples[M]);
        }
        const Latency Posix = percentiles(PosixSamples);
        figure(Dev, "latency_p50", "posix", "us", Posix.P50);
        figure(Dev, "latency_p99", "posix", "us", Posix.P99);
        const Latency Handoff = percentiles(HandoffSamples);
        figure(Dev, "latency_p50", "posix_handoff", "us", Handoff.P50);
        figure(Dev, "latency_p99", "posix_handoff", "us", Handoff.P99);
        figure(Dev, "latency_p50_ratio", "posix_handoff", "x", Handoff.P50 / Posix.P50);
        for (std::size_t M = 0; M < std::size(Methods); ++M) {
            const TSyncMethod Method = Methods[M];
            if (!runMethod(Method)) continue;
            const Latency L = percentiles(Samples[M]);
            figure(Dev, "latency_p50", methodName(Method), "us", L.P50);
            figure(Dev, "latency_p99", methodName(Method), "us", L.P99);
            figure(Dev, "latency_p50_ratio", methodName(Method), "x", L.P50 / Posix.P50);
        }
    }
    if (run("throughput")) {
        Throughput PosixT;
        Throughput T[std::size(Methods)];
        for (std::size_t Done = 0; Done < TotalBytes; Done += RoundBytes) {
            PosixT += posixThroughput(Pty.Path());
            for (std::size_t M = 0; M < std::size(Methods); ++M)
                if (runMethod(Methods[M])) T[M] += componentThroughput(Pty.Path(), Methods[M]);
        }
        figure(Dev, "throughput", "posix", "MB/s", PosixT.MBps());
        figure(Dev, "cpu_per_mib", "posix", "s", PosixT.CpuPerMiB());
        for (std::size_t M = 0; M < std::size(Methods); ++M) {
            if (!runMethod(Methods[M])) continue;
            const char* Side = methodName(Methods[M]);
            figure(Dev, "throughput", Side, "MB/s", T[M].MBps());
            figure(Dev, "cpu_per_mib", Side, "s", T[M].CpuPerMiB());
            figure(Dev, "throughput_ratio", Side, "x", T[M].MBps() / PosixT.MBps());
        }
    }
    if (!run("idle")) return;

    const Usage PosixIdle = posixIdle(Pty.Path());
    figure(Dev, "idle_wakeups", "posix", "count", static_cast<double>(PosixIdle.Wakeups));
    figure(Dev, "idle_cpu", "posix", "s", PosixIdle.Cpu);
    const Usage Idle = componentIdle(Pty.Path());
    figure(Dev, "idle_wakeups", "component", "count", static_cast<double>(Idle.Wakeups));
    figure(Dev, "idle_cpu", "component", "s", Idle.Cpu);
}

void loopFigures() {
    if (!run("loop")) return;
    const char* Name = "LOOPBACK";
    win::LoopControl::For(Name).SetPacing(false);
    for (TSyncMethod Method : Methods) {
        if (!runMethod(Method)) continue;
        std::vector<double> Samples;
        for (int Round = 0; Round < Rounds; ++Round)
            componentLatency(Name, Method, Samples);
        const Latency L = percentiles(Samples);
        figure(Name, "latency_p50", methodName(Method), "us", L.P50);
        figure(Name, "latency_p99", methodName(Method), "us", L.P99);
    }
    for (TSyncMethod Method : Methods) {
        if (!runMethod(Method)) continue;
        Throughput T;
        for (std::size_t Done = 0; Done < TotalBytes; Done += RoundBytes)
            T += componentThroughput(Name, Method);
        figure(Name, "throughput", methodName(Method), "MB/s", T.MBps());
        figure(Name, "cpu_per_mib", methodName(Method), "s", T.CpuPerMiB());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) Only = argv[1];       // latency, throughput, idle or loop
    if (argc > 2) OnlyMethod = argv[2]; // smThreadSync, smWindowSync or smNone
    Application();                // this thread is the GUI thread
    ptyFigures();
    loopFigures();
    return 0;
}
