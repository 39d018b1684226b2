// Writers in several processes at once on Windows: each keeps every entry, as the lock file's
// LockFileEx lock serialises their read-modify-writes. The writers are this test program
// itself, started again to run only the writer's part.
#include "platform/store/AtomicFile.h"
#include "platform/store/IniFile.h"
#include "tests/platform/store/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace sarnel {
namespace {

constexpr int Processes = 4;
constexpr int Keys = 30;

std::string keyName(int process, int key) {
    return "p" + std::to_string(process) + "k" + std::to_string(key);
}

// The writer's part, in a started copy only (SARNEL_WRITER names its number and file).
TEST(WritersWinTest, WriterPart) {
    const char* number = std::getenv("SARNEL_WRITER");
    const char* file = std::getenv("SARNEL_WRITER_FILE");
    if (!number || !file) GTEST_SKIP() << "run by ProcessesWritingAtOnceKeepEveryEntry";
    store::SetLockWaitLimit(std::chrono::seconds(30));
    TIniFile ini(file);
    for (int k = 0; k < Keys; ++k)
        ini.WriteInteger("Writers", keyName(std::atoi(number), k), k);
}

// Owns a started process; one that has not ended when the test is done is ended.
class Child {
public:
    explicit Child(int number, const std::string& file) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command =
            L"\"" + std::wstring(self) + L"\" --gtest_filter=WritersWinTest.WriterPart";
        ::SetEnvironmentVariableA("SARNEL_WRITER", std::to_string(number).c_str());
        ::SetEnvironmentVariableA("SARNEL_WRITER_FILE", file.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        Started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info) != 0;
        ::SetEnvironmentVariableA("SARNEL_WRITER", nullptr);
        ::SetEnvironmentVariableA("SARNEL_WRITER_FILE", nullptr);
        if (Started) {
            ::CloseHandle(info.hThread);
            Process = info.hProcess;
        }
    }
    ~Child() {
        if (!Started) return;
        if (::WaitForSingleObject(Process, 0) != WAIT_OBJECT_0) ::TerminateProcess(Process, 1);
        ::CloseHandle(Process);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started = false;
    HANDLE Process = nullptr;
};

TEST(WritersWinTest, ProcessesWritingAtOnceKeepEveryEntry) {
    if (std::getenv("SARNEL_WRITER")) GTEST_SKIP();
    test::TTempDir dir;
    const std::string file = store::Utf8Of(dir / "shared.ini");
    std::vector<std::unique_ptr<Child>> children;
    std::vector<HANDLE> processes;
    for (int p = 0; p < Processes; ++p) {
        children.push_back(std::make_unique<Child>(p, file));
        ASSERT_TRUE(children.back()->Started) << "process " << p << " did not start";
        processes.push_back(children.back()->Process);
    }
    ASSERT_EQ(::WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), TRUE,
                                       120000),
              WAIT_OBJECT_0)
        << "the writers did not end within 120 s";
    for (HANDLE process : processes) {
        DWORD status = 1;
        ::GetExitCodeProcess(process, &status);
        EXPECT_EQ(status, 0u);
    }
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadSection("Writers").size(), std::size_t(Processes * Keys));
    for (int p = 0; p < Processes; ++p)
        for (int k = 0; k < Keys; ++k)
            EXPECT_EQ(ini.ReadInteger("Writers", keyName(p, k), -1), k);
}

} // namespace
} // namespace sarnel
