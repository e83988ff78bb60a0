#include "Placement.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

namespace varnis::ui {

void CenterOnScreen(QWidget& window) {
    if (const QScreen* desktop = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(desktop->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace varnis::ui
