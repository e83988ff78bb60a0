#include "Placement.h"

#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace varnis::ui {

namespace {

void MoveFrameToCentre(QWidget& window) {
    if (const QScreen* desktop = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(desktop->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// The window manager puts its frame around a window only once it is shown,
// so the first centring counts the client area alone and leaves the window
// low by half its title bar. This centres it again, once, as soon as the
// frame is known.
class CentreWhenFramed final : public QObject {
public:
    explicit CentreWhenFramed(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) {
            return false;
        }
        if (event->type() == QEvent::Hide) {
            deleteLater();
        } else if (window_.frameGeometry().size() != window_.size()) {
            MoveFrameToCentre(window_);
            window_.removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& window_;
};

} // namespace

void CenterOnScreen(QWidget& window) {
    MoveFrameToCentre(window);
    if (window.frameGeometry().size() == window.size()) {
        new CentreWhenFramed(window);
    }
}

} // namespace varnis::ui
