// One behaviour suite over both backends: the simulated plug and a pty with an echoing master.
#include "platform/comm/Comm.h"
#include "platform/comm/LoopControl.h"
#include "tests/support/LoopHelpers.h"
#include "tests/support/PtyPlug.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <random>
#include <thread>

namespace sarnel::win {
namespace {

using test::Handle;
using test::NewEvent;

enum class Backend { Loop, Pty };

// Test bodies use only FPort and FName, so one set of expectations holds for both backends. SetUp
// opens a new port per test, and whatever a test does to timeouts, mask or queue ends with that
// port.
class PortTest : public ::testing::TestWithParam<Backend> {
protected:
    // A failed ASSERT here keeps the test body from running, so the bodies may rely on a valid
    // port with immediate read timeouts. Tests that need a read to pend set other timeouts first.
    void SetUp() override {
        if (GetParam() == Backend::Loop) {
            test::FreshLoop();
            FName = "LOOPBACK";
        } else {
            FPlug = std::make_unique<test::PtyPlug>();
            FName = FPlug->Path();
        }
        FPort = test::OpenPort(FName);
        ASSERT_TRUE(FPort.Valid()) << GetLastError();
        ASSERT_TRUE(SetupComm(FPort, 65536, 65536));
        COMMTIMEOUTS t = test::ImmediateTimeouts();
        ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    }

    // Waits (by WaitCommEvent, with a generous limit) until n bytes are queued.
    bool WaitForInput(DWORD n) {
        DWORD mask = 0;
        // EV_RXCHAR is added to the mask in force and stays there after the return; a test that
        // needs an exact mask sets it itself.
        GetCommMask(FPort, &mask);
        SetCommMask(FPort, mask | EV_RXCHAR);
        Handle ev = NewEvent();
        // The count is checked before waiting, so bytes that came earlier need no event, and an
        // event for too few bytes just leads to another round. The 10 s limit holds per wait, not
        // for the whole loop.
        for (;;) {
            COMSTAT st{};
            if (!ClearCommError(FPort, nullptr, &st)) return false;
            if (st.cbInQue >= n) return true;
            OVERLAPPED ov{};
            ov.hEvent = ev;
            DWORD events = 0;
            // A wait that completes at once also sets its event, so the immediate and the pending
            // case both go on to the same wait below.
            if (!WaitCommEvent(FPort, &events, &ov) && GetLastError() != ERROR_IO_PENDING)
                return false;
            if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) return false;
        }
    }

    // Returns once the echo is back in the input queue. The wait looks at the total count, so
    // bytes left over from before would end it early: start with an empty queue. A failure is
    // recorded but does not stop the caller, because ASSERT needs a function returning void.
    std::string Echoed(const std::string& bytes) {
        EXPECT_TRUE(test::WriteAll(FPort, bytes));
        EXPECT_TRUE(WaitForInput(static_cast<DWORD>(bytes.size())));
        return bytes;
    }

    // Null for the simulated plug. Declared before FPort, so it is destroyed after it and the pty
    // outlives the open port.
    std::unique_ptr<test::PtyPlug> FPlug;
    std::string FName;
    Handle FPort;
};

// The backend becomes the suffix of the test name, as in Backends/PortTest.OpeningIsExclusive/Pty.
INSTANTIATE_TEST_SUITE_P(Backends, PortTest, ::testing::Values(Backend::Loop, Backend::Pty),
                         [](const auto& info) {
                             return info.param == Backend::Loop ? "Loop" : "Pty";
                         });

TEST_P(PortTest, ThousandsOfBytesComeBackIntact) {
    // The fixed seed gives the same bytes on every run. 200000 bytes are about three times the
    // 65536 asked for the input queue, so the reader has to drain while the writer sends.
    std::mt19937 rng(7);
    std::string data(200000, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());

    // The receiving side works as the component's event thread does.
    ASSERT_TRUE(SetCommMask(FPort, EV_RXCHAR));
    // Only the reader thread touches this until the join; the checks come after it.
    std::string received;
    std::thread reader([&] {
        Handle ev = NewEvent();
        std::string chunk(65536, '\0');
        while (received.size() < data.size()) {
            OVERLAPPED ov{};
            ov.hEvent = ev;
            DWORD events = 0;
            if (!WaitCommEvent(FPort, &events, &ov) && GetLastError() != ERROR_IO_PENDING) break;
            if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) break;
            // Asking for just what is queued lets the read complete at once; a read that pends
            // counts as a failure and ends the loop. Events outlast the bytes they announced, so a
            // round may find a count of 0 and simply wait again.
            COMSTAT st{};
            ClearCommError(FPort, nullptr, &st);
            DWORD got = 0;
            OVERLAPPED rov{};
            rov.hEvent = ev;
            if (!ReadFile(FPort, chunk.data(), st.cbInQue, &got, &rov)) break;
            received.append(chunk, 0, got);
        }
    });
    for (std::size_t at = 0; at < data.size(); at += 1000)
        if (!test::WriteAll(FPort, data.substr(at, 1000))) {
            ADD_FAILURE() << "the write at " << at << " failed";
            // Leaves the loop rather than the test: the thread must be joined before its
            // std::thread is destroyed, or the program terminates.
            break; // the reader gives up 10 s after the last byte
        }
    reader.join();
    ASSERT_EQ(received.size(), data.size());
    // The sum depends on order: "ab" gives 97 * 131 + 98 = 12805, "ba" gives 12935. Both sides
    // wrap alike in 64 bits, and a failure prints two numbers instead of 200000 bytes.
    auto sum = [](const std::string& s) {
        return std::accumulate(s.begin(), s.end(), std::uint64_t{0}, [](std::uint64_t a, char c) {
            return a * 131 + static_cast<unsigned char>(c);
        });
    };
    EXPECT_EQ(sum(received), sum(data));
}

// Timeouts holds the read interval, the read multiplier and the read constant, then the two write
// values. Queued is in the input queue before the read starts, and Expected is the count it ends
// with.
struct ReadCase {
    const char* Name;
    COMMTIMEOUTS Timeouts;
    std::string Queued;
    DWORD Asked;
    DWORD Expected;
};

TEST_P(PortTest, ReadTimeoutModes) {
    // The total limit is multiplier * bytes asked + constant: TotalTimesOut asks for 5, so it ends
    // after 5 * 5 + 20 = 45 ms with the 2 bytes there are. IntervalEndsRead has no total limit and
    // ends on a 20 ms gap after the last byte. MAXDWORD as both interval and multiplier waits up
    // to the constant for a first byte, then takes what is there.
    const ReadCase cases[] = {
        {"ImmediateEmpty", {MAXDWORD, 0, 0, 0, 0}, "", 10, 0},
        {"ImmediateSome", {MAXDWORD, 0, 0, 0, 0}, "abc", 10, 3},
        {"FirstByteQueued", {MAXDWORD, MAXDWORD, 5000, 0, 0}, "abc", 10, 3},
        {"FirstByteTimesOut", {MAXDWORD, MAXDWORD, 30, 0, 0}, "", 10, 0},
        {"TotalTimesOut", {0, 5, 20, 0, 0}, "ab", 5, 2},
        {"IntervalEndsRead", {20, 0, 0, 0, 0}, "ab", 5, 2},
        {"AllZeroFullCount", {0, 0, 0, 0, 0}, "abcd", 4, 4},
        {"TotalWithEnough", {0, 0, 5000, 0, 0}, "abcd", 3, 3},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Waiting for the echo first keeps its travel time out of the result: the read finds the
        // bytes already queued.
        if (!c.Queued.empty()) Echoed(c.Queued);
        COMMTIMEOUTS t = c.Timeouts;
        ASSERT_TRUE(SetCommTimeouts(FPort, &t));
        std::string buf(c.Asked, '\0');
        Handle ev = NewEvent();
        OVERLAPPED ov{};
        ov.hEvent = ev;
        DWORD got = 0;
        if (!ReadFile(FPort, buf.data(), c.Asked, &got, &ov)) {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            ASSERT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
        }
        // Completed and pended reads are both judged by their record, so the cases need not say
        // which of the two happens.
        ASSERT_TRUE(GetOverlappedResult(FPort, &ov, &got, FALSE));
        EXPECT_EQ(got, c.Expected);
        EXPECT_EQ(buf.substr(0, got), c.Queued.substr(0, got));
        // A read may leave bytes behind, as TotalWithEnough leaves "d"; the purge keeps the cases
        // independent of their order.
        ASSERT_TRUE(PurgeComm(FPort, PURGE_RXCLEAR));
    }
}

TEST_P(PortTest, AllZeroTimeoutsWaitForTheFullCount) {
    COMMTIMEOUTS t{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    char buf[4] = {};
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(FPort, buf, 4, &got, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Asking without waiting must report the read as incomplete, not as failed or as done with 0
    // bytes.
    EXPECT_FALSE(GetOverlappedResult(FPort, &ov, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT); // reset while pending
    // Two of the four bytes are not enough to end the read; it has to gather both writes into one
    // buffer.
    ASSERT_TRUE(test::WriteAll(FPort, "ab"));
    ASSERT_TRUE(test::WriteAll(FPort, "cd"));
    if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) {
        FPort.Close(); // ends the read before its buffer and record go
        FAIL() << "the four bytes never came back";
    }
    ASSERT_TRUE(GetOverlappedResult(FPort, &ov, &got, FALSE));
    EXPECT_EQ(std::string(buf, got), "abcd");
}

TEST_P(PortTest, WriteThatCompletesAtOnceSetsItsEvent) {
    // The event starts unset, so finding it set afterwards shows that the write did it, although
    // nothing was ever pending.
    Handle ev = NewEvent(true, false);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(FPort, "hi", 2, &n, &ov));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    OVERLAPPED fresh{};
    EXPECT_TRUE(GetOverlappedResult(FPort, &fresh, &n, FALSE)); // a zeroed record: done, 0
    EXPECT_EQ(n, 0u);
}

TEST_P(PortTest, EventsWithoutPendingWaitCompleteTheNextWait) {
    ASSERT_TRUE(SetCommMask(FPort, EV_RXCHAR | EV_TXEMPTY));
    ASSERT_TRUE(test::WriteAll(FPort, "x"));
    ASSERT_EQ(test::ReadUpTo(FPort, 1), "x"); // reading takes the byte, not the events
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(FPort, &events, &ov)); // at once
    // Both events come in one completion, although the byte behind EV_RXCHAR was read before the
    // wait began.
    EXPECT_EQ(events, EV_RXCHAR | EV_TXEMPTY);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    // Everything was reported: the next wait pends.
    ASSERT_FALSE(WaitCommEvent(FPort, &events, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Ends the pending wait before the record, the event and the result variable it refers to go
    // out of scope.
    ASSERT_TRUE(SetCommMask(FPort, 0));
}

TEST_P(PortTest, MaskChangeCompletesPendingWaitWithZero) {
    // Nothing is written while this mask is in force, so the wait is sure to pend until the mask
    // changes.
    ASSERT_TRUE(SetCommMask(FPort, EV_RXFLAG));
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    // A start value other than 0 shows that the completion really stores the 0.
    DWORD events = 0xFFFF;
    ASSERT_FALSE(WaitCommEvent(FPort, &events, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    DWORD second = 0;
    OVERLAPPED ov2{};
    EXPECT_FALSE(WaitCommEvent(FPort, &second, &ov2)); // one wait at a time
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The change comes from a second thread, as in a program that stops its event thread: it must
    // wake a waiter blocked elsewhere.
    std::thread other([&] { EXPECT_TRUE(SetCommMask(FPort, 0)); });
    ASSERT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    other.join();
    DWORD n = 1;
    EXPECT_TRUE(GetOverlappedResult(FPort, &ov, &n, FALSE));
    EXPECT_EQ(events, 0u);
    // The mask 0 selects nothing: a new wait pends until the next mask change.
    ASSERT_FALSE(WaitCommEvent(FPort, &events, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(test::WriteAll(FPort, "a"));
    EXPECT_EQ(WaitForSingleObject(ev, 50), WAIT_TIMEOUT);
    // The byte that arrived under mask 0 does not matter here: the change alone must end the wait,
    // and before SetCommMask returns, since the next check allows no time. It also releases the
    // local record.
    ASSERT_TRUE(SetCommMask(FPort, EV_RXCHAR));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
}

TEST_P(PortTest, PurgeAbortsPendingReadsKeepingTheQueue) {
    // With no limits set and nothing queued, the read stays pending until it is aborted.
    COMMTIMEOUTS t{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    char buf[8];
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(FPort, buf, sizeof buf, &got, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    std::thread aborter([&] { EXPECT_TRUE(PurgeComm(FPort, PURGE_TXABORT | PURGE_RXABORT)); });
    ASSERT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    aborter.join();
    EXPECT_FALSE(GetOverlappedResult(FPort, &ov, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    // Second half, with no read pending: the abort still succeeds and leaves the 3 bytes, and only
    // PURGE_RXCLEAR takes the count to 0.
    Echoed("xyz");
    ASSERT_TRUE(PurgeComm(FPort, PURGE_RXABORT)); // abort does not clear
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(FPort, nullptr, &st));
    EXPECT_EQ(st.cbInQue, 3u);
    ASSERT_TRUE(PurgeComm(FPort, PURGE_RXCLEAR));
    ASSERT_TRUE(ClearCommError(FPort, nullptr, &st));
    EXPECT_EQ(st.cbInQue, 0u);
    // 0x10 lies just above the four purge flags, 1, 2, 4 and 8; an unknown bit is refused rather
    // than ignored.
    EXPECT_FALSE(PurgeComm(FPort, 0x10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_P(PortTest, ClearCommErrorCountsWaitingBytes) {
    Echoed("hello");
    // Preset so that the check for 0 proves the call wrote it. The later calls pass null, which is
    // allowed when only the counts matter.
    DWORD errors = 0xFF;
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(FPort, &errors, &st));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(st.cbInQue, 5u);
    EXPECT_EQ(st.cbOutQue, 0u);
    char buf[2];
    DWORD got = 0;
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    ASSERT_TRUE(ReadFile(FPort, buf, 2, &got, &ov));
    ASSERT_TRUE(ClearCommError(FPort, nullptr, &st));
    // The count follows reads: 5 queued less 2 taken.
    EXPECT_EQ(st.cbInQue, 3u);
}

// A program that only asks for the count (no thread waits on the port) sees it grow while
// bytes are queued: "abcd" waits, then "efg" arrives, and the count reaches 7.
TEST_P(PortTest, CountGrowsWhileBytesAreQueued) {
    Echoed("abcd");
    // Echoed is not used for this part, because its WaitCommEvent would itself be a wait on the
    // port, which this test must do without.
    ASSERT_TRUE(test::WriteAll(FPort, "efg"));
    EXPECT_EQ(test::CountUntil(FPort, 7), 7u);
    EXPECT_EQ(test::ReadUpTo(FPort, 7), "abcdefg");
}

TEST_P(PortTest, RefusedDcbChangesNothing) {
    DCB good{};
    ASSERT_TRUE(GetCommState(FPort, &good));
    // A speed that no refused case sets, so reading back 19200 shows the last accepted settings
    // are still in force.
    good.BaudRate = 19200;
    ASSERT_TRUE(SetCommState(FPort, &good));
    struct Bad {
        const char* Name;
        void (*Change)(DCB&);
    } cases[] = {
        {"Speed0", [](DCB& d) { d.BaudRate = 0; }},
        {"FourBits", [](DCB& d) { d.ByteSize = 4; }},
        {"NineBits", [](DCB& d) { d.ByteSize = 9; }},
        {"Parity5", [](DCB& d) { d.Parity = 5; }},
        {"Stop3", [](DCB& d) { d.StopBits = 3; }},
        {"FiveBitsTwoStops", [](DCB& d) { d.ByteSize = 5, d.StopBits = TWOSTOPBITS; }},
        {"SixBitsOneAndHalf", [](DCB& d) { d.ByteSize = 6, d.StopBits = ONE5STOPBITS; }},
        {"XonIsXoff", [](DCB& d) { d.Flags |= DCB_fOutX, d.XonChar = d.XoffChar = 'x'; }},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starting from the accepted settings leaves the change under test as the only reason for
        // the refusal.
        DCB bad = good;
        c.Change(bad);
        EXPECT_FALSE(SetCommState(FPort, &bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        DCB now{};
        ASSERT_TRUE(GetCommState(FPort, &now));
        EXPECT_EQ(now.BaudRate, 19200u);
        EXPECT_EQ(now.ByteSize, good.ByteSize);
        EXPECT_EQ(now.StopBits, good.StopBits);
    }
    DCB five = good;
    five.ByteSize = 5;
    five.StopBits = ONE5STOPBITS;
    EXPECT_TRUE(SetCommState(FPort, &five)); // 1.5 stop bits go with 5 data bits
}

TEST_P(PortTest, OpeningIsExclusive) {
    Handle second = test::OpenPort(FName);
    EXPECT_FALSE(second.Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Closing must free the name at once: the next open follows without a pause or a retry.
    FPort.Close();
    Handle again = test::OpenPort(FName);
    EXPECT_TRUE(again.Valid()) << GetLastError();
}

TEST_P(PortTest, ClosedHandleFailsEveryCall) {
    // The raw value is kept because the calls below must be made with a handle that was once
    // valid.
    HANDLE h = FPort.Get();
    FPort.Close();
    DWORD n = 0;
    DCB dcb{};
    COMMTIMEOUTS t{};
    COMSTAT st{};
    char buf[1];
    OVERLAPPED ov{};
    // The braced list runs in order, so CloseHandle comes last and the error checked after the
    // loop is the one it left: a second close fails like the rest.
    const BOOL results[] = {
        SetupComm(h, 10, 10),
        SetCommState(h, &dcb),
        GetCommState(h, &dcb),
        SetCommTimeouts(h, &t),
        GetCommTimeouts(h, &t),
        SetCommMask(h, 1),
        GetCommMask(h, &n),
        WaitCommEvent(h, &n, &ov),
        ReadFile(h, buf, 1, &n, &ov),
        WriteFile(h, buf, 1, &n, &ov),
        GetOverlappedResult(h, &ov, &n, FALSE),
        PurgeComm(h, PURGE_RXCLEAR),
        ClearCommError(h, &n, &st),
        GetCommModemStatus(h, &n),
        EscapeCommFunction(h, SETDTR),
        TransmitCommChar(h, 'a'),
        CloseHandle(h),
    };
    for (std::size_t i = 0; i < std::size(results); ++i)
        EXPECT_FALSE(results[i]) << "call " << i;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A wait loop that goes on after the close must block, not spin on a set event.
    Handle ev = NewEvent(true, true);
    // The event starts set, so the timeout below shows that the failing call itself reset it.
    ov.hEvent = ev;
    EXPECT_FALSE(WaitCommEvent(h, &n, &ov));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
}

TEST_P(PortTest, ClosingEndsPendingOperations) {
    ASSERT_TRUE(SetCommMask(FPort, EV_RXFLAG));
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(FPort, &events, &ov));
    // The thread may begin to wait before or after the close; either way it must find the event
    // set.
    std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0); });
    FPort.Close();
    waiter.join();
}

} // namespace
} // namespace sarnel::win
