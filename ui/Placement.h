#pragma once

class QWidget;

namespace varnis::ui {

// Moves a window, frame included, to the centre of its screen's free area.
void CenterOnScreen(QWidget& window);

} // namespace varnis::ui
