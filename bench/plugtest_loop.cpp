// How closely the plug tester measures a line it knows: whole runs on the simulated plug,
// which paces its line exactly at 115200 8N1 (11520 bytes a second). Per run the tester's
// outgoing and incoming rates as a share of the line's, and the probes' round trips; the
// figures are the median over the runs, and the worst deviation from the line's rate. Prints
// one JSON line per figure.
#include "platform/comm/LoopControl.h"
#include "tools/plugtest/PlugTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace sarnel;
using namespace sarnel::plugtest;

namespace {

constexpr int kRuns = 5;

void line(const char* Figure, const char* Unit, double Value) {
    std::printf("{\"bench\":\"plugtest_loop\",\"figure\":\"%s\",\"unit\":\"%s\",\"sarnel\":%.3f}\n",
                Figure, Unit, Value);
}

double median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

double worstDeviation(const std::vector<double>& Percents) {
    double Worst = 0;
    for (double P : Percents)
        Worst = std::max(Worst, std::fabs(P - 100.0));
    return Worst;
}

} // namespace

int main() {
    std::vector<double> Out, In, P50, P99;
    for (int Run = 0; Run < kRuns; ++Run) {
        win::LoopControl::For("LOOPBACK").Reset(); // paced
        const TOptions O;                          // 115200 8N1, 16 KiB
        const TReport R = RunPlugTest(O);
        const TThroughput& T = R.Data.Throughput;
        if (R.Verdict != vdPass || !T.Percent(T.OutBps) || !T.Percent(T.InBps) ||
            !R.Data.Latency.P50Ms || !R.Data.Latency.P99Ms) {
            std::fprintf(stderr, "plugtest_loop: run %d did not pass: %s\n", Run,
                         R.Data.Reason.c_str());
            return 1;
        }
        Out.push_back(*T.Percent(T.OutBps));
        In.push_back(*T.Percent(T.InBps));
        P50.push_back(*R.Data.Latency.P50Ms);
        P99.push_back(*R.Data.Latency.P99Ms);
    }
    line("out_percent_of_line", "%", median(Out));
    line("in_percent_of_line", "%", median(In));
    line("worst_out_deviation", "%", worstDeviation(Out));
    line("worst_in_deviation", "%", worstDeviation(In));
    line("probe_p50", "ms", median(P50));
    line("probe_p99", "ms", median(P99));
    return 0;
}
