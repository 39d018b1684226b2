// The rates Linux names, as they reach a tty.

#include "serial/LineSpeeds.h"

#include "platform/comm/tty/TtyTermios.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace sarnel::test {
namespace {

TEST(LineSpeedsTtyTest, KernelRatesAreTheTtyDriversNamedOnesInOrder) {
    const auto Rates = KernelLineSpeeds();
    ASSERT_EQ(Rates.size(), 30u);
    EXPECT_EQ(Rates.front(), 50);
    EXPECT_EQ(Rates.back(), 4000000);
    EXPECT_TRUE(std::is_sorted(Rates.begin(), Rates.end()));
    // Each reaches a tty as its B constant, not through BOTHER.
    for (const int Rate : Rates)
        EXPECT_NE(win::StandardSpeedCode(static_cast<win::DWORD>(Rate)), 0u) << Rate;
}

} // namespace
} // namespace sarnel::test
