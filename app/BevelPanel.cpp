/*
 * Paints two one-pixel frames, the second inset by a pixel on each side so it does not overpaint
 * the first.
 */
#include "app/BevelPanel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace sarnel {

void TBevelPanel::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    const QRect Outer = rect();
    qDrawShadePanel(&Painter, Outer, palette(), /*sunken=*/true, 1);
    qDrawShadePanel(&Painter, Outer.adjusted(1, 1, -1, -1), palette(), /*sunken=*/false, 1);
}

} // namespace sarnel
