// The pure translations: port names, errno numbers, DCB to tty attributes, in-band marks.
#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/Errors.h"
#include "platform/comm/net/NetConnect.h"
#include "platform/comm/tty/TtyTermios.h"

#include <asm/termbits.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>
#include <string>
#include <vector>

namespace sarnel::win {
namespace {

TEST(TranslationTest, DeviceNames) {
    struct Case {
        const char* Name;
        NameKind Kind;
        // The resolved name, compared only when Kind is not Invalid; the refused rows leave it
        // empty.
        const char* Result;
    } cases[] = {
        {"\\\\.\\LOOPBACK", NameKind::Loop, "LOOPBACK"},
        {"LOOPBACK3", NameKind::Loop, "LOOPBACK3"},
        {"\\\\.\\ttyUSB0", NameKind::Path, "/dev/ttyUSB0"},
        {"/dev/ttyUSB0", NameKind::Path, "/dev/ttyUSB0"},
        {"pts/4", NameKind::Path, "/dev/pts/4"},
        {"COM1", NameKind::Path, "/dev/COM1"},
        {"loopback", NameKind::Path, "/dev/loopback"},
        {"", NameKind::Invalid, ""},
        {"..", NameKind::Invalid, ""},
        {"pts/../../etc/passwd", NameKind::Invalid, ""},
        {"rfc2217://127.0.0.1:2000", NameKind::Remote, "rfc2217://127.0.0.1:2000"},
        {"\\\\.\\RFC2217://Lab-Rack.example:65535", NameKind::Remote,
         "rfc2217://Lab-Rack.example:65535"},
        {"socket://[::1]:1", NameKind::Remote, "socket://[::1]:1"},
        {"socket://localhost:4001", NameKind::Remote, "socket://localhost:4001"},
        {"rfc2217://host:0", NameKind::Invalid, ""},
        {"rfc2217://host:65536", NameKind::Invalid, ""},
        {"rfc2217://host:+80", NameKind::Invalid, ""},
        {"rfc2217://host", NameKind::Invalid, ""},
        {"rfc2217://:2000", NameKind::Invalid, ""},
        {"rfc2217://host:2000/", NameKind::Invalid, ""},
        {"rfc2217://host:2000?ign_set_control", NameKind::Invalid, ""},
        {"rfc2217://user@host:2000", NameKind::Invalid, ""},
        {"rfc2217://-host:2000", NameKind::Invalid, ""},
        {"rfc2217://300.1.1.1:2000", NameKind::Invalid, ""},
        {"socket://::1:2000", NameKind::Invalid, ""},
        {"socket://[nothex]:2000", NameKind::Invalid, ""},
        {"socket://[::1]2000", NameKind::Invalid, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const ResolvedName r = ResolveDeviceName(c.Name);
        EXPECT_EQ(r.Kind, c.Kind);
        if (c.Kind != NameKind::Invalid) {
            EXPECT_EQ(r.Name, c.Result);
        }
    }
    // Two errors tell refusals apart: an empty name is a file not found, a malformed one an
    // invalid name. "a/../b" is refused for its ".." part even though it would stay inside /dev.
    EXPECT_EQ(ResolveDeviceName("").Error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ResolveDeviceName("a/../b").Error, ERROR_INVALID_NAME);
    EXPECT_EQ(ResolveDeviceName("rfc2217://h:0").Error, ERROR_INVALID_NAME);
    // The brackets belong to the URL syntax alone: Host comes back without them, and Port as a
    // number.
    const ResolvedName v6 = ResolveDeviceName("rfc2217://[fe80::1]:23");
    EXPECT_EQ(v6.Remote.Host, "fe80::1");
    EXPECT_EQ(v6.Remote.Port, 23);
    EXPECT_EQ(v6.Remote.Protocol, RemoteProtocol::Rfc2217);
    EXPECT_EQ(ResolveDeviceName("socket://a:1").Remote.Protocol, RemoteProtocol::Raw);
}

// Resolver codes have a table of their own because EAI_ values are a different number space from
// errno. Zero, the resolver's success, must stay zero.
TEST(TranslationTest, ResolverResults) {
    struct Case {
        int Eai;
        DWORD Win;
    } cases[] = {
        {0, 0},
        {EAI_NONAME, ERROR_BAD_NET_NAME},
        {EAI_NODATA, ERROR_BAD_NET_NAME},
        {EAI_AGAIN, ERROR_BAD_NET_NAME}, // a failed lookup, not a timeout
        {EAI_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinErrorFromResolver(c.Eai), c.Win) << c.Eai;
    // Failures of the connection itself arrive as errno values, so they go through the errno
    // translation.
    EXPECT_EQ(WinErrorFromErrno(ECONNRESET), ERROR_NETNAME_DELETED);
    EXPECT_EQ(WinErrorFromErrno(ECONNREFUSED), ERROR_CONNECTION_REFUSED);
}

// Both EWOULDBLOCK and EBUSY read as access denied. 12345 is no errno and shows the fallback: an
// unknown number becomes ERROR_GEN_FAILURE, not success.
TEST(TranslationTest, ErrnoNumbers) {
    struct Case {
        int Errno;
        DWORD Win;
    } cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},    {EWOULDBLOCK, ERROR_ACCESS_DENIED},
        {EBUSY, ERROR_ACCESS_DENIED},      {EBADF, ERROR_INVALID_HANDLE},
        {EINVAL, ERROR_INVALID_PARAMETER}, {ENOTTY, ERROR_INVALID_FUNCTION},
        {EIO, ERROR_GEN_FAILURE},          {12345, ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinErrorFromErrno(c.Errno), c.Win) << c.Errno;
}

TEST(TranslationTest, DcbToTtyAttributes) {
    struct Case {
        const char* Name;
        DWORD Baud;
        BYTE Size, Parity, Stop;
        DWORD Flags;
        // Bits that must be on and bits that must be off after the translation. A bit in neither
        // mask is not checked by the row, so 0 in both leaves just the checks common to all rows.
        unsigned CFlagSet, CFlagClear, IFlagSet, IFlagClear;
    } cases[] = {
        {"9600-8N1", 9600, 8, NOPARITY, ONESTOPBIT, DCB_fBinary, CS8 | CREAD | CLOCAL,
         PARENB | CSTOPB | CRTSCTS, 0, INPCK | PARMRK | IXON | IXOFF},
        {"7E2", 1200, 7, EVENPARITY, TWOSTOPBITS, DCB_fParity, CS7 | PARENB | CSTOPB, PARODD, INPCK,
         PARMRK},
        {"5O1.5", 110, 5, ODDPARITY, ONE5STOPBITS, 0, CS5 | PARENB | PARODD | CSTOPB, 0, 0, 0},
        {"Mark", 300, 8, MARKPARITY, ONESTOPBIT, 0, PARENB | PARODD | CMSPAR, 0, 0, 0},
        {"Space", 300, 6, SPACEPARITY, ONESTOPBIT, 0, CS6 | PARENB | CMSPAR, PARODD, 0, 0},
        {"CtsFlow", 9600, 8, NOPARITY, ONESTOPBIT, DCB_fOutxCtsFlow, CRTSCTS, 0, 0, 0},
        {"RtsHandshake", 9600, 8, NOPARITY, ONESTOPBIT, DCB_RTS_CONTROL_HANDSHAKE, CRTSCTS, 0, 0,
         0},
        {"XonXoff", 9600, 8, NOPARITY, ONESTOPBIT, DCB_fOutX | DCB_fInX, 0, CRTSCTS, IXON | IXOFF,
         0},
        {"Custom", 12345, 8, NOPARITY, ONESTOPBIT, 0, 0, 0, 0, 0},
        {"NoBnnnFor14400", 14400, 8, NOPARITY, ONESTOPBIT, 0, 0, 0, 0, 0},
        {"Fast", 921600, 8, NOPARITY, ONESTOPBIT, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DCB d{};
        d.BaudRate = c.Baud;
        d.ByteSize = c.Size;
        d.Parity = c.Parity;
        d.StopBits = c.Stop;
        d.Flags = c.Flags;
        d.XonChar = 0x11;
        d.XoffChar = 0x13;
        TtyAttr a{};
        a.CFlag = CS8 | PARENB | CRTSCTS | HUPCL | B38400; // leftovers that must go
        a.IFlag = ICRNL | IXANY | ISTRIP;
        a.LFlag = ICANON | ECHO | ISIG;
        a.OFlag = OPOST;
        // With false the errors are not marked in the input, which is why the 9600-8N1 row can
        // demand PARMRK off.
        DcbToTtyAttr(d, false, a);
        EXPECT_EQ(a.CFlag & c.CFlagSet, c.CFlagSet);
        EXPECT_EQ(a.CFlag & c.CFlagClear, 0u);
        // The size is a two-bit field, not a set of flags: CS5 is 0 and CS8 has the bits of both
        // CS6 and CS7. The masks above would let CS8 pass for CS7, so the whole field is compared
        // here.
        EXPECT_EQ(a.CFlag & CSIZE, c.Size == 5 ? CS5 : c.Size == 6 ? CS6 : c.Size == 7 ? CS7 : CS8);
        // A standard rate as its Bnnn constant (stty shows it), any other through BOTHER;
        // the input speed the same.
        const unsigned code = StandardSpeedCode(c.Baud);
        const unsigned speed = code ? code : unsigned(BOTHER);
        // CFlag holds the output rate code in CBAUD and the input one in the same bits shifted by
        // IBSHIFT. For 9600 both are B9600, for 12345 both are BOTHER.
        EXPECT_EQ(a.CFlag & (CBAUD | (CBAUD << IBSHIFT)), speed | (speed << IBSHIFT));
        EXPECT_EQ(a.IFlag & c.IFlagSet, c.IFlagSet);
        EXPECT_EQ(a.IFlag & (c.IFlagClear | ICRNL | IXANY | ISTRIP), 0u);
        EXPECT_EQ(a.CFlag & HUPCL, 0u);
        EXPECT_EQ(a.LFlag, 0u);
        EXPECT_EQ(a.OFlag, 0u);
        // The numeric speeds are filled in for every rate, also where a Bnnn code already names
        // it.
        EXPECT_EQ(a.OSpeed, c.Baud);
        EXPECT_EQ(a.ISpeed, c.Baud);
        // VMIN 1 with VTIME 0 means a read is satisfied by a single byte and no timer of the tty
        // runs.
        EXPECT_EQ(a.Cc[VMIN], 1);
        EXPECT_EQ(a.Cc[VTIME], 0);
        EXPECT_EQ(a.Cc[VSTART], 0x11);
        EXPECT_EQ(a.Cc[VSTOP], 0x13);
    }
    DCB d{};
    d.BaudRate = 9600;
    d.ByteSize = 8;
    TtyAttr a{};
    // With true, PARMRK puts breaks and bad bytes into the input as marks. IGNBRK or IGNPAR would
    // discard them, and BRKINT would turn a break into a flush and a signal.
    DcbToTtyAttr(d, true, a);
    EXPECT_TRUE(a.IFlag & PARMRK);
    EXPECT_FALSE(a.IFlag & (IGNBRK | BRKINT | IGNPAR)); // breaks and errors arrive marked
}

TEST(TranslationTest, StandardSpeedCodes) {
    EXPECT_EQ(StandardSpeedCode(9600), unsigned(B9600));
    EXPECT_EQ(StandardSpeedCode(110), unsigned(B110));
    EXPECT_EQ(StandardSpeedCode(115200), unsigned(B115200));
    EXPECT_EQ(StandardSpeedCode(4000000), unsigned(B4000000));
    // 0 means "no constant, use BOTHER". Familiar rates such as 14400 and 128000 are among them,
    // as Linux has no Bnnn for these.
    for (DWORD odd : {0u, 14400u, 56000u, 128000u, 256000u, 12345u})
        EXPECT_EQ(StandardSpeedCode(odd), 0u) << odd;
}

// What the device holds, read back over the DCB that was asked for.
TEST(TranslationTest, TtyAttributesBackToDcb) {
    DCB asked{};
    asked.BaudRate = 12345;
    asked.ByteSize = 7;
    asked.Parity = EVENPARITY;
    asked.StopBits = TWOSTOPBITS;
    // RTS handshake and CTS flow both become CRTSCTS, so the attributes alone cannot tell which
    // was asked; DCB_fNull and EvtChar have no attribute at all. Such values can come back only
    // from the DCB passed in.
    asked.Flags = DCB_fBinary | DCB_fNull | DCB_RTS_CONTROL_HANDSHAKE | DCB_fOutX;
    asked.XonChar = 0x11;
    asked.XoffChar = 0x13;
    asked.EvtChar = '\n';
    // 9600 and 115200 travel as Bnnn codes, 12345 and 14400 through BOTHER.
    for (DWORD baud : {9600u, 12345u, 14400u, 115200u}) {
        SCOPED_TRACE(baud);
        DCB d = asked;
        d.BaudRate = baud;
        TtyAttr a{};
        DcbToTtyAttr(d, true, a);
        DCB back = d;
        // Wiped so that the rate can come only from the attributes.
        back.BaudRate = 0;
        TtyAttrToDcb(a, back);
        EXPECT_EQ(back.BaudRate, baud);
        EXPECT_EQ(back.ByteSize, 7);
        EXPECT_EQ(back.Parity, EVENPARITY);
        EXPECT_EQ(back.StopBits, TWOSTOPBITS);
        EXPECT_EQ(back.Flags, d.Flags); // RTS handshake stays as asked, not as CTS flow
        EXPECT_EQ(back.EvtChar, '\n');
    }
    // A driver that kept 8 data bits, no parity, one stop bit and no flow control.
    TtyAttr forced{};
    DcbToTtyAttr(asked, true, forced);
    // CSIZE is cleared before CS8 goes in, since the size is a field to be replaced as a whole.
    forced.CFlag = (forced.CFlag & ~unsigned(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8;
    forced.IFlag &= ~unsigned(IXON);
    // Starts as 7E2 with flow control, so each 8N1 value below must have been overwritten from the
    // attributes.
    DCB back = asked;
    TtyAttrToDcb(forced, back);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    // With CRTSCTS gone the handshake cannot stand, and RTS is reported as simply enabled.
    EXPECT_EQ(back.Flags & DCB_fRtsControlMask, DCB_RTS_CONTROL_ENABLE);
    EXPECT_EQ(back.Flags & (DCB_fOutX | DCB_fOutxCtsFlow), 0u);
    EXPECT_TRUE(back.Flags & DCB_fNull); // no termios form: as asked
    // 1.5 stop bits are CSTOPB with 5 data bits; mark and space parity come back.
    DCB five = asked;
    // CSTOPB stands for 1.5 stop bits here and for 2 with the 7 data bits above; the size decides
    // which one is reported.
    five.ByteSize = 5;
    five.StopBits = ONE5STOPBITS;
    five.Parity = MARKPARITY;
    TtyAttr a{};
    DcbToTtyAttr(five, false, a);
    DCB fiveBack = five;
    TtyAttrToDcb(a, fiveBack);
    EXPECT_EQ(fiveBack.StopBits, ONE5STOPBITS);
    EXPECT_EQ(fiveBack.Parity, MARKPARITY);
}

// The PARMRK encoding: \377\377 is a real 0xFF, \377\0\0 a break, and \377\0x the byte x received
// with an error. A \377 followed by anything else, as in \377e, counts as a plain 0xFF and then
// that byte.
TEST(TranslationTest, InBandMarks) {
    struct Item {
        MarkParser::Kind Kind;
        unsigned char Byte;
        bool operator==(const Item&) const = default;
    };
    using K = MarkParser::Kind;
    // The length is given because the zeros inside would otherwise end the string early.
    const std::string input("a\377\377b\377\0\0c\377\0xd\377e", 14);
    const std::vector<Item> expected = {{K::Byte, 'a'}, {K::Byte, 0xFF}, {K::Byte, 'b'},
                                        {K::Break, 0},  {K::Byte, 'c'},  {K::BadByte, 'x'},
                                        {K::Byte, 'd'}, {K::Byte, 0xFF}, {K::Byte, 'e'}};
    // Whole, and cut at every place: the parser keeps its state across reads.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A new parser for each cut, so that no half-read mark carries over from the round before.
        MarkParser p;
        std::vector<Item> got;
        auto emit = [&](K k, unsigned char b) { got.push_back({k, b}); };
        auto bytes = reinterpret_cast<const unsigned char*>(input.data());
        p.Feed(bytes, cut, emit);
        p.Feed(bytes + cut, input.size() - cut, emit);
        EXPECT_EQ(got, expected);
    }
}

} // namespace
} // namespace sarnel::win
