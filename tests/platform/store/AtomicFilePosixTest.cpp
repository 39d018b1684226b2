// What the atomic replace keeps of the old file on POSIX: its permissions, and a symbolic
// link in its place.
#include "platform/store/AtomicFile.h"
#include "tests/platform/store/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sarnel::store {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;
using test::WriteText;

TEST(AtomicFilePosixTest, KeepsPermissions) {
    TTempDir dir;
    const fs::path file = dir / "a.ini";
    WriteFileAtomically(file, "first\n");
    ::chmod(file.c_str(), 0640);
    WriteFileAtomically(file, "second\n");
    EXPECT_EQ(ReadText(file), "second\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFilePosixTest, FollowsSymbolicLink) {
    TTempDir dir;
    WriteText(dir / "real", "old");
    fs::create_symlink("real", dir / "link");
    WriteFileAtomically(dir / "link", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(ReadText(dir / "real"), "new");
}

} // namespace
} // namespace sarnel::store
