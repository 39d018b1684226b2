#include "platform/store/AtomicFile.h"

#include "tests/platform/store/TempDir.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <system_error>
#include <thread>

namespace sarnel::store {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;
using test::WriteText;

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile) {
    TTempDir dir;
    const fs::path file = dir / "a.ini";
    WriteFileAtomically(file, "first\n");
    EXPECT_EQ(ReadText(file), "first\n");
    WriteFileAtomically(file, std::string("second\0with nul", 15));
    EXPECT_EQ(ReadText(file), std::string("second\0with nul", 15));
    EXPECT_EQ(entries(dir.Path()), std::vector<std::string>{"a.ini"});
}

TEST(AtomicFileTest, FailedReplaceLeavesTargetAndRemovesTemporaryFile) {
    TTempDir dir;
    // A directory in the target's place makes the final replace fail after the temporary
    // file was written in full.
    fs::create_directory(dir / "taken");
    WriteText(dir / "taken" / "inside", "kept");
    EXPECT_THROW(WriteFileAtomically(dir / "taken", "new"), std::system_error);
    EXPECT_EQ(ReadText(dir / "taken" / "inside"), "kept");
    EXPECT_EQ(entries(dir.Path()), std::vector<std::string>{"taken"});

    // Here the target's parent directory is missing, so no file can be created beside it.
    EXPECT_THROW(WriteFileAtomically(dir / "missing" / "x", "new"), std::system_error);
}

TEST(AtomicFileTest, ReadWholeFileTellsMissingFromUnreadable) {
    TTempDir dir;
    EXPECT_EQ(ReadWholeFile(dir / "missing"), std::nullopt);
    // A missing directory on the way counts as a missing file, while a path that exists but is no
    // readable file throws.
    EXPECT_EQ(ReadWholeFile(dir / "missing" / "deeper"), std::nullopt);
    EXPECT_THROW(ReadWholeFile(dir.Path()), std::system_error);
    WriteText(dir / "f", "content");
    EXPECT_EQ(ReadWholeFile(dir / "f"), "content");
}

// Names in any script reach the system intact: our paths are UTF-8 on every system.
TEST(AtomicFileTest, Utf8NamesAreKept) {
    TTempDir dir;
    const std::string name = "Configura\xC3\xA7\xC3\xA3o \xD0\xBF\xD0\xBE\xD1\x80\xD1\x82.ini";
    const fs::path file = dir.Path() / PathFromUtf8(name);
    WriteFileAtomically(file, "x=1\n");
    EXPECT_EQ(ReadWholeFile(file), "x=1\n");
    EXPECT_EQ(Utf8Of(file.filename()), name);
    ASSERT_EQ(entries(dir.Path()).size(), 1u);
    EXPECT_EQ(Utf8Of(fs::directory_iterator(dir.Path())->path().filename()), name);
}

// Readers take no lock: while one writer replaces the file over and over, every read finds
// one whole version or the other, never a mix, a short file or no file at all.
TEST(AtomicFileTest, ReadersSeeTheOldOrTheNewFileWhole) {
    TTempDir dir;
    const fs::path file = dir / "shared.ini";
    const std::string a(20000, 'a'), b(30000, 'b');
    WriteFileAtomically(file, a);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!stop) {
            try {
                const auto content = ReadWholeFile(file);
                if (!content || (*content != a && *content != b)) ++torn;
            } catch (const std::system_error&) {
                ++torn;
            }
            ++reads;
            // A moment between reads with the file closed: Wine's rename, like the classic one
            // of Windows, cannot replace a file while any reader holds it open, and a reader
            // that never let go would keep every writer off.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The writes begin once the reader is reading.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    // A write that fails is reported as such, with the reader stopped first.
    try {
        for (int i = 0; i < 100; ++i)
            WriteFileAtomically(file, i % 2 ? a : b);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a replace failed while a reader read: " << e.what();
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
}

// Two writers in one process each take the lock through a file of their own, as two processes
// do: the second waits for the first and gives up, saying why, when it is held too long.
TEST(AtomicFileTest, TheLockKeepsOutASecondWriterForABoundedWhile) {
    TTempDir dir;
    const fs::path file = dir / "shared.ini";
    SetLockWaitLimit(std::chrono::milliseconds(200));
    {
        WriteLock held = WriteLock::Beside(file);
        try {
            WriteLock second = WriteLock::Beside(file);
            ADD_FAILURE() << "the second writer got the lock";
        } catch (const LockTimeout& e) {
            EXPECT_NE(std::string(e.what()).find("locked by another writer"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_NO_THROW(WriteLock::Beside(file));
    SetLockWaitLimit(std::chrono::seconds(5));
}

} // namespace
} // namespace sarnel::store
