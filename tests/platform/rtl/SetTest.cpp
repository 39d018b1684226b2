/*
 * Checks Set, which keeps one bit for each possible member in the smallest fitting integer. The
 * tests compare raw bits, change and combine sets, and make sure that bits beyond the declared
 * size don't get in.
 */
#include "platform/rtl/Set.h"

#include <gtest/gtest.h>

namespace sarnel {
namespace {

// The fixed underlying type makes it valid to cast numbers without an enumerator, as the range
// test does with 5.
enum TTen : std::uint8_t { t0, t1, t2, t3, t4, t5, t6, t7, t8, t9 };
enum TThree : std::uint8_t { a0, a1, a2 };
using TTenSet = Set<TTen, 10>;
using TThreeSet = Set<TThree, 3>;

// Up to 8 members fit in one byte, and 9 to 16 need two.
static_assert(sizeof(TThreeSet) == 1);
static_assert(sizeof(Set<TTen, 8>) == 1);
static_assert(sizeof(TTenSet) == 2);
static_assert(sizeof(Set<TTen, 16>) == 2);

TEST(SetTest, MemberNIsBitN) {
    EXPECT_EQ((TTenSet{t0}.Bits()), 0x001);
    EXPECT_EQ((TTenSet{t9}.Bits()), 0x200);
    // Bits 1, 3 and 8 give 2 + 8 + 256 = 266, which is 0x10A.
    EXPECT_EQ((TTenSet{t1, t3, t8}.Bits()), 0x10A);
    EXPECT_EQ(TTenSet::All().Bits(), 0x3FF);
    EXPECT_EQ(TThreeSet::All().Bits(), 0x07);
}

TEST(SetTest, IncludeExcludeContains) {
    TTenSet S;
    EXPECT_TRUE(S.Empty());
    // Each call returns the set for the next one. Including t2 twice changes nothing, so the count
    // below is 2.
    S.Include(t2).Include(t9).Include(t2);
    EXPECT_TRUE(S.Contains(t2));
    EXPECT_TRUE(S.Contains(t9));
    EXPECT_FALSE(S.Contains(t3));
    EXPECT_EQ(S.Count(), 2u);
    // Excluding t4, which is not a member, has no effect.
    S.Exclude(t2).Exclude(t4);
    EXPECT_EQ(S, TTenSet{t9});
    S.Exclude(t9);
    EXPECT_TRUE(S.Empty());
}

TEST(SetTest, UnionIntersectionDifference) {
    const TTenSet A{t0, t1, t2}, B{t2, t3};
    EXPECT_EQ(A | B, (TTenSet{t0, t1, t2, t3}));
    EXPECT_EQ(A & B, TTenSet{t2});
    EXPECT_EQ(A - B, (TTenSet{t0, t1}));
    EXPECT_EQ(B - A, TTenSet{t3});
    TTenSet C = A;
    C -= B;
    C |= TTenSet{t9};
    EXPECT_EQ(C, (TTenSet{t0, t1, t9}));
    EXPECT_FALSE(A == B);
}

TEST(SetTest, BitsBeyondTheRangeAreNeverMembers) {
    EXPECT_EQ(TTenSet::FromBits(0xFFFF), TTenSet::All());
    // 0xF8 has bits 3 to 7 set, all beyond the three members, so nothing remains.
    EXPECT_EQ(TThreeSet::FromBits(0xF8).Bits(), 0);
    TThreeSet S;
    S.Include(static_cast<TThree>(5));
    EXPECT_TRUE(S.Empty());
    EXPECT_FALSE(TThreeSet::All().Contains(static_cast<TThree>(5)));
    // Difference must not set bits outside the range either.
    EXPECT_EQ((TThreeSet{} - TThreeSet{a1}).Bits(), 0);
}

} // namespace
} // namespace sarnel
