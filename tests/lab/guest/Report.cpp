/*
 * Prints every report as one "@@LAB" line on standard output, flushed at once so that it does not
 * wait in the buffer while the checks run on.
 */
#include "tests/lab/guest/Report.h"

#include <cstdio>

namespace sarnel::lab {

namespace {

void line(const std::string& text) {
    std::printf("@@LAB %s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace

void Check(const std::string& name, bool passed, const std::string& detail) {
    line("check " + name + (passed ? " PASS " : " FAIL ") + detail);
}

void Info(const std::string& name, const std::string& detail) {
    line("info " + name + " " + detail);
}

void HostSend(const std::string& bytes) {
    std::string hex;
    // Unsigned, so that byte 0xff becomes "ff" and not a sign-extended "ffffffff".
    for (unsigned char c : bytes)
        hex += Hex(c);
    line("host send " + hex);
}

void HostBreak() {
    line("host break");
}

// digits is a minimum width: Hex(5) gives "05", Hex(0x3f8) "3f8".
std::string Hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, value);
    return buf;
}

} // namespace sarnel::lab
