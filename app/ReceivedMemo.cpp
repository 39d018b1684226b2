/*
 * Rebuilds received lines from a selection by leaving out the breaks before blocks marked
 * ContinuedLine, and hands that plain text to Qt for copying.
 */
#include "app/ReceivedMemo.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace sarnel {

QString TReceivedMemo::SelectedLines() const {
    const QTextCursor Cursor = textCursor();
    const int Start = Cursor.selectionStart();
    const int End = Cursor.selectionEnd();
    QString Text;
    for (QTextBlock Block = document()->findBlock(Start);
         Block.isValid() && Block.position() <= End; Block = Block.next()) {
        const int From = std::max(Start, Block.position()) - Block.position();
        const int To = std::min(End, Block.position() + Block.length() - 1) - Block.position();
        // The block the selection starts in adds no line end; a selection that stops at a later
        // block's first position still takes that block's '\n'.
        if (Block.position() > Start && Block.userState() != ContinuedLine) Text += '\n';
        if (To > From) Text += Block.text().mid(From, To - From);
    }
    return Text;
}

QMimeData* TReceivedMemo::createMimeDataFromSelection() const {
    auto* Data = new QMimeData; // Qt takes it
    Data->setText(SelectedLines());
    return Data;
}

} // namespace sarnel
