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
}

void TMemoAppender::Append(std::string_view Bytes) {
    FText.clear();
    FDecoder.Decode(Bytes, FText);
    Insert(FText);
}

void TMemoAppender::Flush() {
    FText.clear();
    FDecoder.Flush(FText);
    Insert(FText);
}

void TMemoAppender::Clear() {
    FMemo.clear();
    FDecoder.StartLine();
}

void TMemoAppender::Insert(const QString& Text) {
    if (Text.isEmpty()) return;
    QScrollBar& Bar = *FMemo.verticalScrollBar();
    const bool Following = Bar.value() == Bar.maximum();
    QTextCursor End(FMemo.document());
    End.movePosition(QTextCursor::End);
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
