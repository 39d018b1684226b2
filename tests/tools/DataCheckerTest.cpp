// The data check on streams made by hand: each kind of damage is counted as what it is.

#include "tools/plugtest/DataChecker.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace sarnel::plugtest {
namespace {

using TBytes = std::vector<std::uint8_t>;

// The first N bytes of the stream, from position 0: what a faultless line would deliver.
TBytes expected(const TPattern& P, std::uint64_t N) {
    TBytes B(N);
    P.Fill(0, B.data(), N);
    return B;
}

// Damage applied to the sent stream at a position, the way a faulty line would.
struct TDamage {
    const char* Name;
    std::function<void(TBytes&)> Apply;
    // What the checker must report. Corrupted bytes keep their place, so they leave the length
    // alone; lost ones shorten the stream and extra ones lengthen it.
    std::uint64_t Lost, Corrupted, Extra;
    const char* FirstKind; // nullptr: no error
};

class DataCheckerTest : public ::testing::TestWithParam<TPatternKind> {};

// The whole table of damage runs once for each pattern kind, with the pattern's name in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Patterns, DataCheckerTest, ::testing::Values(pkCounting, pkRandom, pkAll),
                         [](const auto& Info) { return std::string(PatternName(Info.param)); });

TEST_P(DataCheckerTest, TellsLostCorruptedAndExtraBytesApart) {
    // Blocks of 256 bytes in 8-bit frames, so the 8192 bytes sent are 32 whole blocks.
    const TPattern Pattern(GetParam(), 7, 256, 8, false);
    constexpr std::uint64_t Sent = 8192;
    // The helpers return the damage as a function to be applied later, so it captures position and
    // length by value; references would dangle by then.
    const auto erase = [](std::size_t At, std::size_t N) {
        return [=](TBytes& B) { B.erase(B.begin() + At, B.begin() + At + N); };
    };
    const auto invert = [](std::size_t At, std::size_t N) {
        return [=](TBytes& B) {
            for (std::size_t I = At; I < At + N; ++I)
                B[I] = static_cast<std::uint8_t>(~B[I]);
        };
    };
    const auto insert = [](std::size_t At, TBytes Bytes) {
        return [=](TBytes& B) { B.insert(B.begin() + At, Bytes.begin(), Bytes.end()); };
    };
    const TDamage Cases[] = {
        {"clean", [](TBytes&) {}, 0, 0, 0, nullptr},
        {"one lost", erase(1000, 1), 1, 0, 0, "lost"},
        {"run lost", erase(1000, 5), 5, 0, 0, "lost"},
        {"one corrupted", invert(1000, 1), 0, 1, 0, "corrupted"},
        {"run corrupted", invert(1000, 4), 0, 4, 0, "corrupted"},
        {"one extra", insert(1000, {0xEE}), 0, 0, 1, "extra"},
        // A whole pattern period lost: only the block numbers show it.
        {"exactly one block lost", erase(1024, 256), 256, 0, 0, "lost"},
        {"many blocks lost", erase(1000, 3000), 3000, 0, 0, "lost"},
        {"tail lost", erase(8000, 192), 192, 0, 0, "lost"},
        {"extra at the end", insert(8192, {1, 2, 3}), 0, 0, 3, "extra"},
        {"corrupted at the end", invert(8191, 1), 0, 1, 0, "corrupted"},
        {"first byte lost", erase(0, 1), 1, 0, 0, "lost"},
    };
    for (const TDamage& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case damages a fresh copy and uses a new checker, so no counts carry over.
        TBytes Got = expected(Pattern, Sent);
        C.Apply(Got);
        TDataChecker Checker(Pattern);
        // In pieces, as the port delivers them.
        for (std::size_t At = 0; At < Got.size(); At += 100)
            Checker.Feed(Got.data() + At, std::min<std::size_t>(100, Got.size() - At));
        // Only the sent length can reveal a missing tail: with the last 192 bytes gone, the 8000
        // that came all match.
        Checker.Finish(Sent);
        const TDataCounts& N = Checker.Counts();
        EXPECT_EQ(N.Lost, C.Lost);
        EXPECT_EQ(N.Corrupted, C.Corrupted);
        EXPECT_EQ(N.Extra, C.Extra);
        EXPECT_EQ(N.Received, Got.size());
        // Each received byte falls into exactly one of these classes; lost bytes did not arrive
        // and stay out of the sum. One extra byte gives 8192 + 0 + 1 = 8193.
        EXPECT_EQ(N.Matched + N.Corrupted + N.Extra, Got.size());
        // A failed assertion leaves the test here, before the empty value would be read below.
        ASSERT_EQ(Checker.FirstError().has_value(), C.FirstKind != nullptr);
        if (C.FirstKind) {
            EXPECT_EQ(Checker.FirstError()->Kind, C.FirstKind);
        }
    }
}

TEST(DataCheckerContext, FirstErrorShowsBothStreamsAroundIt) {
    const TPattern Pattern(pkCounting, 0, 256, 8, false);
    TBytes Got = expected(Pattern, 4096);
    // Takes out the bytes at 2000, 2001 and 2002, so what arrives at 2000 is the byte sent at
    // 2003.
    Got.erase(Got.begin() + 2000, Got.begin() + 2003);
    // After the loss this is the byte sent at 3003.
    Got[3000] ^= 0xFF; // a later error does not replace the first
    TDataChecker Checker(Pattern);
    Checker.Feed(Got.data(), Got.size());
    Checker.Finish(4096);
    ASSERT_TRUE(Checker.FirstError());
    const TFirstError& E = *Checker.FirstError();
    EXPECT_EQ(E.Kind, "lost");
    EXPECT_EQ(E.Count, 3u);
    EXPECT_EQ(E.ExpectedPosition, 2000u);
    // Both positions are equal because nothing before the first error shifted the streams.
    EXPECT_EQ(E.ReceivedPosition, 2000u);
    constexpr unsigned C = TDataChecker::Context;
    EXPECT_EQ(E.ExpectedStart, 2000u - C);
    // The window holds C bytes before the error and C from it on, hence the start at 2000 - C.
    TBytes Want(2 * C);
    Pattern.Fill(2000 - C, Want.data(), Want.size());
    EXPECT_EQ(E.Expected, Want);
    EXPECT_EQ(E.Received.size(), 2 * C);
    // The second half of the received window starts at the first byte after the gap, not at the
    // lost ones.
    EXPECT_EQ(TBytes(E.Received.begin() + C, E.Received.end()),
              TBytes(Got.begin() + 2000, Got.begin() + 2000 + C));
}

TEST(DataCheckerEdges, NothingReceivedIsAllLost) {
    const TPattern Pattern(pkRandom, 3, 64, 8, false);
    TDataChecker Checker(Pattern);
    // Nothing was fed, so the whole loss must come from this call.
    Checker.Finish(1000);
    EXPECT_EQ(Checker.Counts().Lost, 1000u);
    EXPECT_EQ(Checker.Counts().Received, 0u);
}

TEST(DataCheckerEdges, GarbageIsCountedAsCorruptedWithoutLosingStep) {
    const TPattern Pattern(pkRandom, 9, 256, 8, false);
    TBytes Got = expected(Pattern, 4096);
    // Noise with the same length as what it replaced (a wrong speed for a moment).
    for (std::size_t I = 1000; I < 1300; ++I)
        Got[I] = static_cast<std::uint8_t>(I * 37);
    TDataChecker Checker(Pattern);
    Checker.Feed(Got.data(), Got.size());
    Checker.Finish(4096);
    // The noise is as long as what it replaced, so any bytes taken as lost must be balanced by as
    // many taken as extra.
    EXPECT_EQ(Checker.Counts().Lost, Checker.Counts().Extra);
    // The lower bound is under 300 because a noise byte may equal the expected one by chance,
    // about once in 256, and then counts as matched.
    EXPECT_GE(Checker.Counts().Corrupted + Checker.Counts().Lost, 290u);
    EXPECT_LE(Checker.Counts().Corrupted + Checker.Counts().Lost, 300u);
    EXPECT_GE(Checker.Counts().Matched, 4096u - 300u);
}

TEST(PatternTest, HeadersNumberTheBlocksAndSurviveNarrowFrames) {
    // Five bits leave only 32 values per byte, so the block number has to survive in much narrower
    // bytes than with eight.
    for (unsigned Bits : {5u, 8u}) {
        SCOPED_TRACE(Bits);
        const TPattern Pattern(pkAll, 0, 64, Bits, true);
        TBytes Block(BlockHeaderSize);
        // Position 320 is the start of block 5, and the header alone must be enough to get 320
        // back.
        Pattern.Fill(5 * 64, Block.data(), Block.size());
        EXPECT_EQ(Pattern.HeaderPosition(Block.data()), 5u * 64u);
        // One byte further on, the same number of bytes is no header, and the result must be empty
        // rather than a wrong position.
        Pattern.Fill(5 * 64 + 1, Block.data(), Block.size());
        EXPECT_FALSE(Pattern.HeaderPosition(Block.data()));
    }
}

TEST(PatternTest, BytesFitTheFrameAndSoftwareFlowNeverSeesXonXoff) {
    const TPattern Seven(pkAll, 0, 256, 7, false);
    const TPattern Soft(pkAll, 0, 256, 8, true);
    // The block is longer by the header, which leaves exactly 256 places for data.
    const TPattern All(pkAll, 0, 256 + BlockHeaderSize, 8, false);
    std::vector<bool> Seen(256);
    // 4096 positions cover 16 blocks of the first two patterns, so their headers are held to the
    // same limits as the data.
    for (std::uint64_t P = 0; P < 4096; ++P) {
        EXPECT_LT(Seven.At(P), 0x80);
        EXPECT_NE(Soft.At(P), 0x11);
        EXPECT_NE(Soft.At(P), 0x13);
    }
    // Starts behind the header, whose bytes would otherwise count as seen. With 256 places and 256
    // values, each value must occur exactly once.
    for (std::uint64_t P = BlockHeaderSize; P < 256 + BlockHeaderSize; ++P)
        Seen[All.At(P)] = true;
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), true), 256) << "one block holds every value";
}

} // namespace
} // namespace sarnel::plugtest
