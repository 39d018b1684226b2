// What an rfc2217:// port asked its server to set, and what the server answered: one record
// per setting, the requests that a DCB or an escape function makes, the waits for answers, and
// what the port reports from the answers.
//
// A request goes out only when its value differs from the last one asked. Only the line
// settings (baud rate, data bits, parity, stop bits, flow control) are waited for, each up to
// RemoteAnswerTimeout once per connection; DTR, RTS and break are sent and confirmed when the
// server answers, never waited for (ser2net, for one, does not answer them on a device without
// modem lines). A server answers in order, one answer per request: while a later request for a
// setting is outstanding, an answer that is not its value answers an earlier one and confirms
// nothing.
#pragma once

#include "platform/comm/Comm.h"
#include "platform/comm/core/Event.h"
#include "platform/comm/net/TelnetCodec.h"

#include <array>
#include <cstdint>

namespace sarnel::win {

class RemoteSettings {
public:
    // Requests what dcb asks for. send: the server takes the option (or has not refused it
    // yet); otherwise the values are only recorded.
    void Configure(const DCB& dcb, TelnetCodec& codec, bool send, TimePoint now);
    // Requests what SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK or CLRBREAK asks for; any other
    // function asks for nothing.
    void Escape(DWORD function, TelnetCodec& codec, bool send, TimePoint now);
    // Takes a SET-* answer; false when m is no answer to a setting.
    bool Answer(const ComPortMessage& m);

    // Ends the waits whose time ran out, or all of them once the server refused the option.
    void Expire(TimePoint now, bool refused);
    bool Awaiting() const;
    // The earliest time a wait runs out; TimePoint::max() for none.
    TimePoint Deadline() const;

    // Lays the confirmed values over dcb (the DCB last applied).
    void ReadBack(DCB& dcb) const;
    // What the server has shown it sets: capabilities and settable parameters.
    void Properties(COMMPROP& prop) const;

private:
    enum Feature : std::uint8_t { fBaud, fDataSize, fParity, fStopSize, fFlow, fDtr, fRts, fBreak };
    static constexpr std::size_t kFeatures = 8;
    struct Setting {
        std::uint32_t Asked = 0;       // the value last requested
        std::uint32_t Confirmed = 0;   // the server's answer to it
        std::uint32_t Outstanding = 0; // requests whose answers have not come
        bool Sent = false;
        bool Answered = false;   // Confirmed answers the latest request
        bool Heard = false;      // the server has answered this setting on this connection
        bool Unanswered = false; // its wait ran out once: not waited for again
        TimePoint Due = TimePoint::max();
    };

    void request(Feature f, std::uint32_t value, TelnetCodec& codec, bool send, TimePoint now);
    const Setting* confirmed(Feature f) const;

    std::array<Setting, kFeatures> FSettings{};
};

} // namespace sarnel::win
