#pragma once

class QWidget;

namespace varnis::ui {

// Moves a window, frame included, to the centre of its screen's free area;
// when the window manager has not framed it yet, again once it has.
void CenterOnScreen(QWidget& window);

} // namespace varnis::ui
