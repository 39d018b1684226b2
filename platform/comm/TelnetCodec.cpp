#include "platform/comm/TelnetCodec.h"

#include <cstring>
#include <libtelnet.h>
#include <new>

namespace sarnel::win {

namespace {

bool offered(unsigned char option) {
    return option == TELNET_TELOPT_BINARY || option == TELNET_TELOPT_SGA;
}

} // namespace

void TelnetCodec::Free::operator()(telnet_t* t) const noexcept {
    telnet_free(t);
}

// libtelnet's own negotiation (RFC 1143) says nothing when the server refuses an option we
// offered, so it runs in proxy mode: it passes every negotiation on, and handle() answers.
TelnetCodec::TelnetCodec()
    : FTelnet(telnet_init(nullptr, &TelnetCodec::onEvent, TELNET_FLAG_PROXY, this)) {
    if (!FTelnet) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() = default;

void TelnetCodec::Start() {
    telnet_negotiate(FTelnet.get(), TELNET_WILL, kComPortOption);
    telnet_negotiate(FTelnet.get(), TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(FTelnet.get(), TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(FTelnet.get(), TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(FTelnet.get(), TELNET_DO, TELNET_TELOPT_SGA);
}

void TelnetCodec::Feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& data,
                       std::vector<ComPortMessage>& messages) {
    // Between commands, bytes without an IAC are data as they stand: the bulk of a transfer
    // needs no walk through the parser.
    if (FBetweenCommands && !std::memchr(p, 0xFF, n)) {
        data.insert(data.end(), p, p + n);
        return;
    }
    FData = &data;
    FMessages = &messages;
    FDataEnd = nullptr;
    telnet_recv(FTelnet.get(), reinterpret_cast<const char*>(p), n);
    // libtelnet hands on data up to the end of the input only when it ends between commands.
    FBetweenCommands = n > 0 && FDataEnd == reinterpret_cast<const char*>(p + n);
    FData = nullptr;
    FMessages = nullptr;
}

void TelnetCodec::SendData(const std::uint8_t* p, std::size_t n) {
    if (!std::memchr(p, 0xFF, n)) { // nothing to double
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
    telnet_subnegotiation(FTelnet.get(), kComPortOption, body, size);
}

void TelnetCodec::onEvent(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetCodec*>(self)->handle(*event);
}

void TelnetCodec::handle(const telnet_event_t& ev) {
    switch (ev.type) {
    case TELNET_EV_SEND:
        FOutput.insert(FOutput.end(), ev.data.buffer, ev.data.buffer + ev.data.size);
        break;
    case TELNET_EV_DATA:
        if (FData) FData->insert(FData->end(), ev.data.buffer, ev.data.buffer + ev.data.size);
        FDataEnd = ev.data.buffer + ev.data.size;
        break;
    // Our offers went out at Start, so the server's DO or WILL of them needs no answer; any
    // other option is declined. A refusal is never answered, so no negotiation can loop.
    case TELNET_EV_DO:
        if (ev.neg.telopt == kComPortOption)
            FComPort = Option::Agreed;
        else if (!offered(ev.neg.telopt))
            telnet_negotiate(FTelnet.get(), TELNET_WONT, ev.neg.telopt);
        break;
    case TELNET_EV_WILL: // a server may offer the COM-PORT-OPTION on its side too: let it
        if (!offered(ev.neg.telopt) && ev.neg.telopt != kComPortOption)
            telnet_negotiate(FTelnet.get(), TELNET_DONT, ev.neg.telopt);
        break;
    case TELNET_EV_DONT:
        if (ev.neg.telopt == kComPortOption) FComPort = Option::Refused;
        break;
    case TELNET_EV_SUBNEGOTIATION: {
        if (ev.sub.telopt != kComPortOption || ev.sub.size == 0 || !FMessages) break;
        const auto* b = reinterpret_cast<const std::uint8_t*>(ev.sub.buffer);
        std::uint8_t command = b[0];
        if (command < kServerOffset) break; // a client's command: not ours to act on
        command = static_cast<std::uint8_t>(command - kServerOffset);
        std::uint32_t value = 0;
        if (command == cpSetBaudRate) {
            for (std::size_t i = 1; i < 5 && i < ev.sub.size; ++i)
                value = (value << 8) | b[i];
        } else if (ev.sub.size > 1) {
            value = b[1];
        }
        FMessages->push_back({command, value});
        break;
    }
    default: // other commands, negotiations and libtelnet's warnings change nothing here
        break;
    }
}

} // namespace sarnel::win
