// Appending received data to the main window's memo: 8 MiB in 4 KiB receive events, as the
// terminal shows a long loop-back run. The cost of one event must not grow with what the memo
// already holds; the figures compare the first tenth of the events with the last tenth.
//
// Each event goes through the window's own append path and then lets Qt handle what it queued
// (layout, repaint), as the event loop does between two receive events. Two streams: text
// lines, and the same text without any line end.
#include "app/ComMainForm.h"
#include "app/Program.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t totalBytes = 8u << 20;
constexpr std::size_t eventBytes = 4u << 10;

// Lines of 62 bytes and an end, with two-byte and three-byte characters, so that characters
// and line ends fall across event boundaries.
std::string receivedData(const std::string& LineEnd) {
    const std::string Line = "Teste de loop back \xE2\x82\xAC 0123456789 a\xC3\xA7\xC3\xA3o "
                             "ABCDEFGHIJKLMNOPQRSTU" +
                             LineEnd;
    std::string Data;
    Data.reserve(totalBytes + Line.size());
    while (Data.size() < totalBytes)
        Data += Line;
    Data.resize(totalBytes);
    return Data;
}

double median(std::vector<double> V) {
    std::nth_element(V.begin(), V.begin() + V.size() / 2, V.end());
    return V[V.size() / 2];
}

void figure(const char* Stream, const char* Name, const char* Unit, double Value) {
    std::printf("{\"bench\":\"app_memo\",\"stream\":\"%s\",\"figure\":\"%s\",\"unit\":\"%s\","
                "\"value\":%.3f}\n",
                Stream, Name, Unit, Value);
}

// Resident memory of the process, from the kernel's own account.
double residentMiB() {
    std::FILE* Status = std::fopen("/proc/self/status", "r");
    if (!Status) return 0;
    char Line[256];
    long Kib = 0;
    while (std::fgets(Line, sizeof Line, Status))
        if (std::sscanf(Line, "VmRSS: %ld kB", &Kib) == 1) break;
    std::fclose(Status);
    return Kib / 1024.0;
}

void measure(const char* Stream, const std::string& Data) {
    sarnel::TProgram Program;
    sarnel::TForm1& Form = Program.Form1();
    Form.show();
    QCoreApplication::processEvents();

    std::vector<double> Micros;
    Micros.reserve(Data.size() / eventBytes + 1);
    const auto Start = Clock::now();
    for (std::size_t At = 0; At < Data.size(); At += eventBytes) {
        const auto T0 = Clock::now();
        Form.AppendReceived(std::string_view(Data).substr(At, eventBytes));
        QCoreApplication::processEvents();
        Micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - T0).count());
    }
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();

    const std::size_t Tenth = Micros.size() / 10;
    const double First = median({Micros.begin(), Micros.begin() + Tenth});
    const double Last = median({Micros.end() - Tenth, Micros.end()});
    figure(Stream, "first-tenth-median-per-event", "us", First);
    figure(Stream, "last-tenth-median-per-event", "us", Last);
    figure(Stream, "last-to-first-ratio", "x", Last / First);
    figure(Stream, "throughput", "MiB/s", (Data.size() / double(1u << 20)) / Seconds);
    figure(Stream, "memo-lines", "lines", Form.Memo->document()->blockCount());
    figure(Stream, "resident-memory", "MiB", residentMiB());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Qt(argc, argv);
    measure("lines", receivedData("\r\n"));
    measure("no-line-ends", receivedData("  "));
    return 0;
}
