// The data the tester sends: sequence-numbered blocks of a pattern, addressable by position so
// the checker never has to keep what was sent. Each block starts with an 8-byte header: two
// marker bytes and the block number in six 4-bit digits. Every header byte is below 0x10, so a
// header survives 5 data bits and never looks like XON or XOFF.
#pragma once

#include "tools/plugtest/Options.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sarnel::plugtest {

inline constexpr unsigned BlockHeaderSize = 8;

class TPattern {
public:
    // BlockSize includes the header (at least 16). DataBits 5 to 8: bytes are cut to what the
    // frame carries. AvoidXonXoff: software flow control would take 0x11 and 0x13 as flow
    // control, so the pattern never sends them.
    TPattern(TPatternKind Kind, std::uint64_t Seed, unsigned BlockSize, unsigned DataBits,
             bool AvoidXonXoff);

    std::uint8_t At(std::uint64_t Position) const;
    void Fill(std::uint64_t Position, std::uint8_t* Out, std::size_t Count) const;

    unsigned BlockSize() const { return FBlockSize; }
    // The stream position of the block whose header starts at P[0..7], if it is one.
    std::optional<std::uint64_t> HeaderPosition(const std::uint8_t* P) const;

private:
    std::uint8_t payload(std::uint64_t Index) const;

    TPatternKind FKind;
    std::uint64_t FSeed;
    unsigned FBlockSize;
    std::uint8_t FMask;
    bool FAvoidXonXoff;
};

// Bits on the line per byte: start, data, parity and stop bits (1.5 counted as such).
double FrameBits(TDataBits DataBits, TParityBits Parity, TStopBits StopBits);

} // namespace sarnel::plugtest
