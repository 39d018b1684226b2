#include "app/SessionLog.h"

#include "platform/qt/QtBridge.h"
#include "serial/Sarnel.h"
#include "tests/support/GuiPump.h"
#include "tests/support/PtyPlug.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const TWallClock::time_point T1 = TWallClock::time_point(seconds(1799071387) + milliseconds(123));
const TWallClock::time_point T2 = T1 + milliseconds(1001);

std::string contents(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

std::uintmax_t sizeOf(const fs::path& File) {
    std::error_code Error;
    const auto Size = fs::file_size(File, Error);
    return Error ? 0 : Size;
}

class SessionLogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int Argc = 1;
        static char Name[] = "sessionlog-tests";
        static char* Argv[] = {Name, nullptr};
        App = std::make_unique<QCoreApplication>(Argc, Argv);
        Bridge = std::make_unique<TQtBridge>();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    static void TearDownTestSuite() {
        Bridge.reset();
        App.reset();
    }
    void SetUp() override {
        char Name[] = "/tmp/sarnel-log-XXXXXX";
        ASSERT_NE(mkdtemp(Name), nullptr);
        Dir = Name;
    }
    void TearDown() override { fs::remove_all(Dir); }

    static inline std::unique_ptr<QCoreApplication> App;
    static inline std::unique_ptr<TQtBridge> Bridge;
    fs::path Dir;
};

// Every byte value, then 4 MiB of random bytes in blocks of random sizes (some far above the
// buffer's size), reach the file exactly, in order.
TEST_F(SessionLogTest, RawLogHoldsEveryByteAsItCame) {
    std::string Sent;
    for (int I = 0; I < 256; ++I)
        Sent.push_back(static_cast<char>(I));
    std::mt19937 Random(7);
    while (Sent.size() < (4u << 20))
        Sent.push_back(static_cast<char>(Random()));
    const fs::path File = Dir / "raw.log";
    TSessionLog Log;
    Log.Open(File, lmRaw);
    EXPECT_TRUE(Log.IsOpen());
    for (std::size_t At = 0; At < Sent.size();) {
        const std::size_t N = std::min<std::size_t>(Sent.size() - At, 1 + Random() % 100000);
        Log.Write(std::string_view(Sent).substr(At, N), T1);
        At += N;
    }
    EXPECT_TRUE(Log.Close());
    EXPECT_FALSE(Log.IsOpen());
    const std::string Logged = contents(File);
    ASSERT_EQ(Logged.size(), Sent.size());
    EXPECT_TRUE(Logged == Sent) << "the log differs from what was received";
}

// A port on a pseudo-terminal whose far end sends 4 MiB of random bytes: the log holds
// exactly what came, as the terminal logs it (each block as its OnRxChar reads it).
TEST_F(SessionLogTest, RawLogOfAPortMatchesWhatTheFarEndSent) {
    std::mt19937 Random(11);
    std::string Sent(4u << 20, '\0');
    for (char& C : Sent)
        C = static_cast<char>(Random());
    const fs::path File = Dir / "port.log";
    TSessionLog Log;
    Log.Open(File, lmRaw);
    test::PtyPlug Far(test::PtyPlug::Manual);
    TSarnel Port;
    Port.SetPort(Far.Path());
    std::size_t Received = 0;
    Port.OnRxChar = [&](TObject*, int Count) {
        std::string Bytes;
        Port.ReadText(Bytes, Count);
        Log.Write(Bytes, TWallClock::now());
        Received += Bytes.size();
    };
    Port.OpenPort();
    bool Written = false;
    std::thread Sender([&] { Written = Far.Write(Sent, seconds(60)); });
    const bool Arrived = test::PumpUntil([&] { return Received >= Sent.size(); }, seconds(60));
    Sender.join();
    Port.ClosePort();
    EXPECT_TRUE(Written) << "the far end could not send everything";
    ASSERT_TRUE(Arrived) << Received << " of " << Sent.size() << " bytes arrived";
    EXPECT_TRUE(Log.Close());
    const std::string Logged = contents(File);
    ASSERT_EQ(Logged.size(), Sent.size());
    EXPECT_TRUE(Logged == Sent) << "the log differs from what the far end sent";
}

// The text log: the lines as the text view shows them, each after the stamp of the block its
// first character came in; a character cut short at the end shows as U+FFFD per byte and the
// last line is ended.
TEST_F(SessionLogTest, TextLogHoldsStampedLines) {
    const fs::path File = Dir / "text.log";
    TSessionLog Log;
    Log.Open(File, lmText);
    Log.Write("ab\r\ncd\xFF", T1);
    Log.Write("e\x07\n", T2);
    Log.Write("f\xE2\x82", T2);
    EXPECT_TRUE(Log.Close());
    EXPECT_EQ(contents(File), "[14:03:07.123] ab\n"
                              "[14:03:07.123] cd\xEF\xBF\xBD"
                              "e\xE2\x90\x87\n"
                              "[14:03:08.124] f\xEF\xBF\xBD\xEF\xBF\xBD\n");
}

// What waits in memory reaches the file within FlushDelay without a Close, and at once when
// it grows past FlushSize; destruction writes the rest.
TEST_F(SessionLogTest, WritesOutOnTimeAndWhenTheBufferFills) {
    const fs::path File = Dir / "flush.log";
    {
        TSessionLog Log;
        Log.Open(File, lmRaw);
        Log.Write("hello", T1);
        EXPECT_EQ(sizeOf(File), 0u); // buffered, not written at once
        EXPECT_TRUE(test::PumpUntil([&] { return sizeOf(File) == 5; }))
            << "not written out within " << test::GuiPumpLimit.count() << " ms";
        Log.Write(std::string(TSessionLog::FlushSize, 'x'), T1);
        EXPECT_EQ(sizeOf(File), 5 + TSessionLog::FlushSize);
        Log.Write("tail", T1);
    }
    EXPECT_EQ(sizeOf(File), 5 + TSessionLog::FlushSize + 4);
}

// The error of opening File as the log, "" when it opened.
std::string openError(const fs::path& File) {
    TSessionLog Log;
    try {
        Log.Open(File, lmRaw);
    } catch (const Exception& E) {
        return Log.IsOpen() ? "open after all" : E.Message() + " / " + E.Reason();
    }
    return "";
}

// openError as an unprivileged user: root writes where others may not, so a root test runs
// it in a child that gave up root.
std::string openErrorAsUser(const fs::path& File) {
    if (geteuid() != 0) return openError(File);
    int Pipe[2];
    if (pipe(Pipe) != 0) return "no pipe";
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        std::string Said = "could not give up root";
        if (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
            setresuid(65534, 65534, 65534) == 0)
            Said = openError(File);
        [[maybe_unused]] const ssize_t Written = write(Pipe[1], Said.data(), Said.size());
        _exit(0);
    }
    close(Pipe[1]);
    std::string Said;
    char Buffer[512];
    // The child ends at once; poll bounds the wait for one that does not.
    pollfd Polled{Pipe[0], POLLIN, 0};
    while (poll(&Polled, 1, 10000) == 1) {
        const ssize_t Got = read(Pipe[0], Buffer, sizeof Buffer);
        if (Got <= 0) break;
        Said.append(Buffer, static_cast<std::size_t>(Got));
    }
    close(Pipe[0]);
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
    return Said;
}

// A file that cannot be opened: the error names it and gives the system's reason.
TEST_F(SessionLogTest, AFileThatCannotBeOpenedIsANamedError) {
    chmod(Dir.c_str(), 0755);
    const fs::path ReadOnly = Dir / "read-only.log";
    std::ofstream(ReadOnly).put('x');
    chmod(ReadOnly.c_str(), 0444);
    const struct {
        fs::path File;
        const char* Reason;
        bool AsUser;
    } Cases[] = {
        {Dir / "missing" / "a.log", "No such file or directory (errno 2)", false},
        {Dir, "Is a directory (errno 21)", false},
        {ReadOnly, "Permission denied (errno 13)", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Said = C.AsUser ? openErrorAsUser(C.File) : openError(C.File);
        EXPECT_NE(Said.find("\"" + C.File.string() + "\""), std::string::npos) << Said;
        EXPECT_NE(Said.find(C.Reason), std::string::npos) << Said;
    }
    EXPECT_EQ(contents(ReadOnly), "x");
}

// A write that fails stops the log and is reported: Flush says so, Failure names the file
// and the reason, and OnFailure hears of it once, from the event loop. The same when the
// failing write is the timer's.
TEST_F(SessionLogTest, AFailedWriteStopsTheLogAndIsReported) {
    for (bool ByTimer : {false, true}) {
        SCOPED_TRACE(ByTimer ? "written out by the timer" : "written out by Flush");
        TSessionLog Log;
        int Reported = 0;
        std::string Said;
        Log.OnFailure = [&](const Exception& E) {
            ++Reported;
            Said = E.Message() + " / " + E.Reason();
        };
        Log.Open("/dev/full", lmRaw);
        Log.Write("lost", T1);
        if (!ByTimer) {
            EXPECT_FALSE(Log.Flush());
            EXPECT_EQ(Reported, 0); // not from inside Flush
        }
        ASSERT_TRUE(test::PumpUntil([&] { return Reported > 0; })) << "not reported";
        EXPECT_NE(Said.find("\"/dev/full\""), std::string::npos) << Said;
        EXPECT_NE(Said.find("No space left on device (errno 28)"), std::string::npos) << Said;
        EXPECT_FALSE(Log.IsOpen());
        ASSERT_TRUE(Log.Failure().has_value());
        Log.Write("more", T1); // ignored: the log stopped
        EXPECT_FALSE(Log.Flush());
        EXPECT_FALSE(Log.Close());
        test::PumpUntil([] { return false; }, milliseconds(50));
        EXPECT_EQ(Reported, 1);
    }
}

// The failure's handler may end the log itself.
TEST_F(SessionLogTest, TheFailureHandlerMayDestroyTheLog) {
    auto Log = std::make_unique<TSessionLog>();
    bool Reported = false;
    Log->OnFailure = [&](const Exception&) {
        Log.reset();
        Reported = true;
    };
    Log->Open("/dev/full", lmText);
    Log->Write("x\n", T1);
    EXPECT_FALSE(Log->Flush());
    EXPECT_TRUE(test::PumpUntil([&] { return Reported; }));
    EXPECT_EQ(Log, nullptr);
}

} // namespace
} // namespace sarnel
