// A label that acts on a click, for the maker's links.
#pragma once

#include <QLabel>
#include <functional>

namespace sarnel {

class TLinkLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Called when the left button is released over the label after being pressed on it.
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    bool FPressed = false;
};

} // namespace sarnel
