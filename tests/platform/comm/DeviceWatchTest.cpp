// The watcher of device directories, and the look at a name that tells a waiting port what
// to watch and whether its device is there.
#include "platform/comm/watch/DeviceWatch.h"

#include "platform/comm/core/DeviceName.h"
#include "platform/comm/LoopControl.h"
#include "tests/platform/store/TempDir.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace sarnel::win {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

// Counts the callback's calls; waits for the next one, with a limit reached only when broken.
class Calls {
public:
    // The callback keeps a pointer to this object, so it must outlive the subscription. The tests
    // declare Heard before Sub, which destroys Sub first.
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard Lock(FLock);
            ++FCount;
            FChanged.notify_all();
        };
    }
    // Compares with a count taken earlier instead of waiting for a fresh notification, so a call
    // that arrived before the wait began still counts. Returns false once the limit is reached.
    bool WaitBeyond(unsigned Seen) {
        std::unique_lock Lock(FLock);
        return FChanged.wait_for(Lock, std::chrono::seconds(10), [&] { return FCount > Seen; });
    }
    unsigned Count() {
        std::lock_guard Lock(FLock);
        return FCount;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    unsigned FCount = 0;
};

// One subscription watches a directory entry and a loopback plug, and each stage makes one kind of
// change. The stages ask for at least one further call, not an exact number, as a single change
// may be told more than once.
TEST(DeviceWatch, TellsOfEntriesPlugsAndTimers) {
    TTempDir Dir;
    Calls Heard;
    auto Sub = SubscribeDeviceChanges(Heard.Callback());
    Sub->Watch(
        {{WatchPlace::Entry, Dir.Path().string(), "ttyUSB3"}, {WatchPlace::Plug, {}, "LOOPBACK7"}});

    // Taken before the change: read afterwards, the count could already include the call, and the
    // wait would run to its limit.
    unsigned Seen = Heard.Count();
    test::WriteText(Dir / "ttyUSB3", "");
    ASSERT_TRUE(Heard.WaitBeyond(Seen));

    Seen = Heard.Count();
    fs::permissions(Dir / "ttyUSB3", fs::perms::owner_read); // udev setting the mode
    ASSERT_TRUE(Heard.WaitBeyond(Seen));

    Seen = Heard.Count();
    LoopControl::For("LOOPBACK7").Unplug();
    ASSERT_TRUE(Heard.WaitBeyond(Seen));
    Seen = Heard.Count();
    // Besides being a change of its own, this leaves the plug as the test found it.
    LoopControl::For("LOOPBACK7").Replug();
    ASSERT_TRUE(Heard.WaitBeyond(Seen));

    Seen = Heard.Count();
    Sub->CallAfter(std::chrono::milliseconds(1));
    ASSERT_TRUE(Heard.WaitBeyond(Seen));

    // The watched directory itself going is a change too.
    Seen = Heard.Count();
    fs::remove_all(Dir.Path());
    ASSERT_TRUE(Heard.WaitBeyond(Seen));
}

// Each round's subscription ends with the round, and the next one must still hear of changes. The
// directory stays the same throughout, so the file names n0, n1 and n2 differ to make every write
// a new entry.
TEST(DeviceWatch, SubscribersComeAndGo) {
    TTempDir Dir;
    for (int Round = 0; Round < 3; ++Round) {
        Calls Heard;
        auto Sub = SubscribeDeviceChanges(Heard.Callback());
        Sub->Watch({{WatchPlace::Entry, Dir.Path().string(), {}}});
        const unsigned Seen = Heard.Count();
        test::WriteText(Dir / ("n" + std::to_string(Round)), "");
        ASSERT_TRUE(Heard.WaitBeyond(Seen));
    }
}

// Make prepares the case inside the directory it is given and returns the name to probe. An Error
// of 0 means that a device is there.
struct ProbeCase {
    const char* What;
    std::function<std::string(const TTempDir&)> Make; // returns the name to look at
    DWORD Error;
};

TEST(ProbeDeviceName, TellsWhatIsThereWithoutOpening) {
    const ProbeCase Cases[] = {
        {"a device node", [](const TTempDir&) { return std::string("/dev/null"); }, 0},
        {"a link to a device",
         [](const TTempDir& D) {
             fs::create_symlink("/dev/null", D / "by-id");
             return (D / "by-id").string();
         },
         0},
        {"nothing", [](const TTempDir& D) { return (D / "ttyUSB0").string(); },
         ERROR_FILE_NOT_FOUND},
        {"a dangling link",
         [](const TTempDir& D) {
             // The link itself exists but its target does not, and the probe must answer as it
             // does for a name with nothing behind it.
             fs::create_symlink(D / "gone", D / "link");
             return (D / "link").string();
         },
         ERROR_FILE_NOT_FOUND},
        {"a link loop",
         [](const TTempDir& D) {
             // a leads to b and b back to a. Relative targets are resolved from the link's own
             // directory, so both stay inside the temporary one.
             fs::create_symlink("b", D / "a");
             fs::create_symlink("a", D / "b");
             return (D / "a").string();
         },
         ERROR_CANT_RESOLVE_FILENAME},
        {"a plain file",
         [](const TTempDir& D) {
             test::WriteText(D / "file", "x");
             return (D / "file").string();
         },
         ERROR_INVALID_FUNCTION},
        {"a dotdot name", [](const TTempDir&) { return std::string("../etc/passwd"); },
         ERROR_INVALID_NAME},
    };
    for (const ProbeCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // A fresh directory for every case, so that no case sees the files or links of another.
        TTempDir Dir;
        const DeviceProbe Probe = ProbeDeviceName(C.Make(Dir));
        EXPECT_EQ(Probe.Error, C.Error);
        // Identity must be nonzero exactly when a device was found, and zero beside every error.
        EXPECT_EQ(Probe.Identity != 0, C.Error == 0);
    }
}

// The lists are compared in order. For a link, its own entry comes before its target's; for
// missing folders, the deepest comes first, then each parent up to one that exists.
TEST(ProbeDeviceName, WatchesEveryLinkAndTheNearestDirectoryThatExists) {
    TTempDir Dir;
    const std::string D = Dir.Path().string();
    fs::create_directories(Dir / "dev");
    fs::create_directories(Dir / "by-id");
    // The target is relative to by-id, so the expected place is the dev folder beside it, without
    // the "..". The device ttyUSB1 is never created; only its folder is.
    fs::create_symlink("../dev/ttyUSB1", Dir / "by-id" / "stable");
    // The link's directory entry, and its target's, whose directory exists.
    EXPECT_EQ(ProbeDeviceName(D + "/by-id/stable").Places,
              (std::vector<WatchPlace>{{WatchPlace::Entry, D + "/by-id", "stable"},
                                       {WatchPlace::Entry, D + "/dev", "ttyUSB1"}}));
    // A missing folder of the name is watched for from its parent.
    EXPECT_EQ(ProbeDeviceName(D + "/serial/by-id/usb-x").Places,
              (std::vector<WatchPlace>{{WatchPlace::Entry, D + "/serial/by-id", "usb-x"},
                                       {WatchPlace::Entry, D + "/serial", "by-id"},
                                       {WatchPlace::Entry, D, "serial"}}));
}

// The plain name and the one with the device prefix must reach the same plug. Its state is kept
// under the name, outside this test, so the plug has to be put back at the end.
TEST(ProbeDeviceName, ThePlugIsThereWhilePluggedIn) {
    LoopControl& Loop = LoopControl::For("LOOPBACK8");
    EXPECT_EQ(ProbeDeviceName("LOOPBACK8").Error, 0u);
    Loop.Unplug();
    const DeviceProbe Probe = ProbeDeviceName("\\\\.\\LOOPBACK8");
    EXPECT_EQ(Probe.Error, ERROR_FILE_NOT_FOUND);
    // The place is reported although the plug is out, which is what lets a waiting port hear of
    // its return.
    EXPECT_EQ(Probe.Places, (std::vector<WatchPlace>{{WatchPlace::Plug, {}, "LOOPBACK8"}}));
    // Reached even when a check above fails, since EXPECT, unlike ASSERT, lets the test go on.
    Loop.Replug();
}

} // namespace
} // namespace sarnel::win
