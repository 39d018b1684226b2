/*
 * Computes each byte of the test stream from its position alone, so sending and checking need
 * share only the constructor's values. At splits a position into block and offset, then gives
 * either a header byte or a payload byte. Payload bytes have their own running index that leaves
 * the headers out. HeaderPosition goes the other way, from received header bytes back to a stream
 * position.
 */
#include "tools/plugtest/Pattern.h"

namespace sarnel::plugtest {
namespace {

constexpr std::uint8_t Marker0 = 0x0A;
constexpr std::uint8_t Marker1 = 0x05;
// Block numbers wrap here: with 256-byte blocks the headers repeat after 4 GiB, and HeaderPosition
// then gives the position within the current 4 GiB span.
constexpr std::uint64_t MaxBlocks = std::uint64_t(1) << 24; // six 4-bit digits

std::uint64_t splitMix(std::uint64_t X) {
    X += 0x9E3779B97F4A7C15ull;
    X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ull;
    X = (X ^ (X >> 27)) * 0x94D049BB133111EBull;
    return X ^ (X >> 31);
}

std::uint8_t reverseBits(std::uint8_t B) {
    B = static_cast<std::uint8_t>((B & 0xF0) >> 4 | (B & 0x0F) << 4);
    B = static_cast<std::uint8_t>((B & 0xCC) >> 2 | (B & 0x33) << 2);
    return static_cast<std::uint8_t>((B & 0xAA) >> 1 | (B & 0x55) << 1);
}

} // namespace

TPattern::TPattern(TPatternKind Kind, std::uint64_t Seed, unsigned BlockSize, unsigned DataBits,
                   bool AvoidXonXoff)
    : FKind(Kind), FSeed(Seed), FBlockSize(BlockSize),
      FMask(static_cast<std::uint8_t>((1u << DataBits) - 1)), FAvoidXonXoff(AvoidXonXoff) {}

std::uint8_t TPattern::payload(std::uint64_t Index) const {
    std::uint8_t V = 0;
    switch (FKind) {
    case pkCounting:
        V = static_cast<std::uint8_t>(Index);
        break;
    case pkRandom:
        // Eight payload bytes share one 64-bit value, low byte first: index 19 takes byte 3 of
        // value 2, a shift of 24.
        V = static_cast<std::uint8_t>(splitMix(FSeed ^ splitMix(Index / 8)) >> (Index % 8 * 8));
        break;
    case pkAll:
        // Every value once in each run of 256, neighbours far apart so every bit toggles;
        // the run's number changes the order from run to run.
        V = static_cast<std::uint8_t>(reverseBits(static_cast<std::uint8_t>(Index)) ^
                                      static_cast<std::uint8_t>((Index >> 8) * 0x5B));
        break;
    }
    V &= FMask;
    // Comes after the mask, which can itself produce these values: 0x31 cut to 5 bits is 0x11,
    // sent as 0x15.
    if (FAvoidXonXoff && (V == 0x11 || V == 0x13)) V ^= 0x04;
    return V;
}

std::uint8_t TPattern::At(std::uint64_t Position) const {
    const std::uint64_t Block = Position / FBlockSize;
    const unsigned Offset = static_cast<unsigned>(Position % FBlockSize);
    // With 256-byte blocks, position 300 is offset 44 of block 1, payload index 248 + 44 - 8 =
    // 284.
    if (Offset >= BlockHeaderSize)
        return payload(Block * (FBlockSize - BlockHeaderSize) + Offset - BlockHeaderSize);
    if (Offset == 0) return Marker0;
    if (Offset == 1) return Marker1;
    // The highest digit goes first: offset 2 shifts by 20, offset 7 by 0.
    const unsigned Shift = (BlockHeaderSize - 1 - Offset) * 4;
    return static_cast<std::uint8_t>((Block % MaxBlocks) >> Shift & 0x0F);
}

void TPattern::Fill(std::uint64_t Position, std::uint8_t* Out, std::size_t Count) const {
    for (std::size_t I = 0; I < Count; ++I)
        Out[I] = At(Position + I);
}

std::optional<std::uint64_t> TPattern::HeaderPosition(const std::uint8_t* P) const {
    if (P[0] != Marker0 || P[1] != Marker1) return std::nullopt;
    std::uint64_t Block = 0;
    for (unsigned I = 2; I < BlockHeaderSize; ++I) {
        if (P[I] > 0x0F) return std::nullopt;
        Block = Block << 4 | P[I];
    }
    return Block * FBlockSize;
}

double FrameBits(TDataBits DataBits, TParityBits Parity, TStopBits StopBits) {
    // Takes the enumerator's value as the number of bits above five, so the order of TDataBits
    // matters here.
    const double Data = 5.0 + static_cast<int>(DataBits);
    const double ParityBit = Parity == prNone ? 0.0 : 1.0;
    const double Stop = StopBits == sbOneStopBit ? 1.0 : StopBits == sbOne5StopBits ? 1.5 : 2.0;
    return 1.0 + Data + ParityBit + Stop;
}

} // namespace sarnel::plugtest
