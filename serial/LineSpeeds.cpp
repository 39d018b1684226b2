/*
 * Lists the standard line speeds and turns rate settings or typed text into a number of bits per
 * second. Both problem checks end in the same numeric range test, so a typed rate and a stored one
 * are accepted or refused alike.
 */
#include "serial/LineSpeeds.h"

#include "platform/i18n/Catalog.h"
#include "serial/TextForms.h"

#include <array>
#include <charconv>
#include <limits>

namespace sarnel {

namespace {

constexpr std::array<int, 30> kernelSpeeds{
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

} // namespace

std::span<const int> KernelLineSpeeds() {
    return kernelSpeeds;
}

int BitsPerSecond(TBaudRate Rate, int Custom) {
    if (Rate == brCustom) return Custom;
    // The text forms of the listed rates are their numbers.
    const std::string Text = BaudRateToText(Rate);
    // Stays 0 when the text does not begin with a number, because from_chars then leaves it
    // untouched.
    int Value = 0;
    std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Value;
}

std::string CustomBaudRateProblem(long long Rate) {
    if (Rate >= 1 && Rate <= std::numeric_limits<int>::max()) return {};
    return Translate("a line speed is a whole number of bits per second from 1 to 2147483647");
}

std::string CustomBaudRateProblem(std::string_view Text, int& Rate) {
    long long Value = 0;
    const char* End = Text.data() + Text.size();
    const auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
    // from_chars accepts a leading minus, so the first character is tested separately to keep "-5"
    // out.
    const bool Digits = !Text.empty() && Text.front() >= '0' && Text.front() <= '9';
    if (!Digits || Stop != End || Error == std::errc::invalid_argument)
        return CustomBaudRateProblem(0LL);
    // On overflow from_chars leaves Value unchanged; the maximum put here lies above the int
    // limit, so the range test refuses it.
    if (Error == std::errc::result_out_of_range) Value = std::numeric_limits<long long>::max();
    std::string Problem = CustomBaudRateProblem(Value);
    // Rate changes only on success, and the range test has already ensured that the cast loses
    // nothing.
    if (Problem.empty()) Rate = static_cast<int>(Value);
    return Problem;
}

} // namespace sarnel
