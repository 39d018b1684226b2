// What both windows of the terminal share in appearance.
#pragma once

class QWidget;

namespace sarnel {

// The face colour of buttons as background, and the classic 8-point dialog font at 96 pixels
// per inch (11 pixels high), with close relatives where that font is not installed.
void ApplyFormStyle(QWidget& Form);

} // namespace sarnel
