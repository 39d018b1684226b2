/*
 * Remembers a left press in FPressed and calls OnClick on the release that completes it.
 */
#include "app/LinkLabel.h"

#include <QMouseEvent>

namespace sarnel {

void TLinkLabel::mousePressEvent(QMouseEvent* Event) {
    FPressed = Event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(Event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    const bool Click = FPressed && Event->button() == Qt::LeftButton &&
                       rect().contains(Event->position().toPoint());
    FPressed = false;
    QLabel::mouseReleaseEvent(Event);
    // Runs last, once the press is forgotten and QLabel has handled the event.
    if (Click && OnClick) OnClick();
}

} // namespace sarnel
