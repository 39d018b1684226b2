// How received bytes become memo text.
//
// The terminal shows what arrives as UTF-8. A character split between two receive events is
// held back until its last byte arrives; a byte that cannot be part of a valid UTF-8 character
// (a stray continuation byte, an overlong form, a surrogate, a code point above U+10FFFF, a
// sequence cut short) is shown as one U+FFFD REPLACEMENT CHARACTER per byte, so the count of
// bad bytes stays visible and nothing vanishes. U+FFFD rather than a Latin-1 reading: a
// Latin-1 letter would look like correct data where the line actually delivered garbage.
//
// Line ends: CR, LF and CR LF each end the line once, also when the CR and the LF come in
// separate events. Other C0 control characters and DEL would be invisible in the memo; they
// appear as their Unicode control pictures (U+2400 + code, U+2421 for DEL). TAB stays a tab.
//
// A line may be given a longest length: a character that would go beyond it starts a new
// display line first, marked by U+2028 LINE SEPARATOR rather than '\n', since no line ended
// there. Laying out a line costs its whole length, so an endless stream without line ends
// would make every append slower than the one before.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

namespace sarnel {

class TRxTextDecoder {
public:
    // MaxLineLength in characters; 0 for no limit.
    explicit TRxTextDecoder(int MaxLineLength = 0) : FMaxLineLength(MaxLineLength) {}

    // Appends the text of Bytes to Out, '\n' for each line end. Bytes of a character that is
    // not complete yet stay here for the next call.
    void Decode(std::string_view Bytes, QString& Out);
    // The stream ends (the port closed): held bytes can no longer complete and go to Out as
    // U+FFFD each; a CR seen last no longer joins a following LF.
    void Flush(QString& Out);
    // The text shown so far was cleared: the next character starts a line.
    void StartLine() { FColumn = 0; }
    // Bytes of an incomplete character held back, 0 to 3.
    int Pending() const { return FHeld; }

private:
    void Byte(std::uint8_t B, QString& Out);
    void Start(std::uint8_t B, QString& Out);
    void Ascii(std::uint8_t B, QString& Out);
    void ReplaceHeld(QString& Out);
    void Character(char32_t C, QString& Out);
    void LineEnd(QString& Out);

    std::uint8_t FBytes[4]{};
    int FHeld = 0; // bytes of the character begun so far
    int FNeed = 0; // its full length
    bool FAfterCR = false;
    int FMaxLineLength;
    int FColumn = 0; // characters on the current line
};

} // namespace sarnel
