// The Telnet and COM-PORT-OPTION codec as tables of byte streams, split at every awkward place.
#include "platform/comm/TelnetCodec.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sarnel::win {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Taking int lets byte values, characters and variables share one list. A list of uint8_t would
// reject a variable such as answer further down as a narrowing conversion.
Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253, DONT = 254, NOP = 241, GA = 249,
              CPO = 44;

// Five offers go out in a fixed order: the COM port option, then binary transmission (0) and
// suppress go ahead (3), these two for both directions. The COM port option stays Pending until
// the server replies.
TEST(TelnetCodecTest, OffersTheOptionsItNeeds) {
    TelnetCodec codec;
    codec.Start();
    EXPECT_EQ(codec.Output(),
              bytes({IAC, WILL, CPO, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3}));
    EXPECT_EQ(codec.ComPort(), TelnetCodec::Option::Pending);
}

TEST(TelnetCodecTest, DecodesWhateverTheReadsSplit) {
    // Each entry of Reads is fed as a separate call, so a sequence cut between two entries checks
    // that the codec keeps its place. Server codes are the client's plus 100: 101 comes out as
    // cpSetBaudRate, with 0x25, 0x80 as 37 * 256 + 128 = 9600. A bare 1 is a client code and
    // yields no message.
    struct Case {
        const char* Name;
        std::vector<Bytes> Reads;
        Bytes Data;
        std::vector<ComPortMessage> Messages;
    } cases[] = {
        {"plain data", {bytes({'a', 'b'}), bytes({'c'})}, bytes({'a', 'b', 'c'}), {}},
        {"doubled IAC", {bytes({'a', IAC, IAC, 'b'})}, bytes({'a', IAC, 'b'}), {}},
        {"doubled IAC split", {bytes({'a', IAC}), bytes({IAC, 'b'})}, bytes({'a', IAC, 'b'}), {}},
        {"plain bytes inside a subnegotiation are not data",
         {bytes({IAC, SB, CPO}), bytes({106}), bytes({0x08}), bytes({IAC, SE}), bytes({'f'})},
         bytes({'f'}),
         {{cpNotifyLineState, 0x08}}},
        {"plain bytes after a lone IAC",
         {bytes({'g', IAC}), bytes({NOP}), bytes({'h'})},
         bytes({'g', 'h'}),
         {}},
        {"commands consumed",
         {bytes({'x', IAC, NOP, IAC}), bytes({GA, 'y'})},
         bytes({'x', 'y'}),
         {}},
        {"baud answer in three reads",
         {bytes({'d', IAC, SB}), bytes({CPO, 101, 0, 0}), bytes({0x25, 0x80, IAC}),
          bytes({SE, 'e'})},
         bytes({'d', 'e'}),
         {{cpSetBaudRate, 9600}}},
        {"modem state 255, its IAC doubled",
         {bytes({IAC, SB, CPO, 107, IAC}), bytes({IAC, IAC, SE})},
         {},
         {{cpNotifyModemState, 255}}},
        {"line state and control answers",
         {bytes({IAC, SB, CPO, 106, 0x10, IAC, SE, IAC, SB, CPO, 105, 9, IAC, SE})},
         {},
         {{cpNotifyLineState, 0x10}, {cpSetControl, 9}}},
        {"a client command from the server is ignored",
         {bytes({IAC, SB, CPO, 1, 0, 0, 0, 1, IAC, SE, 'z'})},
         bytes({'z'}),
         {}},
        {"suspend and resume",
         {bytes({IAC, SB, CPO, 108, IAC, SE, IAC, SB, CPO, 109, IAC, SE})},
         {},
         {{cpFlowControlSuspend, 0}, {cpFlowControlResume, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TelnetCodec codec;
        Bytes data;
        std::vector<ComPortMessage> messages;
        // Data and messages collect over all the reads of a case, so the split must leave no trace
        // in the result.
        for (const Bytes& r : c.Reads)
            codec.Feed(r.data(), r.size(), data, messages);
        EXPECT_EQ(data, c.Data);
        EXPECT_EQ(messages, c.Messages);
    }
}

TEST(TelnetCodecTest, FollowsTheServersAnswerToTheOption) {
    for (auto [answer, state] : {std::pair{DO, TelnetCodec::Option::Agreed},
                                 std::pair{DONT, TelnetCodec::Option::Refused}}) {
        TelnetCodec codec;
        codec.Start();
        // Drops the offers made by Start, so anything found in Output later is a reply to the
        // input.
        codec.Output().clear();
        Bytes data;
        std::vector<ComPortMessage> messages;
        const Bytes in = bytes({IAC, answer, CPO});
        codec.Feed(in.data(), in.size(), data, messages);
        EXPECT_EQ(codec.ComPort(), state);
        EXPECT_TRUE(data.empty());
        EXPECT_TRUE(codec.Output().empty()); // an answer is not answered
    }
    // Options we did not offer are declined; those we offered are not offered again.
    TelnetCodec codec;
    codec.Start();
    codec.Output().clear();
    Bytes data;
    std::vector<ComPortMessage> messages;
    const Bytes in = bytes({IAC, DO, 24, IAC, WILL, 1, IAC, DO, 0, IAC, WILL, 3});
    codec.Feed(in.data(), in.size(), data, messages);
    // DO 24 is declined with 252 (WONT) and WILL 1 with DONT. DO 0 and WILL 3 accept offers made
    // by Start and get no reply, since answering answers could go on without end.
    EXPECT_EQ(codec.Output(), bytes({IAC, 252, 24, IAC, DONT, 1}));
}

TEST(TelnetCodecTest, EncodesDataAndCommands) {
    // The speed travels as four bytes, highest first: 115200 is 0x0001C200, hence 0, 1, 0xC2, 0.
    // The other values here take one byte. A value byte of 255 is doubled, or it would be read as
    // the start of a command.
    struct Case {
        const char* Name;
        ComPortCommand Command;
        std::uint32_t Value;
        Bytes Out;
    } cases[] = {
        {"baud", cpSetBaudRate, 115200, bytes({IAC, SB, CPO, 1, 0, 1, 0xC2, 0, IAC, SE})},
        {"baud with an IAC byte", cpSetBaudRate, 0xFF,
         bytes({IAC, SB, CPO, 1, 0, 0, 0, IAC, IAC, IAC, SE})},
        {"data size", cpSetDataSize, 7, bytes({IAC, SB, CPO, 2, 7, IAC, SE})},
        {"purge both", cpPurgeData, 3, bytes({IAC, SB, CPO, 12, 3, IAC, SE})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Output accumulates until it is cleared, so every case needs a codec of its own.
        TelnetCodec codec;
        codec.SendCommand(c.Command, c.Value);
        EXPECT_EQ(codec.Output(), c.Out);
    }
    TelnetCodec codec;
    const Bytes data = bytes({1, IAC, 2, IAC, IAC});
    codec.SendData(data.data(), data.size());
    // The three 255 bytes are doubled one by one, even where two are adjacent, so five bytes
    // become eight.
    EXPECT_EQ(codec.Output(), bytes({1, IAC, IAC, 2, IAC, IAC, IAC, IAC}));
}

} // namespace
} // namespace sarnel::win
