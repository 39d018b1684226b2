/*
 * Converts raw bytes to quoted, escaped text and back. QuoteText emits short escapes where they
 * exist and hexadecimal for other control bytes; UnquoteText checks the outer quotes, then decodes
 * the body in one pass and throws at the first malformed spot, so no partial result is returned.
 */
#include "platform/rtl/TextCodec.h"

namespace sarnel {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Returns -1 for a non-digit, which UnquoteText also uses to mark a digit missing at the end.
int hexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

} // namespace

std::string QuoteText(std::string_view Raw) {
    std::string Out;
    Out.reserve(Raw.size() + 2);
    Out += '"';
    for (const char C : Raw) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the B < 0x20 test,
        // so the comparison needs the unsigned value.
        const auto B = static_cast<unsigned char>(C);
        switch (C) {
        case '\\':
            Out += "\\\\";
            break;
        case '"':
            Out += "\\\"";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        default:
            if (B < 0x20 || B == 0x7F) {
                Out += "\\x";
                // High digit first: byte 0x1B is written as \x1B.
                Out += HexDigits[B >> 4];
                Out += HexDigits[B & 0x0F];
            } else {
                Out += C;
            }
        }
    }
    Out += '"';
    return Out;
}

std::string UnquoteText(std::string_view Quoted) {
    // The length test rejects a lone quote, which would otherwise count as both the opening and
    // the closing one.
    if (Quoted.size() < 2 || Quoted.front() != '"' || Quoted.back() != '"')
        throw EConvertError("expected a text in double quotes");
    const std::string_view Body = Quoted.substr(1, Quoted.size() - 2);
    std::string Out;
    Out.reserve(Body.size());
    for (std::size_t I = 0; I < Body.size(); ++I) {
        const char C = Body[I];
        if (C == '"') throw EConvertError("unescaped '\"' inside a text");
        if (C != '\\') {
            Out += C;
            continue;
        }
        // Steps onto the escape letter; a body ending in a backslash has none.
        if (++I == Body.size()) throw EConvertError("text ends inside an escape");
        switch (Body[I]) {
        case '\\':
            Out += '\\';
            break;
        case '"':
            Out += '"';
            break;
        case 'n':
            Out += '\n';
            break;
        case 'r':
            Out += '\r';
            break;
        case 't':
            Out += '\t';
            break;
        case 'x': {
            const int Hi = I + 1 < Body.size() ? hexValue(Body[I + 1]) : -1;
            const int Lo = I + 2 < Body.size() ? hexValue(Body[I + 2]) : -1;
            if (Hi < 0 || Lo < 0) throw EConvertError("\\x needs two hexadecimal digits");
            Out += static_cast<char>(Hi * 16 + Lo);
            // Skips both digits, and the loop's own increment moves past the last one: \x41 yields
            // 4 * 16 + 1 = 65, the letter A.
            I += 2;
            break;
        }
        default:
            throw EConvertError(std::string("unknown escape \\") + Body[I]);
        }
    }
    return Out;
}

} // namespace sarnel
