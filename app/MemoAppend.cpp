#include "app/MemoAppend.h"

#include <QPlainTextEdit>
#include <QScrollBar>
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
    End.insertText(Text); // each '\n' becomes a new block: one memo line per line end
    if (Following) Bar.setValue(Bar.maximum());
}

} // namespace sarnel
