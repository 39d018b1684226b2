// What one run of the tester found: the settings asked for beside what the port was set to,
// a verdict per wire, and the data figures.
#pragma once

#include "tools/plugtest/DataChecker.h"
#include "tools/plugtest/PortWatch.h"

#include <optional>
#include <string>
#include <vector>

namespace sarnel::plugtest {

enum TVerdict : std::uint8_t { vdPass, vdFail, vdUnsupported, vdSkipped };

const char* VerdictName(TVerdict Verdict); // "PASS", "FAIL", "UNSUPPORTED", "SKIPPED"

// One setting: for people, what was asked beside what the port set, each difference from what
// the device holds marked; for machines, what the port requested, what the device holds and
// whether the device itself said so.
struct TSettingRow {
    std::string Name, Asked, Set;
    // On a remote port, what the far end answered ("no answer" when it did not, "not
    // applicable (raw TCP)" on socket://); empty otherwise.
    std::string FarEnd = {};
    std::string Key = {};                   // the JSON name ("data_bits")
    std::string Requested = {};             // the port's setting, in its text form ("Even")
    std::optional<std::string> Device = {}; // what the device holds, where it could be read back
    // The device's own word: read back from a local device, answered by a remote port's far end.
    bool Confirmed = false;
};

struct TWireResult {
    std::string Pins; // DB9 pins, "7-8"
    std::string Name; // "RTS-CTS"
    TVerdict Verdict = vdSkipped;
    std::string Reason; // why it failed, or a note ("not wired")
};

struct TThroughput {
    double FrameBits = 0;
    double TheoreticalBps = 0; // bytes per second the line can carry
    // False for a port with no line behind it (a pty): its rates are no share of a line rate.
    bool Paced = true;
    std::optional<double> OutBps, InBps;
    std::optional<double> Percent(const std::optional<double>& Bps) const {
        if (!Bps || TheoreticalBps <= 0 || !Paced) return std::nullopt;
        return *Bps / TheoreticalBps * 100.0;
    }
};

struct TLatency {
    std::string Skipped; // why no probe was sent, when none was
    unsigned Probes = 0;
    unsigned Returned = 0;
    std::optional<double> P50Ms, P99Ms;
};

struct TDataResult {
    TVerdict Verdict = vdSkipped;
    std::string Reason;
    TPatternKind Pattern = pkCounting;
    std::uint64_t Seed = 0;
    unsigned BlockSize = 0;
    std::uint64_t Requested = 0; // bytes asked for; 0 for a timed run
    std::uint64_t Sent = 0;
    bool Stalled = false; // the port stopped taking the bytes (a write ran into its timeout)
    TDataCounts Counts;
    TLineErrorCounts Errors;
    TThroughput Throughput;
    TLatency Latency;
    std::optional<TFirstError> FirstError;
    double Seconds = 0;
};

struct TReport {
    std::string Port;
    std::vector<TSettingRow> Settings;
    std::vector<TWireResult> Wires;
    TDataResult Data;
    TVerdict Verdict = vdFail;
    int ExitStatus = 1;
    bool DeviceLost = false; // the device vanished during the run (the failed part says so)
};

} // namespace sarnel::plugtest
