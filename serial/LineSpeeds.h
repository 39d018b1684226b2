// Line speeds in bits per second: the rates Linux names, and the one rule for a custom rate,
// which the port applies and the setup dialog checks a typed rate by.
#pragma once

#include "serial/SettingsTypes.h"

#include <span>
#include <string>
#include <string_view>

namespace sarnel {

// The rates the Linux kernel names with a B constant (termbits.h), 50 to 4000000, ascending.
std::span<const int> KernelLineSpeeds();

// The bits per second of a setting: Custom for brCustom, else the rate the value names
// (0 for a value outside the enumeration).
int BitsPerSecond(TBaudRate Rate, int Custom);

// Why Rate cannot be sent as a custom rate, in the catalogue's language; empty when it can.
// A rate is a whole number of bits per second above 0 that fits the port's integer: 0 is no
// speed, and a negative one would reach the device as a rate of some four billion.
std::string CustomBaudRateProblem(long long Rate);

// The same for a typed rate: the decimal digits of a whole number, nothing else (no sign, no
// blanks). On success Rate holds the number.
std::string CustomBaudRateProblem(std::string_view Text, int& Rate);

} // namespace sarnel
