/*
 * Renders a finished report as plain text for people. WriteTextReport walks the report once, from
 * the overall verdict through settings and wires to the data figures, and writes straight to the
 * stream it is given. The helpers before it only build strings or lines from their arguments and
 * keep no state between calls. Column widths are worked out from the settings before the first row
 * is printed.
 */
#include "tools/plugtest/Report.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace sarnel::plugtest {
namespace {

std::string fixed(double V, int Digits) {
    std::ostringstream S;
    S << std::fixed << std::setprecision(Digits) << V;
    return S.str();
}

// The share is added only where Percent yields one, so an unpaced port or a line rate of 0 shows
// the bare rate. For example 5760 B/s on a line that carries 11520 gives "5760 B/s (50.0 %)".
std::string rate(const TThroughput& T, const std::optional<double>& Bps) {
    if (!Bps) return "not measured";
    const auto Percent = T.Percent(Bps);
    return fixed(*Bps, 0) + " B/s" + (Percent ? " (" + fixed(*Percent, 1) + " %)" : "");
}

// Text as wide as the column or wider is not cut but gets one space, so neighbouring columns never
// run together.
std::string pad(const std::string& S, std::size_t Width) {
    return S.size() >= Width ? S + " " : S + std::string(Width - S.size(), ' ');
}

// BlockSize must not be 0, as it divides the position. With blocks of 256, byte 1000 is reported
// as block 3, offset 232.
void writeFirstError(std::ostream& Out, const TFirstError& E, unsigned BlockSize) {
    Out << "  first error at byte " << E.ExpectedPosition << " sent (block "
        << E.ExpectedPosition / BlockSize << ", offset " << E.ExpectedPosition % BlockSize
        << "), byte " << E.ReceivedPosition << " received: " << E.Count << " " << E.Kind << "\n";
    const std::string Indent = "    ";
    Out << Indent << "expected " << HexLine(E.ExpectedStart, E.Expected) << "\n";
    Out << Indent << "received " << HexLine(E.ReceivedStart, E.Received) << "\n";
    // Under the first wrong byte of the received line: "expected " and "00000000  " before it.
    const auto Column = Indent.size() + 9 + 10 + 3 * (E.ReceivedPosition - E.ReceivedStart);
    // Each byte takes three characters, so an error two bytes into the received line puts the
    // marks after 4 + 9 + 10 + 6 = 29 spaces.
    Out << std::string(Column, ' ') << "^^\n";
}

} // namespace

const char* VerdictName(TVerdict Verdict) {
    switch (Verdict) {
    case vdPass:
        return "PASS";
    case vdFail:
        return "FAIL";
    case vdUnsupported:
        return "UNSUPPORTED";
    case vdSkipped:
        return "SKIPPED";
    }
    return "";
}

// A start of 16 with the bytes 41 and 0a gives "00000010  41 0a". writeFirstError counts on this
// layout to place its marks, so the two must change together.
std::string HexLine(std::uint64_t Start, const std::vector<std::uint8_t>& Bytes) {
    // A 64-bit start takes at most 16 hex digits; with the space and the terminator that is 18
    // characters.
    char Buf[24];
    std::snprintf(Buf, sizeof Buf, "%08llx ", static_cast<unsigned long long>(Start));
    std::string Line = Buf;
    for (std::uint8_t B : Bytes) {
        std::snprintf(Buf, sizeof Buf, " %02x", B);
        Line += Buf;
    }
    return Line;
}

void WriteTextReport(std::ostream& Out, const TReport& R) {
    Out << VerdictName(R.Verdict) << "  sarnel-plugtest on " << R.Port << "\n\n";

    // Each column starts after the longest value before it (a long port name) has room.
    std::size_t Asked = 10, FarEnd = 0;
    for (const TSettingRow& S : R.Settings) {
        Asked = std::max(Asked, S.Asked.size());
        // FarEnd stays 0 unless some row has an answer, and that 0 also serves below as the sign
        // to leave the whole column out.
        if (!S.FarEnd.empty()) FarEnd = std::max<std::size_t>({FarEnd, 10, S.FarEnd.size()});
    }
    // The heading is 16 characters wide to match the rows: an indent of 2 and a name padded to 14.
    Out << "Settings        " << pad("asked", Asked + 2)
        << (FarEnd ? pad("far end", FarEnd + 2) : "") << "set\n";
    for (const TSettingRow& S : R.Settings) {
        Out << "  " << pad(S.Name, 14) << pad(S.Asked, Asked + 2);
        if (FarEnd) Out << pad(S.FarEnd, FarEnd + 2);
        Out << S.Set << "\n";
    }

    Out << "\nWires\n";
    for (const TWireResult& W : R.Wires) {
        Out << "  " << pad(W.Pins, 5) << pad(W.Name, 9) << VerdictName(W.Verdict);
        if (!W.Reason.empty()) Out << "  " << W.Reason;
        Out << "\n";
    }

    const TDataResult& D = R.Data;
    Out << "\nData  " << VerdictName(D.Verdict);
    if (!D.Reason.empty()) Out << "  " << D.Reason;
    Out << "\n";
    // With nothing sent there are no figures to show, so the report ends at the data verdict and
    // its reason.
    if (D.Sent == 0) return;
    Out << "  pattern " << PatternName(D.Pattern);
    if (D.Pattern == pkRandom) Out << " (seed " << D.Seed << ")";
    Out << " in blocks of " << D.BlockSize << " bytes, " << fixed(D.Seconds, 2) << " s\n";
    Out << "  sent " << D.Sent << "  received " << D.Counts.Received << "  lost " << D.Counts.Lost
        << "  corrupted " << D.Counts.Corrupted << "  extra " << D.Counts.Extra << "\n";
    Out << "  line errors: framing " << D.Errors.Framing << "  parity " << D.Errors.Parity
        << "  overrun " << D.Errors.Overrun << "  input overflow " << D.Errors.RxOverflow
        << "  break " << D.Errors.Break << "\n";
    const TThroughput& T = D.Throughput;
    Out << "  throughput: out " << rate(T, T.OutBps) << ", in " << rate(T, T.InBps);
    if (T.Paced)
        Out << " of " << fixed(T.TheoreticalBps, 0) << " B/s for " << fixed(T.FrameBits, 1)
            << "-bit frames\n";
    else
        Out << " (no line paces this port: no share of the line rate)\n";
    if (!D.Latency.Skipped.empty()) Out << "  latency: not measured, " << D.Latency.Skipped << "\n";
    if (D.Latency.Probes) {
        Out << "  latency: " << D.Latency.Returned << " of " << D.Latency.Probes << " probes back";
        // P50Ms alone is tested, so whoever fills in the latency must set P99Ms along with it.
        if (D.Latency.P50Ms)
            Out << ", p50 " << fixed(*D.Latency.P50Ms, 2) << " ms, p99 "
                << fixed(*D.Latency.P99Ms, 2) << " ms";
        Out << "\n";
    }
    if (D.FirstError) writeFirstError(Out, *D.FirstError, D.BlockSize);
}

} // namespace sarnel::plugtest
