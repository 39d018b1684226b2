// What the atomic replace keeps of the old file on Windows, and how it meets other programs
// that hold the file open.
#include "platform/store/AtomicFile.h"
#include "platform/store/IniFile.h"
#include "platform/store/win/WinText.h"
#include "tests/platform/store/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace sarnel::store {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempDir;

DWORD attributesOf(const fs::path& file) {
    return ::GetFileAttributesW(file.wstring().c_str());
}

// Another program's handle on the file, opened without sharing deletion (or anything).
class ForeignHandle {
public:
    explicit ForeignHandle(const fs::path& file)
        : FHandle(::CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(FHandle, INVALID_HANDLE_VALUE);
    }
    ~ForeignHandle() { Close(); }
    void Close() {
        if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE FHandle;
};

TEST(AtomicFileWinTest, TheNewFileStaysHidden) {
    TTempDir dir;
    const fs::path file = dir / "hidden.ini";
    WriteFileAtomically(file, "first\n");
    ASSERT_TRUE(::SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN));
    WriteFileAtomically(file, "second\n");
    EXPECT_EQ(ReadText(file), "second\n");
    EXPECT_TRUE(attributesOf(file) & FILE_ATTRIBUTE_HIDDEN);
}

// A read-only file is not replaced; the failure names the file and the system's reason.
TEST(AtomicFileWinTest, AReadOnlyFileIsKeptAndTheReasonGiven) {
    TTempDir dir;
    const fs::path file = dir / "kept.ini";
    WriteFileAtomically(file, "[S]\nK=old\n");
    ASSERT_TRUE(::SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        TIniFile(Utf8Of(file)).WriteString("S", "K", "new");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const EIniFileException& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("kept.ini"), std::string::npos) << what;
        EXPECT_NE(what.find(SystemReason(ERROR_ACCESS_DENIED)), std::string::npos) << what;
    }
    EXPECT_EQ(ReadText(file), "[S]\nK=old\n");
    ::SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "the file and its lock file, no temporary file";
}

// A program that holds the file for a moment delays the replace; one that holds it for long
// makes it fail with the system's reason, the old file intact.
TEST(AtomicFileWinTest, AForeignHandleDelaysTheReplaceOrMakesItFail) {
    TTempDir dir;
    const fs::path file = dir / "held.ini";
    WriteFileAtomically(file, "old");
    {
        ForeignHandle held(file);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            held.Close();
        });
        EXPECT_NO_THROW(WriteFileAtomically(file, "new"));
        release.join();
        EXPECT_EQ(ReadText(file), "new");
    }
    ForeignHandle held(file);
    try {
        WriteFileAtomically(file, "newer");
        ADD_FAILURE() << "replaced while another program held the file";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("held.ini"), std::string::npos) << e.what();
    }
    held.Close();
    EXPECT_EQ(ReadText(file), "new");
}

TEST(AtomicFileWinTest, MissingFoldersAreReportedInTheSystemsWords) {
    TTempDir dir;
    try {
        TIniFile(Utf8Of(dir / "missing" / "x.ini")).WriteString("S", "K", "v");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const EIniFileException& e) {
        EXPECT_NE(std::string(e.what()).find(SystemReason(ERROR_PATH_NOT_FOUND)), std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace sarnel::store
