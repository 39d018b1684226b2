#include "platform/store/IniLines.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sarnel::store {
namespace {

constexpr std::string_view Utf8Signature = "\xEF\xBB\xBF";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNewLine(char c) {
    return c == '\r' || c == '\n';
}

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return fold(x) == fold(y); });
}

struct Entry {
    std::size_t Line;       // where its physical line starts
    std::size_t ValueStart; // the value, without the blanks around it
    std::size_t ValueEnd;
    std::size_t End; // the line break that ends it, or the end of the text
    std::string Key;
};

struct Block {
    std::string Name;
    bool Named = true; // false: entries under a name no write can give
    bool HasHeader = false;
    std::size_t HeaderLine = 0; // where the header's physical line starts
    std::size_t HeaderEnd = 0;  // the line break after it
    std::vector<Entry> Entries;
};

// The text as the reader sees it, block by block: the entries before the first header, then
// one block per header.
struct Parsed {
    std::size_t Start = 0; // after a UTF-8 signature
    std::size_t End = 0;   // the first NUL, or the end
    // The line of a "[" that only blanks and line breaks follow up to End: the reader would
    // take whatever is added after it as its name.
    std::size_t OpenHeader = std::string::npos;
    std::vector<Block> Blocks;
};

class Scanner {
public:
    explicit Scanner(const std::string& text) : T(text) {}

    // Mirrors the reader's loop: blanks and empty lines skipped, comment lines, headers
    // ("[" name "]", rest of the line ignored; no "]" before the line ends: not a header), and
    // entries (a key, "=", a value; a line without "=" or with an empty key is skipped).
    Parsed Run() {
        Parsed P;
        P.End = std::min(T.find('\0'), T.size());
        if (T.compare(0, Utf8Signature.size(), Utf8Signature) == 0 && P.End >= Utf8Signature.size())
            P.Start = Utf8Signature.size();
        N = P.End;
        P.Blocks.emplace_back();
        std::size_t I = P.Start;
        while (I < N) {
            while (I < N && isSpace(T[I]))
                ++I;
            if (I >= N) break;
            if (T[I] == ';' || T[I] == '#') {
                I = lineEnd(I);
                continue;
            }
            if (T[I] == '[') {
                const std::size_t Line = lineStart(I, P.Start);
                ++I;
                while (I < N && isSpace(T[I]))
                    ++I;
                const std::size_t NameStart = I;
                while (I < N && T[I] != ']' && !isNewLine(T[I]))
                    ++I;
                if (I >= N || T[I] != ']') {
                    // Not a header. The reader then files the entries that follow, up to the
                    // next header, under a name that runs from here across the line break: a
                    // name no write can give, so a block that no write edits.
                    if (NameStart >= N) P.OpenHeader = Line;
                    Block B;
                    B.Named = false;
                    P.Blocks.push_back(std::move(B));
                    continue;
                }
                std::size_t NameEnd = I;
                while (NameEnd > NameStart && isSpace(T[NameEnd - 1]))
                    --NameEnd;
                Block B;
                B.Name = T.substr(NameStart, NameEnd - NameStart);
                B.HasHeader = true;
                B.HeaderLine = Line;
                I = lineEnd(I + 1);
                B.HeaderEnd = I;
                P.Blocks.push_back(std::move(B));
                continue;
            }
            const std::size_t KeyStart = I;
            while (I < N && T[I] != '=' && !isNewLine(T[I]))
                ++I;
            if (I >= N || T[I] != '=') continue;
            if (I == KeyStart) {
                I = lineEnd(I);
                continue;
            }
            std::size_t KeyEnd = I;
            while (KeyEnd > KeyStart && isSpace(T[KeyEnd - 1]))
                --KeyEnd;
            ++I;
            while (I < N && !isNewLine(T[I]) && isSpace(T[I]))
                ++I;
            Entry E;
            E.Line = lineStart(KeyStart, P.Start);
            E.Key = T.substr(KeyStart, KeyEnd - KeyStart);
            E.ValueStart = I;
            I = lineEnd(I);
            E.End = I;
            E.ValueEnd = I;
            while (E.ValueEnd > E.ValueStart && isSpace(T[E.ValueEnd - 1]))
                --E.ValueEnd;
            P.Blocks.back().Entries.push_back(std::move(E));
        }
        return P;
    }

private:
    std::size_t lineEnd(std::size_t I) const {
        while (I < N && !isNewLine(T[I]))
            ++I;
        return I;
    }
    std::size_t lineStart(std::size_t I, std::size_t Start) const {
        while (I > Start && !isNewLine(T[I - 1]))
            --I;
        return I;
    }

    const std::string& T;
    std::size_t N = 0;
};

// The length of the line break at I (0 at the end of the text or a NUL).
std::size_t breakLength(const std::string& T, std::size_t I, std::size_t End) {
    if (I >= End || !isNewLine(T[I])) return 0;
    return T[I] == '\r' && I + 1 < End && T[I + 1] == '\n' ? 2 : 1;
}

// The file's own line break: that of its first "\n" ("\r\n" or "\n"), a lone "\r" in a file
// with no "\n" at all, else "\n".
std::string lineBreak(const std::string& T, std::size_t End) {
    const std::size_t I = T.find('\n');
    if (I != T.npos && I < End) return I > 0 && T[I - 1] == '\r' ? "\r\n" : "\n";
    const std::size_t R = T.find('\r');
    return R != T.npos && R < End ? "\r" : "\n";
}

// Inserts Line after the line that ends at LineEnd (its break, or the end of the text).
void insertAfter(std::string& T, std::size_t LineEnd, std::size_t End, const std::string& Line) {
    const std::string Break = lineBreak(T, End);
    const std::size_t Length = breakLength(T, LineEnd, End);
    if (Length)
        T.insert(LineEnd + Length, Line + Break);
    else
        T.insert(LineEnd, Break + Line); // the last line had no break, and the new one has none
}

void eraseLines(std::string& T, std::size_t From, std::size_t LastEnd, std::size_t End) {
    T.erase(From, LastEnd + breakLength(T, LastEnd, End) - From);
}

} // namespace

bool IniSetValue(std::string& T, std::string_view Section, std::string_view Key,
                 std::string_view Value) {
    const Parsed P = Scanner(T).Run();
    const Entry* Last = nullptr;
    const Block* Home = nullptr;
    for (const Block& B : P.Blocks) {
        if (!B.Named || !sameName(B.Name, Section)) continue;
        if (B.HasHeader || !B.Entries.empty()) Home = &B;
        for (const Entry& E : B.Entries)
            if (sameName(E.Key, Key)) Last = &E;
    }
    if (Last) {
        if (std::string_view(T).substr(Last->ValueStart, Last->ValueEnd - Last->ValueStart) ==
            Value)
            return false;
        T.replace(Last->ValueStart, Last->ValueEnd - Last->ValueStart, Value);
        return true;
    }
    const std::string Line = std::string(Key) + "=" + std::string(Value);
    if (Home) {
        insertAfter(T, Home->Entries.empty() ? Home->HeaderEnd : Home->Entries.back().End, P.End,
                    Line);
        return true;
    }
    const std::string Break = lineBreak(T, P.End);
    if (Section.empty()) {
        T.insert(P.Start, Line + Break);
        return true;
    }
    std::string Added = "[" + std::string(Section) + "]" + Break + Line + Break;
    if (P.OpenHeader != std::string::npos) { // the section goes before that "["
        T.insert(P.OpenHeader, Added);
        return true;
    }
    if (P.End > P.Start && !isNewLine(T[P.End - 1])) Added.insert(0, Break);
    T.insert(P.End, Added);
    return true;
}

bool IniDeleteKey(std::string& T, std::string_view Section, std::string_view Key) {
    const Parsed P = Scanner(T).Run();
    std::vector<const Entry*> Doomed;
    for (const Block& B : P.Blocks)
        if (B.Named && sameName(B.Name, Section))
            for (const Entry& E : B.Entries)
                if (sameName(E.Key, Key)) Doomed.push_back(&E);
    // From the end, so that the earlier positions still hold.
    std::sort(Doomed.begin(), Doomed.end(),
              [](const Entry* A, const Entry* B) { return A->Line > B->Line; });
    for (const Entry* E : Doomed)
        eraseLines(T, E->Line, E->End, P.End);
    return !Doomed.empty();
}

bool IniEraseSection(std::string& T, std::string_view Section) {
    const Parsed P = Scanner(T).Run();
    struct Range {
        std::size_t From, LastEnd;
    };
    std::vector<Range> Doomed;
    for (const Block& B : P.Blocks) {
        if (!B.Named || !sameName(B.Name, Section)) continue;
        if (B.HasHeader)
            Doomed.push_back(
                {B.HeaderLine, B.Entries.empty() ? B.HeaderEnd : B.Entries.back().End});
        else
            for (const Entry& E : B.Entries)
                Doomed.push_back({E.Line, E.End});
    }
    std::sort(Doomed.begin(), Doomed.end(),
              [](const Range& A, const Range& B) { return A.From > B.From; });
    for (const Range& R : Doomed)
        eraseLines(T, R.From, R.LastEnd, P.End);
    return !Doomed.empty();
}

} // namespace sarnel::store
