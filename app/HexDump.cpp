/*
 * Formats bytes as hex dump lines of sixteen, each built from offset, hex columns and character
 * column. FOffset carries the position from one Append to the next.
 */
#include "app/HexDump.h"

#include <algorithm>

namespace sarnel {

namespace {

constexpr std::size_t BytesPerLine = 16;
constexpr char Digits[] = "0123456789abcdef";

void appendOffset(std::uint64_t Offset, std::string& Out) {
    int Width = 8;
    // Offset 0x123456789 still has a 1 above 32 bits, so Width becomes 9. The bound of 16 keeps
    // the shift below 64, where it would be undefined.
    while (Width < 16 && (Offset >> (4 * Width)) != 0)
        ++Width;
    for (int I = Width - 1; I >= 0; --I)
        Out.push_back(Digits[(Offset >> (4 * I)) & 0xF]);
}

void appendLine(std::string_view Bytes, std::uint64_t Offset, std::string& Out) {
    appendOffset(Offset, Out);
    Out.append("  ");
    for (std::size_t I = 0; I < BytesPerLine; ++I) {
        if (I < Bytes.size()) {
            // Without the cast, a signed char of 0x80 or more would index Digits with a negative
            // number.
            const auto B = static_cast<unsigned char>(Bytes[I]);
            Out.push_back(Digits[B >> 4]);
            Out.push_back(Digits[B & 0xF]);
            Out.push_back(' ');
        } else {
            Out.append("   ");
        }
        if (I == 7) Out.push_back(' ');
    }
    Out.push_back(' ');
    Out.push_back('|');
    for (char C : Bytes)
        Out.push_back(C >= 0x20 && C <= 0x7e ? C : '.');
    Out.append("|\n");
}

} // namespace

void THexDump::Append(std::string_view Bytes, std::string& Out, std::string_view Prefix) {
    const std::string Indent(Prefix.size(), ' ');
    for (std::size_t Start = 0; Start < Bytes.size(); Start += BytesPerLine) {
        Out.append(Start == 0 ? Prefix : std::string_view(Indent));
        const std::string_view Line = Bytes.substr(Start, BytesPerLine);
        appendLine(Line, FOffset, Out);
        FOffset += Line.size();
    }
}

} // namespace sarnel
