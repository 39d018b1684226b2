// The text area of received data. Over-long lines are cut into several blocks for display
// (see RxText.h); such a block is marked as the continuation of the one before, and copying
// joins it back, so the clipboard holds the lines as they arrived.
#pragma once

#include <QPlainTextEdit>

namespace sarnel {

class TReceivedMemo : public QPlainTextEdit {
public:
    // The user state of a block that goes on the line of the block before it.
    static constexpr int ContinuedLine = 1;

    using QPlainTextEdit::QPlainTextEdit;

    // The selected text with the display's own line cuts removed; for copying and dragging.
    QString SelectedLines() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
};

} // namespace sarnel
