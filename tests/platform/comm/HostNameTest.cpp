// The host of a remote port name: one rule for what is an address and what is a name, applied by
// the one name parser, and the reason an open gives when a name cannot be looked up.
#include "platform/comm/core/DeviceName.h"
#include "platform/comm/net/NetConnect.h"
#include "tests/support/LoopHelpers.h"
#include "tests/support/Ser2net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <nss.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sarnel::win {
namespace {

// Host names are looked up in the hosts file alone, so that no query leaves the machine and
// a name under the reserved ".invalid" domain is unknown at once, whatever the network.
const bool kHostsFromFile = __nss_configure_lookup("hosts", "files") == 0;

struct HostCase {
    std::string Host;
    HostForm Form;
};

// Four labels, the last of last characters: 3 * 63 + 3 + last characters in all.
std::string labels(std::size_t last) {
    const std::string full(63, 'a');
    return full + "." + full + "." + full + "." + std::string(last, 'b');
}

const HostCase kHosts[] = {
    {"127.0.0.1", HostForm::IPv4},
    {"0.0.0.0", HostForm::IPv4},
    {"255.255.255.255", HostForm::IPv4},
    {"::1", HostForm::IPv6},
    {"::ffff:127.0.0.1", HostForm::IPv6},
    {"::", HostForm::IPv6},
    {"1::", HostForm::IPv6},
    {"FE80::Ab:0", HostForm::IPv6},
    {"1:2:3:4:5:6:7:8", HostForm::IPv6},
    {"1:2:3:4:5:6:7::", HostForm::IPv6},
    {"::2:3:4:5:6:7:8", HostForm::IPv6},
    {"1:2:3:4:5:6:1.2.3.4", HostForm::IPv6},
    {"localhost", HostForm::Name},
    {"Lab-Rack.example", HostForm::Name},
    {"3com", HostForm::Name},         // a digit first is fine where the label is no number
    {"0x7f.example", HostForm::Name}, // only the last label can make a name an address
    {"host.0xg", HostForm::Name},     // not hexadecimal
    {std::string(63, 'a') + ".b", HostForm::Name},
    // Older notations for an address, which inet_aton (and getaddrinfo) take: neither an
    // address nor a name here.
    {"127.1", HostForm::Invalid},
    {"0x7f.0.0.1", HostForm::Invalid},
    {"0x7f000001", HostForm::Invalid},
    {"0X7F", HostForm::Invalid},
    {"0x", HostForm::Invalid},
    {"2130706433", HostForm::Invalid},
    {"0177.0.0.1", HostForm::Invalid},
    {"127.0.0.01", HostForm::Invalid},
    // Numbers that are no address in any notation, and other broken forms.
    {"256.0.0.1", HostForm::Invalid},
    {"1.2.3.4.5", HostForm::Invalid},
    {"host.123", HostForm::Invalid},
    {"fe80::1%eth0", HostForm::Invalid},
    {"1:2:3:4:5:6:7:8:9", HostForm::Invalid},
    {"1:2:3:4:5:6:7:8::", HostForm::Invalid},
    {"1:2:3:4:5:6:7", HostForm::Invalid},
    {"1::2::3", HostForm::Invalid},
    {":::", HostForm::Invalid},
    {":1::", HostForm::Invalid},
    {"1::2:", HostForm::Invalid},
    {"12345::", HostForm::Invalid},
    {"g::1", HostForm::Invalid},
    {"::ffff:127.0.0.01", HostForm::Invalid},
    {"::1.2.3", HostForm::Invalid},
    {"1:2:3:4:5:6:7:1.2.3.4", HostForm::Invalid},
    {"1.2.3.4::", HostForm::Invalid},
    {"", HostForm::Invalid},
    {"host.", HostForm::Invalid},
    {"a..b", HostForm::Invalid},
    {"-host", HostForm::Invalid},
    {"host-", HostForm::Invalid},
    {"bad_host", HostForm::Invalid},
    {"ex ample", HostForm::Invalid},
    {std::string(64, 'a') + ".b", HostForm::Invalid},
    {labels(61), HostForm::Name},    // 253 characters in all
    {labels(63), HostForm::Invalid}, // 255
};

// Whether the C library would read text as an IPv4 address in some notation.
bool readsAsAddress(const std::string& text) {
    in_addr a{};
    return inet_aton(text.c_str(), &a) != 0;
}

// Whether inet_pton reads text as an address of family.
bool standardAddress(int family, const std::string& text) {
    in6_addr a{};
    return inet_pton(family, text.c_str(), &a) == 1;
}

TEST(HostNameTest, EachHostFormHasOneMeaning) {
    for (const HostCase& c : kHosts) {
        SCOPED_TRACE(c.Host);
        EXPECT_EQ(HostFormOf(c.Host), c.Form);
        // The parser's own reading of the address forms is the C library's standard one.
        EXPECT_EQ(c.Form == HostForm::IPv4, standardAddress(AF_INET, c.Host));
        EXPECT_EQ(c.Form == HostForm::IPv6, standardAddress(AF_INET6, c.Host));
        // A name never reaches a resolver that would take it for an address, and an IPv4
        // address means the same to every reader.
        if (c.Form == HostForm::Name) {
            EXPECT_FALSE(readsAsAddress(c.Host));
        }
        if (c.Form == HostForm::IPv4) {
            EXPECT_TRUE(readsAsAddress(c.Host));
        }
    }
}

// The port names the rule gives, through the parser every caller uses: an IPv6 address only in
// brackets, the others never in them.
TEST(HostNameTest, PortNamesFollowTheRule) {
    for (const HostCase& c : kHosts) {
        SCOPED_TRACE(c.Host);
        const std::string plain = "rfc2217://" + c.Host + ":2217";
        const std::string bracketed = "socket://[" + c.Host + "]:2217";
        const bool v6 = c.Form == HostForm::IPv6;
        const bool plainOk = c.Form == HostForm::IPv4 || c.Form == HostForm::Name;
        const ResolvedName p = ResolveDeviceName(plain);
        const ResolvedName b = ResolveDeviceName(bracketed);
        EXPECT_EQ(p.Kind, plainOk ? NameKind::Remote : NameKind::Invalid);
        EXPECT_EQ(b.Kind, v6 ? NameKind::Remote : NameKind::Invalid);
        if (plainOk) {
            EXPECT_EQ(p.Remote.Host, c.Host);
            EXPECT_EQ(p.Name, plain);
        } else {
            EXPECT_EQ(p.Error, ERROR_INVALID_NAME);
        }
        if (v6) {
            EXPECT_EQ(b.Remote.Host, c.Host);
        }
        EXPECT_EQ(ReturnsWithoutNotice(plain), plainOk);
    }
}

// A listener on 127.0.0.1 that nobody accepts from: whether a connection reached it shows in
// its queue.
class Listener {
public:
    Listener() : FFd(test::ListenOnLoopback(4, FPort)) {
        if (FFd < 0) ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    ~Listener() {
        if (FFd >= 0) ::close(FFd);
    }
    int Port() const { return FPort; }
    bool Reached() const {
        pollfd p{FFd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int FPort = 0; // before FFd, which sets it
    int FFd = -1;
};

// What an open says when the host is not one to connect to: a name under the reserved
// ".invalid" domain is unknown to every resolver, and an address in an older notation is an
// invalid name that is never connected, though the address it would stand for listens.
TEST(HostNameTest, OpensThatFindNoHostSayWhy) {
    ASSERT_TRUE(kHostsFromFile);
    Listener local;
    const std::string port = std::to_string(local.Port());
    struct Case {
        std::string Name;
        DWORD Error;
    } cases[] = {
        {"rfc2217://nosuch.invalid:" + port, ERROR_BAD_NET_NAME},
        {"socket://sarnel-test-host.invalid:" + port, ERROR_BAD_NET_NAME},
        {"rfc2217://0x7f.0.0.1:" + port, ERROR_INVALID_NAME},
        {"socket://127.1:" + port, ERROR_INVALID_NAME},
        {"socket://2130706433:" + port, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::Handle h = test::OpenPort(c.Name);
        EXPECT_FALSE(h.Valid());
        EXPECT_EQ(GetLastError(), c.Error);
        // No reason beyond the number: it reads as "unknown host" or "not a valid port name".
        EXPECT_EQ(GetLastErrorReason().Error, c.Error);
        EXPECT_EQ(GetLastErrorReason().Cause, ErrorCause::None);
        EXPECT_FALSE(local.Reached());
    }
    // The same address in its one notation does connect, and so does a name for it.
    test::Handle h = test::OpenPort("socket://127.0.0.1:" + port);
    EXPECT_TRUE(h.Valid());
    EXPECT_TRUE(local.Reached());
    Listener named;
    test::Handle byName = test::OpenPort("socket://localhost:" + std::to_string(named.Port()));
    EXPECT_TRUE(byName.Valid()) << GetLastError();
    EXPECT_TRUE(named.Reached());
}

TEST(HostNameTest, ResolverResultsAreLookupFailuresWithTheirReason) {
    struct Case {
        int Eai;
        DWORD Error;
        ErrorCause Cause;
    } cases[] = {
        {0, 0, ErrorCause::None},
        {EAI_NONAME, ERROR_BAD_NET_NAME, ErrorCause::None},
        {EAI_NODATA, ERROR_BAD_NET_NAME, ErrorCause::None},
        // No server answered (or there is no network to ask one): a failed lookup, no timeout.
        {EAI_AGAIN, ERROR_BAD_NET_NAME, ErrorCause::Lookup},
        {EAI_FAIL, ERROR_BAD_NET_NAME, ErrorCause::Lookup},
        {EAI_ADDRFAMILY, ERROR_BAD_NET_NAME, ErrorCause::Lookup},
        {EAI_SYSTEM, ERROR_BAD_NET_NAME, ErrorCause::Lookup},
        {EAI_MEMORY, ERROR_NOT_ENOUGH_MEMORY, ErrorCause::Lookup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Eai);
        const ErrorReason r = ReasonFromResolver(c.Eai);
        EXPECT_EQ(r.Error, c.Error);
        EXPECT_EQ(WinErrorFromResolver(c.Eai), c.Error);
        EXPECT_EQ(r.Cause, c.Cause);
        if (c.Cause == ErrorCause::Lookup) {
            EXPECT_EQ(r.Errno, c.Eai);
        }
    }
}

} // namespace
} // namespace sarnel::win
