/*
 * Turns a DCB or an escape function into COM-PORT commands, and the server's answers back into DCB
 * fields and COMMPROP bits. Both ways in end in request, which updates the setting's record and,
 * when sending is allowed, queues a command in the codec. Answer and Expire then settle that
 * record, and ReadBack and Properties read it without changing it. Nothing here takes a lock, so
 * callers on several threads have to serialize their calls.
 */
#include "platform/comm/net/NetSettings.h"

#include "platform/comm/net/NetConnect.h"

#include <algorithm>

namespace sarnel::win {

namespace {

// SET-CONTROL values (RFC 2217).
enum : std::uint8_t {
    ctlNoFlow = 1,
    ctlXonXoff = 2,
    ctlHardware = 3,
    ctlBreakOn = 5,
    ctlBreakOff = 6,
    ctlDtrOn = 8,
    ctlDtrOff = 9,
    ctlRtsOn = 11,
    ctlRtsOff = 12,
};

std::uint32_t parityCode(BYTE parity) {
    return parity + 1u; // NONE 1, ODD 2, EVEN 3, MARK 4, SPACE 5: the DCB's order plus one
}

// Unlike parity, this is no plus-one mapping: ONESTOPBIT 0, ONE5STOPBITS 1 and TWOSTOPBITS 2
// become 1, 3 and 2.
std::uint32_t stopCode(BYTE stop) {
    return stop == ONESTOPBIT ? 1 : stop == TWOSTOPBITS ? 2 : 3;
}

BYTE stopFromCode(std::uint32_t code, BYTE fallback) {
    switch (code) {
    case 1:
        return ONESTOPBIT;
    case 2:
        return TWOSTOPBITS;
    case 3:
        return ONE5STOPBITS;
    default:
        return fallback;
    }
}

bool hardwareFlow(const DCB& d) {
    return (d.Flags & DCB_fOutxCtsFlow) ||
           (d.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_HANDSHAKE;
}

} // namespace

void RemoteSettings::request(Feature f, std::uint32_t value, TelnetCodec& codec, bool send,
                             TimePoint now) {
    Setting& s = FSettings[f];
    // Sent is tested too because Asked starts at 0: a first request for 0 would otherwise pass as
    // already made.
    if (s.Sent && s.Asked == value) return;
    s.Asked = value;
    s.Sent = true;
    // The old answer is withdrawn even when nothing is sent, so that ReadBack leaves the DCB's own
    // value instead of one confirmed for an earlier request.
    s.Answered = false;
    if (!send) return;
    // Indexed by Feature, so the order must follow that enum; the last four share SET-CONTROL and
    // differ by value.
    static constexpr ComPortCommand kCommands[kFeatures] = {
        cpSetBaudRate, cpSetDataSize, cpSetParity,  cpSetStopSize,
        cpSetControl,  cpSetControl,  cpSetControl, cpSetControl,
    };
    codec.SendCommand(kCommands[f], value);
    // Counts the answers owed, for Answer to match. The test below relies on the line settings
    // standing first in Feature, up to fFlow.
    ++s.Outstanding;
    // A control line is no setting to read back: the answer confirms it when it comes.
    if (f <= fFlow && !s.Unanswered) s.Due = now + RemoteAnswerTimeout();
}

void RemoteSettings::Configure(const DCB& dcb, TelnetCodec& codec, bool send, TimePoint now) {
    // The control lines first: a server answers in order, so that their answers, where it
    // gives them, are in when the line settings' answers end a wait.
    const bool hardware = hardwareFlow(dcb);
    const DWORD dtr = dcb.Flags & DCB_fDtrControlMask;
    // DTR handshake goes out as plain on; ReadBack allows for that when the answer comes.
    request(fDtr, dtr == DCB_DTR_CONTROL_DISABLE ? ctlDtrOff : ctlDtrOn, codec, send, now);
    const DWORD rts = dcb.Flags & DCB_fRtsControlMask;
    if (hardware) // the server drives RTS now; whatever is set after goes out again
        FSettings[fRts].Sent = false;
    else
        request(fRts, rts == DCB_RTS_CONTROL_DISABLE ? ctlRtsOff : ctlRtsOn, codec, send, now);
    request(fBaud, dcb.BaudRate, codec, send, now);
    request(fDataSize, dcb.ByteSize, codec, send, now);
    request(fParity, parityCode(dcb.Parity), codec, send, now);
    request(fStopSize, stopCode(dcb.StopBits), codec, send, now);
    // XON/XOFF in either direction asks for ctlXonXoff, and hardware flow wins when the DCB has
    // both kinds.
    const bool xonxoff = dcb.Flags & (DCB_fOutX | DCB_fInX);
    request(fFlow, hardware ? ctlHardware : xonxoff ? ctlXonXoff : ctlNoFlow, codec, send, now);
}

// Shares its records with Configure: SETDTR after a DCB that raised DTR sends nothing, while
// CLRDTR followed by the same DCB raises it again.
void RemoteSettings::Escape(DWORD function, TelnetCodec& codec, bool send, TimePoint now) {
    switch (function) {
    case SETDTR:
    case CLRDTR:
        return request(fDtr, function == SETDTR ? ctlDtrOn : ctlDtrOff, codec, send, now);
    case SETRTS:
    case CLRRTS:
        return request(fRts, function == SETRTS ? ctlRtsOn : ctlRtsOff, codec, send, now);
    case SETBREAK:
    case CLRBREAK:
        return request(fBreak, function == SETBREAK ? ctlBreakOn : ctlBreakOff, codec, send, now);
    default:
        return;
    }
}

bool RemoteSettings::Answer(const ComPortMessage& m) {
    Feature f;
    switch (m.Command) {
    case cpSetBaudRate:
        f = fBaud;
        break;
    case cpSetDataSize:
        f = fDataSize;
        break;
    case cpSetParity:
        f = fParity;
        break;
    case cpSetStopSize:
        f = fStopSize;
        break;
    case cpSetControl:
        if (m.Value >= ctlNoFlow && m.Value <= ctlHardware)
            f = fFlow;
        else if (m.Value == ctlBreakOn || m.Value == ctlBreakOff)
            f = fBreak;
        else if (m.Value == ctlDtrOn || m.Value == ctlDtrOff)
            f = fDtr;
        else if (m.Value == ctlRtsOn || m.Value == ctlRtsOff)
            f = fRts;
        else
            return true; // an answer to a query this port never makes
        break;
    default:
        return false;
    }
    // Ask for 9600, then 19200, and two answers are owed. The answer 9600 leaves one and is not
    // the value asked, so it confirms nothing; 19200 then leaves none and is confirmed.
    Setting& s = FSettings[f];
    // An answer nobody asked for finds the count at 0, where a decrement would wrap.
    if (s.Outstanding > 0) --s.Outstanding;
    s.Heard = true;
    // The answer to an earlier request: the latest is still to be answered.
    if (s.Outstanding > 0 && m.Value != s.Asked) return true;
    // With no other answer owed, this may differ from Asked: a server that answers 57600 to 115200
    // has 57600 reported.
    s.Confirmed = m.Value;
    s.Answered = true;
    // An accepted answer, even a late one, lets later requests for this setting be waited for
    // again.
    s.Unanswered = false;
    s.Due = TimePoint::max();
    return true;
}

void RemoteSettings::Expire(TimePoint now, bool refused) {
    for (Setting& s : FSettings)
        if (s.Due != TimePoint::max() && (refused || now >= s.Due)) {
            // Outstanding stays as it is, so a late answer is still matched to its request.
            s.Due = TimePoint::max();
            s.Unanswered = true;
        }
}

bool RemoteSettings::Awaiting() const {
    return std::any_of(FSettings.begin(), FSettings.end(),
                       [](const Setting& s) { return s.Due != TimePoint::max(); });
}

TimePoint RemoteSettings::Deadline() const {
    TimePoint next = TimePoint::max();
    for (const Setting& s : FSettings)
        next = std::min(next, s.Due);
    return next;
}

const RemoteSettings::Setting* RemoteSettings::confirmed(Feature f) const {
    const Setting& s = FSettings[f];
    return s.Answered ? &s : nullptr;
}

void RemoteSettings::ReadBack(DCB& dcb) const {
    // A confirmed value outside the DCB's range, such as baud rate 0, leaves the field as applied.
    if (auto* s = confirmed(fBaud); s && s->Confirmed) dcb.BaudRate = s->Confirmed;
    if (auto* s = confirmed(fDataSize); s && s->Confirmed >= 5 && s->Confirmed <= 8)
        dcb.ByteSize = static_cast<BYTE>(s->Confirmed);
    // The lower bound matters: 0 minus one would become 255 in a BYTE.
    if (auto* s = confirmed(fParity); s && s->Confirmed >= 1 && s->Confirmed <= 5)
        dcb.Parity = static_cast<BYTE>(s->Confirmed - 1);
    if (auto* s = confirmed(fStopSize)) dcb.StopBits = stopFromCode(s->Confirmed, dcb.StopBits);
    if (auto* s = confirmed(fFlow)) {
        // Flow bits are cleared first, then set from the answer. If hardware flow was asked and
        // the server answers ctlNoFlow, CTS flow goes and RTS handshake becomes plain enable.
        dcb.Flags &= ~(DCB_fOutxCtsFlow | DCB_fOutX | DCB_fInX);
        if ((dcb.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_HANDSHAKE)
            dcb.Flags = (dcb.Flags & ~DCB_fRtsControlMask) | DCB_RTS_CONTROL_ENABLE;
        if (s->Confirmed == ctlHardware)
            dcb.Flags =
                (dcb.Flags & ~DCB_fRtsControlMask) | DCB_fOutxCtsFlow | DCB_RTS_CONTROL_HANDSHAKE;
        if (s->Confirmed == ctlXonXoff) dcb.Flags |= DCB_fOutX | DCB_fInX;
    }
    if (auto* s = confirmed(fDtr)) {
        const bool on = s->Confirmed == ctlDtrOn;
        const DWORD now = dcb.Flags & DCB_fDtrControlMask;
        // An answer of on keeps DCB_DTR_CONTROL_HANDSHAKE, which was requested as on as well.
        if (!on || now == DCB_DTR_CONTROL_DISABLE)
            dcb.Flags = (dcb.Flags & ~DCB_fDtrControlMask) |
                        (on ? DCB_DTR_CONTROL_ENABLE : DCB_DTR_CONTROL_DISABLE);
    }
    // Must follow the flow step, which may have just set or cleared the handshake that
    // hardwareFlow tests; an RTS answer must not overwrite it.
    if (auto* s = confirmed(fRts); s && !hardwareFlow(dcb)) {
        const bool on = s->Confirmed == ctlRtsOn;
        dcb.Flags = (dcb.Flags & ~DCB_fRtsControlMask) |
                    (on ? DCB_RTS_CONTROL_ENABLE : DCB_RTS_CONTROL_DISABLE);
    }
}

void RemoteSettings::Properties(COMMPROP& prop) const {
    // What the server has shown it can do, once it answered for it on this connection...
    auto heard = [&](Feature f) { return FSettings[f].Heard; };
    if (heard(fDtr)) prop.dwProvCapabilities |= PCF_DTRDSR;
    if (heard(fRts)) prop.dwProvCapabilities |= PCF_RTSCTS;
    if (heard(fFlow)) prop.dwProvCapabilities |= PCF_XONXOFF;
    if (heard(fParity)) prop.dwProvCapabilities |= PCF_PARITY_CHECK;
    // ... and which of the values ReadBack reports are its answers to the latest requests.
    auto answered = [&](Feature f) { return FSettings[f].Answered; };
    if (answered(fBaud)) {
        prop.dwSettableParams |= SP_BAUD;
        prop.dwSettableBaud = BAUD_USER;
    }
    if (answered(fDataSize)) prop.dwSettableParams |= SP_DATABITS;
    if (answered(fParity)) prop.dwSettableParams |= SP_PARITY | SP_PARITY_CHECK;
    if (answered(fStopSize)) prop.dwSettableParams |= SP_STOPBITS;
    if (answered(fFlow)) prop.dwSettableParams |= SP_HANDSHAKING;
}

} // namespace sarnel::win
