// The hex view of received data: lines as `hexdump -C` writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sarnel {

// Each line: the offset of its first byte in the whole stream (8 hex digits, more once the
// stream passes 4 GiB), two spaces, up to 16 bytes as "xx " with one more space after the
// eighth, then the bytes between bars, 0x20..0x7e as themselves and every other byte as '.'.
// A short line is padded so that its bars stand where a full line's do.
//
// Every block of received bytes starts a line of its own, so that a line never mixes bytes of
// two arrivals (and a timestamp per block means something); the offset runs on across blocks.
// Unlike hexdump, repeated lines are never folded into "*".
class THexDump {
public:
    // Appends the lines of Bytes to Out, each ending in '\n'. Prefix (a timestamp, say) goes
    // before the block's first line and as many spaces before each further one, so that the
    // columns stay in line.
    void Append(std::string_view Bytes, std::string& Out, std::string_view Prefix = {});
    // What was shown was cleared: offsets start at 0 again.
    void Reset() { FOffset = 0; }
    // The offset the next byte gets.
    std::uint64_t Offset() const { return FOffset; }

private:
    std::uint64_t FOffset = 0;
};

} // namespace sarnel
