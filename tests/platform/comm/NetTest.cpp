// The network driver against a real ser2net serving a pseudo-terminal: data both ways on
// rfc2217:// and socket://, settings reaching the pty, the server going away, and the errors
// of an open that cannot connect.
#include "platform/comm/Comm.h"
#include "platform/comm/net/NetConnect.h"
#include "platform/comm/tty/TtyTermios.h"
#include "tests/support/LoopHelpers.h"
#include "tests/support/Ser2net.h"

#include <asm/termbits.h>
#include <chrono>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/resource.h>
#include <thread>

namespace sarnel::win {
namespace {

using test::Handle;
using test::PtyPlug;
using test::Ser2net;

std::string everyByte(int rounds) {
    std::string s;
    for (int r = 0; r < rounds; ++r)
        for (int b = 0; b < 256; ++b)
            s.push_back(static_cast<char>(b));
    return s;
}

TtyAttr attrOf(int fd) {
    TtyAttr a{};
    EXPECT_EQ(GetTtyAttr(fd, a), 0);
    return a;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A real server's answers come when it gets round to them, which on a busy machine can take
// a while: the answer time is reached only by the requests that ser2net never answers.
constexpr std::chrono::milliseconds kAnswerTime{5000};

class NetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetRemoteAnswerTimeout(kAnswerTime); }
    static void TearDownTestSuite() { SetRemoteAnswerTimeout(std::chrono::milliseconds(2000)); }
};

TEST_F(NetTest, EveryByteValueBothWays) {
    for (bool raw : {false, true}) {
        // One server each: ser2net releases the pty a moment after a client leaves.
        Ser2net server(PtyPlug::Manual);
        const std::string name = raw ? server.RawName() : server.RfcName();
        SCOPED_TRACE(name);
        Handle port = test::OpenPort(name);
        ASSERT_TRUE(port.Valid()) << GetLastError();
        const std::string bytes = everyByte(4); // IAC among them, also in runs
        ASSERT_TRUE(test::WriteAll(port, bytes));
        EXPECT_EQ(server.Pty().Read(bytes.size()), bytes);
        server.Pty().Write(bytes);
        EXPECT_EQ(test::ReadUpTo(port, bytes.size(), 10000), bytes);
        port.Close();
    }
}

TEST_F(NetTest, EightMebibytesComeBackIntact) {
    Ser2net server;
    Handle port = test::OpenPort(server.RfcName());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    ASSERT_TRUE(SetupComm(port, 1 << 20, 1 << 20));
    constexpr std::size_t kTotal = 8u << 20;
    std::string data(kTotal, '\0');
    std::uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    // Bulk: limits that only a stalled transfer reaches, on a machine however busy.
    std::thread writer([&] { EXPECT_TRUE(test::WriteAll(port, data, 120000)); });
    std::string back;
    while (back.size() < kTotal) {
        const std::string part =
            test::ReadUpTo(port, std::min<std::size_t>(1 << 20, kTotal - back.size()), 10000);
        if (part.empty()) break;
        back += part;
    }
    writer.join();
    ASSERT_EQ(back.size(), kTotal);
    {
        std::size_t i = 0;
        while (i < kTotal && back[i] == data[i])
            ++i;
        if (i < kTotal) {
            std::string a, b;
            for (std::size_t k = i; k < i + 16 && k < kTotal; ++k) {
                a += std::to_string((unsigned char)data[k]) + " ";
                b += std::to_string((unsigned char)back[k]) + " ";
            }
            ADD_FAILURE() << "first difference at " << i << "\n" << a << "\n" << b;
        }
    }
    const auto sum = [](const std::string& s) {
        return std::accumulate(s.begin(), s.end(), std::uint64_t{0}, [](std::uint64_t a, char c) {
            return a * 31 + static_cast<unsigned char>(c);
        });
    };
    EXPECT_EQ(sum(back), sum(data));
}

TEST_F(NetTest, SettingsReachThePtyAndReadBackFromTheServer) {
    Ser2net server(PtyPlug::Manual);
    Handle port = test::OpenPort(server.RfcName());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    EXPECT_EQ(d.BaudRate, 9600u); // the default: the open sends no settings
    d.BaudRate = 57600;
    d.ByteSize = 7;
    d.Parity = EVENPARITY;
    d.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(port, &d));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back)); // waits for the answers
    EXPECT_EQ(back.BaudRate, 57600u);
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.Parity, EVENPARITY);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    const TtyAttr a = attrOf(server.Pty().Master());
    EXPECT_EQ(a.OSpeed, 57600u);
    EXPECT_TRUE(a.CFlag & CSTOPB); // (a pty keeps 8 bits without parity whatever it is told)

    // ser2net cannot set DTR or RTS on a pty and leaves those requests unanswered: the line
    // settings are confirmed, the modem lines are not, and later calls do not wait again.
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwProvSubType, PST_TCPIP_TELNET);
    EXPECT_EQ(p.dwSettableParams & (SP_BAUD | SP_DATABITS | SP_PARITY | SP_STOPBITS),
              SP_BAUD | SP_DATABITS | SP_PARITY | SP_STOPBITS);
    EXPECT_FALSE(p.dwProvCapabilities & PCF_DTRDSR);
    EXPECT_TRUE(EscapeCommFunction(port, CLRDTR));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(GetCommState(port, &back));
    // A wait would last the whole answer time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime)
        << "GetCommState waited again for the DTR request that is never answered";
    // Data still flows both ways after all that.
    ASSERT_TRUE(test::WriteAll(port, "after"));
    EXPECT_EQ(server.Pty().Read(5), "after");
}

// A second, independent server: python3-serial's. It also answers DTR and RTS (its launcher
// lets them do nothing on the pty).
TEST_F(NetTest, PyserialServerCarriesDataAndConfirmsSettings) {
    test::PyserialServer server(PtyPlug::Manual);
    Handle port = test::OpenPort(server.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    const std::string bytes = everyByte(2);
    ASSERT_TRUE(test::WriteAll(port, bytes));
    EXPECT_EQ(server.Pty().Read(bytes.size()), bytes);
    server.Pty().Write(bytes);
    EXPECT_EQ(test::ReadUpTo(port, bytes.size(), 10000), bytes);
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    d.BaudRate = 38400;
    d.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(port, &d));
    ASSERT_TRUE(GetCommState(port, &d));
    EXPECT_EQ(d.BaudRate, 38400u);
    EXPECT_EQ(d.StopBits, TWOSTOPBITS);
    EXPECT_EQ(attrOf(server.Pty().Master()).OSpeed, 38400u);
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwProvCapabilities & (PCF_DTRDSR | PCF_RTSCTS), PCF_DTRDSR | PCF_RTSCTS);
}

TEST_F(NetTest, RawPortConfirmsNothingAndHasNoLines) {
    Ser2net server(PtyPlug::Manual);
    Handle port = test::OpenPort(server.RawName());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    d.BaudRate = 1200;
    ASSERT_TRUE(SetCommState(port, &d));
    ASSERT_TRUE(GetCommState(port, &d));
    EXPECT_EQ(d.BaudRate, 1200u); // kept locally
    ASSERT_TRUE(test::WriteAll(port, "x"));
    EXPECT_EQ(server.Pty().Read(1), "x");
    EXPECT_NE(attrOf(server.Pty().Master()).OSpeed, 1200u);
    DWORD status = 1;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(EscapeCommFunction(port, SETDTR));
    COMMPROP p{};
    ASSERT_TRUE(GetCommProperties(port, &p));
    EXPECT_EQ(p.dwProvSubType, PST_NETWORK_BRIDGE);
    EXPECT_EQ(p.dwSettableParams, 0u);
}

// The server goes away with a read pending: as when a tty vanishes, the read fails, later
// calls fail at once, a wait on the device does not spin, and the port closes.
TEST_F(NetTest, ServerStoppedMidTransferIsAVanishedDevice) {
    auto server = std::make_unique<Ser2net>();
    Handle port = test::OpenPort(server->RfcName());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    ASSERT_TRUE(test::WriteAll(port, std::string(4096, 'x')));
    COMMTIMEOUTS t{0, 0, 0, 0, 0}; // the read waits for all it asked for
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    std::string buffer(1 << 20, '\0');
    Handle ev = test::NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    server->Stop();
    const double cpu = cpuSeconds();
    if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) {
        port.Close(); // ends the read before its buffer and record go
        FAIL() << "the read outlived the server by 10 s";
    }
    EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, FALSE));
    EXPECT_NE(GetLastError(), 0u);
    // Nothing is left to wait for: a wait for an event of the dead device returns at once
    // with an error, and a plain wait that follows costs no processor time.
    DWORD mask = 0;
    OVERLAPPED wov{};
    Handle wev = test::NewEvent();
    wov.hEvent = wev;
    EXPECT_FALSE(WaitCommEvent(port, &mask, &wov));
    EXPECT_NE(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(wev, 300), WAIT_TIMEOUT);
    EXPECT_LT(cpuSeconds() - cpu, 0.2);
    DCB d{};
    EXPECT_FALSE(GetCommState(port, &d));
    EXPECT_TRUE(CloseHandle(port.Get()));
    port = Handle(); // the old value, closed already, is refused harmlessly
}

TEST_F(NetTest, OpenErrors) {
    struct Case {
        std::string Name;
        DWORD Error;
    } cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(test::FreeTcpPort()), ERROR_CONNECTION_REFUSED},
        {"socket://127.0.0.1:" + std::to_string(test::FreeTcpPort()), ERROR_CONNECTION_REFUSED},
        {"rfc2217://127.0.0.1:0", ERROR_INVALID_NAME},
        {"rfc2217://127.0.0.1", ERROR_INVALID_NAME},
        {"rfc2217://bad_host:2000", ERROR_INVALID_NAME},
        {"socket://127.0.0.1:2000/x", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Handle port = test::OpenPort(c.Name);
        EXPECT_FALSE(port.Valid());
        EXPECT_EQ(GetLastError(), c.Error);
    }
}

} // namespace
} // namespace sarnel::win
