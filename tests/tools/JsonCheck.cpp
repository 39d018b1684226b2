/*
 * Turns JSON text into a tree of TJson values in one recursive pass. Document reads a single value
 * and then accepts nothing but blanks up to the end. The first character of a value decides
 * whether it is read as an object, array, string, word or number, and value calls itself for
 * members and elements. The methods share FPos, which only moves forward, so each one goes on
 * where the last one stopped, and a failure reports the place that was reached.
 */
#include "tests/tools/JsonCheck.h"

#include <cstdlib>

namespace sarnel::test {
namespace {

class TParser {
public:
    explicit TParser(const std::string& Text) : FText(Text) {}

    TJson Document() {
        TJson V = value();
        blank();
        if (FPos != FText.size()) fail("text after the value");
        return V;
    }

private:
    [[noreturn]] void fail(const std::string& Why) const {
        throw std::runtime_error("JSON: " + Why + " at offset " + std::to_string(FPos));
    }
    void blank() {
        while (FPos < FText.size() && std::string(" \t\r\n").find(FText[FPos]) != std::string::npos)
            ++FPos;
    }
    bool take(char C) {
        blank();
        if (FPos < FText.size() && FText[FPos] == C) return ++FPos, true;
        return false;
    }
    void expect(char C) {
        if (!take(C)) fail(std::string("expected '") + C + "'");
    }
    bool word(const char* W) {
        const std::string S(W);
        // Near the end of the text compare sees fewer characters than W has, so a cut-off "tru" is
        // unequal and FPos stays put.
        if (FText.compare(FPos, S.size(), S) != 0) return false;
        FPos += S.size();
        return true;
    }
    std::string string() {
        expect('"');
        std::string S;
        while (FPos < FText.size() && FText[FPos] != '"') {
            const char C = FText[FPos++];
            if (static_cast<unsigned char>(C) < 0x20) fail("control character in a string");
            if (C != '\\') {
                S += C;
                continue;
            }
            // A backslash as the last character leaves the loop here and is reported below as an
            // unterminated string.
            if (FPos >= FText.size()) break;
            const char E = FText[FPos++];
            if (E == 'u') {
                if (FPos + 4 > FText.size()) fail("short \\u escape");
                S += static_cast<char>(std::strtol(FText.substr(FPos, 4).c_str(), nullptr, 16));
                FPos += 4;
            } else if (std::string("\"\\/bfnrt").find(E) != std::string::npos) {
                S += E;
            } else {
                fail("bad escape");
            }
        }
        if (FPos >= FText.size()) fail("unterminated string");
        ++FPos;
        return S;
    }
    TJson value() {
        blank();
        if (FPos >= FText.size()) fail("missing value");
        const char C = FText[FPos];
        if (C == '{') {
            ++FPos;
            auto O = std::make_shared<TJson::TObject>();
            // Trying the closing brace first lets {} through; after a comma a member is required,
            // so {"a":1,} fails.
            if (!take('}')) {
                do {
                    blank();
                    std::string K = string();
                    expect(':');
                    (*O)[K] = value();
                } while (take(','));
                expect('}');
            }
            return {O};
        }
        if (C == '[') {
            ++FPos;
            auto A = std::make_shared<TJson::TArray>();
            if (!take(']')) {
                do
                    A->push_back(value());
                while (take(','));
                expect(']');
            }
            return {A};
        }
        if (C == '"') return {string()};
        if (word("true")) return {true};
        if (word("false")) return {false};
        if (word("null")) return {nullptr};
        const char* Start = FText.c_str() + FPos;
        char* End = nullptr;
        const double D = std::strtod(Start, &End);
        if (End == Start || !(C == '-' || (C >= '0' && C <= '9'))) fail("not a value");
        FPos += static_cast<std::size_t>(End - Start);
        return {D};
    }

    // A reference, not a copy: the text must outlive the parser, as it does within ParseJson.
    const std::string& FText;
    std::size_t FPos = 0;
};

} // namespace

TJson ParseJson(const std::string& Text) {
    return TParser(Text).Document();
}

} // namespace sarnel::test
