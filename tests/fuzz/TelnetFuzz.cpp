// libFuzzer target over the Telnet codec: reads from a server in random pieces, some repeated
// many times over (a storm), interleaved with data and commands for the server and with the
// server taking what was queued. Each input is checked against a framing of the whole stream
// at once: the same data comes out however the reads split it, no byte of a subnegotiation is
// ever data, every subnegotiation is kept, dropped or rejected as its length says, and what is
// queued for the server stays within the codec's bound and reads back as what was sent.
#include "platform/comm/net/TelnetCodec.h"

#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

using sarnel::win::ComPortCommand;
using sarnel::win::ComPortMessage;
using sarnel::win::kComPortOption;
using sarnel::win::TelnetCodec;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;
constexpr std::size_t kMaxStream = 1u << 20; // enough to fill the codec's queue

// A broken expectation, named for the report libFuzzer writes with the input.
[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, line, what);
    std::abort();
}
#define CHECK(x) ((x) ? void() : fail(#x, __LINE__))

// The stream as a Telnet receiver frames it, worked out over the whole of it at once.
struct Framed {
    Bytes Data;
    std::size_t ComPort = 0; // COM-PORT subnegotiations complete and short enough to read
    std::size_t Dropped = 0; // subnegotiations too long, or cut short by another command
};

Framed frame(const Bytes& s) {
    Framed f;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] != IAC) {
            f.Data.push_back(s[i++]);
            continue;
        }
        if (i + 1 >= n) break;
        const std::uint8_t c = s[i + 1];
        if (c == IAC) {
            f.Data.push_back(IAC);
            i += 2;
        } else if (c >= WILL && c <= DONT) {
            i += 3;
        } else if (c != SB) {
            i += 2;
        } else {
            if (i + 2 >= n) break;
            const std::uint8_t option = s[i + 2];
            std::size_t j = i + 3, length = 0;
            bool ended = false, cut = false;
            while (j < n && !ended && !cut) {
                if (s[j] != IAC) {
                    ++length;
                    ++j;
                } else if (j + 1 >= n) {
                    j = n;
                } else if (s[j + 1] == IAC) {
                    ++length;
                    j += 2;
                } else if (s[j + 1] == SE) {
                    ended = true;
                    j += 2;
                } else {
                    cut = true; // the IAC at j begins the next command
                }
            }
            if (!ended && !cut) break; // the stream ends inside it
            if (cut || length > TelnetCodec::kSubnegotiationLimit)
                ++f.Dropped;
            else if (option == kComPortOption)
                ++f.ComPort;
            i = j;
        }
    }
    return f;
}

bool isPrefix(const Bytes& a, const Bytes& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    FuzzedDataProvider in(input, size);
    TelnetCodec codec;
    if (in.ConsumeBool()) codec.Start();
    Bytes stream; // everything the server sent
    Bytes data;
    std::vector<ComPortMessage> messages;
    Bytes sentData; // data queued since the server last took the output
    std::size_t sentCommands = 0;
    std::size_t allowance = codec.Output().size(); // bytes queued beyond the codec's own bound

    // The server takes what is queued: it must frame as the data and commands that went in.
    auto take = [&] {
        const Framed out = frame(codec.Output());
        CHECK(out.Data == sentData);
        CHECK(out.ComPort == sentCommands);
        CHECK(out.Dropped == 0);
        codec.Output().clear();
        sentData.clear();
        sentCommands = 0;
        allowance = 0;
    };

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: { // a read, once or many times over
            const Bytes read = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 512));
            const int times = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 1024) : 1;
            for (int t = 0; t < times && stream.size() + read.size() <= kMaxStream; ++t) {
                const std::size_t before = data.size();
                codec.Feed(read.data(), read.size(), data, messages);
                CHECK(data.size() - before <= read.size());
                stream.insert(stream.end(), read.begin(), read.end());
            }
            break;
        }
        case 2: { // data for the server
            const Bytes out = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 512));
            const std::size_t before = codec.Output().size();
            codec.SendData(out.data(), out.size());
            allowance += codec.Output().size() - before;
            if (!codec.Faulted()) sentData.insert(sentData.end(), out.begin(), out.end());
            break;
        }
        case 3: { // a command for the server
            const auto command = static_cast<ComPortCommand>(in.ConsumeIntegralInRange(0, 12));
            const std::size_t before = codec.Output().size();
            codec.SendCommand(command, in.ConsumeIntegral<std::uint32_t>());
            if (codec.Output().size() > before) ++sentCommands;
            break;
        }
        default:
            take();
            break;
        }
        CHECK(codec.Output().size() <= TelnetCodec::kOutputLimit + allowance);
    }
    take();

    const Framed f = frame(stream);
    const std::size_t comPort = messages.size() + codec.RejectedAnswers();
    if (codec.Faulted()) { // the codec stopped at the fault
        CHECK(isPrefix(data, f.Data));
        CHECK(comPort <= f.ComPort);
        CHECK(codec.DroppedSubnegotiations() <= f.Dropped);
    } else {
        CHECK(data == f.Data);
        CHECK(comPort == f.ComPort);
        CHECK(codec.DroppedSubnegotiations() == f.Dropped);
    }
    return 0;
}
