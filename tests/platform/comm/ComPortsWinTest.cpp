// Windows' own view of its COM ports: the installed list (SERIALCOMM), a name's probe, and the
// device watcher on the system's notifications. The list needs a COM port the runner set up
// (SARNEL_TEST_COM); the rest runs anywhere.
#include "platform/comm/com/ComSystem.h"
#include "platform/comm/core/DeviceName.h"
#include "platform/comm/watch/DeviceWatch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>

namespace sarnel::win {
namespace {

TEST(ComPorts, TheInstalledListHoldsThePortAndItsProbeFindsIt) {
    const char* name = std::getenv("SARNEL_TEST_COM");
    if (!name || !*name) GTEST_SKIP() << "no port named: SARNEL_TEST_COM is not set";
    const std::string port = ResolveDeviceName(name).Name;
    const std::vector<std::string> ports = com::InstalledComPorts();
    EXPECT_NE(std::find(ports.begin(), ports.end(), port), ports.end())
        << port << " is not under HARDWARE\\DEVICEMAP\\SERIALCOMM";
    const DeviceProbe probe = ProbeDeviceName(name);
    EXPECT_EQ(probe.Error, 0u);
    ASSERT_EQ(probe.Places.size(), 1u);
    EXPECT_EQ(probe.Places[0].Name, port);
}

TEST(ComPorts, NamesLeaveNeitherTheDeviceNamespaceNorTheirPort) {
    struct Case {
        const char* Name;
        DWORD Error;
    };
    const Case cases[] = {
        {"COM250", ERROR_FILE_NOT_FOUND}, // no such device
        {"\\\\.\\COM250", ERROR_FILE_NOT_FOUND},
        {"C:", ERROR_INVALID_NAME},         // a volume
        {"COM1\\file", ERROR_INVALID_NAME}, // a file beneath a device
        {"..\\COM1", ERROR_INVALID_NAME},
        {"/tmp/port", ERROR_INVALID_NAME}, // a path of another system
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ProbeDeviceName(c.Name).Error, c.Error);
        const HANDLE h = CreateFileA(c.Name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.Error);
    }
    // One spelling for one port.
    EXPECT_EQ(ResolveDeviceName("com3").Name, ResolveDeviceName("\\\\.\\COM3").Name);
}

// The watcher's thread on Windows waits on its window's messages and its wake-up event: it
// calls when asked to, and lets go of a subscriber that leaves.
TEST(ComPorts, TheWatcherCallsWhenAskedAndLetsGo) {
    std::mutex lock;
    std::condition_variable called;
    unsigned count = 0;
    auto sub = SubscribeDeviceChanges([&] {
        std::lock_guard guard(lock);
        ++count;
        called.notify_all();
    });
    sub->Watch(ProbeDeviceName("COM250").Places);
    for (unsigned round = 1; round <= 3; ++round) {
        sub->CallAfter(std::chrono::milliseconds(5));
        std::unique_lock guard(lock);
        ASSERT_TRUE(called.wait_for(guard, std::chrono::seconds(10), [&] {
            return count >= round;
        })) << "no call within 10 s";
    }
    sub.reset(); // returns once no call runs
    EXPECT_EQ(count, 3u);
}

} // namespace
} // namespace sarnel::win
