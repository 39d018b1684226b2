/*
 * Turns a test report, or an error that ended the run, into a single JSON object followed by a
 * newline. A small writer streams the text straight out and builds no tree: two flags shared by
 * its methods decide at each token whether a comma is due. Callers therefore emit in document
 * order, pairing each Begin with its End and following each Key with exactly one value, object or
 * array. Nothing checks this nesting, so a missed End or value yields malformed output without an
 * error.
 */
#include "tools/plugtest/Report.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace sarnel::plugtest {
namespace {

// Just enough JSON: nested objects and arrays, commas placed by the writer.
class TJsonWriter {
public:
    explicit TJsonWriter(std::ostream& Out) : FOut(Out) {}

    // The bracket is itself a value of the enclosing level, so the comma is settled before the
    // flag is reset for the new level's first member.
    void Begin(char Bracket) {
        separate();
        FOut << Bracket;
        FFirst = true;
    }
    // Clearing FFirst is what makes a stack of levels needless: the closed object or array counts
    // as a member of its parent, so whatever follows there gets a comma. An empty pair such as []
    // works the same way.
    void End(char Bracket) {
        FOut << Bracket;
        FFirst = false;
    }
    // Returns the writer so that the value can be chained on. FAfterKey tells the next separate()
    // to put no comma between the colon and the value: Key("a"), Value(1u), Key("b"), Value(2u)
    // inside braces gives {"a":1,"b":2}.
    TJsonWriter& Key(const char* Name) {
        separate();
        string(Name);
        FOut << ':';
        FAfterKey = true;
        return *this;
    }
    void Value(const std::string& S) {
        separate();
        string(S);
    }
    // Needed for string literals: without this overload a pointer would convert to bool in
    // preference to std::string, and the text would come out as true.
    void Value(const char* S) { Value(std::string(S)); }
    void Value(std::uint64_t N) {
        separate();
        FOut << N;
    }
    // Without this overload an unsigned argument would be ambiguous between the 64-bit, bool and
    // double ones.
    void Value(unsigned N) { Value(static_cast<std::uint64_t>(N)); }
    void Value(bool B) {
        separate();
        FOut << (B ? "true" : "false");
    }
    // JSON has no form for infinities or NaN, so they become null; separate() has run by then, so
    // the null is still placed correctly. Finite values are rounded to three decimals, 2.0 / 3
    // giving 0.667.
    void Value(double D) {
        separate();
        if (!std::isfinite(D)) {
            FOut << "null";
            return;
        }
        char Buf[32];
        std::snprintf(Buf, sizeof Buf, "%.3f", D);
        FOut << Buf;
    }
    // An empty optional keeps its key and shows null, as the latency percentiles do when no probe
    // returned.
    void Value(const std::optional<double>& D) {
        if (D) return Value(*D);
        Null();
    }
    void Null() {
        separate();
        FOut << "null";
    }
    void Bytes(const std::vector<std::uint8_t>& B) {
        Begin('[');
        for (std::uint8_t V : B)
            Value(static_cast<unsigned>(V));
        End(']');
    }

private:
    // Runs before every key, value and opening bracket. A value right after its key uses up
    // FAfterKey and leaves FFirst alone, since the key has already cleared it.
    void separate() {
        if (FAfterKey) {
            FAfterKey = false;
            return;
        }
        if (!FFirst) FOut << ',';
        FFirst = false;
    }
    void string(const std::string& S) {
        FOut << '"';
        for (unsigned char C : S) {
            if (C == '"' || C == '\\') {
                FOut << '\\' << C;
            } else if (C < 0x20) {
                char Buf[8];
                std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
                FOut << Buf;
            } else {
                FOut << C;
            }
        }
        FOut << '"';
    }

    std::ostream& FOut;
    bool FFirst = true;
    bool FAfterKey = false;
};

void writeData(TJsonWriter& J, const TDataResult& D) {
    J.Key("data").Begin('{');
    J.Key("verdict").Value(VerdictName(D.Verdict));
    J.Key("reason").Value(D.Reason);
    J.Key("pattern").Value(PatternName(D.Pattern));
    J.Key("seed").Value(D.Seed);
    J.Key("block_size").Value(D.BlockSize);
    J.Key("requested").Value(D.Requested);
    J.Key("sent").Value(D.Sent);
    J.Key("received").Value(D.Counts.Received);
    J.Key("matched").Value(D.Counts.Matched);
    J.Key("lost").Value(D.Counts.Lost);
    J.Key("corrupted").Value(D.Counts.Corrupted);
    J.Key("extra").Value(D.Counts.Extra);
    J.Key("seconds").Value(D.Seconds);
    J.Key("errors").Begin('{');
    J.Key("framing").Value(D.Errors.Framing);
    J.Key("parity").Value(D.Errors.Parity);
    J.Key("overrun").Value(D.Errors.Overrun);
    J.Key("input_overflow").Value(D.Errors.RxOverflow);
    J.Key("break").Value(D.Errors.Break);
    J.End('}');
    const TThroughput& T = D.Throughput;
    J.Key("throughput").Begin('{');
    J.Key("frame_bits").Value(T.FrameBits);
    J.Key("theoretical_bytes_per_second").Value(T.TheoreticalBps);
    J.Key("out_bytes_per_second").Value(T.OutBps);
    J.Key("paced").Value(T.Paced);
    J.Key("out_percent").Value(T.Percent(T.OutBps));
    J.Key("in_bytes_per_second").Value(T.InBps);
    J.Key("in_percent").Value(T.Percent(T.InBps));
    J.End('}');
    J.Key("latency").Begin('{');
    J.Key("probes").Value(D.Latency.Probes);
    J.Key("skipped").Value(D.Latency.Skipped);
    J.Key("returned").Value(D.Latency.Returned);
    J.Key("p50_ms").Value(D.Latency.P50Ms);
    J.Key("p99_ms").Value(D.Latency.P99Ms);
    J.End('}');
    // The key is written before the choice, so it is present in every report, with null when the
    // checker found no error.
    J.Key("first_error");
    if (!D.FirstError) {
        J.Null();
    } else {
        const TFirstError& E = *D.FirstError;
        J.Begin('{');
        J.Key("kind").Value(E.Kind);
        J.Key("count").Value(E.Count);
        J.Key("expected_position").Value(E.ExpectedPosition);
        J.Key("received_position").Value(E.ReceivedPosition);
        J.Key("expected_start").Value(E.ExpectedStart);
        J.Key("expected").Bytes(E.Expected);
        J.Key("received_start").Value(E.ReceivedStart);
        J.Key("received").Bytes(E.Received);
        J.End('}');
    }
    J.End('}');
}

} // namespace

void WriteJsonError(std::ostream& Out, const std::string& Error, const std::string& Reason) {
    TJsonWriter J(Out);
    J.Begin('{');
    J.Key("verdict").Value("ERROR");
    J.Key("exit_status").Value(2u);
    J.Key("error").Value(Error);
    J.Key("reason").Value(Reason);
    J.End('}');
    Out << "\n";
}

void WriteJsonReport(std::ostream& Out, const TReport& R) {
    TJsonWriter J(Out);
    J.Begin('{');
    J.Key("verdict").Value(VerdictName(R.Verdict));
    // The cast selects the unsigned overload; see Value(unsigned).
    J.Key("exit_status").Value(static_cast<unsigned>(R.ExitStatus));
    J.Key("port").Value(R.Port);
    J.Key("settings").Begin('{');
    for (const TSettingRow& S : R.Settings) {
        J.Key(S.Key.c_str()).Begin('{');
        J.Key("requested").Value(S.Requested);
        // The value is written by whichever branch follows; null marks a setting for which the row
        // holds no device value.
        J.Key("device");
        if (S.Device)
            J.Value(*S.Device);
        else
            J.Null();
        J.Key("confirmed").Value(S.Confirmed);
        J.End('}');
    }
    J.End('}');
    J.Key("wires").Begin('[');
    for (const TWireResult& W : R.Wires) {
        J.Begin('{');
        J.Key("pins").Value(W.Pins);
        J.Key("name").Value(W.Name);
        J.Key("verdict").Value(VerdictName(W.Verdict));
        J.Key("reason").Value(W.Reason);
        J.End('}');
    }
    J.End(']');
    writeData(J, R.Data);
    J.End('}');
    Out << "\n";
}

} // namespace sarnel::plugtest
