#pragma once

#include "platform/rtl/EnumNames.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Set.h"

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace sarnel {

// Texts in form data: in double quotes; backslash escapes \\ \" \n \r \t and \xHH; every
// byte below 0x20 and 0x7F is written as \xHH, bytes from 0x80 up as they are.
std::string QuoteText(std::string_view Raw);
// The inverse of QuoteText; EConvertError names what is wrong.
std::string UnquoteText(std::string_view Quoted);

// The text form of a property value type: Write gives the text, Read parses it and
// raises EConvertError with a short reason when it cannot. Specialise it for further
// types; the ones below cover bool, integers, char, std::string, named enumerations and
// sets of named enumerations.
template <class T> struct TTextCodec;

template <> struct TTextCodec<bool> {
    static std::string Write(bool V) { return V ? "True" : "False"; }
    static bool Read(std::string_view Text) {
        if (Text == "True") return true;
        if (Text == "False") return false;
        throw EConvertError("expected True or False");
    }
};

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> &&
         !std::same_as<T, char>) struct TTextCodec<T> {
    static std::string Write(T V) { return std::to_string(V); }
    static T Read(std::string_view Text) {
        T V{};
        const char* End = Text.data() + Text.size();
        const char* Begin = Text.data();
        if (Begin != End && *Begin == '+') ++Begin; // std::from_chars refuses a plus sign
        const auto [Ptr, Ec] = std::from_chars(Begin, End, V);
        if (Ec == std::errc::result_out_of_range) throw EConvertError("number out of range");
        if (Ec != std::errc() || Ptr != End || Begin == End)
            throw EConvertError("expected a whole number");
        return V;
    }
};

template <> struct TTextCodec<char> {
    static std::string Write(char V) { return QuoteText(std::string_view(&V, 1)); }
    static char Read(std::string_view Text) {
        const std::string S = UnquoteText(Text);
        if (S.size() != 1) throw EConvertError("expected exactly one character");
        return S[0];
    }
};

template <> struct TTextCodec<std::string> {
    static std::string Write(const std::string& V) { return QuoteText(V); }
    static std::string Read(std::string_view Text) { return UnquoteText(Text); }
};

template <NamedEnum E> struct TTextCodec<E> {
    static std::string Write(E V) {
        const std::string_view Name = EnumName(V);
        if (Name.empty()) throw EConvertError("enumeration value without a name");
        return std::string(Name);
    }
    static E Read(std::string_view Text) {
        if (const auto V = EnumFromName<E>(Text)) return *V;
        throw EConvertError("unknown value '" + std::string(Text) + "'");
    }
};

// A set as [name, name, ...] in ordinal order; [] is the empty set.
template <NamedEnum E, unsigned N> struct TTextCodec<Set<E, N>> {
    static std::string Write(Set<E, N> V) {
        std::string Out = "[";
        for (unsigned I = 0; I < N; ++I) {
            if (!V.Contains(static_cast<E>(I))) continue;
            if (Out.size() > 1) Out += ", ";
            Out += TTextCodec<E>::Write(static_cast<E>(I));
        }
        return Out + "]";
    }
    static Set<E, N> Read(std::string_view Text) {
        if (Text.size() < 2 || Text.front() != '[' || Text.back() != ']')
            throw EConvertError("expected a set in [ ]");
        Set<E, N> S;
        std::string_view Rest = Text.substr(1, Text.size() - 2);
        if (trim(Rest).empty()) return S;
        while (true) {
            const auto Comma = Rest.find(',');
            const E M = TTextCodec<E>::Read(trim(Rest.substr(0, Comma)));
            if (static_cast<unsigned>(M) >= N) throw EConvertError("value outside the set");
            S.Include(M);
            if (Comma == std::string_view::npos) return S;
            Rest.remove_prefix(Comma + 1);
        }
    }

private:
    static std::string_view trim(std::string_view S) {
        while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
            S.remove_prefix(1);
        while (!S.empty() && (S.back() == ' ' || S.back() == '\t'))
            S.remove_suffix(1);
        return S;
    }
};

template <class T>
concept HasTextCodec = requires(const T& V, std::string_view S) {
    { TTextCodec<T>::Write(V) } -> std::convertible_to<std::string>;
    { TTextCodec<T>::Read(S) } -> std::convertible_to<T>;
};

} // namespace sarnel
