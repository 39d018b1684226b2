#include "platform/comm/net/TelnetCodec.h"

#include <cstring>
#include <iterator>
#include <libtelnet.h>
#include <new>

namespace sarnel::win {

namespace {

constexpr std::uint8_t kIac = TELNET_IAC;

// What a server's COM-PORT message may carry (RFC 2217): the length of its value, and the
// values the option defines, one bit each (values 0 to 31).
struct Shape {
    int Length; // -1: any, none of it read (the signature's text; a byte after a flow notice)
    std::uint32_t Values;
};
constexpr std::uint32_t kAnyValue = ~0u; // a bit mask: every byte means something
constexpr Shape kShapes[] = {
    {-1, kAnyValue}, // SIGNATURE
    {4, kAnyValue},  // SET-BAUDRATE
    {1, 0x1E1},      // SET-DATASIZE: 0 (the current one asked for), 5 to 8
    {1, 0x3F},       // SET-PARITY: 0, NONE 1 to SPACE 5
    {1, 0x0F},       // SET-STOPSIZE: 0, 1, 2, 1.5 (3)
    {1, 0xFFFFF},    // SET-CONTROL: 0 to 19
    {1, kAnyValue},  // NOTIFY-LINESTATE
    {1, kAnyValue},  // NOTIFY-MODEMSTATE
    {-1, kAnyValue}, // FLOWCONTROL-SUSPEND
    {-1, kAnyValue}, // FLOWCONTROL-RESUME
    {1, kAnyValue},  // SET-LINESTATE-MASK
    {1, kAnyValue},  // SET-MODEMSTATE-MASK
    {1, 0x0E},       // PURGE-DATA: 1 to 3
};
static_assert(std::size(kShapes) == cpPurgeData + 1);

bool defined(const Shape& shape, std::uint8_t value) {
    return shape.Values == kAnyValue || (value < 32 && ((shape.Values >> value) & 1));
}

// The options this client takes on either side: what it offers at Start.
bool wanted(std::uint8_t option) {
    return option == kComPortOption || option == TELNET_TELOPT_BINARY ||
           option == TELNET_TELOPT_SGA;
}

} // namespace

bool TelnetCodec::Available() {
    return true;
}

void TelnetCodec::Free::operator()(telnet_t* t) const noexcept {
    telnet_free(t);
}

// Proxy mode: libtelnet's negotiation sends what it is told, and this codec keeps the options'
// states itself.
TelnetCodec::TelnetCodec()
    : FTelnet(telnet_init(nullptr, &TelnetCodec::onEvent, TELNET_FLAG_PROXY, this)) {
    if (!FTelnet) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() = default;

void TelnetCodec::Start() {
    for (std::uint8_t option :
         {kComPortOption, std::uint8_t{TELNET_TELOPT_BINARY}, std::uint8_t{TELNET_TELOPT_SGA}}) {
        FUs[option] = qWantYes;
        reply(TELNET_WILL, option);
        if (option == kComPortOption) continue; // the server's side of it is the server's to offer
        FHim[option] = qWantYes;
        reply(TELNET_DO, option);
    }
}

TelnetCodec::Option TelnetCodec::ComPort() const {
    switch (FUs[kComPortOption]) {
    case qYes:
        return Option::Agreed;
    case qWantYes:
        return Option::Pending;
    default:
        return FComPortRefused ? Option::Refused : Option::Pending;
    }
}

void TelnetCodec::Feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& data,
                       std::vector<ComPortMessage>& messages) {
    const std::uint8_t* const end = p + n;
    while (p < end && !FFaulted) {
        if (FFrame == Frame::Data) {
            // Bytes up to the next IAC are data as they stand: the bulk of a transfer takes
            // this one step.
            const auto* iac = static_cast<const std::uint8_t*>(std::memchr(p, kIac, end - p));
            data.insert(data.end(), p, iac ? iac : end);
            if (!iac) return;
            FFrame = Frame::Iac;
            p = iac + 1;
            continue;
        }
        const std::uint8_t b = *p++;
        switch (FFrame) {
        case Frame::Iac:
            command(b, data);
            break;
        case Frame::Verb:
            FFrame = Frame::Data;
            negotiate(FVerb, b);
            break;
        case Frame::SbOption:
            FSbOption = b;
            FSbLength = 0;
            FSb.clear();
            FFrame = Frame::Sb;
            break;
        case Frame::Sb:
            if (b == kIac)
                FFrame = Frame::SbIac;
            else
                subByte(b);
            break;
        case Frame::SbIac:
            if (b == kIac) {
                subByte(b);
                FFrame = Frame::Sb;
            } else if (b == TELNET_SE) {
                FFrame = Frame::Data;
                subEnd(messages);
            } else { // cut short: whatever it held may be incomplete
                ++FDropped;
                command(b, data);
            }
            break;
        case Frame::Data:
            break;
        }
    }
}

// The byte after an IAC.
void TelnetCodec::command(std::uint8_t byte, std::vector<std::uint8_t>& data) {
    switch (byte) {
    case kIac:
        data.push_back(kIac);
        FFrame = Frame::Data;
        break;
    case TELNET_SB:
        FFrame = Frame::SbOption;
        break;
    case TELNET_WILL:
    case TELNET_WONT:
    case TELNET_DO:
    case TELNET_DONT:
        FVerb = byte;
        FFrame = Frame::Verb;
        break;
    default: // NOP, GA, DM and the like change nothing here
        FFrame = Frame::Data;
        break;
    }
}

// RFC 1143: a request that would change an option's state is agreed to or refused; an answer
// to our own request, or a request for the state the option is in, is not answered, so no
// negotiation can loop. Refusing leaves an option as it was, and is said each time it is asked.
void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option) {
    const bool his = verb == TELNET_WILL || verb == TELNET_WONT;
    const bool on = verb == TELNET_WILL || verb == TELNET_DO;
    const std::uint8_t agree = his ? TELNET_DO : TELNET_WILL;
    const std::uint8_t refuse = his ? TELNET_DONT : TELNET_WONT;
    Q& q = his ? FHim[option] : FUs[option];
    const Q was = q;
    if (on) {
        if (was == qYes) return;
        if (was == qWantYes) {
            q = qYes;
        } else if (wanted(option)) {
            q = qYes;
            reply(agree, option);
        } else {
            reply(refuse, option);
        }
    } else {
        if (was == qNo) return;
        q = qNo;
        if (was == qYes) reply(refuse, option);
    }
    if (!his && option == kComPortOption) FComPortRefused = q == qNo;
}

void TelnetCodec::reply(std::uint8_t verb, std::uint8_t option) {
    if (room(3)) telnet_negotiate(FTelnet.get(), verb, option);
}

bool TelnetCodec::room(std::size_t n) {
    if (!FFaulted && FOutput.size() + n > kOutputLimit) FFaulted = true;
    return !FFaulted;
}

void TelnetCodec::subByte(std::uint8_t byte) {
    if (++FSbLength <= kSubnegotiationLimit && FSbOption == kComPortOption) FSb.push_back(byte);
}

void TelnetCodec::subEnd(std::vector<ComPortMessage>& messages) {
    if (FSbLength > kSubnegotiationLimit) {
        ++FDropped;
        return;
    }
    if (FSbOption != kComPortOption) return; // an option nobody agreed to
    // A client's command, or one no server sends, is no answer either.
    if (FSb.empty() || FSb[0] < kServerOffset || FSb[0] - kServerOffset > cpPurgeData) {
        ++FRejected;
        return;
    }
    const auto command = static_cast<std::uint8_t>(FSb[0] - kServerOffset);
    const Shape& shape = kShapes[command];
    const std::size_t length = FSb.size() - 1;
    if (shape.Length >= 0 && length != static_cast<std::size_t>(shape.Length)) {
        ++FRejected;
        return;
    }
    std::uint32_t value = 0;
    if (command == cpSetBaudRate) {
        for (std::size_t i = 1; i <= 4; ++i)
            value = (value << 8) | FSb[i];
    } else if (shape.Length == 1) {
        if (!defined(shape, FSb[1])) {
            ++FRejected;
            return;
        }
        value = FSb[1];
    }
    messages.push_back({command, value});
}

void TelnetCodec::SendData(const std::uint8_t* p, std::size_t n) {
    if (FFaulted || n == 0) return;
    if (!std::memchr(p, kIac, n)) { // nothing to double
        FOutput.insert(FOutput.end(), p, p + n);
        return;
    }
    telnet_send(FTelnet.get(), reinterpret_cast<const char*>(p), n);
}

void TelnetCodec::SendCommand(ComPortCommand command, std::uint32_t value) {
    char body[5] = {static_cast<char>(command)};
    std::size_t size = 2;
    if (command == cpSetBaudRate) {
        for (int i = 0; i < 4; ++i)
            body[1 + i] = static_cast<char>(value >> (24 - 8 * i));
        size = 5;
    } else {
        body[1] = static_cast<char>(value);
    }
    // IAC SB option, the body with its IACs doubled, IAC SE.
    if (room(5 + 2 * size)) telnet_subnegotiation(FTelnet.get(), kComPortOption, body, size);
}

void TelnetCodec::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    // Only sending goes through libtelnet, so sending is all it reports.
    if (event->type != TELNET_EV_SEND) return;
    auto* codec = static_cast<TelnetCodec*>(self);
    codec->FOutput.insert(codec->FOutput.end(), event->data.buffer,
                          event->data.buffer + event->data.size);
}

} // namespace sarnel::win
