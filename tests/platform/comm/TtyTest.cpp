// The tty driver on pseudo-terminals: what the kernel sees, lines, vanishing, names, purge.
#include "platform/comm/Comm.h"
#include "platform/comm/core/Device.h"
#include "platform/comm/tty/Syscalls.h"
#include "platform/comm/tty/TtyTermios.h"
#include "tests/platform/comm/ThreadInPoll.h"
#include "tests/support/Child.h"
#include "tests/support/LoopHelpers.h"
#include "tests/support/PtyPlug.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sarnel::win {
namespace {

using test::Handle;
using test::NewEvent;
using test::PtyPlug;

// Replaces system calls of the tty driver for one test.
class SysCallsGuard {
public:
    SysCallsGuard() : FSaved(Sys()) {}
    ~SysCallsGuard() { Sys() = FSaved; }

private:
    SysCalls FSaved;
};

TtyAttr attrOf(int fd) {
    TtyAttr a{};
    EXPECT_EQ(GetTtyAttr(fd, a), 0);
    return a;
}

TEST(TtyTest, RawWhileOpenAndRestoredOnClose) {
    PtyPlug plug(PtyPlug::Manual);
    int fd = ::open(plug.Path().c_str(), O_RDWR | O_NOCTTY);
    termios cooked{};
    ::tcgetattr(fd, &cooked);
    cooked.c_lflag |= ICANON | ECHO;
    cfsetspeed(&cooked, B4800);
    ::tcsetattr(fd, TCSANOW, &cooked);

    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    // The master reads back the slave's settings.
    TtyAttr open = attrOf(plug.Master());
    EXPECT_EQ(open.LFlag & (ICANON | ECHO), 0u);
    EXPECT_EQ(open.OSpeed, 9600u);
    EXPECT_TRUE(open.CFlag & CLOCAL);

    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    d.BaudRate = 12345; // any integer rate
    d.Flags |= DCB_fOutX | DCB_fInX;
    ASSERT_TRUE(SetCommState(port, &d));
    TtyAttr custom = attrOf(plug.Master());
    EXPECT_EQ(custom.OSpeed, 12345u);
    EXPECT_EQ(custom.IFlag & (IXON | IXOFF), unsigned(IXON | IXOFF));

    port.Close();
    termios after{};
    ::tcgetattr(fd, &after);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B4800));
    ::close(fd);
}

// stty, a tcgetattr reader like every other tool, sees the rate; a pty keeps 8 data bits and
// no parity whatever it is given, and GetCommState says so.
TEST(TtyTest, LineSettingsAsTheKernelHoldsThem) {
    PtyPlug plug(PtyPlug::Manual);
    // Opened before the port, which then keeps every further opener out: stty reads it.
    const int fd = ::open(plug.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    for (DWORD baud : {1200u, 9600u, 115200u, 921600u}) {
        SCOPED_TRACE(baud);
        d.BaudRate = baud;
        ASSERT_TRUE(SetCommState(port, &d));
        const test::ChildResult stty = test::RunChild({"stty", "-a"}, fd);
        ASSERT_EQ(stty.Status, 0);
        EXPECT_NE(stty.Out.find("speed " + std::to_string(baud) + " baud"), std::string::npos)
            << stty.Out;
    }
    d.BaudRate = 12345; // no Bnnn constant: BOTHER, which is CBAUDEX without rate bits
    ASSERT_TRUE(SetCommState(port, &d));
    EXPECT_EQ(attrOf(plug.Master()).CFlag & CBAUD, unsigned(CBAUDEX));
    EXPECT_EQ(attrOf(plug.Master()).OSpeed, 12345u);

    d.BaudRate = 19200;
    d.ByteSize = 7;
    d.Parity = EVENPARITY;
    d.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(port, &d));
    DCB held{};
    ASSERT_TRUE(GetCommState(port, &held));
    EXPECT_EQ(held.BaudRate, 19200u);
    EXPECT_EQ(held.ByteSize, 8);
    EXPECT_EQ(held.Parity, NOPARITY);
    EXPECT_EQ(held.StopBits, TWOSTOPBITS);
    EXPECT_EQ(held.Flags, d.Flags);
    port.Close();
    ::close(fd);
}

TEST(TtyTest, PtyHasNoModemLinesAndNothingFails) {
    PtyPlug plug;
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    DCB d{};
    ASSERT_TRUE(GetCommState(port, &d));
    d.Flags = DCB_fBinary | DCB_DTR_CONTROL_HANDSHAKE | DCB_RTS_CONTROL_TOGGLE;
    EXPECT_TRUE(SetCommState(port, &d));
    for (DWORD f : {SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK})
        EXPECT_TRUE(EscapeCommFunction(port, f)) << f;
    DWORD status = 0xFF;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);

    ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD | EV_RING));
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &ov));
    EXPECT_EQ(WaitForSingleObject(ev, 30), WAIT_TIMEOUT);
}

TEST(TtyTest, VanishedMasterEndsPendingWorkAndLaterCalls) {
    PtyPlug plug(PtyPlug::Manual);
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    COMMTIMEOUTS t{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    Handle readEv = NewEvent(), waitEv = NewEvent();
    OVERLAPPED readOv{}, waitOv{};
    readOv.hEvent = readEv;
    waitOv.hEvent = waitEv;
    char buf[8];
    DWORD n = 0, events = 0;
    ASSERT_FALSE(ReadFile(port, buf, sizeof buf, &n, &readOv));
    ASSERT_FALSE(WaitCommEvent(port, &events, &waitOv));

    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        HANDLE both[2] = {readEv, waitEv};
        result = WaitForMultipleObjects(2, both, TRUE, 10000);
    });
    plug.CloseMaster();
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(port, &readOv, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_FALSE(GetOverlappedResult(port, &waitOv, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);

    EXPECT_FALSE(ReadFile(port, buf, 1, &n, &readOv));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    COMSTAT st{};
    EXPECT_FALSE(ClearCommError(port, nullptr, &st));
    EXPECT_TRUE(CloseHandle(port.Get()));
    (void)port.Get();
}

// A read that finds the device gone on its own look fails; it does not stay pending on a
// device that no longer completes anything.
TEST(TtyTest, ReadThatFindsTheMasterGoneFails) {
    PtyPlug plug(PtyPlug::Manual);
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    COMMTIMEOUTS t{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    plug.CloseMaster();
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    char c;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(port, &c, 1, &n, &ov));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
}

TEST(TtyTest, ExclusiveAgainstOtherProcesses) {
    PtyPlug plug(PtyPlug::Manual);
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    const pid_t child = ::fork();
    if (child == 0) {
        HANDLE h = CreateFileA(plug.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ::_exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TtyTest, NamesThatAreNoPort) {
    struct Case {
        const char* Name;
        DWORD Error;
    } cases[] = {
        {"", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\COM1", ERROR_FILE_NOT_FOUND},
        {"ttyNoSuchPort", ERROR_FILE_NOT_FOUND},
        {"/no/such/tty", ERROR_FILE_NOT_FOUND},
        {"/dev/null", ERROR_INVALID_FUNCTION},
        {"/dev/ptmx", ERROR_INVALID_FUNCTION},
        {"ptmx", ERROR_INVALID_FUNCTION},
        {"/dev/pts/ptmx", ERROR_INVALID_FUNCTION},
        {"../etc/passwd", ERROR_INVALID_NAME},
        {"/dev/../etc/passwd", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        HANDLE h = CreateFileA(c.Name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.Error);
    }
}

// Files that are no serial device or pty slave get the error of any file that is no terminal,
// and are not opened for it: a FIFO (whose open could wait), a regular file, a directory, a
// pty master reached through a link, and the master /dev/ptmx makes (no pty is left behind).
TEST(TtyTest, FilesThatAreNoPortAreRefusedAlike) {
    char dir[] = "/tmp/sarnel-notport-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = dir;
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    ::close(::open((base + "/file").c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(::mkdir((base + "/dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/ptmx", (base + "/link").c_str()), 0);
    PtyPlug plug(PtyPlug::Manual);
    // The master itself, by its descriptor's path.
    const std::string master = "/proc/self/fd/" + std::to_string(plug.Master());
    for (const std::string& name : {base + "/fifo", base + "/file", base + "/dir", base + "/link",
                                    master, std::string("/dev/ptmx")}) {
        SCOPED_TRACE(name);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // The slave still opens.
    Handle port = test::OpenPort(plug.Path());
    EXPECT_TRUE(port.Valid()) << GetLastError();
    for (const char* leaf : {"/fifo", "/file", "/link"})
        ::unlink((base + leaf).c_str());
    ::rmdir((base + "/dir").c_str());
    ::rmdir(dir);
}

TEST(TtyTest, PurgeFlushesTheKernelQueues) {
    PtyPlug plug(PtyPlug::Packet);
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    // The master hears of a flush of the slave's queues, named from the slave's side.
    ASSERT_TRUE(PurgeComm(port, PURGE_TXCLEAR));
    EXPECT_TRUE(plug.WaitForPacket(TIOCPKT_FLUSHWRITE));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    EXPECT_TRUE(plug.WaitForPacket(TIOCPKT_FLUSHREAD));
}

TEST(TtyTest, StalledWritesTimeOutOrAbort) {
    PtyPlug plug(PtyPlug::Manual); // nobody reads the master: the kernel queue fills
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    const std::string big(1 << 20, 'w');
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;

    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 30};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    ASSERT_FALSE(WriteFile(port, big.data(), DWORD(big.size()), &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, TRUE));
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, big.size());

    t.WriteTotalTimeoutConstant = 0;
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    ASSERT_FALSE(WriteFile(port, big.data(), DWORD(big.size()), &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(port, nullptr, &st));
    EXPECT_GT(st.cbOutQue, 0u);
    std::thread([&] { EXPECT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR)); }).join();
    EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
}

TEST(TtyTest, InterruptedAndFailingSystemCalls) {
    PtyPlug plug;
    SysCallsGuard guard;
    static int interruptions;
    interruptions = 2;
    Sys().Write = [](int fd, const void* p, size_t n) -> ssize_t {
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        return RealSysCalls().Write(fd, p, n);
    };
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    COMMTIMEOUTS t = test::ImmediateTimeouts();
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    EXPECT_TRUE(test::WriteAll(port, "again"));
    EXPECT_EQ(test::ReadUpTo(port, 5), "again");

    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD events = 0, n = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &ov));
    Sys().Read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    ASSERT_TRUE(test::WriteAll(port, "x"));
    ASSERT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
}

std::atomic<int> gReads{0};

ssize_t countedRead(int fd, void* p, size_t n) {
    ++gReads;
    return RealSysCalls().Read(fd, p, n);
}

// A port on a pseudo-terminal whose reads the tests count, with reads that return at once.
class TtyCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Port.Valid());
        COMMTIMEOUTS t = test::ImmediateTimeouts();
        ASSERT_TRUE(SetCommTimeouts(Port, &t));
        Sys().Read = countedRead;
    }
    PtyPlug Plug{PtyPlug::Manual};
    SysCallsGuard Guard;
    Handle Port = test::OpenPort(Plug.Path());
};

// While a thread waits on the port (as the component's event thread does), the count after a
// read that emptied the queue takes the look that found the kernel's queue empty as still
// standing, for a moment: no system call. After that moment a count looks at the kernel again.
TEST_F(TtyCountTest, CountAfterALookThatFoundNothingStandsForAMoment) {
    // A waiter that nothing wakes but the mask change at the end.
    ASSERT_TRUE(SetCommMask(Port, EV_BREAK));
    Handle waitEv = NewEvent();
    OVERLAPPED waitOv{};
    waitOv.hEvent = waitEv;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(Port, &events, &waitOv));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    std::atomic<pid_t> waiterTid{0};
    std::thread waiter([&] {
        waiterTid = gettid();
        EXPECT_EQ(WaitForSingleObject(waitEv, 10000), WAIT_OBJECT_0);
    });
    // Ends the wait and the thread on every way out of the test.
    struct EndWait {
        HANDLE Port;
        std::thread& Waiter;
        ~EndWait() {
            SetCommMask(Port, 0);
            Waiter.join();
        }
    } endWait{Port, waiter};
    ASSERT_TRUE(test::AwaitInPoll(waiterTid)) << "the waiter never got to its poll";

    // The waiter may still act on the poll that reported "ab" after the read took it, which
    // makes the next count look again; so the cheap count must show in one of a few rounds.
    // It is certain only when the count came within the moment (a loaded machine may delay
    // it), so rounds that came later say nothing.
    COMSTAT st{};
    int timely = 0, cheap = 0;
    for (int round = 0; round < 20 && cheap == 0; ++round) {
        Plug.Write("ab");
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(test::ReadUpTo(Port, 2), "ab");
        // The look that took the last byte found no more.
        gReads = 0;
        ASSERT_TRUE(ClearCommError(Port, nullptr, &st));
        EXPECT_EQ(st.cbInQue, 0u);
        if (std::chrono::steady_clock::now() - before < Device::kInputLatency) {
            ++timely;
            if (gReads.load() == 0) ++cheap;
        }
    }
    if (timely > 0) {
        EXPECT_GT(cheap, 0);
    }

    Plug.Write("cde");
    std::this_thread::sleep_for(2 * Device::kInputLatency);
    EXPECT_EQ(test::CountUntil(Port, 3), 3u);
    EXPECT_GT(gReads.load(), 0);
}

// The event thread asks for the count right after its wait ended on input: the wait's own look
// took the input in a moment ago, so the count makes no system call.
TEST_F(TtyCountTest, CountRightAfterAWaitTakesWhatTheWaitFound) {
    ASSERT_TRUE(SetCommMask(Port, EV_RXCHAR));
    Handle ev = NewEvent();
    // Certain only when the count came within the moment, which a loaded machine may miss;
    // so the cheap count must show in one of a few timely rounds.
    int timely = 0, cheap = 0;
    for (int round = 0; round < 20 && cheap == 0; ++round) {
        OVERLAPPED ov{};
        ov.hEvent = ev;
        DWORD events = 0, n = 0;
        ASSERT_FALSE(WaitCommEvent(Port, &events, &ov));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        Plug.Write("ab");
        ASSERT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
        const auto woke = std::chrono::steady_clock::now();
        ASSERT_TRUE(GetOverlappedResult(Port, &ov, &n, FALSE));
        gReads = 0;
        COMSTAT st{};
        ASSERT_TRUE(ClearCommError(Port, nullptr, &st));
        const bool inTime = std::chrono::steady_clock::now() - woke < Device::kInputLatency;
        const int reads = gReads.load();
        EXPECT_EQ(test::ReadUpTo(Port, 2), "ab");
        if (!inTime) continue;
        ++timely;
        EXPECT_GE(st.cbInQue, 1u);
        if (reads == 0) ++cheap;
    }
    if (timely > 0) {
        EXPECT_GT(cheap, 0);
    }
}

// Without a thread waiting on the port, nobody takes in what arrives but the count itself: it
// looks at the kernel each time, bytes queued or not, so a program that polls for a whole
// message sees it grow.
TEST_F(TtyCountTest, CountWithoutAWaiterLooksEvenWithBytesQueued) {
    Plug.Write("abcd");
    EXPECT_EQ(test::CountUntil(Port, 4), 4u);
    Plug.Write("efg");
    EXPECT_EQ(test::CountUntil(Port, 7), 7u);
    gReads = 0;
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(Port, nullptr, &st));
    EXPECT_GT(gReads.load(), 0);
    EXPECT_EQ(test::ReadUpTo(Port, 7), "abcdefg");
}

// A write that the kernel holds up, faked behind the seam: it blocks until the test lets it go.
std::atomic<bool> gWriteEntered{false}, gWriteRelease{false};

ssize_t heldWrite(int fd, const void* p, size_t n) {
    gWriteEntered = true;
    gWriteRelease.wait(false);
    return RealSysCalls().Write(fd, p, n);
}

// Until a write is held in the fake kernel call, for at most 10 s.
bool writeHeld() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gWriteEntered) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lets the held write go; true for the caller that did it.
bool releaseWrite() {
    const bool first = !gWriteRelease.exchange(true);
    gWriteRelease.notify_all();
    return first;
}

// On every way out of the test: the held write goes, then the test's threads are joined.
struct ReleaseAndJoin {
    std::vector<std::thread*> Threads;
    ~ReleaseAndJoin() {
        releaseWrite();
        for (std::thread* T : Threads)
            if (T->joinable()) T->join();
    }
};

// The driver's system calls run without the device's lock: other threads' calls go on while
// one is in the kernel, and only those that must not overlap it (purge, close) wait for it.
TEST(TtyTest, SystemCallInFlightHoldsUpOnlyPurgeAndClose) {
    PtyPlug plug;
    SysCallsGuard guard;
    gWriteEntered = false;
    gWriteRelease = false;
    Handle port = test::OpenPort(plug.Path());
    ASSERT_TRUE(port.Valid());
    COMMTIMEOUTS t = test::ImmediateTimeouts();
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    Sys().Write = heldWrite;
    std::thread writer, watchdog, purger, second, closer;
    ReleaseAndJoin threads{{&writer, &watchdog, &purger, &second, &closer}};
    std::atomic<bool> writeDone{false};
    writer = std::thread([&] {
        EXPECT_TRUE(test::WriteAll(port, "held"));
        writeDone = true;
    });
    ASSERT_TRUE(writeHeld()) << "the write never reached the kernel";

    // Should a call wait for the write after all, this lets it go, and the test fails.
    std::atomic<bool> rescued{false};
    watchdog = std::thread([&] {
        for (int i = 0; i < 100 && !writeDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (releaseWrite()) rescued = true;
    });
    COMSTAT st{};
    EXPECT_TRUE(ClearCommError(port, nullptr, &st));
    EXPECT_EQ(st.cbOutQue, 4u); // the bytes in flight are still the write's
    DWORD status = 0;
    EXPECT_TRUE(GetCommModemStatus(port, &status));
    char c;
    DWORD n = 1;
    Handle ev = NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    EXPECT_TRUE(ReadFile(port, &c, 1, &n, &ov));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(rescued.load()) << "a call waited for the write in flight";

    std::atomic<bool> purged{false};
    purger = std::thread([&] {
        EXPECT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
        purged = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(purged.load()) << "the purge did not wait for the write in flight";
    releaseWrite();
    purger.join();
    writer.join();
    watchdog.join();
    EXPECT_TRUE(purged.load());
    EXPECT_TRUE(writeDone.load());

    // The descriptor is not closed under a write that uses it.
    gWriteEntered = false;
    gWriteRelease = false;
    second = std::thread([&] { test::WriteAll(port, "more"); });
    ASSERT_TRUE(writeHeld()) << "the second write never reached the kernel";
    std::atomic<bool> closed{false};
    closer = std::thread([&] {
        port.Close();
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load()) << "the close did not wait for the write in flight";
    releaseWrite();
    closer.join();
    second.join();
    EXPECT_TRUE(closed.load());
}

// A tty with modem lines, faked behind the system-call seam on a pty: TIOCMGET reads
// gModemIn, TIOCMBIS/TIOCMBIC drive gModemOut, TIOCMIWAIT blocks until a byte comes down
// gLineChange (and, like the real call, ends with EINTR on a signal).
std::atomic<int> gModemIn{0}, gModemOut{0};
int gLineChange[2] = {-1, -1};

int fakeModemIoctl(int fd, unsigned long request, void* arg) {
    switch (request) {
    case TIOCMGET:
        *static_cast<int*>(arg) = gModemIn;
        return 0;
    case TIOCMBIS:
        gModemOut |= *static_cast<int*>(arg);
        return 0;
    case TIOCMBIC:
        gModemOut &= ~*static_cast<int*>(arg);
        return 0;
    case TIOCMIWAIT: {
        char c;
        return ::read(gLineChange[0], &c, 1) == 1 ? 0 : -1;
    }
    default:
        return RealSysCalls().Ioctl(fd, request, arg);
    }
}

TEST(TtyTest, ModemLinesOfARealDevice) {
    PtyPlug plug;
    SysCallsGuard guard;
    ASSERT_EQ(::pipe(gLineChange), 0);
    gModemIn = 0;
    gModemOut = 0;
    Sys().Ioctl = fakeModemIoctl;
    {
        Handle port = test::OpenPort(plug.Path());
        ASSERT_TRUE(port.Valid());
        DCB d{};
        ASSERT_TRUE(GetCommState(port, &d));
        d.Flags = DCB_fBinary | DCB_DTR_CONTROL_ENABLE | DCB_RTS_CONTROL_DISABLE;
        ASSERT_TRUE(SetCommState(port, &d));
        EXPECT_EQ(gModemOut & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
        ASSERT_TRUE(EscapeCommFunction(port, SETRTS));
        EXPECT_EQ(gModemOut & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);

        ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD | EV_RING));
        Handle ev = NewEvent();
        OVERLAPPED ov{};
        ov.hEvent = ev;
        DWORD events = 0, n = 0;
        ASSERT_FALSE(WaitCommEvent(port, &events, &ov));
        DWORD result = WAIT_FAILED;
        std::thread waiter([&] { result = WaitForSingleObject(ev, 10000); });
        gModemIn = TIOCM_CTS | TIOCM_CD;
        ASSERT_EQ(::write(gLineChange[1], "x", 1), 1);
        waiter.join();
        ASSERT_EQ(result, WAIT_OBJECT_0);
        ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, FALSE));
        EXPECT_EQ(events, EV_CTS | EV_RLSD);
        DWORD status = 0;
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, MS_CTS_ON | MS_RLSD_ON);
    } // closing stops the watcher blocked in TIOCMIWAIT
    ::close(gLineChange[0]);
    ::close(gLineChange[1]);
}

// Closing a port whose output CTS holds drops that output instead of sending it once the
// saved settings (without flow control) come back; other output is still delivered.
TEST(TtyTest, CloseDropsOnlyOutputThatCtsHolds) {
    struct Case {
        const char* Name;
        DWORD Flow;
        int Lines;
        bool Dropped;
    };
    const Case cases[] = {
        {"CTS flow, CTS off", DCB_fOutxCtsFlow, 0, true},
        {"RTS handshake, CTS off", DCB_RTS_CONTROL_HANDSHAKE, 0, true},
        {"CTS flow, CTS on", DCB_fOutxCtsFlow, TIOCM_CTS, false},
        {"no flow control, CTS off", DCB_RTS_CONTROL_ENABLE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PtyPlug plug(c.Dropped ? PtyPlug::Packet : PtyPlug::Manual);
        SysCallsGuard guard;
        ASSERT_EQ(::pipe(gLineChange), 0);
        gModemIn = c.Lines;
        Sys().Ioctl = fakeModemIoctl;
        {
            Handle port = test::OpenPort(plug.Path());
            ASSERT_TRUE(port.Valid());
            DCB d{};
            ASSERT_TRUE(GetCommState(port, &d));
            d.Flags = DCB_fBinary | DCB_DTR_CONTROL_ENABLE | c.Flow;
            if (!(c.Flow & DCB_fRtsControlMask)) d.Flags |= DCB_RTS_CONTROL_ENABLE;
            ASSERT_TRUE(SetCommState(port, &d));
            // The pty sends regardless of CTS, so its master does not read until the close.
            ASSERT_TRUE(test::WriteAll(port, "held"));
        }
        if (c.Dropped)
            EXPECT_TRUE(plug.WaitForPacket(TIOCPKT_FLUSHWRITE));
        else
            EXPECT_EQ(plug.Read(4), "held");
        ::close(gLineChange[0]);
        ::close(gLineChange[1]);
    }
}

} // namespace
} // namespace sarnel::win
