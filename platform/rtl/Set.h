/*
 * Holds a small enumeration set as a bit mask in one unsigned integer. Members become masks
 * through bit, and whole sets are combined by operators that go through FromBits, which cuts off
 * anything beyond the range. Because every path keeps the unused high bits zero, equality, Empty
 * and Count can work on the raw storage.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace sarnel {

// A set over the enumeration E with N members (ordinals 0 .. N-1): member n is bit n,
// stored in one byte for N <= 8, two for N <= 16, four for N <= 32. Ordinals outside
// the range are never members (Include ignores them, Contains gives false).
template <class E, unsigned N> class Set {
    static_assert(std::is_enum_v<E>, "Set<> is a set of enumeration values");
    static_assert(N >= 1 && N <= 32, "Set<> holds at most 32 members");

public:
    using Storage = std::conditional_t<(N <= 8), std::uint8_t,
                                       std::conditional_t<(N <= 16), std::uint16_t, std::uint32_t>>;
    using Element = E;
    static constexpr unsigned Size = N;

    constexpr Set() noexcept = default;
    constexpr Set(std::initializer_list<E> Members) noexcept {
        for (E M : Members)
            Include(M);
    }

    // Bits at or above N are dropped.
    static constexpr Set FromBits(std::uint32_t Bits) noexcept {
        Set S;
        S.FBits = static_cast<Storage>(Bits & FullMask);
        return S;
    }
    static constexpr Set All() noexcept { return FromBits(FullMask); }

    constexpr Storage Bits() const noexcept { return FBits; }

    constexpr Set& Include(E M) noexcept {
        FBits = static_cast<Storage>(FBits | bit(M));
        return *this;
    }
    constexpr Set& Exclude(E M) noexcept {
        FBits = static_cast<Storage>(FBits & ~bit(M));
        return *this;
    }
    constexpr bool Contains(E M) const noexcept { return (FBits & bit(M)) != 0; }
    constexpr bool Empty() const noexcept { return FBits == 0; }
    constexpr unsigned Count() const noexcept {
        unsigned C = 0;
        // B & (B - 1) clears the lowest set bit, so the loop runs once per member: 10110 becomes
        // 10100, 10000, then 0, giving 3.
        for (Storage B = FBits; B != 0; B = static_cast<Storage>(B & (B - 1)))
            ++C;
        return C;
    }

    friend constexpr Set operator|(Set A, Set B) noexcept { return FromBits(A.FBits | B.FBits); }
    friend constexpr Set operator&(Set A, Set B) noexcept { return FromBits(A.FBits & B.FBits); }
    // The complement is taken after integer promotion and has high bits set; the AND with A
    // removes them.
    friend constexpr Set operator-(Set A, Set B) noexcept { return FromBits(A.FBits & ~B.FBits); }
    friend constexpr bool operator==(Set A, Set B) noexcept { return A.FBits == B.FBits; }

    constexpr Set& operator|=(Set B) noexcept { return *this = *this | B; }
    constexpr Set& operator&=(Set B) noexcept { return *this = *this & B; }
    constexpr Set& operator-=(Set B) noexcept { return *this = *this - B; }

private:
    // The shift is done in 64 bits; N = 5 gives 0x1F.
    static constexpr std::uint32_t FullMask =
        N == 32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>((1ull << N) - 1);

    // A negative enumerator converts to a huge unsigned value and fails the range test just like
    // one that is too large. The zero mask then leaves Include and Exclude without effect and
    // makes Contains false. The test also keeps the shift count valid.
    static constexpr Storage bit(E M) noexcept {
        const auto Ordinal = static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(M));
        return Ordinal < N ? static_cast<Storage>(1ull << Ordinal) : Storage{0};
    }

    Storage FBits = 0;
};

} // namespace sarnel
