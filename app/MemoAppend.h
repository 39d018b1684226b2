// Appending received text to the main window's memo.
#pragma once

#include "app/RxText.h"
#include "app/TimeStamp.h"

#include <QString>
#include <QTextCharFormat>
#include <string_view>

class QPlainTextEdit;

namespace sarnel {

// Decodes received bytes (see RxText.h) and appends them at the end of the memo. The cost of
// an append is that of the new text only: the text goes in through a cursor at the document's
// end, and the memo keeps no undo history. A view scrolled to the end follows new lines.
// A received line longer than MaxLineLength characters goes on over several memo lines, so that
// a stream without line ends costs no more per append than one with them. With stamps on,
// each received line starts with the time its first character arrived (TimeStamp.h).
class TMemoAppender {
public:
    static constexpr int MaxLineLength = 1024;

    explicit TMemoAppender(QPlainTextEdit& Memo);

    void Append(std::string_view Bytes, TWallClock::time_point When = TWallClock::now());
    // Stamps before the received lines that begin from now on.
    void SetStamps(bool On) { FStamper.SetStamps(On); }
    // Shows bytes the terminal sent (local echo) apart from what was received: in their own
    // colour, from the start of a line, and ending one.
    void AppendEcho(std::string_view Bytes);
    // Shows the bytes of a character left incomplete when the stream ended.
    void Flush();
    // Empties the memo; what arrives next starts at the top. A character still incomplete
    // stays pending and completes with the next bytes.
    void Clear();

private:
    void Insert(const QString& Text, const QTextCharFormat& Format);

    QPlainTextEdit& FMemo;
    TRxTextDecoder FDecoder; // whole lines: the stamper cuts them for the display
    TLineStamper FStamper{MaxLineLength};
    QString FText, FStamped; // reused between appends
    QTextCharFormat FReceivedFormat;
    QTextCharFormat FEchoFormat;
};

} // namespace sarnel
