// The rfc2217:// client against a server of the test's own: every notification mapped to its
// events and errors, answers that differ or never come, a refused option, flow control from
// the server, requests for the calls that have one, and the connection ending under a transfer.
#include "platform/comm/Comm.h"
#include "platform/comm/net/NetConnect.h"
#include "platform/comm/net/TelnetCodec.h"
#include "tests/support/LoopHelpers.h"
#include "tests/support/RfcServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace sarnel::win {
namespace {

using test::Handle;
using test::RfcServer;
using namespace std::chrono_literals;

constexpr DWORD kAllEvents = EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK;

// Answers that come are in long before this, however busy the machine; the tests whose
// server never answers wait a shorter time of their own (ShortAnswerTime).
constexpr std::chrono::milliseconds kAnswerTime = 5000ms;

class RfcFixtureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetRemoteAnswerTimeout(kAnswerTime); }
    static void TearDownTestSuite() { SetRemoteAnswerTimeout(2000ms); }
};

// For a test whose requests are never answered: each of its waits lasts the whole answer time.
struct ShortAnswerTime {
    ShortAnswerTime() { SetRemoteAnswerTimeout(500ms); }
    ~ShortAnswerTime() { SetRemoteAnswerTimeout(kAnswerTime); }
};

// The events of one WaitCommEvent, or 0 when none came within the limit.
DWORD waitEvents(HANDLE port, DWORD limitMs = 5000) {
    // Stays 0 unless a wait completes with events, so callers cannot tell a failed call from
    // silence. The port fills it in on completion, which is why it must outlive the wait.
    DWORD mask = 0;
    Handle ev = test::NewEvent(true, false);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    if (!WaitCommEvent(port, &mask, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return 0;
        if (WaitForSingleObject(ev, limitMs) != WAIT_OBJECT_0) {
            // Setting the mask completes the pending wait, even if the mask is the same. The
            // result call then makes sure the port is finished with ov and mask before they go out
            // of scope. The port is left with kAllEvents as its mask.
            SetCommMask(port, kAllEvents); // ends the wait
            DWORD n;
            GetOverlappedResult(port, &ov, &n, TRUE);
            return 0;
        }
        DWORD n;
        GetOverlappedResult(port, &ov, &n, TRUE);
    }
    return mask;
}

TEST_F(RfcFixtureTest, NotificationsBecomeEventsStatusAndErrors) {
    RfcServer server;
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    d.Flags |= DCB_fParity;
    ASSERT_TRUE(SetCommState(port, &d));
    ASSERT_TRUE(SetCommMask(port, kAllEvents));
    // The masks follow the event mask: every line with its delta, every error and break.
    EXPECT_TRUE(server.WaitRequest(11, 0xFF));
    // 0x1E is the sum of the four line state bits used in the cases below: 0x02 overrun, 0x04
    // parity, 0x08 framing and 0x10 break.
    EXPECT_TRUE(server.WaitRequest(10, 0x1E));
    // The order matters, because the modem lines carry over from case to case. In a modem state
    // the high four bits are the lines and the low four their changes: 0xBA has CTS, DSR and DCD
    // on, with DSR and DCD marked as changed. 0x00 marks no change, yet three events are due
    // because those lines were on before. The line state cases leave the modem status as 0xFF set
    // it.
    struct Case {
        const char* Name;
        std::uint8_t Command;
        std::uint8_t Value;
        DWORD Events;
        DWORD Status; // GetCommModemStatus afterwards
        DWORD Errors; // ClearCommError afterwards
    } cases[] = {
        {"CTS on", 107, 0x11, EV_CTS, MS_CTS_ON, 0},
        {"DSR and DCD on", 107, 0xBA, EV_DSR | EV_RLSD, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON, 0},
        {"ring ends, all else on", 107, 0xB4 & ~0x40, EV_RING, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON,
         0},
        {"all off, without delta bits", 107, 0x00, EV_CTS | EV_DSR | EV_RLSD, 0, 0},
        {"all on, 0xFF doubled on the wire", 107, 0xFF, EV_CTS | EV_DSR | EV_RLSD | EV_RING,
         MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, 0},
        {"framing", 106, 0x08, EV_ERR, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, CE_FRAME},
        {"parity", 106, 0x04, EV_ERR, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, CE_RXPARITY},
        {"overrun", 106, 0x02, EV_ERR, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, CE_OVERRUN},
        {"break", 106, 0x10, EV_BREAK, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, CE_BREAK},
        {"framing with break", 106, 0x18, EV_ERR | EV_BREAK,
         MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, CE_FRAME | CE_BREAK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        server.Notify(c.Command, c.Value);
        // Waiting first makes sure the notice has been taken in before status and errors are read.
        EXPECT_EQ(waitEvents(port), c.Events);
        DWORD status = 0;
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, c.Status);
        DWORD errors = 0;
        COMSTAT stat{};
        // This also clears the errors, so the next case sees only its own.
        ASSERT_TRUE(ClearCommError(port, &errors, &stat));
        EXPECT_EQ(errors, c.Errors);
    }
}

TEST_F(RfcFixtureTest, SequencesSplitAcrossSegmentsDecode) {
    RfcServer server;
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    ASSERT_TRUE(SetCommMask(port, kAllEvents));
    // The server answers the masks from its own thread: once it has them, nothing of its own
    // can land inside the sequences split below.
    ASSERT_TRUE(server.WaitCommand(cpSetLineStateMask)) << "the line state mask never came";
    ASSERT_TRUE(server.WaitCommand(cpSetModemStateMask)) << "the modem state mask never came";
    const std::string stream = std::string("a\xFF\xFF") + "b\xFF\xFA\x2C\x6B\x11\xFF\xF0" + "c";
    std::string got;
    std::thread sender([&] {
        for (char c : stream) {
            server.Send(std::string(1, c));
            std::this_thread::sleep_for(2ms); // one segment each
        }
    });
    got = test::ReadUpTo(port, 4, 5000);
    sender.join();
    EXPECT_EQ(got, "a\xFF"
                   "bc");
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, MS_CTS_ON);
}

TEST_F(RfcFixtureTest, AnswersAreWhatGetCommStateReads) {
    RfcServer server;
    server.SetAnswering(true, 9600); // the far device takes 9600 whatever is asked
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    // The server answers 9600 to this, so reading 12345 back would mean that the request was
    // reported instead of the answer. The data size is not overridden and comes back as asked.
    d.BaudRate = 12345;
    d.ByteSize = 7;
    ASSERT_TRUE(SetCommState(port, &d));
    ASSERT_TRUE(GetCommState(port, &d));
    EXPECT_EQ(d.BaudRate, 9600u);
    EXPECT_EQ(d.ByteSize, 7);
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwProvCapabilities & (PCF_DTRDSR | PCF_RTSCTS), PCF_DTRDSR | PCF_RTSCTS);
}

// A server slow to answer: the answers to one SetCommState arrive after the next one went out.
// They answer nothing that is still asked: the wait for the later requests goes on until
// their answers come or their time runs out, and then the port reports what it set.
TEST_F(RfcFixtureTest, AnAnswerToAnEarlierRequestConfirmsNoLaterOne) {
    const ShortAnswerTime shortWait;
    RfcServer server;
    server.WithholdAnswers([](const RfcServer::Request& r) {
        return (r.Command == 1 && r.Value == 57600) || (r.Command == 2 && r.Value == 7);
    });
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    d.BaudRate = 19200;
    d.ByteSize = 6;
    ASSERT_TRUE(SetCommState(port, &d));
    d.BaudRate = 57600;
    d.ByteSize = 7;
    ASSERT_TRUE(SetCommState(port, &d));
    ASSERT_TRUE(server.WaitRequest(1, 57600));
    ASSERT_TRUE(server.WaitRequest(2, 7));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 57600u);
    EXPECT_EQ(back.ByteSize, 7);
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwSettableParams & (SP_BAUD | SP_DATABITS | SP_PARITY | SP_STOPBITS),
              DWORD(SP_PARITY | SP_STOPBITS)); // the two settings asked again are unconfirmed
}

TEST_F(RfcFixtureTest, UnansweredRequestsWaitOnceThenNoMore) {
    std::optional<ShortAnswerTime> shortWait(std::in_place); // for the first requests
    RfcServer server;
    server.SetAnswering(false);
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d)); // nothing asked yet: the open sends no settings
    d.BaudRate = 2400;
    ASSERT_TRUE(SetCommState(port, &d));
    ASSERT_TRUE(GetCommState(port, &d)); // waits out the answer time once
    shortWait.reset();
    d.BaudRate = 4800;
    ASSERT_TRUE(SetCommState(port, &d));
    ASSERT_TRUE(EscapeCommFunction(port, CLRDTR));
    EXPECT_TRUE(server.WaitRequest(1, 4800));
    EXPECT_TRUE(server.WaitRequest(5, 9));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(GetCommState(port, &d));
    // A wait would last the whole (long) answer time again.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime)
        << "GetCommState waited again for requests that were never answered";
    EXPECT_EQ(d.BaudRate, 4800u); // as set here
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwSettableParams, 0u);
    ASSERT_TRUE(test::WriteAll(port, "still"));
    EXPECT_TRUE(server.WaitData(5));
}

TEST_F(RfcFixtureTest, RefusedOptionLeavesAPlainBytePipe) {
    ShortAnswerTime shortWait; // the ignored option leaves every request unanswered
    for (auto option : {RfcServer::Refuse, RfcServer::Ignore}) {
        SCOPED_TRACE(option == RfcServer::Refuse ? "refused" : "never answered");
        RfcServer server(option);
        Handle port = test::OpenPort(server.Name());
        ASSERT_TRUE(port.Valid()) << GetLastError();
        DCB d{};
        ASSERT_TRUE(GetCommState(port, &d));
        d.BaudRate = 2400;
        ASSERT_TRUE(SetCommState(port, &d));
        ASSERT_TRUE(GetCommState(port, &d));
        EXPECT_EQ(d.BaudRate, 2400u);
        DWORD status = 1;
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, 0u);
        ASSERT_TRUE(test::WriteAll(port, "x\xFFy"));
        EXPECT_TRUE(server.WaitData(3));
        EXPECT_EQ(server.Data(), "x\xFFy");
        server.Send("z");
        EXPECT_EQ(test::ReadUpTo(port, 1, 5000), "z");
    }
}

TEST_F(RfcFixtureTest, CallsSendTheirRequests) {
    RfcServer server;
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    // Six line functions share command 5, the control request, and differ only in the value sent.
    struct Case {
        const char* Name;
        DWORD Function;
        std::uint8_t Value;
    } cases[] = {
        {"break on", SETBREAK, 5}, {"break off", CLRBREAK, 6}, {"DTR off", CLRDTR, 9},
        {"DTR on", SETDTR, 8},     {"RTS off", CLRRTS, 12},    {"RTS on", SETRTS, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(EscapeCommFunction(port, c.Function));
        EXPECT_TRUE(server.WaitRequest(5, c.Value));
    }
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    d.Flags |= DCB_fOutX | DCB_fInX;
    ASSERT_TRUE(SetCommState(port, &d));
    EXPECT_TRUE(server.WaitRequest(5, 2));
    // RTS control is a two-bit field, so it has to be cleared before the new value goes in:
    // handshake (2) added to enable (1) would read as toggle (3).
    d.Flags = (d.Flags & ~(DCB_fOutX | DCB_fInX | DCB_fRtsControlMask)) | DCB_fOutxCtsFlow |
              DCB_RTS_CONTROL_HANDSHAKE;
    d.Parity = MARKPARITY;
    d.StopBits = ONE5STOPBITS;
    d.ByteSize = 5;
    ASSERT_TRUE(SetCommState(port, &d));
    EXPECT_TRUE(server.WaitRequest(5, 3));
    // The protocol numbers these settings differently from the DCB: MARKPARITY is 3 but goes out
    // as 4, and ONE5STOPBITS is 1 but goes out as 3.
    EXPECT_TRUE(server.WaitRequest(3, 4));
    EXPECT_TRUE(server.WaitRequest(4, 3));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    // Both purge flags travel in a single request, where 3 means both directions.
    EXPECT_TRUE(server.WaitRequest(12, 3));
}

TEST_F(RfcFixtureTest, TxEmptyOnceTheKernelHasSentEverything) {
    RfcServer server;
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    // Selected before the write, so the event is remembered even if the output drains before
    // waitEvents is called.
    ASSERT_TRUE(SetCommMask(port, EV_TXEMPTY));
    ASSERT_TRUE(test::WriteAll(port, std::string(100000, 'q')));
    EXPECT_EQ(waitEvents(port), EV_TXEMPTY);
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    EXPECT_EQ(stat.cbOutQue, 0u);
    EXPECT_TRUE(server.WaitData(100000));
}

TEST_F(RfcFixtureTest, FlowControlFromTheServerHoldsOutput) {
    RfcServer server;
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    server.Notify(108, 0); // FLOWCONTROL-SUSPEND
    // The notice is read by whoever next drives the device; once the byte behind it is in,
    // so is the notice.
    server.Send("s");
    ASSERT_EQ(test::ReadUpTo(port, 1), "s");
    Handle ev = test::NewEvent(true, false);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    const std::string text = "held";
    ASSERT_FALSE(WriteFile(port, text.data(), 4, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(ev, 200), WAIT_TIMEOUT);
    EXPECT_EQ(server.Data(), "");
    server.Notify(109, 0); // FLOWCONTROL-RESUME
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(server.WaitData(4));
    EXPECT_EQ(server.Data(), "held");
}

TEST_F(RfcFixtureTest, ConnectionEndingUnderATransferFailsItLikeAVanishedDevice) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        RfcServer server;
        Handle port = test::OpenPort(server.Name());
        ASSERT_TRUE(port.Valid()) << GetLastError();
        COMMTIMEOUTS t{0, 0, 0, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
        std::string buffer(100, '\0');
        Handle ev = test::NewEvent(true, false);
        OVERLAPPED ov{};
        ov.hEvent = ev;
        DWORD n = 0;
        server.Send("12345");
        ASSERT_FALSE(ReadFile(port, buffer.data(), 100, &n, &ov));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        server.Close(reset);
        if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) {
            port.Close(); // ends the read before its buffer and record go
            FAIL() << "the read outlived the connection by 10 s";
        }
        EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, FALSE));
        EXPECT_EQ(GetLastError(), reset ? ERROR_NETNAME_DELETED : ERROR_GEN_FAILURE);
        EXPECT_FALSE(test::WriteAll(port, "x"));
        EXPECT_TRUE(CloseHandle(port.Get()));
        port = Handle();
    }
}

} // namespace
} // namespace sarnel::win
