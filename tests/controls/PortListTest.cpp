/*
 * Checks how serial ports are found, filtered, named and sorted, at three depths. FakeTtys swaps
 * the enumerator and so feeds ready-made devices to the list; FakeSystem leaves the real
 * enumerator in place and points it at a sysfs and /dev tree built in a temporary directory; the
 * last test uses the machine itself. Both helpers change program-wide settings, so they keep the
 * previous value and put it back when they are destroyed.
 */
#include "controls/PortList.h"

#include "platform/comm/LoopControl.h"
#include "serial/SarnelError.h"
#include "tests/platform/store/TempDir.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sarnel {
namespace {

// Puts a fake enumeration in place for one test and restores the real one afterwards.
class FakeTtys {
public:
    // SetTtyEnumerator hands back the enumerator it replaces, and that one is kept for the
    // destructor.
    explicit FakeTtys(TtyEnumerator fake) : FPrevious(SetTtyEnumerator(std::move(fake))) {}
    // The devices are captured by value, so each enumeration gives the same list however long the
    // caller's vector lives. The 0 returned means success; another value is taken as an errno.
    explicit FakeTtys(std::vector<TtyDevice> devices)
        : FakeTtys([devices](std::vector<TtyDevice>& out) {
              out = devices;
              return 0;
          }) {}
    ~FakeTtys() { SetTtyEnumerator(std::move(FPrevious)); }

private:
    TtyEnumerator FPrevious;
};

TtyDevice tty(std::string node, bool parent, std::string type) {
    TtyDevice device;
    device.DevNode = std::move(node);
    device.HasParent = parent;
    device.SerialType = std::move(type);
    return device;
}

// A parent and no type is the shape of a USB adapter, which the list keeps, so tests about order
// or errors need not think about the filter.
TtyDevice port(std::string node) {
    return tty(std::move(node), true, "");
}

using Names = std::vector<std::string>;

// The order is by characters, not by number: "com10" stands before "com2" because '1' is less than
// '2', and after "com1", which is its beginning. The stale entry shows that the target is
// replaced, not appended to.
TEST(PortListTest, SortsIgnoringLetterCaseAndReplacesTarget) {
    FakeTtys fake({port("COM2"), port("com10"), port("COM1")});
    Names target{"stale"};
    ListSerialPorts(target);
    EXPECT_EQ(target, (Names{"COM1", "com10", "COM2", "LOOPBACK"}));

    QStringList list{"stale"};
    ListSerialPorts(list);
    EXPECT_EQ(list, (QStringList{"COM1", "com10", "COM2", "LOOPBACK"}));
}

TEST(PortListTest, LeavesOutConsolesPlaceholdersAndNodelessDevices) {
    FakeTtys fake({
        tty("/dev/tty1", false, ""),     // virtual console: no parent
        tty("/dev/ttyAMA1", true, "0"),  // serial-core placeholder without a UART
        tty("/dev/ttyAMA0", true, "83"), // a PL011 UART
        tty("/dev/ttyUSB0", true, ""),   // USB adapters have no "type"
        tty("", true, "4"),              // no device node to open
    });
    Names target;
    ListSerialPorts(target);
    // The caption is the node without its directory, so LOOPBACK precedes ttyAMA0 as 'l' precedes
    // 't'. Sorted by the full names, the paths would come first, since '/' is less than any
    // letter.
    EXPECT_EQ(target, (Names{"LOOPBACK", "/dev/ttyAMA0", "/dev/ttyUSB0"})); // by caption
}

TEST(PortListTest, NoInstalledPortsStillOffersTheSimulatedPlug) {
    FakeTtys fake(std::vector<TtyDevice>{});
    Names target;
    ListSerialPorts(target);
    EXPECT_EQ(target, (Names{"LOOPBACK"}));
}

TEST(PortListTest, FailedEnumerationRaisesRegistryErrorAndKeepsTarget) {
    FakeTtys fake([](std::vector<TtyDevice>& out) {
        out.push_back(port("/dev/ttyUSB0")); // a partial result must not leak out
        // The errno reaches the caller as a Windows code: EACCES becomes ERROR_ACCESS_DENIED,
        // whose number 5 also appears in the message.
        return EACCES;
    });
    Names target{"kept"};
    try {
        ListSerialPorts(target);
        FAIL() << "no error raised";
    } catch (const ESarnel& e) {
        EXPECT_EQ(e.FailureCode(), ErrRegistry);
        EXPECT_EQ(e.SystemErrorCode(), static_cast<int>(win::ERROR_ACCESS_DENIED));
        EXPECT_NE(e.Message().find("(win error code: 5)"), std::string::npos) << e.Message();
    }
    // The target is untouched: neither cleared nor given the device pushed before the failure.
    EXPECT_EQ(target, (Names{"kept"}));
}

namespace fs = std::filesystem;

// A sysfs and /dev tree as the kernel and udev lay them out, in a temporary directory.
class FakeSystem {
public:
    FakeSystem() : FPrevious(SetPortListRoots({(Root / "dev").string(), (Root / "sys").string()})) {
        fs::create_directories(Root / "sys" / "class" / "tty");
        fs::create_directories(Root / "dev" / "serial" / "by-id");
        fs::create_directories(Root / "dev" / "serial" / "by-path");
    }
    // The old roots return before Root is destroyed, so the enumerator is not left pointing at the
    // temporary tree.
    ~FakeSystem() { SetPortListRoots(FPrevious); }

    // A tty under devices/Parent; Type as serial-core's attribute ("" for none), Usb as the
    // maker and model of a USB device two levels up (empty: not USB). No parent: a console.
    void Tty(const std::string& Name, const std::string& Parent, const std::string& Type = "",
             const std::pair<std::string, std::string>& Usb = {}) {
        // For ttyUSB0 under pci0/usb1/1-1/1-1:1.0 this gives
        // sys/devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0, with the class directory below it at
        // tty/ttyUSB0.
        const fs::path Device = Root / "sys" / "devices" / Parent / Name;
        const fs::path Class = Device / "tty" / Name;
        fs::create_directories(Class);
        test::WriteText(Class / "uevent", "MAJOR=188\nDEVNAME=" + Name + "\n");
        // This link is what leads from the tty to its hardware. A console gets none and so counts
        // as having no parent.
        if (!Parent.empty()) fs::create_directory_symlink(Device, Class / "device");
        if (!Type.empty()) test::WriteText(Class / "type", Type + "\n");
        if (!Usb.first.empty()) {
            // Two steps up from .../1-1/1-1:1.0/ttyUSB0 is .../1-1, the USB device itself; the
            // step between is its interface.
            const fs::path UsbDevice = Device.parent_path().parent_path();
            test::WriteText(UsbDevice / "idVendor", "0403\n");
            test::WriteText(UsbDevice / "manufacturer", Usb.first + "\n");
            test::WriteText(UsbDevice / "product", Usb.second + "\n");
        }
        fs::create_directory_symlink(Class, Root / "sys" / "class" / "tty" / Name);
        test::WriteText(Root / "dev" / Name, ""); // the node (nothing ever opens it)
    }
    void Link(const std::string& Kind, const std::string& Name, const std::string& Node) {
        // A relative target is resolved from the link's own directory, so from dev/serial/by-id
        // the two steps up lead to dev, where the node lies.
        fs::create_symlink("../../" + Node, Root / "dev" / "serial" / Kind / Name);
    }
    std::string Dev(const std::string& Rest) const { return (Root / "dev" / Rest).string(); }

    // Must stay declared before FPrevious: members are initialised in order of declaration, and
    // the initialiser of FPrevious already builds paths from Root.
    test::TTempDir Root;

private:
    TPortListRoots FPrevious;
};

// Covers each way to a name. ttyUSB0 has both kinds of link and by-id wins, ttyACM0 has by-path
// alone, and ttyAMA2 has neither and goes by its device node.
TEST(PortListTest, StableNamesMakersAndThePlugFromSysfsAndDev) {
    FakeSystem System;
    System.Tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0", "", {"FTDI", "FT232R USB UART"});
    System.Tty("ttyACM0", "pci0/usb1/1-2/1-2:1.0", "", {"Arduino", "Uno"});
    System.Tty("ttyAMA0", "platform/uart-pl011", "4"); // the console
    System.Tty("ttyAMA1", "platform/uart-pl011", "0"); // no UART behind it
    System.Tty("ttyAMA2", "platform/uart-pl011", "4");
    System.Tty("tty1", "");
    fs::create_directory(System.Root / "sys" / "class" / "tty" / "console");
    // Being listed as an active console is what removes ttyAMA0; ttyAMA2 has the same parent and
    // type and stays.
    test::WriteText(System.Root / "sys" / "class" / "tty" / "console" / "active", "tty0 ttyAMA0\n");
    System.Link("by-id", "usb-FTDI_FT232R_USB_UART_A1-if00-port0", "ttyUSB0");
    System.Link("by-path", "pci-0000:00:14.0-usb-0:1:1.0-port0", "ttyUSB0");
    System.Link("by-path", "pci-0000:00:14.0-usb-0:2:1.0", "ttyACM0");

    const std::vector<TSerialPortEntry> Entries = ListSerialPortEntries();
    std::vector<std::string> Captions, NamesSeen, Nodes;
    for (const TSerialPortEntry& E : Entries) {
        Captions.push_back(E.Caption);
        NamesSeen.push_back(E.Name);
        Nodes.push_back(E.DevNode);
    }
    EXPECT_EQ(Captions,
              (Names{"LOOPBACK",
                     "ttyACM0 \u2014 Arduino Uno (by-path pci-0000:00:14.0-usb-0:2:1.0)", "ttyAMA2",
                     "ttyUSB0 \u2014 FTDI FT232R USB UART (by-id "
                     "usb-FTDI_FT232R_USB_UART_A1-if00-port0)"}));
    // The name is the stable link, while DevNode below is the node it leads to at present.
    EXPECT_EQ(NamesSeen,
              (Names{"LOOPBACK", System.Dev("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"),
                     System.Dev("ttyAMA2"),
                     System.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0")}));
    // The simulated plug has no device behind it, hence the empty node.
    EXPECT_EQ(Nodes,
              (Names{"", System.Dev("ttyACM0"), System.Dev("ttyAMA2"), System.Dev("ttyUSB0")}));
}

// An unreadable tree must raise an error, or it would look like a machine without ports.
TEST(PortListTest, AMissingSysfsIsAFailedEnumeration) {
    FakeSystem System;
    fs::remove_all(System.Root / "sys");
    EXPECT_THROW(ListSerialPortEntries(), ESarnel);
}

// The machine's own enumeration: whatever is installed, the shape of the list holds.
TEST(PortListTest, SystemEnumerationGivesDeviceNodesAndTheSimulatedPlug) {
    Names target;
    ListSerialPorts(target);
    EXPECT_NE(std::find(target.begin(), target.end(), "LOOPBACK"), target.end());
    // Every name must be one the port layer opens: a device path or a simulated plug.
    for (const std::string& name : target) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (!win::LoopControl::IsLoopName(name)) {
            EXPECT_EQ(name.rfind("/dev/", 0), 0u) << name;
        }
    }
    // The cast to unsigned char is needed because captions may hold UTF-8 bytes, which are
    // negative where char is signed, and tolower is undefined for those.
    const auto lowered = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::vector<TSerialPortEntry> entries = ListSerialPortEntries();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        return lowered(a.Caption) < lowered(b.Caption);
    }));
}

} // namespace
} // namespace sarnel
