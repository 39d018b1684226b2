// Telnet with the COM-PORT-OPTION, as a pure codec: bytes from the server go in, data and
// COM-PORT messages come out; data and commands for the server go in, bytes to send come out.
// No I/O and no clock, so a split IAC or subnegotiation is a table case, not a socket case.
//
// Received bytes are framed here, by one small state machine that remembers where the last
// read ended. Debian's libtelnet encodes what goes out (IAC doubling, negotiation,
// subnegotiations); its own receiving side is not used, as it hands the rest of an overlong
// subnegotiation on as data and starts inflating on a COMPRESS2 subnegotiation that nobody
// negotiated.
//
// Whatever the server sends, memory stays bounded: a subnegotiation is kept up to
// kSubnegotiationLimit bytes, data out is never more than the bytes in, and answers and
// commands wait in Output() up to kOutputLimit; a server that asks for more while it reads none
// of them has broken the protocol (Faulted).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace sarnel::win {

// COM-PORT-OPTION commands, client to server; a server answers with the same plus 100.
enum ComPortCommand : std::uint8_t {
    cpSignature = 0,
    cpSetBaudRate = 1,
    cpSetDataSize = 2,
    cpSetParity = 3,
    cpSetStopSize = 4,
    cpSetControl = 5,
    cpNotifyLineState = 6,
    cpNotifyModemState = 7,
    cpFlowControlSuspend = 8,
    cpFlowControlResume = 9,
    cpSetLineStateMask = 10,
    cpSetModemStateMask = 11,
    cpPurgeData = 12,
};

inline constexpr std::uint8_t kComPortOption = 44;
inline constexpr std::uint8_t kServerOffset = 100;

// One message from the server, its command without the offset; Value is the baud rate's
// four bytes in host order, otherwise the one value byte (0 when the message has none).
struct ComPortMessage {
    std::uint8_t Command;
    std::uint32_t Value;
    bool operator==(const ComPortMessage&) const = default;
};

class TelnetCodec {
public:
    // Whether the server took the COM-PORT-OPTION: not yet answered, agreed, or refused.
    enum class Option : std::uint8_t { Pending, Agreed, Refused };

    // The longest subnegotiation kept (the bytes between IAC SB <option> and IAC SE, IACs
    // undoubled); a longer one is dropped whole. COM-PORT messages take a few bytes.
    static constexpr std::size_t kSubnegotiationLimit = 1024;
    // Negotiation answers and COM-PORT commands are queued only while Output() stays within
    // this. Data is bounded by the caller, below this.
    static constexpr std::size_t kOutputLimit = 256 * 1024;

    // Whether this build has the Telnet library the codec is built on: a Windows build has
    // none (no package of it exists there), so it offers raw ports only. No codec is made where
    // this is false.
    static bool Available();

    TelnetCodec();
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // Queues the client's offers: WILL COM-PORT-OPTION, WILL and DO BINARY, WILL and DO
    // SUPPRESS-GO-AHEAD.
    void Start();

    // Bytes from the server: data is appended to data, COM-PORT messages to messages; answers
    // that negotiation needs are queued for sending. Other Telnet commands are consumed.
    void Feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& data,
              std::vector<ComPortMessage>& messages);

    // Queues data with IAC doubled.
    void SendData(const std::uint8_t* p, std::size_t n);
    // Queues one COM-PORT command: the baud rate as four bytes, any other value as one.
    void SendCommand(ComPortCommand command, std::uint32_t value);

    // What is queued for the server; the caller erases what it sent.
    std::vector<std::uint8_t>& Output() { return FOutput; }

    Option ComPort() const;

    // The server broke the Telnet protocol: what it asked for would take Output() past
    // kOutputLimit. The connection is of no further use; the codec takes and queues nothing
    // more.
    bool Faulted() const { return FFaulted; }
    // Subnegotiations dropped: longer than kSubnegotiationLimit, or cut short by another
    // command.
    std::uint64_t DroppedSubnegotiations() const { return FDropped; }
    // COM-PORT messages ignored because the option does not allow their length or value, or
    // because no server sends them.
    std::uint64_t RejectedAnswers() const { return FRejected; }

private:
    // Where the framing stands between two bytes.
    enum class Frame : std::uint8_t { Data, Iac, Verb, SbOption, Sb, SbIac };
    // An option's state on one side (RFC 1143), without the wish to turn one off, which this
    // client never has.
    enum Q : std::uint8_t { qNo, qYes, qWantYes };

    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void command(std::uint8_t byte, std::vector<std::uint8_t>& data);
    void negotiate(std::uint8_t verb, std::uint8_t option);
    void reply(std::uint8_t verb, std::uint8_t option);
    bool room(std::size_t n);
    void subByte(std::uint8_t byte);
    void subEnd(std::vector<ComPortMessage>& messages);

    struct Free {
        void operator()(telnet_t* t) const noexcept;
    };
    std::unique_ptr<telnet_t, Free> FTelnet;
    std::vector<std::uint8_t> FOutput;
    Frame FFrame = Frame::Data;
    std::uint8_t FVerb = 0;        // WILL, WONT, DO or DONT, awaiting its option
    std::uint8_t FSbOption = 0;    // the option of the subnegotiation being read
    std::size_t FSbLength = 0;     // its bytes so far
    std::vector<std::uint8_t> FSb; // a COM-PORT subnegotiation's bytes
    std::array<Q, 256> FUs{};      // our side of each option
    std::array<Q, 256> FHim{};     // the server's side
    bool FComPortRefused = false;  // the server turned our COM-PORT-OPTION down or off
    bool FFaulted = false;
    std::uint64_t FDropped = 0;
    std::uint64_t FRejected = 0;
};

} // namespace sarnel::win
