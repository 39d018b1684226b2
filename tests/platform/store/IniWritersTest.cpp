// Writers of one INI file at once, on every system: objects on their own threads (each takes
// the lock through a file of its own, as processes do) keep every entry, a writer that keeps
// the lock makes the next one fail with a reason, and temporary files that writers killed
// mid-write left behind are gone after the next write.
#include "platform/store/AtomicFile.h"
#include "platform/store/IniFile.h"
#include "tests/platform/store/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteText;

class IniWritersTest : public ::testing::Test {
protected:
    IniWritersTest() { store::SetLockWaitLimit(std::chrono::milliseconds(200)); }
    ~IniWritersTest() override { store::SetLockWaitLimit(std::chrono::seconds(5)); }

    TTempDir Dir;
    std::string Ini = store::Utf8Of(Dir / "shared.ini");
};

TEST_F(IniWritersTest, ObjectsWritingAtOnceKeepEveryEntry) {
    store::SetLockWaitLimit(std::chrono::seconds(30)); // only contention here, no stuck writer
    constexpr int Threads = 4, Keys = 40;
    auto keyName = [](int t, int k) { return "t" + std::to_string(t) + "k" + std::to_string(k); };
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&, t] {
            try {
                TIniFile ini(Ini);
                for (int k = 0; k < Keys; ++k)
                    ini.WriteInteger("Writers", keyName(t, k), k);
            } catch (const std::exception&) {
                ++failed;
            }
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failed, 0);
    TIniFile ini(Ini);
    EXPECT_EQ(ini.ReadSection("Writers").size(), std::size_t(Threads * Keys));
    for (int t = 0; t < Threads; ++t)
        for (int k = 0; k < Keys; ++k)
            EXPECT_EQ(ini.ReadInteger("Writers", keyName(t, k), -1), k);
}

TEST_F(IniWritersTest, AWriterThatKeepsTheLockMakesTheNextOneFailSayingWhy) {
    TIniFile ini(Ini);
    ini.WriteString("S", "K", "old");
    {
        store::WriteLock other = store::WriteLock::Beside(Dir / "shared.ini");
        try {
            ini.WriteString("S", "K", "new");
            ADD_FAILURE() << "the write did not fail";
        } catch (const EIniFileException& e) {
            EXPECT_NE(std::string(e.what()).find("locked by another writer"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(ini.ReadString("S", "K", ""), "old"); // reads take no lock
    }
    ini.WriteString("S", "K", "new");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "new");
}

TEST_F(IniWritersTest, TheNextWriteRemovesWhatKilledWritersLeft) {
    TIniFile ini(Ini);
    ini.WriteString("S", "K", "1");
    const std::vector<std::string> leftovers = {".shared.ini.tmp4242.0", ".shared.ini.tmp17.3"};
    // Names that only look alike: another file's, or not of the pattern.
    const std::vector<std::string> others = {".other.ini.tmp1.1", ".shared.ini.tmpx.1",
                                             ".shared.ini.tmp1.", "shared.ini.tmp1.1"};
    for (const std::string& name : leftovers)
        WriteText(Dir / name, "a full copy of the settings");
    for (const std::string& name : others)
        WriteText(Dir / name, "");
    ini.WriteString("S", "K", "2");
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(Dir / name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(Dir / name)) << name;
    EXPECT_EQ(ini.ReadString("S", "K", ""), "2");
}

} // namespace
} // namespace sarnel
