#include "controls/PortList.h"

#include "platform/comm/watch/DeviceWatch.h"
#include "platform/comm/core/Errors.h"
#include "platform/gui/Application.h"
#include "serial/SarnelError.h"

#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace sarnel {

namespace {

namespace fs = std::filesystem;

// The simulated plug's ports, offered beside the installed ones.
const char* const SimulatedPorts[] = {"LOOPBACK"};

// Stable names by kind, in the order a name is chosen.
const char* const StableKinds[] = {"by-id", "by-path"};

TtyEnumerator& currentEnumerator() {
    static TtyEnumerator enumerator;
    return enumerator;
}

TPortListRoots& currentRoots() {
    static TPortListRoots roots;
    return roots;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive order; names that differ only in case keep a fixed order among them.
bool lessIgnoringCase(std::string_view a, std::string_view b) {
    const auto byLower = [](char x, char y) { return lower(x) < lower(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byLower)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byLower)) return false;
    return a < b;
}

// One line of a sysfs attribute file, without its line end; empty when absent.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

// DEVNAME from a device's uevent: the node's name under /dev, as udev makes it.
std::string devName(const fs::path& device) {
    std::ifstream in(device / "uevent");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DEVNAME=", 0) == 0) return line.substr(8);
    return {};
}

// The USB device above a tty's device: the first parent with an idVendor attribute.
void usbIdentity(const fs::path& device, TtyDevice& tty) {
    std::error_code ec;
    fs::path at = fs::canonical(device, ec);
    if (ec) return;
    for (int depth = 0; depth < 8 && at.has_relative_path(); ++depth, at = at.parent_path()) {
        if (!fs::exists(at / "idVendor", ec)) continue;
        tty.Maker = attribute(at / "manufacturer");
        tty.Model = attribute(at / "product");
        return;
    }
}

std::set<std::string> consoles(const fs::path& ttyClass) {
    std::istringstream active(attribute(ttyClass / "console" / "active"));
    std::set<std::string> names;
    for (std::string name; active >> name;)
        names.insert(name);
    return names;
}

// Device nodes to the stable links that lead to them, in each kind's order.
std::map<std::string, std::map<std::string, std::string>> stableNames(const fs::path& dev) {
    std::map<std::string, std::map<std::string, std::string>> found; // node -> kind -> link
    for (const char* kind : StableKinds) {
        std::error_code ec;
        std::vector<fs::path> links;
        // A link that goes while it is read is simply not listed.
        for (fs::directory_iterator it(dev / "serial" / kind, ec), end; !ec && it != end;
             it.increment(ec))
            links.push_back(it->path());
        std::sort(links.begin(), links.end());
        for (const fs::path& link : links) {
            const fs::path node = fs::weakly_canonical(link, ec);
            if (ec) continue;
            found[node.string()].try_emplace(kind, link.string());
        }
    }
    return found;
}

std::string caption(const TtyDevice& device, const std::string& node, const std::string& kind,
                    const std::string& link) {
    std::string text = fs::path(node).filename().string();
    const std::string product = device.Maker.empty()   ? device.Model
                                : device.Model.empty() ? device.Maker
                                                       : device.Maker + " " + device.Model;
    if (!product.empty()) text += " \u2014 " + product;
    if (!link.empty()) text += " (" + kind + " " + fs::path(link).filename().string() + ")";
    return text;
}

} // namespace

bool IsInstalledSerialPort(const TtyDevice& Device) {
    return !Device.DevNode.empty() && Device.HasParent && Device.SerialType != "0" &&
           !Device.Console;
}

int EnumerateTtyDevices(std::vector<TtyDevice>& Devices) {
    const TPortListRoots& roots = currentRoots();
    const fs::path ttyClass = fs::path(roots.Sys) / "class" / "tty";
    std::error_code ec;
    fs::directory_iterator it(ttyClass, ec);
    if (ec) return ec.value();
    const std::set<std::string> console = consoles(ttyClass);
    std::vector<TtyDevice> found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return ec.value();
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name == "console") continue; // an alias, not a device
        TtyDevice tty;
        const std::string node = devName(entry.path());
        if (!node.empty()) tty.DevNode = (fs::path(roots.Dev) / node).string();
        // Read from sysfs only: the tty itself is not opened.
        std::error_code missing;
        tty.HasParent = fs::exists(entry.path() / "device", missing);
        if (tty.HasParent) {
            tty.SerialType = attribute(entry.path() / "type");
            usbIdentity(entry.path() / "device", tty);
        }
        tty.Console = console.count(name) > 0;
        found.push_back(std::move(tty));
    }
    Devices = std::move(found);
    return 0;
}

TtyEnumerator SetTtyEnumerator(TtyEnumerator Enumerator) {
    return std::exchange(currentEnumerator(), std::move(Enumerator));
}

TPortListRoots SetPortListRoots(TPortListRoots Roots) {
    return std::exchange(currentRoots(), std::move(Roots));
}

const TPortListRoots& PortListRoots() {
    return currentRoots();
}

std::vector<TSerialPortEntry> ListSerialPortEntries() {
    std::vector<TtyDevice> devices;
    const TtyEnumerator& source = currentEnumerator();
    if (int error = source ? source(devices) : EnumerateTtyDevices(devices); error != 0)
        // Reported like every other failed system call of the component: as a Win32 number.
        throw ESarnel(ErrRegistry, static_cast<int>(win::WinErrorFromErrno(error)));

    const auto stable = stableNames(currentRoots().Dev);
    std::vector<TSerialPortEntry> entries;
    for (const TtyDevice& device : devices) {
        if (!IsInstalledSerialPort(device)) continue;
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(device.DevNode, ec);
        std::string kind, link;
        if (auto it = stable.find(ec ? device.DevNode : canonical.string()); it != stable.end())
            for (const char* k : StableKinds)
                if (auto l = it->second.find(k); l != it->second.end() && link.empty()) {
                    kind = k;
                    link = l->second;
                }
        entries.push_back({link.empty() ? device.DevNode : link, device.DevNode,
                           caption(device, device.DevNode, kind, link)});
    }
    for (const char* name : SimulatedPorts)
        entries.push_back({name, {}, name});
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return lessIgnoringCase(a.Caption, b.Caption); });
    return entries;
}

void ListSerialPorts(std::vector<std::string>& Target) {
    std::vector<std::string> names;
    for (TSerialPortEntry& entry : ListSerialPortEntries())
        names.push_back(std::move(entry.Name));
    Target = std::move(names);
}

void ListSerialPorts(QStringList& Target) {
    std::vector<std::string> names;
    ListSerialPorts(names);
    QStringList list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        list.push_back(QString::fromStdString(name));
    Target = std::move(list);
}

// Between the watcher thread and the GUI thread: one queued call at a time. The call goes
// through Application()'s queue, whose lock orders the hand-off for every observer (Qt's own
// queue does not show its ordering to the race detector). Subscription and Places are used on
// the GUI thread only, and cleared there when the watch ends.
struct TPortListWatch::TShared {
    std::function<void()> Changed;
    std::atomic<bool> Queued{false};
    win::DeviceSubscription* Subscription = nullptr;
    std::vector<win::WatchPlace> Places;
};

TPortListWatch::TPortListWatch(QObject& Receiver, std::function<void()> Changed)
    : FShared(std::make_shared<TShared>()) {
    Q_ASSERT(Receiver.thread() == QThread::currentThread());
    FShared->Changed = std::move(Changed);
    FSubscription = win::SubscribeDeviceChanges([Shared = FShared] {
        if (Shared->Queued.exchange(true)) return;
        Application().Post([Shared] {
            Shared->Queued.store(false);
            if (!Shared->Subscription) return;
            // A folder that has just appeared (/dev/serial with the first adapter) is
            // watched from now on.
            Shared->Subscription->Watch(Shared->Places);
            Shared->Changed();
        });
    });
    const fs::path dev = currentRoots().Dev;
    for (const fs::path& dir :
         {dev, dev / "serial", dev / "serial" / "by-id", dev / "serial" / "by-path"})
        FShared->Places.push_back({win::WatchPlace::Entry, dir.string(), {}});
    FShared->Subscription = FSubscription.get();
    FSubscription->Watch(FShared->Places);
}

TPortListWatch::~TPortListWatch() {
    FShared->Subscription = nullptr;
    FSubscription.reset();
}

} // namespace sarnel
