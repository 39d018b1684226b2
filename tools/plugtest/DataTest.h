// The data test: the pattern in sequence-numbered blocks for a byte count or a duration, checked
// as it arrives, with the line errors the port reports, throughput each way and the round-trip
// latency of one-byte probes.
#pragma once

#include "tools/plugtest/Options.h"
#include "tools/plugtest/PortWatch.h"
#include "tools/plugtest/Results.h"

#include <functional>
#include <vector>

namespace sarnel::plugtest {

// Called now and then while data is sent: bytes sent, bytes received so far.
using TProgress = std::function<void(std::uint64_t Sent, std::uint64_t Received)>;

// Needs the port open and configured as Options say.
TDataResult RunDataTest(TPortWatch& Watch, const TOptions& Options, const TProgress& Progress);

// Round trips of one byte each; fills Probes, Returned and the percentiles.
TLatency MeasureLatency(TPortWatch& Watch, const TOptions& Options);

// Nearest-rank percentile (0 < P <= 100) of the values; nullopt for none.
std::optional<double> Percentile(std::vector<double> Values, double P);

// Why the data failed, from its figures; empty when they pass.
std::string DataFailure(const TDataResult& Data);

} // namespace sarnel::plugtest
