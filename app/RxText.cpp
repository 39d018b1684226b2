#include "app/RxText.h"

namespace sarnel {

namespace {

constexpr char16_t ReplacementChar = 0xFFFD;

bool isContinuation(std::uint8_t B) {
    return (B & 0xC0) == 0x80;
}

// The second byte's range is narrower after some lead bytes: that is what rules out overlong
// forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
bool validSecond(std::uint8_t Lead, std::uint8_t B) {
    switch (Lead) {
    case 0xE0:
        return B >= 0xA0 && B <= 0xBF;
    case 0xED:
        return B >= 0x80 && B <= 0x9F;
    case 0xF0:
        return B >= 0x90 && B <= 0xBF;
    case 0xF4:
        return B >= 0x80 && B <= 0x8F;
    default:
        return isContinuation(B);
    }
}

int sequenceLength(std::uint8_t Lead) {
    if (Lead >= 0xC2 && Lead <= 0xDF) return 2;
    if (Lead >= 0xE0 && Lead <= 0xEF) return 3;
    if (Lead >= 0xF0 && Lead <= 0xF4) return 4;
    return 0; // 80..C1 and F5..FF never start a character
}

char32_t decode(const std::uint8_t* Bytes, int Length) {
    static constexpr std::uint8_t LeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t C = Bytes[0] & LeadMask[Length];
    for (int I = 1; I < Length; ++I)
        C = (C << 6) | (Bytes[I] & 0x3F);
    return C;
}

} // namespace

void TRxTextDecoder::Decode(std::string_view Bytes, QString& Out) {
    Out.reserve(Out.size() + static_cast<qsizetype>(Bytes.size()));
    for (char C : Bytes)
        Byte(static_cast<std::uint8_t>(C), Out);
}

void TRxTextDecoder::Flush(QString& Out) {
    ReplaceHeld(Out);
    FAfterCR = false;
}

void TRxTextDecoder::Byte(std::uint8_t B, QString& Out) {
    if (FHeld == 0) {
        Start(B, Out);
        return;
    }
    const bool Fits = FHeld == 1 ? validSecond(FBytes[0], B) : isContinuation(B);
    if (!Fits) {
        // The character was cut short: its bytes are shown as bad, and B starts afresh.
        ReplaceHeld(Out);
        Start(B, Out);
        return;
    }
    FBytes[FHeld++] = B;
    if (FHeld == FNeed) {
        Character(decode(FBytes, FNeed), Out);
        FHeld = 0;
    }
}

void TRxTextDecoder::Start(std::uint8_t B, QString& Out) {
    if (B < 0x80) {
        Ascii(B, Out);
        return;
    }
    FAfterCR = false;
    FNeed = sequenceLength(B);
    if (FNeed == 0) {
        Character(ReplacementChar, Out);
        return;
    }
    FBytes[0] = B;
    FHeld = 1;
}

void TRxTextDecoder::Ascii(std::uint8_t B, QString& Out) {
    const bool AfterCR = FAfterCR;
    FAfterCR = B == '\r';
    if (B == '\r') {
        LineEnd(Out);
    } else if (B == '\n') {
        if (!AfterCR) LineEnd(Out); // the LF of a CR LF ends no second line
    } else if (B == '\t' || (B >= 0x20 && B < 0x7F)) {
        Character(B, Out);
    } else {
        Character(B == 0x7F ? 0x2421 : 0x2400 + B, Out);
    }
}

void TRxTextDecoder::ReplaceHeld(QString& Out) {
    for (int I = 0; I < FHeld; ++I)
        Character(ReplacementChar, Out);
    FHeld = 0;
}

void TRxTextDecoder::Character(char32_t C, QString& Out) {
    if (FMaxLineLength > 0 && FColumn == FMaxLineLength) {
        Out.append(QChar(QChar::LineSeparator)); // only the display's: no line ended here
        FColumn = 0;
    }
    ++FColumn;
    if (C > 0xFFFF) {
        Out.append(QChar(QChar::highSurrogate(C)));
        Out.append(QChar(QChar::lowSurrogate(C)));
    } else {
        Out.append(QChar(static_cast<char16_t>(C)));
    }
}

void TRxTextDecoder::LineEnd(QString& Out) {
    Out.append(QChar('\n'));
    FColumn = 0;
}

} // namespace sarnel
