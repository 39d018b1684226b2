#include "app/MemoAppend.h"

#include "app/ReceivedMemo.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace sarnel {

TMemoAppender::TMemoAppender(QPlainTextEdit& Memo) : FMemo(Memo) {
    // An undo stack would keep a copy of every append for the program's whole run.
    FMemo.document()->setUndoRedoEnabled(false);
    FEchoFormat.setForeground(QColor(0x00, 0x50, 0xb0));
    FEchoFormat.setFontItalic(true);
    FStamper.SetStamps(false);
}

void TMemoAppender::Append(std::string_view Bytes, TWallClock::time_point When) {
    FText.clear();
    FDecoder.Decode(Bytes, FText);
    FStamped.clear();
    FStamper.Stamp(FText, When, FStamped);
    Insert(FStamped, FReceivedFormat);
}

void TMemoAppender::AppendEcho(std::string_view Bytes) {
    TRxTextDecoder Echo(MaxLineLength);
    QString Text;
    Echo.Decode(Bytes, Text);
    Echo.Flush(Text);
    if (Text.isEmpty()) return;
    if (!Text.endsWith('\n')) Text += '\n';
    if (!FMemo.document()->lastBlock().text().isEmpty()) Text.prepend('\n');
    Insert(Text, FEchoFormat);
    FDecoder.StartLine();
    FStamper.StartLine();
}

void TMemoAppender::Flush() {
    FText.clear();
    FDecoder.Flush(FText);
    FStamped.clear();
    FStamper.Stamp(FText, TWallClock::now(), FStamped);
    Insert(FStamped, FReceivedFormat);
}

void TMemoAppender::Clear() {
    FMemo.clear();
    FDecoder.StartLine();
    FStamper.StartLine();
}

void TMemoAppender::Insert(const QString& Text, const QTextCharFormat& Format) {
    if (Text.isEmpty()) return;
    QScrollBar& Bar = *FMemo.verticalScrollBar();
    const bool Following = Bar.value() == Bar.maximum();
    QTextCursor End(FMemo.document());
    End.movePosition(QTextCursor::End);
    End.setCharFormat(Format);
    // Each '\n' becomes a new block: one memo line per line end. A display cut becomes a
    // block of its own too, marked as going on the line before.
    qsizetype From = 0;
    for (;;) {
        const qsizetype Cut = Text.indexOf(QChar(QChar::LineSeparator), From);
        End.insertText(From == 0 && Cut < 0 ? Text : Text.mid(From, Cut < 0 ? -1 : Cut - From));
        if (Cut < 0) break;
        End.insertBlock();
        End.block().setUserState(TReceivedMemo::ContinuedLine);
        From = Cut + 1;
    }
    if (Following) Bar.setValue(Bar.maximum());
}

} // namespace sarnel
