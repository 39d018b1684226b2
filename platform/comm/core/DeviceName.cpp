/*
 * Turns the text of a port name into a kind, a normalised name and, for a remote port, a host and
 * port number. ResolveDeviceName does the parsing: it strips the device prefix, tries the remote
 * schemes, then the simulated plugs, and takes what is left as a local path. ProbeDeviceName and
 * ReturnsWithoutNotice both start from its result, so they cannot disagree with it about what a
 * name means. The helpers work on views into the caller's text, and nothing here keeps state
 * between calls.
 */
#include "platform/comm/core/DeviceName.h"

#include "platform/comm/LoopControl.h"
#include "platform/comm/core/AddressText.h"
#include "platform/comm/core/LocalNames.h"

#include <algorithm>
#include <cctype>

namespace sarnel::win {

namespace {

// Compares whole components, so "a/../b" and a trailing "/.." match while "..a" and "a..b" do not.
bool hasDotDotComponent(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Only text is lowered, so prefix must already be in lower case or it can never match. The cast
// matters because tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// A label that the C library's inet_aton would read as a number: decimal, octal (a leading
// 0) or hexadecimal ("0x" and hex digits, none at all included).
bool numericLabel(std::string_view label) {
    if (allDigits(label)) return true;
    if (label.size() < 2 || label[0] != '0' || (label[1] != 'x' && label[1] != 'X')) return false;
    // For a bare "0x" the range is empty and all_of yields true, which is how the label without
    // digits counts as a number.
    return std::all_of(label.begin() + 2, label.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Host names as RFC 1123 has them: labels of 1 to 63 letters, digits and inner hyphens, 253
// characters in all, the last label not a number. inet_aton reads a name whose last label is
// a number as an address ("127.1", "0x7f.0.0.1", "0x7f000001"), and so does getaddrinfo
// before it asks any resolver; such a name is neither a name nor an address here.
bool validHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    std::string_view last;
    std::size_t start = 0;
    // With <= rather than <, the empty label after a trailing dot is looked at too, so "host." is
    // refused like "a..b".
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        last = label;
        start = end + 1;
    }
    return !numericLabel(last);
}

bool parsePort(std::string_view text, std::uint16_t& port) {
    // Five digits at most keep value at or below 99999, so it cannot overflow. Leading zeros pass
    // within that length: "00080" is 80, "000080" is refused.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// HOST:PORT after the scheme; false for anything else. An IPv6 address only in brackets, and
// nothing else in them.
bool parseAuthority(std::string_view rest, RemoteAddress& address) {
    std::string_view host;
    std::string_view port;
    bool bracketed = false;
    if (!rest.empty() && rest.front() == '[') {
        // For "[::1]:4000" close is 4: the host is the 3 characters from 1, "::1", and the port
        // starts at 6, after "]:".
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        bracketed = true;
    } else {
        // Splitting at the first colon refuses an IPv6 address without brackets: "::1:4000" gives
        // an empty host. Anything after the port, as in "host:80/x", stays in the port text and
        // fails parsePort.
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return false;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    const HostForm form = HostFormOf(host);
    if (bracketed ? form != HostForm::IPv6 : form != HostForm::Name && form != HostForm::IPv4)
        return false;
    if (!parsePort(port, address.Port)) return false;
    address.Host = std::string(host);
    return true;
}

struct Scheme {
    std::string_view Prefix;
    RemoteProtocol Protocol;
};
// Prefixes stay in lower case for startsWithNoCase, and they also begin the normal form of the
// name.
constexpr Scheme kSchemes[] = {{"rfc2217://", RemoteProtocol::Rfc2217},
                               {"socket://", RemoteProtocol::Raw}};

} // namespace

HostForm HostFormOf(std::string_view host) {
    const std::string text(host);
    if (IsIPv4Text(text)) return HostForm::IPv4;
    if (IsIPv6Text(text)) return HostForm::IPv6;
    return validHostName(host) ? HostForm::Name : HostForm::Invalid;
}

bool ReturnsWithoutNotice(std::string_view name) {
    return ResolveDeviceName(name).Kind == NameKind::Remote;
}

DeviceProbe ProbeDeviceName(std::string_view name) {
    DeviceProbe probe;
    const ResolvedName resolved = ResolveDeviceName(name);
    switch (resolved.Kind) {
    case NameKind::Invalid:
        probe.Error = resolved.Error;
        return probe;
    case NameKind::Loop:
        // The place is added whether or not the plug is in, so a caller that gets
        // ERROR_FILE_NOT_FOUND still has something to watch.
        probe.Places.push_back({WatchPlace::Plug, {}, resolved.Name});
        probe.Error = LoopControl::For(resolved.Name).IsPlugged() ? 0 : ERROR_FILE_NOT_FOUND;
        return probe;
    case NameKind::Remote:
        // Error stays 0 and Places empty, so 0 here does not mean that the far end answers.
        return probe; // nothing local to look at: only connecting tells
    case NameKind::Path:
        break;
    }
    ProbeLocalDevice(resolved.Name, probe);
    return probe;
}

// The result points into the caller's text and lives no longer than it. The prefix goes once only,
// and substr clamps, so a shorter name is no error.
std::string_view StripDevicePrefix(std::string_view name) {
    constexpr std::string_view prefix = "\\\\.\\";
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    return name;
}

ResolvedName ResolveDeviceName(std::string_view name) {
    name = StripDevicePrefix(name);
    if (name.empty()) return {NameKind::Invalid, {}, ERROR_FILE_NOT_FOUND};
    // A C string ends at the first NUL, so a system call would see a shorter name than the one
    // checked here.
    if (name.find('\0') != std::string_view::npos)
        return {NameKind::Invalid, {}, ERROR_INVALID_NAME};
    for (const Scheme& s : kSchemes) {
        if (!startsWithNoCase(name, s.Prefix)) continue;
        ResolvedName r{NameKind::Remote, {}, 0};
        r.Remote.Protocol = s.Protocol;
        if (!parseAuthority(name.substr(s.Prefix.size()), r.Remote))
            return {NameKind::Invalid, {}, ERROR_INVALID_NAME};
        const bool v6 = r.Remote.Host.find(':') != std::string::npos;
        r.Name = std::string(s.Prefix) + (v6 ? "[" + r.Remote.Host + "]" : r.Remote.Host) + ":" +
                 std::to_string(r.Remote.Port);
        return r;
    }
    // Checked before LocalDeviceName sees the name, and for absolute paths as well as for names
    // under /dev.
    if (hasDotDotComponent(name)) return {NameKind::Invalid, {}, ERROR_INVALID_NAME};
    if (LoopControl::IsLoopName(name)) return {NameKind::Loop, std::string(name), 0};
    return {NameKind::Path, LocalDeviceName(name), 0};
}

} // namespace sarnel::win
