// One run of the tester, and the program around it.
#pragma once

#include "tools/plugtest/DataTest.h"
#include "tools/plugtest/Options.h"
#include "tools/plugtest/PortWatch.h"
#include "tools/plugtest/Results.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace sarnel::plugtest {

// A port that could not be opened or configured; the message is the component's, the reason
// the system's.
class EPortError : public std::runtime_error {
public:
    EPortError(const std::string& Message, std::string AReason)
        : std::runtime_error(Message), FReason(std::move(AReason)) {}
    const std::string& Reason() const { return FReason; }

private:
    std::string FReason;
};

// Gives a closed port the options' settings, its queue sizes included.
void ConfigurePort(TSarnel& Port, const TOptions& Options);

// The latency probes after the data phase, or none (Skipped says why) when it stalled.
TLatency LatencyAfter(const TDataResult& Data, TPortWatch& Watch, const TOptions& Options);

// Opens the port, tests the wires and the data, closes it. Throws EPortError.
TReport RunPlugTest(const TOptions& Options, const TProgress& Progress = {});

// The program: parses Args (without the program name), runs, writes the report to Out and
// problems to Err, returns the exit status (0 passed, 1 failed, 2 bad options or port).
// ProgressTo, when not null, gets a progress line (the caller passes it only for a terminal).
int PlugTestMain(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                 std::ostream* ProgressTo);

} // namespace sarnel::plugtest
