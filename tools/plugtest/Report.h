// The report of a run: a short text for people, PASS or FAIL first, and JSON for machines.
#pragma once

#include "tools/plugtest/Results.h"

#include <iosfwd>
#include <string>

namespace sarnel::plugtest {

void WriteTextReport(std::ostream& Out, const TReport& Report);
void WriteJsonReport(std::ostream& Out, const TReport& Report);
// A run that could not start (a bad option, a port that cannot be opened), as one JSON
// object: {"verdict": "ERROR", "exit_status": 2, "error": ..., "reason": ...}.
void WriteJsonError(std::ostream& Out, const std::string& Error, const std::string& Reason);

// One hexdump line: the stream position, then the bytes ("000003f0  e0 e1 e2").
std::string HexLine(std::uint64_t Start, const std::vector<std::uint8_t>& Bytes);

} // namespace sarnel::plugtest
