/*
 * Checks WriteFileAtomically and ReadWholeFile on real files, with a fresh temporary directory for
 * each test. A write is judged by what is on disk afterwards: the target's bytes, its mode or
 * link, and the directory listing, where a leftover temporary file would show as an extra name.
 * Failures are expected as std::system_error.
 */
#include "platform/store/AtomicFile.h"

#include "tests/platform/store/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

namespace sarnel::store {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;
using test::WriteText;

// Sorted because directory_iterator promises no order. Names starting with a dot are listed too,
// so a hidden temporary file is seen.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFileTest, ReplacesContentKeepsPermissionsAndLeavesNoTemporaryFile) {
    TTempDir dir;
    const fs::path file = dir / "a.ini";
    WriteFileAtomically(file, "first\n");
    EXPECT_EQ(ReadText(file), "first\n");

    ::chmod(file.c_str(), 0640);
    // The length 15 is 6 for "second", 1 for the NUL and 8 for "with nul"; without it the string
    // would end at the NUL.
    WriteFileAtomically(file, std::string("second\0with nul", 15));
    EXPECT_EQ(ReadText(file), std::string("second\0with nul", 15));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.Path()), std::vector<std::string>{"a.ini"});
}

TEST(AtomicFileTest, FailedReplaceLeavesTargetAndRemovesTemporaryFile) {
    TTempDir dir;
    // A directory in the target's place makes the final rename fail after the temporary
    // file was written in full.
    fs::create_directory(dir / "taken");
    WriteText(dir / "taken" / "inside", "kept");
    EXPECT_THROW(WriteFileAtomically(dir / "taken", "new"), std::system_error);
    EXPECT_EQ(ReadText(dir / "taken" / "inside"), "kept");
    EXPECT_EQ(entries(dir.Path()), std::vector<std::string>{"taken"});

    // Here the target's parent directory is missing, so no file can be created beside it.
    EXPECT_THROW(WriteFileAtomically(dir / "missing" / "x", "new"), std::system_error);
}

TEST(AtomicFileTest, FollowsSymbolicLink) {
    TTempDir dir;
    WriteText(dir / "real", "old");
    fs::create_symlink("real", dir / "link");
    WriteFileAtomically(dir / "link", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    // Renaming over the link itself would leave "old" here.
    EXPECT_EQ(ReadText(dir / "real"), "new");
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

} // namespace
} // namespace sarnel::store
