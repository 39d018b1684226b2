/*
 * Sets font and palette on the window itself, from which its child widgets inherit them.
 */
#include "app/FormStyle.h"

#include <QFont>
#include <QPalette>
#include <QStringList>
#include <QWidget>

namespace sarnel {

void ApplyFormStyle(QWidget& Form) {
    QFont Font;
    Font.setFamilies(
        {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans", "Sans Serif"});
    Font.setPixelSize(11);
    Form.setFont(Font);
    // Starts from the form's current palette, so the other colour roles stay as they were.
    QPalette Palette = Form.palette();
    Palette.setColor(QPalette::Window, Palette.color(QPalette::Button));
    Form.setPalette(Palette);
    Form.setAutoFillBackground(true);
}

} // namespace sarnel
