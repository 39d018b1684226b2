/*
 * Arriving bytes go into a buffer and are settled step by step: a step matches one byte, or finds
 * where a mismatch ends and books it, moving the expected and received positions on. During Feed,
 * a mismatch with too few bytes behind it waits for the next call. Finish supplies the sent length
 * and settles the rest from what is buffered, so it has to follow the last Feed.
 */
#include "tools/plugtest/DataChecker.h"

#include <algorithm>

namespace sarnel::plugtest {

// Only a reference is kept, so the pattern has to outlive the checker.
TDataChecker::TDataChecker(const TPattern& Pattern) : FPattern(Pattern) {}

void TDataChecker::Feed(const std::uint8_t* P, std::size_t N) {
    FBuf.insert(FBuf.end(), P, P + N);
    FCounts.Received += N;
    process(false);
}

void TDataChecker::Finish(std::uint64_t Sent) {
    FSent = Sent;
    process(true);
}

void TDataChecker::process(bool Final) {
    while (step(Final)) {
    }
    trim();
}

bool TDataChecker::step(bool Final) {
    if (available() == 0) {
        if (Final && FExpected < FSent) account(0, FSent - FExpected, 0);
        return false;
    }
    // Bytes past the sent length have no counterpart in the pattern, so the whole remainder is
    // extra.
    if (Final && FExpected >= FSent) {
        account(0, 0, available());
        return false;
    }
    if (FBuf[FCursor] == FPattern.At(FExpected)) {
        ++FCounts.Matched;
        ++FExpected;
        ++FCursor;
        return true;
    }
    // Enough lookahead for every way back into step, the header search included.
    const std::size_t Need = 2 * Reach + Confirm + FPattern.BlockSize() + BlockHeaderSize;
    if (!Final && available() < Need) return false;

    // The shortest run wins; at equal length replaced is tried first, then added, then missing. If
    // A B C D... arrives as A C D..., neither replacing nor dropping a byte lines up, but skipping
    // B does: one lost.
    for (unsigned S = 1; S <= Reach; ++S) {
        if (confirms(FExpected + S, FCursor + S, Final)) return account(S, 0, 0), true;
        if (confirms(FExpected, FCursor + S, Final)) return account(0, 0, S), true;
        if (confirms(FExpected + S, FCursor, Final)) return account(0, S, 0), true;
        // Short runs replaced by runs of another length (a break, a burst of noise).
        if (S > 8) continue;
        // With S = 3 and T = 1, three sent bytes that arrive as one are 1 corrupted and 2 lost;
        // the reverse is 1 corrupted and 2 extra.
        for (unsigned T = 1; T < S; ++T) {
            if (confirms(FExpected + S, FCursor + T, Final)) return account(T, S - T, 0), true;
            if (confirms(FExpected + T, FCursor + S, Final)) return account(T, 0, S - T), true;
        }
    }
    if (headerResync(Final)) return true;
    // Stepping over one byte on each side keeps the loop moving when no way back is found.
    account(1, 0, 0);
    return true;
}

bool TDataChecker::confirms(std::uint64_t Expected, std::size_t Received, bool Final) const {
    for (unsigned K = 0; K < Confirm; ++K) {
        const bool ExpectedEnds = Final && Expected + K >= FSent;
        const bool ReceivedEnds = Received + K >= FBuf.size();
        // At the very end fewer bytes confirm: both streams must end together.
        if (ExpectedEnds || ReceivedEnds) return Final && ReceivedEnds;
        if (FBuf[Received + K] != FPattern.At(Expected + K)) return false;
    }
    return true;
}

bool TDataChecker::headerResync(bool Final) {
    if (FBuf.size() < BlockHeaderSize) return false;
    const std::size_t Last =
        std::min(FBuf.size() - BlockHeaderSize, FCursor + FPattern.BlockSize() + 2 * Reach);
    for (std::size_t Q = FCursor; Q <= Last; ++Q) {
        const auto Header = FPattern.HeaderPosition(&FBuf[Q]);
        // A header position before FExpected would make the unsigned Skipped below wrap around.
        if (!Header || *Header < FExpected || (Final && *Header >= FSent)) continue;
        if (!confirms(*Header, Q, Final)) continue;
        // The good bytes before the header belong to it too: the damage ended where they begin.
        std::uint64_t P = *Header;
        std::size_t R = Q;
        while (R > FCursor && P > FExpected && FBuf[R - 1] == FPattern.At(P - 1)) {
            --R;
            --P;
        }
        // With both positions at 100, header 256 found at index 250 and 50 good bytes before it, P
        // is 206 and R is 200: 106 skipped, 100 arrived, so 100 corrupted and 6 lost.
        const std::uint64_t Skipped = P - FExpected;
        const std::uint64_t Arrived = R - FCursor;
        const std::uint64_t Replaced = std::min(Skipped, Arrived);
        account(Replaced, Skipped - Replaced, Arrived - Replaced);
        return true;
    }
    return false;
}

void TDataChecker::account(std::uint64_t Corrupted, std::uint64_t Lost, std::uint64_t Extra) {
    // Recorded before the positions move below, since it describes where the damage starts.
    if (!FFirst) {
        TFirstError E;
        E.Kind = Corrupted ? "corrupted" : Lost ? "lost" : "extra";
        E.Count = Corrupted ? Corrupted : Lost ? Lost : Extra;
        E.ExpectedPosition = FExpected;
        E.ReceivedPosition = FBase + FCursor;
        E.ExpectedStart = FExpected > Context ? FExpected - Context : 0;
        std::uint64_t ExpectedEnd = FExpected + Context;
        if (FSent != UINT64_MAX) ExpectedEnd = std::min(ExpectedEnd, std::max(FSent, FExpected));
        for (std::uint64_t P = E.ExpectedStart; P < ExpectedEnd; ++P)
            E.Expected.push_back(FPattern.At(P));
        const std::size_t From = FCursor > Context ? FCursor - Context : 0;
        const std::size_t To = std::min(FBuf.size(), FCursor + Context);
        E.ReceivedStart = FBase + From;
        E.Received.assign(FBuf.begin() + static_cast<std::ptrdiff_t>(From),
                          FBuf.begin() + static_cast<std::ptrdiff_t>(To));
        FFirst = std::move(E);
    }
    FCounts.Corrupted += Corrupted;
    FCounts.Lost += Lost;
    FCounts.Extra += Extra;
    // Corrupted bytes use up both streams, lost ones only the expected, extra ones only the
    // received.
    FExpected += Corrupted + Lost;
    FCursor += static_cast<std::size_t>(Corrupted + Extra);
}

void TDataChecker::trim() {
    // Keeps the context before the cursor for a first error still to come.
    if (FCursor < 65536) return;
    // At a cursor of 70000, 69984 bytes go and the cursor becomes 16; the stream position FBase +
    // FCursor stays the same.
    const std::size_t Drop = FCursor - Context;
    FBuf.erase(FBuf.begin(), FBuf.begin() + static_cast<std::ptrdiff_t>(Drop));
    FBase += Drop;
    FCursor -= Drop;
}

} // namespace sarnel::plugtest
