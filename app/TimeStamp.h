// Timestamps of received data: the wall-clock time a block arrived, to the millisecond, in
// local time, as "[14:03:07.123] ".
#pragma once

#include <QString>
#include <chrono>
#include <string>

namespace sarnel {

using TWallClock = std::chrono::system_clock;

// "[HH:MM:SS.mmm] " (24-hour local time, with the trailing space), the milliseconds
// truncated, not rounded, so a stamp never shows a time that had not come yet.
std::string TimeStampText(TWallClock::time_point When);

// Puts a stamp before each received line, and (given a longest length) goes on over another
// line where a line grows too long, without a stamp: that is not a line of its own.
//
// Text comes from a TRxTextDecoder without a line limit, so that each '\n' is a line end the
// far end sent; the split of over-long lines is done here instead, at the same places the
// decoder would split. A line gets the stamp of the block in which its first character (or
// its '\n', for an empty line) arrived; a line begun in one block and ended in a later one is
// stamped once. The stamp for a line goes out with its first character, not with the line
// end before it, so that it shows when the line started.
class TLineStamper {
public:
    // MaxLineLength in characters (a surrogate pair is one); 0 for no limit.
    explicit TLineStamper(int MaxLineLength = 0) : FMaxLineLength(MaxLineLength) {}

    // Appends Text to Out with stamps of When before the lines that begin in it, and U+2028
    // LINE SEPARATOR (as the display decoder's cut) where a line goes beyond MaxLineLength.
    void Stamp(const QString& Text, TWallClock::time_point When, QString& Out);
    // Stamps on or off; the line splits stay either way. Switched on in the middle of a line,
    // the first stamp comes with the next line.
    void SetStamps(bool On) { FStamps = On; }
    bool Stamps() const { return FStamps; }
    // What was shown was cleared: the next character begins a line.
    void StartLine();
    // True when the next character begins a line.
    bool AtLineStart() const { return FAtLineStart; }

private:
    int FMaxLineLength;
    bool FStamps = true;
    bool FAtLineStart = true;
    int FColumn = 0; // characters on the current display line
};

} // namespace sarnel
