// Whole runs on the simulated plug: a clean plug passes at the line's rate, and each fault the
// plug can be given is detected and named.

#include "platform/comm/LoopControl.h"
#include "tools/plugtest/PlugTest.h"
#include "tools/plugtest/WireTest.h"

#include <gtest/gtest.h>

namespace sarnel::plugtest {
namespace {

using namespace std::chrono_literals;
using win::LoopFault;
using win::LoopLine;
using win::LoopSource;
using win::LoopWiring;

class LoopRunTest : public ::testing::Test {
protected:
    // The plug is looked up by name and outlives the fixture, so it is reset on both sides of a
    // test: wiring, faults and call counts left by one test would otherwise show up in the next.
    LoopRunTest() { Plug.Reset(); }
    ~LoopRunTest() override { Plug.Reset(); }

    // Short runs on an instant line, for the tests that look at verdicts and counts. The
    // settle time bounds the waits for what comes back: those end as soon as it came, and
    // only what never comes (a cut wire, a lost byte) costs all of it. Long enough that a
    // busy machine's delay is never taken for a loss.
    static TOptions quick() {
        TOptions O;
        O.Bytes = 6144;
        O.Probes = 4;
        O.Settle = 1s;
        return O;
    }

    // Returns a reference into R, so the report has to outlive it. An unknown name throws, which
    // fails the test with the name in the message.
    static const TWireResult& wire(const TReport& R, const std::string& Name) {
        for (const TWireResult& W : R.Wires)
            if (W.Name == Name) return W;
        throw std::out_of_range("no wire " + Name);
    }

    win::LoopControl& Plug = win::LoopControl::For("LOOPBACK");
};

// How close to the line's rate the tester measures is a figure of bench_plugtest_loop.
TEST_F(LoopRunTest, CleanPlugPassesEveryWireAndTheDataAtTheLineRate) {
    TOptions O; // paced, 115200 8N1, 16 KiB
    O.Settle = quick().Settle;
    const TReport R = RunPlugTest(O);
    EXPECT_EQ(R.Verdict, vdPass);
    EXPECT_EQ(R.ExitStatus, 0);
    ASSERT_EQ(R.Wires.size(), 5u);
    for (const TWireResult& W : R.Wires) {
        SCOPED_TRACE(W.Name);
        EXPECT_EQ(W.Verdict, vdPass) << W.Reason;
    }
    EXPECT_EQ(wire(R, "RI").Reason, "not wired");
    EXPECT_EQ(wire(R, "TX-RX").Reason, "") << "the break came back too";
    EXPECT_EQ(Plug.CallCount("EscapeCommFunction"), 2u) << "one break, set and cleared";

    const TDataResult& D = R.Data;
    EXPECT_EQ(D.Verdict, vdPass) << D.Reason;
    EXPECT_EQ(D.Sent, O.Bytes);
    EXPECT_EQ(D.Counts.Received, O.Bytes);
    EXPECT_EQ(D.Counts.Matched, O.Bytes);
    EXPECT_EQ(D.Errors.Total(), 0u);
    EXPECT_FALSE(D.FirstError);
    EXPECT_DOUBLE_EQ(D.Throughput.FrameBits, 10.0);
    EXPECT_DOUBLE_EQ(D.Throughput.TheoreticalBps, 11520.0);
    // A paced line has both rates as shares of the line's.
    const auto Out = D.Throughput.Percent(D.Throughput.OutBps);
    const auto In = D.Throughput.Percent(D.Throughput.InBps);
    ASSERT_TRUE(Out && In);
    EXPECT_GT(*Out, 0.0);
    EXPECT_GT(*In, 0.0);
    EXPECT_EQ(D.Latency.Returned, O.Probes);
    ASSERT_TRUE(D.Latency.P50Ms && D.Latency.P99Ms);
    EXPECT_LE(*D.Latency.P50Ms, *D.Latency.P99Ms);
}

TEST_F(LoopRunTest, EachWireFaultIsNamed) {
    struct TExpect {
        const char* Wire;
        TVerdict Verdict;
        const char* Reason;
    };
    struct TCase {
        const char* Name;
        LoopWiring Wiring;
        std::vector<TExpect> Expect; // every other wire passes
        bool ForceCtsOn = false;
    };
    LoopWiring TxRxCut, CtsCut, DsrCut, DcdCut, Crossed, RingOnDtr;
    TxRxCut.TxRx = false;
    CtsCut.CTS = LoopSource::None;
    DsrCut.DSR = LoopSource::None;
    DcdCut.RLSD = LoopSource::None;
    Crossed.CTS = LoopSource::DTR;
    Crossed.DSR = Crossed.RLSD = LoopSource::RTS;
    RingOnDtr.Ring = LoopSource::DTR;
    const TCase Cases[] = {
        {"TX-RX cut", TxRxCut, {{"TX-RX", vdFail, "nothing came back on RX"}}},
        {"RTS-CTS cut", CtsCut, {{"RTS-CTS", vdFail, "CTS stuck off"}}},
        {"DTR-DSR cut", DsrCut, {{"DTR-DSR", vdFail, "DSR stuck off"}}},
        {"DTR-DCD cut", DcdCut, {{"DTR-DCD", vdFail, "DCD stuck off"}}},
        {"RTS and DTR crossed",
         Crossed,
         {{"RTS-CTS", vdFail, "CTS follows DTR, expected RTS"},
          {"DTR-DSR", vdFail, "DSR follows RTS, expected DTR"},
          {"DTR-DCD", vdFail, "DCD follows RTS, expected DTR"}}},
        {"RI wired to DTR", RingOnDtr, {{"RI", vdPass, "RI follows DTR (some plugs wire it)"}}},
        {"CTS held on", {}, {{"RTS-CTS", vdFail, "CTS stuck on"}}, true},
    };
    // The wires' levels are read from the plug itself; the settle time only bounds the wait
    // for their line events, which a cut wire never sends, once for every step it fails.
    TOptions O = quick();
    O.Settle = 250ms;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Plug.Reset();
        Plug.SetPacing(false);
        Plug.SetWiring(C.Wiring);
        if (C.ForceCtsOn) Plug.ForceLine(LoopLine::CTS, true);
        const TReport R = RunPlugTest(O);
        bool Fails = false;
        for (const TWireResult& W : R.Wires) {
            SCOPED_TRACE(W.Name);
            TExpect Want{W.Name.c_str(), vdPass, ""};
            for (const TExpect& E : C.Expect)
                if (W.Name == E.Wire) Want = E;
            EXPECT_EQ(W.Verdict, Want.Verdict) << W.Reason;
            if (*Want.Reason) {
                EXPECT_EQ(W.Reason, Want.Reason);
            }
            Fails = Fails || Want.Verdict == vdFail;
        }
        EXPECT_EQ(R.ExitStatus, Fails ? 1 : 0);
    }
}

// The data test on its own, so faults land at known stream positions.
class LoopDataTest : public LoopRunTest {
protected:
    TDataResult run(const TOptions& O) {
        // The port is configured before it is opened, and closed again before returning, so a test
        // can call this once per case with the same Watch.
        ConfigurePort(Watch.Port(), O);
        Watch.Port().OpenPort();
        TDataResult D = RunDataTest(Watch, O, {});
        Watch.Port().ClosePort();
        return D;
    }

    TPortWatch Watch;
};

TEST_F(LoopDataTest, BreakComesBackOverTheWireAndNotOverACutOne) {
    TOptions O = quick();
    ConfigurePort(Watch.Port(), O);
    Watch.Port().OpenPort();
    // The intact wire is tried first on the same open port, so the false result further down can
    // only come from the cut made in between.
    EXPECT_TRUE(BreakComesBack(Watch, O));
    LoopWiring Cut;
    Cut.TxRx = false;
    Plug.SetWiring(Cut);
    EXPECT_FALSE(BreakComesBack(Watch, O));
    Watch.Port().ClosePort();
}

TEST_F(LoopDataTest, DroppedCorruptedAndInsertedBytesAreCountedApart) {
    Plug.SetPacing(false);
    // Faults queue up: each one's clean count starts after the one before.
    Plug.InjectFault(LoopFault::Drop, 3, 1000);
    // The drop takes bytes 1000 to 1002, so 3000 - 1003 = 1997 clean bytes put the corruption at
    // 3000 and 3001. In the same way 5000 - 3002 = 1998 more put the insertion at 5000.
    Plug.InjectFault(LoopFault::Corrupt, 2, 3000 - 1003);
    Plug.InjectFault(LoopFault::Insert, 1, 5000 - 3002);
    const TDataResult D = run(quick());
    EXPECT_EQ(D.Sent, 6144u);
    EXPECT_EQ(D.Counts.Lost, 3u);
    EXPECT_EQ(D.Counts.Corrupted, 2u);
    EXPECT_EQ(D.Counts.Extra, 1u);
    // Corrupted bytes still arrive and count as received; only the drop and the insertion change
    // the total: 6144 - 3 + 1 = 6142.
    EXPECT_EQ(D.Counts.Received, 6144u - 3u + 1u);
    EXPECT_EQ(D.Errors.Total(), 0u) << "none of these faults is a line error";
    EXPECT_EQ(DataFailure(D), "3 lost, 2 corrupted, 1 extra");
    ASSERT_TRUE(D.FirstError);
    EXPECT_EQ(D.FirstError->Kind, "lost");
    // The first error is the earliest in the stream, the drop after 1000 clean bytes, with
    // positions counted from 0.
    EXPECT_EQ(D.FirstError->ExpectedPosition, 1000u);
}

TEST_F(LoopDataTest, InjectedLineErrorsAreCounted) {
    struct TCase {
        const char* Name;
        LoopFault Fault;
        TParityBits Parity;
        // A pointer to the one counter the fault should raise, so a single loop body can check all
        // the cases.
        std::uint64_t TLineErrorCounts::*Counter;
        // With a framing or parity error the byte still arrives, so nothing is lost; an overrun or
        // a break costs one byte.
        std::uint64_t Lost;
    };
    const TCase Cases[] = {
        {"framing", LoopFault::Framing, prNone, &TLineErrorCounts::Framing, 0},
        {"parity", LoopFault::Parity, prEven, &TLineErrorCounts::Parity, 0},
        {"overrun", LoopFault::Overrun, prNone, &TLineErrorCounts::Overrun, 1},
        {"break", LoopFault::Break, prNone, &TLineErrorCounts::Break, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Plug.Reset();
        Plug.SetPacing(false);
        // On the first byte: the port's event thread is idle then, so the error event cannot
        // merge with another.
        Plug.InjectFault(C.Fault);
        TOptions O = quick();
        // The parity case needs a parity bit on the line, so it asks for even parity; the other
        // cases run without one.
        O.Parity = C.Parity;
        const TDataResult D = run(O);
        EXPECT_EQ(D.Errors.*C.Counter, 1u);
        // Together with the line above, this shows that no other error counter moved.
        EXPECT_EQ(D.Errors.Total(), 1u);
        EXPECT_EQ(D.Counts.Lost, C.Lost);
        EXPECT_EQ(D.Counts.Corrupted + D.Counts.Extra, 0u);
        EXPECT_NE(DataFailure(D), "");
    }
}

TEST_F(LoopDataTest, HeldHardwareFlowEndsTheRunAsAFailure) {
    Plug.SetPacing(false);
    LoopWiring CtsCut;
    // With no source CTS stays off, and hardware flow control waits for CTS before sending, so not
    // one byte can leave.
    CtsCut.CTS = LoopSource::None;
    Plug.SetWiring(CtsCut);
    TOptions O = quick();
    O.Flow = fcHardware;
    const TDataResult D = run(O);
    EXPECT_EQ(D.Sent, 0u);
    EXPECT_TRUE(D.Stalled);
    EXPECT_EQ(D.Counts.Received, 0u);
    EXPECT_EQ(DataFailure(D), "nothing could be sent");
}

// A held line that stalled the data would hold every probe for its whole time too.
TEST_F(LoopDataTest, StalledDataSkipsTheLatencyProbes) {
    Plug.SetPacing(false);
    TOptions O = quick();
    ConfigurePort(Watch.Port(), O);
    Watch.Port().OpenPort();
    TDataResult Stalled;
    // The result is made by hand with only this flag set, so nothing else in it can be the cause
    // of the skipped probes.
    Stalled.Stalled = true;
    // Taken after opening the port, so that only writes made by the probes could raise the count.
    const unsigned Writes = Plug.CallCount("WriteFile");
    const TLatency Skipped = LatencyAfter(Stalled, Watch, O);
    EXPECT_EQ(Plug.CallCount("WriteFile"), Writes) << "no probe was sent";
    EXPECT_EQ(Skipped.Probes, 0u);
    EXPECT_EQ(Skipped.Skipped, "the port did not take the data");
    // The counterpart: the same open port with a result that did not stall sends all four probes
    // of quick().
    const TLatency Measured = LatencyAfter(TDataResult{}, Watch, O);
    EXPECT_EQ(Measured.Returned, 4u);
    EXPECT_EQ(Measured.Skipped, "");
    Watch.Port().ClosePort();
}

TEST_F(LoopDataTest, TimedRunSendsForItsDurationAndChecksEverything) {
    TOptions O = quick(); // paced
    O.Duration = 1s;
    O.Bytes = 512; // a second of the line carries far more: the duration, not the count, ends it
    const TDataResult D = run(O);
    EXPECT_EQ(D.Requested, 0u);
    EXPECT_GE(D.Seconds, 1.0);
    EXPECT_GT(D.Sent, O.Bytes);
    // No more than the line carried meanwhile (11520 bytes a second at 115200 8N1), and what
    // its output queue held.
    EXPECT_LE(static_cast<double>(D.Sent),
              11520.0 * D.Seconds + Watch.Port().Buffer().OutputSize());
    EXPECT_EQ(D.Counts.Matched, D.Sent);
    EXPECT_EQ(DataFailure(D), "");
}

} // namespace
} // namespace sarnel::plugtest

namespace sarnel::plugtest {
namespace {

// The plug pulled out during the data test (from the progress report, on the tester's own
// thread); with Replug it comes straight back.
class LostPlugRunTest : public ::testing::Test {
protected:
    LostPlugRunTest() { Plug.Reset(); }
    ~LostPlugRunTest() override { Plug.Reset(); }

    TReport RunAndPull(TOptions O, bool Back) {
        O.Bytes = 32768; // long enough for a progress report
        O.Settle = 1s;   // the probes' wait ends when they are back; a busy machine is slow
        bool Pulled = false;
        return RunPlugTest(O, [&](std::uint64_t, std::uint64_t) {
            if (std::exchange(Pulled, true)) return;
            Plug.Unplug();
            if (Back) Plug.Replug();
        });
    }

    win::LoopControl& Plug = win::LoopControl::For("LOOPBACK");
};

TEST_F(LostPlugRunTest, ALostDeviceIsReportedAsSuchAndFails) {
    const TReport R = RunAndPull({}, false);
    EXPECT_TRUE(R.DeviceLost);
    EXPECT_EQ(R.Data.Verdict, vdFail);
    EXPECT_EQ(R.Data.Reason, "device lost");
    EXPECT_EQ(R.Verdict, vdFail);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Data.Latency.Probes, 0u); // not run: the device is gone
}

TEST_F(LostPlugRunTest, ReopenWaitsAndGoesOnWithTheNextPart) {
    TOptions O;
    O.Reopen = true;
    const TReport R = RunAndPull(O, true);
    EXPECT_TRUE(R.DeviceLost);
    EXPECT_EQ(R.Data.Reason, "device lost");
    // Coming back does not undo the loss: the data test was cut short, so the run still counts as
    // failed.
    EXPECT_EQ(R.ExitStatus, 1);
    // The latency probes ran on the reopened device.
    EXPECT_EQ(R.Data.Latency.Returned, O.Probes);
    EXPECT_TRUE(Plug.IsPlugged());
}

} // namespace
} // namespace sarnel::plugtest
