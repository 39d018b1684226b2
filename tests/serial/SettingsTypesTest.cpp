/*
 * Pins the storage sizes and a few ordinals of the settings types at compile time, then checks the
 * conversion between event sets and device mask bits in both directions.
 */
#include "serial/SettingsTypes.h"

#include <gtest/gtest.h>

namespace sarnel {
namespace {

static_assert(sizeof(TBaudRate) == 1 && sizeof(TSyncMethod) == 1 && sizeof(TLinkNotice) == 1);
static_assert(sizeof(TComEvents) == 2 && sizeof(TComErrors) == 1);
static_assert(sizeof(TModemSignals) == 1 && sizeof(TSettingsGroups) == 1);
static_assert(br256000 == 15 && evRx80Full == 9 && ceTxFull == 7 && sgOther == 5);

TEST(EventMask, MapsEventsByTableNotByOrdinal) {
    struct Case {
        TComEvents Events;
        std::uint32_t Mask;
    };
    // evRx80Full has ordinal 9 but maps to bit 10, since 0x0200 belongs to no event. The full set
    // is therefore 0x01FF + 0x0400 = 0x05FF.
    const Case Cases[] = {
        {{}, 0x0000},
        {AllComEvents(), 0x05FF},
        {{evRing}, 0x0100},
        {{evTxEmpty}, 0x0004},
        {{evRxFlag}, 0x0002},
        {{evRLSD}, 0x0020},
        {{evError, evRx80Full}, 0x0480},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Mask);
        EXPECT_EQ(EventsToMask(C.Events), C.Mask);
        EXPECT_EQ(MaskToEvents(C.Mask), C.Events);
    }
}

TEST(EventMask, IgnoresBitsNoEventMapsTo) {
    EXPECT_TRUE(MaskToEvents(0x0200).Empty()); // EV_PERR
    EXPECT_TRUE(MaskToEvents(0xFFFFF800u).Empty());
    EXPECT_EQ(MaskToEvents(0xFFFFFFFFu), AllComEvents());
}

TEST(EventMask, RoundTripsEverySet) {
    // Ten events give 2^10 = 1024 sets, so the loop covers them all.
    for (std::uint32_t Bits = 0; Bits < 1024; ++Bits) {
        const TComEvents Events = TComEvents::FromBits(Bits);
        ASSERT_EQ(MaskToEvents(EventsToMask(Events)), Events) << Bits;
    }
}

} // namespace
} // namespace sarnel
