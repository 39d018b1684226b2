// The simulated plug: its wiring, line timing, injected faults and test control.
#include "platform/comm/Comm.h"
#include "platform/comm/LoopControl.h"
#include "tests/support/LoopHelpers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace sarnel::win {
namespace {

using test::Handle;
using test::NewEvent;

// Each test opens its own port on the simulated plug, whose wiring brings a port's output back to
// its own input: what is written through FPort is read back through FPort, while FLoop pulls
// lines, injects faults and sets the pacing from the far side. StartWait and Completed share one
// event, one OVERLAPPED and one result word, so a test has at most one such wait running and
// collects it before starting the next.
class LoopPlugTest : public ::testing::Test {
protected:
    void SetUp() override {
        FLoop = &test::FreshLoop();
        FPort = test::OpenPort("LOOPBACK");
        ASSERT_TRUE(FPort.Valid()) << GetLastError();
        COMMTIMEOUTS t = test::ImmediateTimeouts();
        ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    }

    // Flags replaces the whole flag word, so a caller names DCB_fBinary again along with what it
    // adds; the other settings stay as the port has them. The change runs after that and, being a
    // plain function pointer, takes only a lambda without captures. A failed ASSERT leaves this
    // helper, not the test that called it.
    void Apply(DWORD flags, void (*change)(DCB&) = nullptr) {
        DCB d{};
        ASSERT_TRUE(GetCommState(FPort, &d));
        d.Flags = flags;
        if (change) change(d);
        ASSERT_TRUE(SetCommState(FPort, &d));
    }

    // Starts a wait; the caller checks it with Completed().
    void StartWait(DWORD mask) {
        // The mask goes first: under the Win32 rules, setting it during a wait ends that wait with
        // no events.
        ASSERT_TRUE(SetCommMask(FPort, mask));
        FWaitEv = NewEvent();
        // The OVERLAPPED and the result word are members because a pending wait still writes to
        // them after this method has returned.
        FOv = OVERLAPPED{};
        FOv.hEvent = FWaitEv;
        FEvents = 0;
        if (!WaitCommEvent(FPort, &FEvents, &FOv)) {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        }
    }
    // Zero means that the wait did not end within the limit. The limit only bounds a failing run,
    // since a wait that ends returns at once.
    DWORD Completed(DWORD limitMs = 10000) {
        if (WaitForSingleObject(FWaitEv, limitMs) != WAIT_OBJECT_0) return 0;
        DWORD n;
        EXPECT_TRUE(GetOverlappedResult(FPort, &FOv, &n, FALSE));
        return FEvents;
    }

    // Asks for exactly the count that is queued, so the read has nothing to wait for; with an
    // empty queue it gives an empty string. It calls ClearCommError itself, so a test that checks
    // the error word has to fetch it before coming here.
    std::string ReadQueued() {
        COMSTAT st{};
        EXPECT_TRUE(ClearCommError(FPort, nullptr, &st));
        std::string s(st.cbInQue, '\0');
        DWORD got = 0;
        Handle ev = NewEvent();
        OVERLAPPED ov{};
        ov.hEvent = ev;
        EXPECT_TRUE(ReadFile(FPort, s.data(), st.cbInQue, &got, &ov));
        s.resize(got);
        return s;
    }

    LoopControl* FLoop = nullptr;
    Handle FPort;
    Handle FWaitEv;
    OVERLAPPED FOv{};
    DWORD FEvents = 0;
};

// RTS comes back as CTS, and DTR as both DSR and RLSD. Enabling DTR alone therefore shows two
// inputs, and enabling RTS alone shows one.
TEST_F(LoopPlugTest, ModemInputsFollowTheWiring) {
    struct Case {
        DWORD Flags;
        DWORD Status;
    } cases[] = {
        {DCB_fBinary, 0},
        {DCB_DTR_CONTROL_ENABLE, MS_DSR_ON | MS_RLSD_ON},
        {DCB_RTS_CONTROL_ENABLE, MS_CTS_ON},
        {DCB_RTS_CONTROL_HANDSHAKE | DCB_DTR_CONTROL_HANDSHAKE, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON},
        {DCB_RTS_CONTROL_TOGGLE, 0}, // up only while sending
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flags);
        Apply(c.Flags);
        // Starts at a value no case expects, so a call that succeeds without storing a status is
        // noticed.
        DWORD status = 0xFFFF;
        ASSERT_TRUE(GetCommModemStatus(FPort, &status));
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(FLoop->Dtr(), (c.Status & MS_DSR_ON) != 0);
    }
}

TEST_F(LoopPlugTest, LineChangesRaiseTheirEvents) {
    // Both outputs start low, so that raising each one below is a real change on the inputs.
    Apply(DCB_fBinary);
    StartWait(EV_CTS | EV_DSR | EV_RLSD | EV_RING);
    ASSERT_TRUE(EscapeCommFunction(FPort, SETRTS));
    EXPECT_EQ(Completed(), EV_CTS);

    StartWait(EV_CTS | EV_DSR | EV_RLSD | EV_RING);
    // The line is raised from another thread while the wait belongs to this one; the single change
    // has to report both inputs that DTR feeds.
    std::thread([&] { ASSERT_TRUE(EscapeCommFunction(FPort, SETDTR)); }).join();
    EXPECT_EQ(Completed(), EV_DSR | EV_RLSD);

    StartWait(EV_CTS | EV_DSR | EV_RLSD | EV_RING);
    FLoop->PulseRing();
    EXPECT_EQ(Completed(), EV_RING);
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(FPort, &status));
    EXPECT_EQ(status & MS_RING_ON, 0u);

    StartWait(EV_CTS | EV_RING);
    FLoop->ForceLine(LoopLine::CTS, false); // held off although RTS is up
    EXPECT_EQ(Completed(), EV_CTS);
    FLoop->ForceLine(LoopLine::Ring, true);
    ASSERT_TRUE(GetCommModemStatus(FPort, &status));
    EXPECT_EQ(status, MS_DSR_ON | MS_RLSD_ON | MS_RING_ON);
    // Released lines follow the wiring again: CTS returns because RTS was up all along, and the
    // ring goes off because nothing drives it.
    FLoop->ReleaseLine(LoopLine::CTS);
    FLoop->ReleaseLine(LoopLine::Ring);
    ASSERT_TRUE(GetCommModemStatus(FPort, &status));
    EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
}

// A fault hits the next byte sent, here the "a" of "abc". Framing and parity faults leave it in
// the queue, or put "?" in its place when replacement is on; an overrun or a break costs the byte,
// leaving "bc".
TEST_F(LoopPlugTest, InjectedFaultsReachErrorWordEventsAndData) {
    struct Case {
        const char* Name;
        LoopFault Fault;
        DWORD Flags;
        std::string Queued;
        DWORD Errors;
        DWORD Events;
    } cases[] = {
        {"Framing", LoopFault::Framing, 0, "abc", CE_FRAME, EV_ERR | EV_RXCHAR},
        {"ParityUnchecked", LoopFault::Parity, 0, "abc", 0, EV_RXCHAR},
        {"ParityChecked", LoopFault::Parity, DCB_fParity, "abc", CE_RXPARITY, EV_ERR | EV_RXCHAR},
        {"ParityReplaced", LoopFault::Parity, DCB_fParity | DCB_fErrorChar, "?bc", CE_RXPARITY,
         EV_ERR | EV_RXCHAR},
        {"Overrun", LoopFault::Overrun, 0, "bc", CE_OVERRUN, EV_ERR | EV_RXCHAR},
        {"Break", LoopFault::Break, 0, "bc", CE_BREAK, EV_BREAK | EV_RXCHAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Parity and the replacement character are the same in every case, so the flags alone
        // decide whether a parity fault is reported or replaced.
        Apply(DCB_fBinary | c.Flags, [](DCB& d) {
            d.Parity = EVENPARITY;
            d.ErrorChar = '?';
        });
        // Set before the write so that its events are recorded. StartWait sets the same mask again
        // afterwards, and the events must outlast that to be reported together.
        ASSERT_TRUE(SetCommMask(FPort, EV_ERR | EV_BREAK | EV_RXCHAR));
        FLoop->InjectFault(c.Fault);
        ASSERT_TRUE(test::WriteAll(FPort, "abc"));
        StartWait(EV_ERR | EV_BREAK | EV_RXCHAR);
        EXPECT_EQ(Completed(), c.Events);
        DWORD errors = 0;
        COMSTAT st{};
        ASSERT_TRUE(ClearCommError(FPort, &errors, &st));
        EXPECT_EQ(errors, c.Errors);
        EXPECT_EQ(ReadQueued(), c.Queued);
        ASSERT_TRUE(ClearCommError(FPort, &errors, &st));
        EXPECT_EQ(errors, 0u); // cleared by the first call
    }
}

TEST_F(LoopPlugTest, AbortOnErrorStopsTransfersUntilCleared) {
    Apply(DCB_fBinary | DCB_fAbortOnError);
    FLoop->InjectFault(LoopFault::Framing);
    ASSERT_TRUE(test::WriteAll(FPort, "a"));
    // Refused because of the error left by "a". Nothing may call ClearCommError before this point,
    // as that call is what lets transfers go on.
    EXPECT_FALSE(test::WriteAll(FPort, "b"));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(FPort, &errors, nullptr));
    EXPECT_EQ(errors, CE_FRAME);
    EXPECT_TRUE(test::WriteAll(FPort, "b"));
}

TEST_F(LoopPlugTest, ReceiveFiltersAndQueueEvents) {
    Apply(DCB_fBinary | DCB_fNull, [](DCB& d) { d.EvtChar = '\n'; });
    StartWait(EV_RXFLAG);
    // The length is given because the text holds a zero byte, which would otherwise end it after
    // "a". Four bytes go out and three are queued, the zero being dropped by DCB_fNull.
    ASSERT_TRUE(test::WriteAll(FPort, std::string("a\0b\n", 4)));
    EXPECT_EQ(Completed(), EV_RXFLAG);
    EXPECT_EQ(ReadQueued(), "ab\n");

    // With room for 10 bytes the 80 percent mark is 8. The queue was emptied just above, so the
    // counts below start from zero.
    ASSERT_TRUE(SetupComm(FPort, 10, 10));
    StartWait(EV_RX80FULL);
    ASSERT_TRUE(test::WriteAll(FPort, "1234567"));
    EXPECT_EQ(WaitForSingleObject(FWaitEv, 0), WAIT_TIMEOUT); // 7 of 10: not yet
    ASSERT_TRUE(test::WriteAll(FPort, "8"));
    EXPECT_EQ(Completed(), EV_RX80FULL);
}

TEST_F(LoopPlugTest, OverfullQueueLosesBytesOnlyWhenPaced) {
    ASSERT_TRUE(SetupComm(FPort, 4, 64));
    // Unpaced, the line waits for room: the write stays pending until the reader catches up.
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    // Four of the six bytes fill the input queue and two wait; reading the four makes the room
    // that lets the write finish.
    ASSERT_FALSE(WriteFile(FPort, "abcdef", 6, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(ReadQueued(), "abcd");
    ASSERT_TRUE(GetOverlappedResult(FPort, &ov, &n, TRUE));
    EXPECT_EQ(ReadQueued(), "ef");

    // A paced line does not wait for the reader: "e" and "f" arrive at a full queue and are lost,
    // which CE_RXOVER reports.
    FLoop->SetPacing(true);
    Apply(DCB_fBinary, [](DCB& d) { d.BaudRate = 115200; });
    StartWait(EV_TXEMPTY);
    ASSERT_TRUE(test::WriteAll(FPort, "abcdef"));
    EXPECT_EQ(Completed(), EV_TXEMPTY);
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(FPort, &errors, nullptr));
    EXPECT_EQ(errors, CE_RXOVER);
    EXPECT_EQ(ReadQueued(), "abcd");
}

TEST_F(LoopPlugTest, PacedBytesTakeTheirLineTime) {
    FLoop->SetPacing(true);
    Apply(DCB_fBinary, [](DCB& d) { d.BaudRate = 600; }); // 60 bytes a second
    StartWait(EV_TXEMPTY);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::WriteAll(FPort, std::string(60, 'p')));
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(FPort, nullptr, &st));
    // Both counts come from one call, so each byte is either still to be sent or already received,
    // and the sum holds however far the line has got.
    EXPECT_EQ(st.cbInQue + st.cbOutQue, 60u);
    // A look well within the second finds bytes still on the line; a test held up by a busy
    // machine may look only later.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900)) {
        EXPECT_LT(st.cbInQue, 60u);
        EXPECT_GT(st.cbOutQue, 0u);
    }
    EXPECT_EQ(Completed(), EV_TXEMPTY); // woken by the pacing deadline alone
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950))
        << "the line sent 60 bytes at 600 baud in less than a second";
    ASSERT_TRUE(ClearCommError(FPort, nullptr, &st));
    EXPECT_EQ(st.cbInQue, 60u);
}

// A break travels down the TX-RX wire: behind the bytes still on the paced line, and not at
// all over a cut wire.
TEST_F(LoopPlugTest, SentBreakArrivesBehindTheBytesOnTheLine) {
    FLoop->SetPacing(true);
    Apply(DCB_fBinary, [](DCB& d) { d.BaudRate = 1200; });
    ASSERT_TRUE(test::WriteAll(FPort, "abc"));
    // At 1200 baud three bytes take about 25 ms, so the break is requested while they are still on
    // their way.
    StartWait(EV_BREAK);
    ASSERT_TRUE(EscapeCommFunction(FPort, SETBREAK));
    EXPECT_EQ(Completed(), EV_BREAK);
    DWORD errors = 0;
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(FPort, &errors, &st));
    EXPECT_EQ(errors, CE_BREAK);
    EXPECT_EQ(st.cbInQue, 3u) << "the bytes ahead of it came first";
    // Ends this break, so that the SETBREAK below starts a new one.
    ASSERT_TRUE(EscapeCommFunction(FPort, CLRBREAK));

    // Without pacing a break has no bytes to queue behind, so finding no error right afterwards
    // means that it was lost on the cut wire, not that it is late.
    FLoop->SetPacing(false);
    LoopWiring cut;
    cut.TxRx = false;
    FLoop->SetWiring(cut);
    ASSERT_TRUE(EscapeCommFunction(FPort, SETBREAK));
    ASSERT_TRUE(EscapeCommFunction(FPort, CLRBREAK));
    ASSERT_TRUE(ClearCommError(FPort, &errors, nullptr));
    EXPECT_EQ(errors, 0u);
}

TEST_F(LoopPlugTest, WriteTimeoutCompletesWithWhatWasSent) {
    FLoop->SetPacing(true);
    ASSERT_TRUE(SetupComm(FPort, 4096, 1));
    Apply(DCB_fBinary, [](DCB& d) { d.BaudRate = 300; });
    // Writes get 40 ms in total, whatever their length. At 300 baud a byte takes about 33 ms, so
    // roughly one gets out in that time. The first three values keep reads immediate.
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 40};
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    // 33 s of line time: only a far longer stall than the timeout could send all of it.
    std::string data(1000, 'w');
    ASSERT_FALSE(WriteFile(FPort, data.data(), DWORD(data.size()), &n, &ov));
    // A write that times out still counts as a success; only the short count tells that bytes were
    // left over.
    ASSERT_TRUE(GetOverlappedResult(FPort, &ov, &n, TRUE));
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, data.size());
}

TEST_F(LoopPlugTest, FlowControlHoldsTheLine) {
    Apply(DCB_fBinary | DCB_fOutxCtsFlow); // RTS off, so CTS is off
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    ASSERT_FALSE(WriteFile(FPort, "held", 4, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(ev, 20), WAIT_TIMEOUT);
    // CTS follows RTS through the wiring, so raising RTS releases the held write.
    std::thread([&] { EscapeCommFunction(FPort, SETRTS); }).join();
    ASSERT_TRUE(GetOverlappedResult(FPort, &ov, &n, TRUE));
    EXPECT_EQ(ReadQueued(), "held");
}

TEST_F(LoopPlugTest, FailuresOnRequestAndObservedCalls) {
    // Each request is used up by one call: the first SetCommState fails and the second goes
    // through. The call count includes the failed one, hence 2.
    FLoop->FailNext("SetCommState", ERROR_GEN_FAILURE);
    FLoop->FailNext("ReadFile", ERROR_BAD_COMMAND);
    DCB d{};
    ASSERT_TRUE(GetCommState(FPort, &d));
    d.BaudRate = 4800;
    EXPECT_FALSE(SetCommState(FPort, &d));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(SetCommState(FPort, &d));
    EXPECT_EQ(FLoop->CallCount("SetCommState"), 2u);
    EXPECT_EQ(FLoop->LastDCB().BaudRate, 4800u);

    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    char buf[1];
    DWORD n;
    EXPECT_FALSE(ReadFile(FPort, buf, 1, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT); // a failed start leaves it reset

    // Five different values, so that a mixed-up field would show.
    COMMTIMEOUTS t{1, 2, 3, 4, 5};
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    ASSERT_TRUE(SetupComm(FPort, 1000, 500));
    ASSERT_TRUE(SetCommMask(FPort, EV_RXCHAR | EV_CTS));
    EXPECT_EQ(FLoop->LastTimeouts().WriteTotalTimeoutConstant, 5u);
    EXPECT_EQ(FLoop->LastQueueSizes().In, 1000u);
    EXPECT_EQ(FLoop->LastQueueSizes().Out, 500u);
    EXPECT_EQ(FLoop->LastMask(), EV_RXCHAR | EV_CTS);

    // Closed first, so that the open below fails because it was told to and not because the plug
    // is in use.
    FPort.Close();
    FLoop->FailNext("CreateFileA", ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(test::OpenPort("LOOPBACK").Valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(test::OpenPort("LOOPBACK").Valid());
}

TEST_F(LoopPlugTest, PlugsAreSeparate) {
    test::FreshLoop("LOOPBACK2");
    Handle second = test::OpenPort("LOOPBACK2");
    ASSERT_TRUE(second.Valid());
    ASSERT_TRUE(test::WriteAll(second, "2"));
    // The byte written to the second plug must not turn up in the queue of the first.
    EXPECT_EQ(ReadQueued(), "");
    EXPECT_THROW(LoopControl::For("LOOPBACK0"), std::invalid_argument);
    EXPECT_FALSE(LoopControl::IsLoopName("LOOPBACK1"));
    EXPECT_TRUE(LoopControl::IsLoopName("\\\\.\\LOOPBACK12"));
}

} // namespace
} // namespace sarnel::win

namespace sarnel::win {
namespace {

// Unplugging is a loss like an unplugged adapter's: pending work ends, every later call
// fails, the device says why, and the plug cannot be opened until it is plugged back.
TEST(LoopUnplug, TheOpenDeviceVanishesUntilReplugged) {
    LoopControl& Loop = test::FreshLoop();
    Handle Port = test::OpenPort("LOOPBACK");
    ASSERT_TRUE(Port.Valid());
    ASSERT_TRUE(SetCommMask(Port, EV_RXCHAR));
    Handle Ev = NewEvent(true, false);
    OVERLAPPED Ov{};
    Ov.hEvent = Ev;
    DWORD Mask = 0;
    ASSERT_FALSE(WaitCommEvent(Port, &Mask, &Ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    // No loss is reported yet, so the code seen further down comes from the unplugging.
    EXPECT_EQ(CommDeviceLost(Port), 0u);

    Loop.Unplug();
    EXPECT_EQ(WaitForSingleObject(Ev, 10000), WAIT_OBJECT_0);
    DWORD Done = 0;
    EXPECT_FALSE(GetOverlappedResult(Port, &Ov, &Done, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(CommDeviceLost(Port), ERROR_GEN_FAILURE);
    EXPECT_FALSE(WriteFile(Port, "x", 1, &Done, nullptr));
    EXPECT_FALSE(Loop.IsPlugged());
    Port.Close();
    // The reason for the loss is asked through the handle, so after the close the answer is about
    // the handle instead.
    EXPECT_EQ(CommDeviceLost(Port), ERROR_INVALID_HANDLE);

    EXPECT_FALSE(test::OpenPort("LOOPBACK").Valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    Loop.Replug();
    Handle Again = test::OpenPort("LOOPBACK");
    EXPECT_TRUE(Again.Valid());
    // The loss belonged to the earlier open; a port opened after replugging starts without it.
    EXPECT_EQ(CommDeviceLost(Again), 0u);
}

} // namespace
} // namespace sarnel::win
