// Telnet with the COM-PORT-OPTION, as a pure codec: bytes from the server go in, data and
// COM-PORT messages come out; data and commands for the server go in, bytes to send come out.
// No I/O and no clock, so a split IAC or subnegotiation is a table case, not a socket case.
// Telnet itself (IAC doubling, option negotiation, subnegotiations buffered across reads) is
// Debian's libtelnet.
#pragma once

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
// four bytes in host order, otherwise the one value byte (0 when the message had none).
struct ComPortMessage {
    std::uint8_t Command;
    std::uint32_t Value;
    bool operator==(const ComPortMessage&) const = default;
};

class TelnetCodec {
public:
    // Whether the server took the COM-PORT-OPTION: not yet answered, agreed, or refused.
    enum class Option : std::uint8_t { Pending, Agreed, Refused };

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

    Option ComPort() const { return FComPort; }

private:
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(const telnet_event_t& event);

    struct Free {
        void operator()(telnet_t* t) const noexcept;
    };
    std::unique_ptr<telnet_t, Free> FTelnet;
    std::vector<std::uint8_t> FOutput;
    std::vector<std::uint8_t>* FData = nullptr;       // during Feed
    std::vector<ComPortMessage>* FMessages = nullptr; // during Feed
    Option FComPort = Option::Pending;
    bool FBetweenCommands = true;   // the parser ended the last input in plain data
    const char* FDataEnd = nullptr; // where the last data libtelnet handed on ended
};

} // namespace sarnel::win
