#include "app/HexDump.h"

#include "tests/support/Child.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace sarnel {
namespace {

std::string allByteValues() {
    std::string Bytes;
    for (int I = 0; I < 256; ++I)
        Bytes.push_back(static_cast<char>(I));
    return Bytes;
}

// What `hexdump -C -v` (-v: no "*" for repeated lines) writes for Bytes, without the closing
// line that holds the length alone.
std::string realHexdump(const std::string& Bytes) {
    char Name[] = "/tmp/sarnel-hexdump-XXXXXX";
    const int Fd = mkstemp(Name);
    EXPECT_GE(Fd, 0);
    EXPECT_EQ(write(Fd, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    close(Fd);
    const test::ChildResult Run = test::RunChild({"hexdump", "-C", "-v", Name});
    unlink(Name);
    EXPECT_EQ(Run.Status, 0) << "hexdump (bsdextrautils) did not run";
    std::string Out = Run.Out;
    const auto LastLine = Out.rfind('\n', Out.size() - 2);
    return LastLine == std::string::npos ? "" : Out.substr(0, LastLine + 1);
}

// Full lines and a short last line, byte for byte as hexdump -C has them: every byte value
// in the hex and printable columns, the column of bars, the offsets.
TEST(HexDump, WritesWhatHexdumpWrites) {
    for (const std::string& Bytes :
         {allByteValues() + allByteValues(), std::string("Hello"),
          std::string("0123456789abcdefXYZ"), std::string(8, 'x'), std::string(9, '\0')}) {
        THexDump Dump;
        std::string Out;
        Dump.Append(Bytes, Out);
        EXPECT_EQ(Out, realHexdump(Bytes));
        EXPECT_EQ(Dump.Offset(), Bytes.size());
    }
}

// Each block begins a line; its offset is its first byte's place in the whole stream, also
// across blocks. Reset starts again at 0.
TEST(HexDump, EachBlockStartsALineAndTheOffsetRunsOn) {
    THexDump Dump;
    std::string Out;
    Dump.Append("abcde", Out);
    Dump.Append("0123456789abcdefg", Out);
    EXPECT_EQ(Out,
              "00000000  61 62 63 64 65                                    |abcde|\n"
              "00000005  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
              "00000015  67                                                |g|\n");
    Dump.Reset();
    Out.clear();
    Dump.Append("z", Out);
    EXPECT_EQ(Out, "00000000  7a                                                |z|\n");
}

// A prefix (the block's timestamp) stands before the first line only; the others are indented
// by as much, so the columns stay in line.
TEST(HexDump, APrefixGoesBeforeTheBlocksFirstLine) {
    THexDump Dump;
    std::string Out;
    Dump.Append(std::string(20, 'A'), Out, "[12:00:00.000] ");
    EXPECT_EQ(Out, "[12:00:00.000] 00000000  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  "
                   "|AAAAAAAAAAAAAAAA|\n"
                   "               00000010  41 41 41 41                                       "
                   "|AAAA|\n");
}

} // namespace
} // namespace sarnel
