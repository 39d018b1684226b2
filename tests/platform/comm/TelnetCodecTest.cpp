// The Telnet and COM-PORT-OPTION codec as tables of byte streams, split at every awkward place.
#include "platform/comm/net/TelnetCodec.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace sarnel::win {

// Drives TelnetCodec directly, with no socket or thread: a test queues output or feeds byte
// vectors, then compares data, messages, output and counters with what it expects. The codec keeps
// its state between calls, so decode passes a whole series of reads through one instance, while
// each table row gets a fresh one. Tests of option answers call Start and then clear Output, so
// that what remains is the replies alone. PrintTo lets gtest show a message as its command and
// value when a comparison fails; it stands outside the unnamed namespace so that
// argument-dependent lookup can find it.
void PrintTo(const ComPortMessage& m, std::ostream* os) {
    *os << "{" << int(m.Command) << ", " << m.Value << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes ints so that the Telnet constants, characters and run-time values mix in one list: the int
// variable in {IAC, answer, CPO} would be a narrowing error in a list of std::uint8_t. Each value
// keeps its low eight bits.
Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// What the codec makes of the reads, one after another.
struct Decoded {
    Bytes Data;
    std::vector<ComPortMessage> Messages;
};
// Feed adds to the two vectors rather than replacing them, so the result covers all the reads and
// a sequence begun in one read can finish in a later one.
Decoded decode(TelnetCodec& codec, const std::vector<Bytes>& reads) {
    Decoded d;
    for (const Bytes& r : reads)
        codec.Feed(r.data(), r.size(), d.Data, d.Messages);
    return d;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254,
              NOP = 241, GA = 249, CPO = 44;

TEST(TelnetCodecTest, OffersTheOptionsItNeeds) {
    TelnetCodec codec;
    codec.Start();
    // Options 0 and 3 are negotiated for each direction separately, hence a WILL and a DO for
    // both; COM-PORT-OPTION is offered for this side only. The order is compared too. The option
    // stays Pending until the server sends DO or DONT.
    EXPECT_EQ(codec.Output(),
              bytes({IAC, WILL, CPO, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3}));
    EXPECT_EQ(codec.ComPort(), TelnetCodec::Option::Pending);
}

// The cuts fall after a lone IAC, after SB, inside a value and between IAC and SE. In the baud row
// the value is complete only in the third read: 0x25 * 256 + 0x80 = 9600. In the modem state row
// IAC IAC is one value byte of 255, and the IAC after it belongs to the closing IAC SE.
TEST(TelnetCodecTest, DecodesWhateverTheReadsSplit) {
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
        // A new codec for each row: a sequence left open by one row would otherwise swallow the
        // start of the next.
        TelnetCodec codec;
        const Decoded got = decode(codec, c.Reads);
        EXPECT_EQ(got.Data, c.Data);
        EXPECT_EQ(got.Messages, c.Messages);
    }
}

TEST(TelnetCodecTest, FollowsTheServersAnswerToTheOption) {
    // Start has sent WILL for the option, so DO and DONT are the two answers to it; each must
    // settle ComPort and give neither data nor a reply.
    for (auto [answer, state] : {std::pair{DO, TelnetCodec::Option::Agreed},
                                 std::pair{DONT, TelnetCodec::Option::Refused}}) {
        TelnetCodec codec;
        codec.Start();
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
    // DO 24 gets WONT (252) and WILL 1 gets DONT. DO 0 and WILL 3 agree to offers made by Start,
    // so they add nothing.
    EXPECT_EQ(codec.Output(), bytes({IAC, 252, 24, IAC, DONT, 1}));
}

// The stream in reads of size bytes.
std::vector<Bytes> splitEvery(const Bytes& all, std::size_t size) {
    std::vector<Bytes> reads;
    for (std::size_t i = 0; i < all.size(); i += size)
        reads.emplace_back(all.begin() + i, all.begin() + std::min(all.size(), i + size));
    return reads;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& b : parts)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

// A subnegotiation that is too long or cut short gives no message, and its bytes must not leak
// into the data; what follows it is decoded as usual.
TEST(TelnetCodecTest, ASubnegotiationIsNeverData) {
    const Bytes hello = bytes({'H', 'E', 'L', 'L', 'O'});
    const Bytes longModem =
        concat({bytes({IAC, SB, CPO, 107}), Bytes(20000, 'A'), bytes({IAC, SE}), hello});
    Bytes doubled = bytes({IAC, SB, 24});
    // Each pair stands for one byte of the body, so none of these IACs may end it. Reads of 777
    // bytes, an odd number, put every second cut inside a pair.
    for (int i = 0; i < 9000; ++i)
        doubled.insert(doubled.end(), {IAC, IAC});
    doubled.insert(doubled.end(), {IAC, SE, 'o', 'k'});
    // A signature as long as is kept, and one byte longer.
    const std::size_t limit = TelnetCodec::kSubnegotiationLimit;
    // The limit counts the command byte but not the option byte: 100 and limit - 1 letters make
    // exactly the limit. A signature is used because it may have any length, so nothing but the
    // limit can decide the outcome.
    const Bytes longest =
        concat({bytes({IAC, SB, CPO, 100}), Bytes(limit - 1, 'x'), bytes({IAC, SE})});
    const Bytes tooLong = concat({bytes({IAC, SB, CPO, 100}), Bytes(limit, 'x'), bytes({IAC, SE})});
    struct Case {
        const char* Name;
        std::vector<Bytes> Reads;
        Bytes Data;
        std::vector<ComPortMessage> Messages;
        // Counted once for each subnegotiation, however many bytes or reads it spans: the same
        // stream gives 1 whole, in thousands or byte by byte.
        std::uint64_t Dropped;
    } cases[] = {
        {"20,000 bytes of modem state in one read", {longModem}, hello, {}, 1},
        {"the same in reads of 1,000", splitEvery(longModem, 1000), hello, {}, 1},
        {"the same a byte at a time", splitEvery(longModem, 1), hello, {}, 1},
        {"an unknown option's, of doubled IACs",
         splitEvery(doubled, 777),
         bytes({'o', 'k'}),
         {},
         1},
        {"a message after a long one still counts",
         {longModem, bytes({IAC, SB, CPO, 106, 0x10, IAC, SE})},
         hello,
         {{cpNotifyLineState, 0x10}},
         1},
        {"the longest kept", {longest}, {}, {{cpSignature, 0}}, 0},
        {"one byte longer", {tooLong}, {}, {}, 1},
        {"one cut short by another command is dropped",
         {bytes({IAC, SB, CPO, 106, 8, IAC, NOP, 'q'})},
         bytes({'q'}),
         {},
         1},
        {"one cut short by a new one: the new one counts",
         {bytes({IAC, SB, CPO, 106, 8, IAC, SB, CPO, 106, 4, IAC, SE})},
         {},
         {{cpNotifyLineState, 4}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TelnetCodec codec;
        const Decoded got = decode(codec, c.Reads);
        EXPECT_EQ(got.Data, c.Data);
        EXPECT_EQ(got.Messages, c.Messages);
        EXPECT_EQ(codec.DroppedSubnegotiations(), c.Dropped);
    }
}

// Replying only to a change keeps two ends from answering each other without end. In the row that
// asks again, the first DO 0 agrees to our offer silently, DONT 0 turns the option off and gets
// WONT 0, and the second DO 0 turns it on and gets WILL 0. The server's WILL for COM-PORT-OPTION
// is answered because Start offered only our own side of it.
TEST(TelnetCodecTest, AnswersOnlyWhatChangesAnOptionsState) {
    struct Case {
        const char* Name;
        Bytes In;
        Bytes Out;
    } cases[] = {
        {"unknown options are declined", bytes({IAC, DO, 24, IAC, WILL, 1}),
         bytes({IAC, WONT, 24, IAC, DONT, 1})},
        {"taking back what is off is not answered", bytes({IAC, DONT, 24, IAC, WONT, 1}), {}},
        {"our offers agreed are not answered", bytes({IAC, DO, 0, IAC, WILL, 3, IAC, DO, CPO}), {}},
        {"agreeing again is not answered", bytes({IAC, DO, 0, IAC, DO, 0, IAC, WILL, 0}), {}},
        {"an agreed option taken back is confirmed",
         bytes({IAC, DO, 0, IAC, DONT, 0, IAC, WILL, 3, IAC, WONT, 3}),
         bytes({IAC, WONT, 0, IAC, DONT, 3})},
        {"and asked for again, agreed", bytes({IAC, DO, 0, IAC, DONT, 0, IAC, DO, 0}),
         bytes({IAC, WONT, 0, IAC, WILL, 0})},
        {"the server's own COM-PORT offer is taken", bytes({IAC, WILL, CPO}),
         bytes({IAC, DO, CPO})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TelnetCodec codec;
        codec.Start();
        codec.Output().clear();
        Bytes data;
        std::vector<ComPortMessage> messages;
        codec.Feed(c.In.data(), c.In.size(), data, messages);
        EXPECT_EQ(codec.Output(), c.Out);
        EXPECT_TRUE(data.empty());
    }
}

TEST(TelnetCodecTest, AFarEndThatAsksAndNeverReadsIsAFault) {
    // Requests for options nobody offered, 64 KiB of them; each is declined, in as many bytes.
    Bytes storm;
    // Requests are three bytes long, so the loop stops at 65,538 bytes, the first multiple of
    // three not below 64 KiB. Declining leaves an option off, so a repeated request is declined
    // anew and the replies match the storm in size.
    for (int i = 0; storm.size() < 64 * 1024; ++i)
        storm.insert(storm.end(), {IAC, static_cast<std::uint8_t>(i % 2 ? DO : WILL),
                                   static_cast<std::uint8_t>(100 + i % 100)});
    Bytes data;
    std::vector<ComPortMessage> messages;
    {
        SCOPED_TRACE("a far end that reads the answers");
        TelnetCodec codec;
        // As many requests as in the next block, but Output is emptied after each feed: a fault
        // comes from what is left queued, not from the total answered.
        for (int i = 0; i < 64; ++i) {
            codec.Feed(storm.data(), storm.size(), data, messages);
            EXPECT_EQ(codec.Output().size(), storm.size());
            codec.Output().clear();
        }
        EXPECT_FALSE(codec.Faulted());
    }
    {
        SCOPED_TRACE("4 MiB of requests, their answers never taken");
        TelnetCodec codec;
        codec.Start();
        for (int i = 0; i < 64; ++i)
            codec.Feed(storm.data(), storm.size(), data, messages);
        EXPECT_TRUE(codec.Faulted());
        EXPECT_LE(codec.Output().size(), TelnetCodec::kOutputLimit);
        // A reply takes three bytes, so the queue stopped only when the next one no longer fitted.
        EXPECT_GT(codec.Output().size(), TelnetCodec::kOutputLimit - 3);
        // Nothing more is taken in or queued.
        const std::size_t queued = codec.Output().size();
        // Before a fault this would give a data byte, a line state message and a WONT 24; now each
        // of them must be missing.
        const Bytes more = bytes({'d', IAC, SB, CPO, 106, 8, IAC, SE, IAC, DO, 24});
        codec.Feed(more.data(), more.size(), data, messages);
        codec.SendCommand(cpSetDataSize, 8);
        EXPECT_EQ(codec.Output().size(), queued);
        EXPECT_TRUE(data.empty());
        EXPECT_TRUE(messages.empty());
    }
    {
        SCOPED_TRACE("commands that are never taken");
        TelnetCodec codec;
        // The count only bounds the loop should no fault come; at seven bytes a command it allows
        // 700,000 bytes.
        for (int i = 0; i < 100000 && !codec.Faulted(); ++i)
            codec.SendCommand(cpSetControl, i % 2 ? 8 : 9);
        EXPECT_TRUE(codec.Faulted());
        EXPECT_LE(codec.Output().size(), TelnetCodec::kOutputLimit);
    }
}

TEST(TelnetCodecTest, IgnoresAnswersTheOptionDoesNotAllow) {
    struct Case {
        const char* Name;
        // Put on the wire as it stands, with no IAC doubled: a row with a 255 in it would have to
        // double it itself.
        Bytes Body; // between IAC SB COM-PORT-OPTION and IAC SE
        std::vector<ComPortMessage> Messages;
    } cases[] = {
        {"baud rate in 1 byte", bytes({101, 60}), {}},
        {"baud rate in 3 bytes", bytes({101, 0, 0x25, 0x80}), {}},
        {"baud rate in 5 bytes", bytes({101, 0, 0, 0x25, 0x80, 0}), {}},
        {"baud rate in 4 bytes", bytes({101, 0, 0, 0x25, 0x80}), {{cpSetBaudRate, 9600}}},
        {"data size without a value", bytes({102}), {}},
        {"data size in 2 bytes", bytes({102, 8, 8}), {}},
        {"data size 4", bytes({102, 4}), {}},
        {"data size 9", bytes({102, 9}), {}},
        {"data size 5", bytes({102, 5}), {{cpSetDataSize, 5}}},
        {"parity 6", bytes({103, 6}), {}},
        {"parity 5", bytes({103, 5}), {{cpSetParity, 5}}},
        {"stop size 4", bytes({104, 4}), {}},
        {"stop size 3", bytes({104, 3}), {{cpSetStopSize, 3}}},
        {"control 20", bytes({105, 20}), {}},
        {"control 19", bytes({105, 19}), {{cpSetControl, 19}}},
        {"line state without a value", bytes({106}), {}},
        {"modem state in 2 bytes", bytes({107, 0x10, 0}), {}},
        {"suspend with a byte it does not need", bytes({108, 0}), {{cpFlowControlSuspend, 0}}},
        {"line state mask without a value", bytes({110}), {}},
        {"purge 0", bytes({112, 0}), {}},
        {"purge 4", bytes({112, 4}), {}},
        {"purge 3", bytes({112, 3}), {{cpPurgeData, 3}}},
        {"a command no server sends", bytes({113, 1}), {}},
        {"a client's command", bytes({2, 8}), {}},
        {"nothing at all", {}, {}},
        {"a signature of any length", bytes({100, 'x', 'y', 'z'}), {{cpSignature, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TelnetCodec codec;
        Bytes in = concat({bytes({IAC, SB, CPO}), c.Body, bytes({IAC, SE})});
        Bytes data;
        std::vector<ComPortMessage> messages;
        codec.Feed(in.data(), in.size(), data, messages);
        EXPECT_EQ(messages, c.Messages);
        // An answer with the wrong length, a value out of range or a command not expected from a
        // server is counted once and gives no message; an accepted one leaves the count at 0.
        EXPECT_EQ(codec.RejectedAnswers(), c.Messages.empty() ? 1u : 0u);
        EXPECT_TRUE(data.empty());
    }
}

TEST(TelnetCodecTest, EncodesDataAndCommands) {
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
        TelnetCodec codec;
        // Sent without Start, so Output holds the command alone. The baud rate goes out as four
        // bytes, highest first: 115200 is 0x0001C200, hence 0, 1, 0xC2, 0. A rate of 0xFF ends in
        // a doubled IAC, followed by the IAC of the closing IAC SE.
        codec.SendCommand(c.Command, c.Value);
        EXPECT_EQ(codec.Output(), c.Out);
    }
    TelnetCodec codec;
    const Bytes data = bytes({1, IAC, 2, IAC, IAC});
    codec.SendData(data.data(), data.size());
    // Three of the five bytes are IAC and each is doubled, which makes eight; left single, one
    // would be read as the start of a command.
    EXPECT_EQ(codec.Output(), bytes({1, IAC, IAC, 2, IAC, IAC, IAC, IAC}));
}

} // namespace
} // namespace sarnel::win
