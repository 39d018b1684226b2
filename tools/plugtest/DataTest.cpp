#include "tools/plugtest/DataTest.h"

#include "tools/plugtest/Pattern.h"

#include <algorithm>
#include <cmath>

namespace sarnel::plugtest {
namespace {

using std::chrono::milliseconds;

double seconds(TClock::duration D) {
    return std::chrono::duration<double>(D).count();
}

TClock::duration lineTime(const TOptions& O, std::uint64_t Bytes) {
    const double S = FrameBits(O.DataBits, O.Parity, O.StopBits) * static_cast<double>(Bytes) /
                     std::max(1, BitsPerSecond(O.BaudRate, O.CustomBaudRate));
    return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(S));
}

// Writes in pieces of this size: small enough for a steady progress line and an exact
// duration, large enough to keep the line busy.
constexpr std::size_t WriteChunk = 512;

void appendCount(std::string& Text, std::uint64_t N, const char* What, const char* Plural = "") {
    if (!N) return;
    if (!Text.empty()) Text += ", ";
    Text += std::to_string(N) + " " + What + (N == 1 ? "" : Plural);
}

} // namespace

std::optional<double> Percentile(std::vector<double> Values, double P) {
    if (Values.empty()) return std::nullopt;
    std::sort(Values.begin(), Values.end());
    const auto Rank = static_cast<std::size_t>(std::ceil(P / 100.0 * Values.size()));
    return Values[std::clamp<std::size_t>(Rank, 1, Values.size()) - 1];
}

std::string DataFailure(const TDataResult& D) {
    if (D.Sent == 0) return "nothing could be sent";
    if (D.Counts.Received == 0) return "nothing came back";
    std::string Why;
    appendCount(Why, D.Counts.Lost, "lost");
    appendCount(Why, D.Counts.Corrupted, "corrupted");
    appendCount(Why, D.Counts.Extra, "extra");
    appendCount(Why, D.Errors.Framing, "framing error", "s");
    appendCount(Why, D.Errors.Parity, "parity error", "s");
    appendCount(Why, D.Errors.Overrun, "overrun error", "s");
    appendCount(Why, D.Errors.RxOverflow, "input overflow", "s");
    appendCount(Why, D.Errors.Break, "break", "s");
    if (D.Requested && D.Sent < D.Requested)
        appendCount(Why, D.Requested - D.Sent, "bytes not taken by the port (flow control held?)");
    else if (D.Stalled)
        Why += (Why.empty() ? "" : ", ") +
               std::string("the port stopped taking bytes (flow control held?)");
    if (D.Latency.Returned < D.Latency.Probes)
        appendCount(Why, D.Latency.Probes - D.Latency.Returned,
                    D.Latency.Probes - D.Latency.Returned == 1 ? "probe lost" : "probes lost");
    return Why;
}

TDataResult RunDataTest(TPortWatch& Watch, const TOptions& O, const TProgress& Progress) {
    TDataResult D;
    D.Pattern = O.Pattern;
    D.Seed = O.Seed;
    D.BlockSize = O.BlockSize;
    D.Requested = O.Duration.count() ? 0 : O.Bytes;
    D.Throughput.FrameBits = FrameBits(O.DataBits, O.Parity, O.StopBits);
    D.Throughput.TheoreticalBps =
        BitsPerSecond(O.BaudRate, O.CustomBaudRate) / D.Throughput.FrameBits;

    const TPattern Pattern(O.Pattern, O.Seed, O.BlockSize, 5 + O.DataBits, O.Flow == fcSoftware);
    TDataChecker Checker(Pattern);
    Watch.WaitQuiet(milliseconds(20) + lineTime(O, 4), std::chrono::seconds(2));
    Watch.ResetCounts();
    // A write or a progress report that raises leaves this function with the port still
    // open: the event thread must be done with the checker before it goes.
    TCheckerAttachment Attached(Watch, Checker);

    const auto Start = TClock::now();
    auto NextProgress = Start + milliseconds(250);
    std::string Chunk;
    auto LastWrite = Start;
    for (;;) {
        const auto Now = TClock::now();
        if (O.Duration.count() ? Now - Start >= O.Duration : D.Sent >= O.Bytes) break;
        std::size_t N = WriteChunk;
        if (!O.Duration.count())
            N = static_cast<std::size_t>(std::min<std::uint64_t>(N, O.Bytes - D.Sent));
        Chunk.resize(N);
        Pattern.Fill(D.Sent, reinterpret_cast<std::uint8_t*>(Chunk.data()), N);
        LastWrite = TClock::now();
        const int Written = Watch.Port().WriteText(Chunk);
        D.Sent += static_cast<std::uint64_t>(std::max(Written, 0));
        // A write that ended early ran into its timeout: the line is held.
        if (static_cast<std::size_t>(Written) < N) {
            D.Stalled = true;
            break;
        }
        if (Progress && TClock::now() >= NextProgress) {
            Progress(D.Sent, Watch.Snapshot().Received);
            NextProgress += milliseconds(250);
        }
    }
    const auto WritesDone = TClock::now();

    // The output queue runs empty once the line has sent it all.
    const auto Drain = milliseconds(500) + lineTime(O, 2 * Watch.Port().Buffer().OutputSize());
    Watch.WaitFor([&](const TWatchState& W) { return W.TxEmpties && W.LastTxEmpty >= LastWrite; },
                  Drain);
    // Then what is still on its way back; a silence ends the wait when bytes were lost.
    const auto Quiet = milliseconds(200) + O.Settle + lineTime(O, 64);
    const std::uint64_t Sent = D.Sent;
    for (;;) {
        const auto Before = Watch.Snapshot().Received;
        if (Before >= Sent) break;
        if (!Watch.WaitFor([&](const TWatchState& W) { return W.Received != Before; }, Quiet))
            break;
    }
    // Bytes added on the way would make the count reach Sent early: let the tail arrive.
    Watch.WaitQuiet(milliseconds(20) + lineTime(O, 8), Quiet);
    Attached.Detach();
    Checker.Finish(D.Sent);

    const TWatchState W = Watch.Snapshot();
    D.Counts = Checker.Counts();
    D.FirstError = Checker.FirstError();
    D.Errors = W.Errors;
    D.Seconds = seconds(TClock::now() - Start);
    const auto SentUntil = W.TxEmpties && W.LastTxEmpty >= LastWrite ? W.LastTxEmpty : WritesDone;
    if (D.Sent && SentUntil > Start) D.Throughput.OutBps = D.Sent / seconds(SentUntil - Start);
    // Between the first and the last arrival, both seen the same way, so delivery delays cancel.
    if (W.Received > W.FirstChunk && W.LastArrival > W.FirstArrival)
        D.Throughput.InBps = (W.Received - W.FirstChunk) / seconds(W.LastArrival - W.FirstArrival);
    else if (W.Received && W.LastArrival > Start) // an unpaced port that returned it all at once
        D.Throughput.InBps = W.Received / seconds(W.LastArrival - Start);
    return D;
}

TLatency MeasureLatency(TPortWatch& Watch, const TOptions& O) {
    TLatency L;
    L.Probes = O.Probes;
    const std::string Probe(1, static_cast<char>('P' & ((1 << (5 + O.DataBits)) - 1)));
    const auto Limit = milliseconds(500) + O.Settle + lineTime(O, 16);
    std::vector<double> Times;
    for (unsigned I = 0; I < O.Probes; ++I) {
        Watch.ResetCounts();
        const auto Sent = TClock::now();
        Watch.Port().WriteText(Probe);
        if (!Watch.WaitFor([](const TWatchState& W) { return W.Received > 0; }, Limit)) continue;
        const TWatchState W = Watch.Snapshot();
        ++L.Returned;
        Times.push_back(seconds(W.FirstArrival - Sent) * 1000.0);
    }
    L.P50Ms = Percentile(Times, 50);
    L.P99Ms = Percentile(Times, 99);
    return L;
}

} // namespace sarnel::plugtest
