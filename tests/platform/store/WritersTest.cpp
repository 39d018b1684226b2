// Both stores with other writers about: processes writing at once keep every entry, a writer
// that keeps the lock too long makes the next one fail with a reason, and the temporary files
// that killed writers left are gone after the next write.
#include "platform/store/AtomicFile.h"
#include "platform/store/IniFile.h"
#include "platform/store/Registry.h"
#include "tests/platform/store/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteText;

constexpr int Processes = 4;
constexpr int Keys = 40;

std::string keyName(int process, int key) {
    return "p" + std::to_string(process) + "k" + std::to_string(key);
}

// Runs Body(process) in that many processes at once; true when each ended with status 0.
template <class F> bool inProcesses(int count, F&& Body) {
    std::vector<pid_t> pids;
    for (int p = 0; p < count; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int status = 0;
            try {
                Body(p);
            } catch (...) {
                status = 1;
            }
            std::_Exit(status);
        }
        pids.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : pids) {
        int status = -1;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

// A descriptor holding an exclusive flock, as another writer in the middle of its write.
class HeldLock {
public:
    explicit HeldLock(const fs::path& path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (FFd < 0) FFd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(FFd, LOCK_EX), 0);
    }
    ~HeldLock() { ::close(FFd); }

private:
    int FFd;
};

class WritersTest : public ::testing::Test {
protected:
    WritersTest() {
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, Dir / "registry");
        store::SetLockWaitLimit(std::chrono::milliseconds(200));
    }
    ~WritersTest() override {
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, {});
        store::SetLockWaitLimit(std::chrono::seconds(5));
    }
    fs::path KeyDirectory() const { return Dir / "registry" / "writers"; }

    TTempDir Dir;
    fs::path Ini = Dir / "shared.ini";
};

TEST_F(WritersTest, ProcessesWritingAtOnceKeepEveryEntry) {
    store::SetLockWaitLimit(std::chrono::seconds(30)); // only contention here, no stuck writer
    TRegistry setup;
    ASSERT_TRUE(setup.OpenKey("Writers", true));
    ASSERT_TRUE(inProcesses(Processes, [&](int p) {
        TIniFile ini(Ini.string());
        TRegistry reg;
        if (!reg.OpenKey("Writers", false)) throw std::runtime_error("no key");
        for (int k = 0; k < Keys; ++k) {
            ini.WriteInteger("Writers", keyName(p, k), k);
            reg.WriteInteger(keyName(p, k), k);
        }
    }));
    TIniFile ini(Ini.string());
    EXPECT_EQ(ini.ReadSection("Writers").size(), std::size_t(Processes * Keys));
    EXPECT_EQ(setup.GetValueNames().size(), std::size_t(Processes * Keys));
    for (int p = 0; p < Processes; ++p)
        for (int k = 0; k < Keys; ++k) {
            EXPECT_EQ(ini.ReadInteger("Writers", keyName(p, k), -1), k);
            EXPECT_EQ(setup.ReadInteger(keyName(p, k)), k);
        }
}

TEST_F(WritersTest, AWriterThatKeepsTheLockMakesTheNextOneFailSayingWhy) {
    TIniFile ini(Ini.string());
    ini.WriteString("S", "K", "old");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Writers", true));
    reg.WriteString("K", "old");
    {
        HeldLock iniLock(Dir / ".shared.ini.lock");
        HeldLock keyLock(KeyDirectory());
        try {
            ini.WriteString("S", "K", "new");
            ADD_FAILURE() << "the INI write did not fail";
        } catch (const EIniFileException& e) {
            EXPECT_NE(std::string(e.what()).find("locked by another writer"), std::string::npos)
                << e.what();
        }
        try {
            reg.WriteString("K", "new");
            ADD_FAILURE() << "the registry write did not fail";
        } catch (const ERegistryException& e) {
            EXPECT_NE(std::string(e.what()).find("locked by another writer"), std::string::npos)
                << e.what();
        }
        EXPECT_THROW(reg.DeleteValue("K"), ERegistryException);
        // Reads take no lock.
        EXPECT_EQ(ini.ReadString("S", "K", ""), "old");
        EXPECT_EQ(reg.ReadString("K"), "old");
    }
    ini.WriteString("S", "K", "new");
    reg.WriteString("K", "new");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "new");
    EXPECT_EQ(reg.ReadString("K"), "new");
}

// Writers killed between creating their temporary file and the rename left these; under the
// lock nobody else is writing that file, so the next write removes them, and only them.
TEST_F(WritersTest, TheNextWriteRemovesWhatKilledWritersLeft) {
    TIniFile ini(Ini.string());
    ini.WriteString("S", "K", "1");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Writers", true));
    reg.WriteString("K", "1");
    const std::vector<std::string> iniLeftovers = {".shared.ini.tmp4242.0", ".shared.ini.tmp17.3"};
    const std::vector<std::string> regLeftovers = {"..key.tmp4242.0", "..key.tmp1.12"};
    // Names that only look alike: another file's, or not of the pattern.
    const std::vector<std::string> others = {".other.ini.tmp1.1", ".shared.ini.tmpx.1",
                                             ".shared.ini.tmp1.", "shared.ini.tmp1.1",
                                             ".shared.ini.lock"};
    for (const std::string& name : iniLeftovers)
        WriteText(Dir / name, "a full copy of the settings");
    for (const std::string& name : regLeftovers)
        WriteText(KeyDirectory() / name, "a full copy of the values");
    for (const std::string& name : others)
        WriteText(Dir / name, "");

    ini.WriteString("S", "K", "2");
    reg.WriteString("K", "2");
    for (const std::string& name : iniLeftovers)
        EXPECT_FALSE(fs::exists(Dir / name)) << name;
    for (const std::string& name : regLeftovers)
        EXPECT_FALSE(fs::exists(KeyDirectory() / name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(Dir / name)) << name;
    EXPECT_EQ(ini.ReadString("S", "K", ""), "2");
    EXPECT_EQ(reg.ReadString("K"), "2");
}

// The real thing: writers killed at random moments, then one write that completes.
TEST_F(WritersTest, KilledWritersLeaveNoTemporaryFileAfterTheNextWrite) {
    TIniFile ini(Ini.string());
    for (int k = 0; k < 100; ++k)
        ini.WriteString("Filler", "key" + std::to_string(k), std::string(40, 'x'));
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i)
                TIniFile(Ini.string()).WriteInteger("Crash", "counter", i);
        }
        ::usleep(static_cast<useconds_t>(1000 + (round * 7919) % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ini.WriteInteger("Crash", "after", 1);
    for (const auto& e : fs::directory_iterator(Dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".shared.ini.tmp"), std::string::npos)
            << e.path();
    EXPECT_EQ(ini.ReadSection("Filler").size(), 100u);
}

} // namespace
} // namespace sarnel
