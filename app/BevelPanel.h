// A panel framed by two bevels: the outer one lowered, the inner one raised, so it looks set
// into the window with a raised face.
#pragma once

#include <QWidget>

namespace sarnel {

class TBevelPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

} // namespace sarnel
