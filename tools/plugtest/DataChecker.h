// Compares the received stream with the pattern that was sent, telling lost, corrupted and
// extra bytes apart. At a mismatch it looks for the nearest way back into step (some bytes
// replaced, missing or added, confirmed by the bytes after them) and, failing that, for the
// next block header; it keeps only a short window of the received stream.
#pragma once

#include "tools/plugtest/Pattern.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarnel::plugtest {

struct TFirstError {
    // corrupted, lost or extra: what the first mismatch turned out to be.
    std::string Kind;
    std::uint64_t ExpectedPosition = 0; // stream positions of the first wrong byte
    std::uint64_t ReceivedPosition = 0;
    std::uint64_t Count = 0; // bytes in that first run
    // Windows around it, starting at the Start positions.
    std::uint64_t ExpectedStart = 0;
    std::vector<std::uint8_t> Expected;
    std::uint64_t ReceivedStart = 0;
    std::vector<std::uint8_t> Received;
};

struct TDataCounts {
    std::uint64_t Received = 0;
    std::uint64_t Matched = 0;
    std::uint64_t Lost = 0;
    std::uint64_t Corrupted = 0;
    std::uint64_t Extra = 0;
};

class TDataChecker {
public:
    explicit TDataChecker(const TPattern& Pattern);

    // Bytes as they arrive; checked as far as the lookahead allows.
    void Feed(const std::uint8_t* P, std::size_t N);
    // Everything has arrived that will: Sent bytes were sent. Checks the rest; bytes sent but
    // never received count as lost.
    void Finish(std::uint64_t Sent);

    const TDataCounts& Counts() const { return FCounts; }
    const std::optional<TFirstError>& FirstError() const { return FFirst; }

    // Bytes of context kept on each side of the first error.
    static constexpr unsigned Context = 16;

private:
    // Bytes that confirm a way back into step.
    static constexpr unsigned Confirm = 12;
    // How far a replaced, missing or added run is looked for.
    static constexpr unsigned Reach = 32;

    void process(bool Final);
    std::size_t available() const { return FBuf.size() - FCursor; }
    bool step(bool Final);
    bool confirms(std::uint64_t Expected, std::size_t Received, bool Final) const;
    bool headerResync(bool Final);
    void account(std::uint64_t Corrupted, std::uint64_t Lost, std::uint64_t Extra);
    void trim();

    const TPattern& FPattern;
    std::vector<std::uint8_t> FBuf; // received bytes from FBase on
    std::uint64_t FBase = 0;        // received stream position of FBuf[0]
    std::size_t FCursor = 0;        // next unchecked received byte in FBuf
    std::uint64_t FExpected = 0;    // next expected stream position
    std::uint64_t FSent = UINT64_MAX;
    TDataCounts FCounts;
    std::optional<TFirstError> FFirst;
};

} // namespace sarnel::plugtest
