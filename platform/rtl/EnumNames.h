#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

namespace sarnel {

// The value names of an enumeration, in ordinal order: the one place they are kept,
// used by form data and by anyone else who needs an enumeration value's name.
// Specialise next to the enumeration:
//
//   template <> struct TEnumNames<TParityBits> {
//       static constexpr std::string_view Names[] = {"prNone", "prOdd", "prEven", ...};
//   };
template <class E> struct TEnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    std::size(TEnumNames<E>::Names);
};

template <NamedEnum E> constexpr std::size_t EnumCount() noexcept {
    return std::size(TEnumNames<E>::Names);
}

// The name of V; empty when V's ordinal has no name.
template <NamedEnum E> constexpr std::string_view EnumName(E V) noexcept {
    const auto Ordinal = static_cast<std::underlying_type_t<E>>(V);
    if (Ordinal < 0 || static_cast<std::size_t>(Ordinal) >= EnumCount<E>()) return {};
    return TEnumNames<E>::Names[static_cast<std::size_t>(Ordinal)];
}

// The value called Name (exact spelling); none when no value has that name.
template <NamedEnum E> constexpr std::optional<E> EnumFromName(std::string_view Name) noexcept {
    for (std::size_t I = 0; I < EnumCount<E>(); ++I)
        if (TEnumNames<E>::Names[I] == Name) return static_cast<E>(I);
    return std::nullopt;
}

} // namespace sarnel
