// Whether a widget shows the whole of a text in the font it actually uses: for the layout
// tests of the fixed windows, in every language. Header-only, for the Qt tests.
#pragma once

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace sarnel::test {

// The pixels that Text needs beyond the room the widget gives it (0 or less: it fits).
// Labels, buttons and check boxes; any other widget gives its whole width.
inline int TextOverflow(const QWidget& Widget, const QString& Text) {
    const QFontMetrics Metrics(Widget.font());
    QRect Room = Widget.contentsRect();
    if (qobject_cast<const QPushButton*>(&Widget) || qobject_cast<const QCheckBox*>(&Widget)) {
        QStyleOptionButton Option;
        Option.initFrom(&Widget);
        Option.text = Text;
        const bool Box = qobject_cast<const QCheckBox*>(&Widget);
        Room = Widget.style()->subElementRect(
            Box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &Option, &Widget);
    }
    const int Wide = Metrics.horizontalAdvance(Text) - Room.width();
    const int High = Metrics.height() - Room.height();
    return std::max(Wide, High);
}

// The widget's own text: a label's, a button's or a check box's.
inline QString ShownText(const QWidget& Widget) {
    if (auto* Label = qobject_cast<const QLabel*>(&Widget)) return Label->text();
    if (auto* Button = qobject_cast<const QAbstractButton*>(&Widget)) return Button->text();
    return {};
}

inline bool ShowsWholeText(const QWidget& Widget, const QString& Text) {
    return TextOverflow(Widget, Text) <= 0;
}

inline bool ShowsWholeText(const QWidget& Widget) {
    return ShowsWholeText(Widget, ShownText(Widget));
}

} // namespace sarnel::test
