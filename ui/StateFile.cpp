/*
 * Watches the whole application's events and, after those that can change what the user sees,
 * writes a plain text snapshot of the windows to one file. The event filter only starts a
 * zero-length timer; the timer calls Write, which reads the widgets directly and replaces the
 * file. Nothing is kept between writes, so each snapshot is complete in itself.
 */
#include "StateFile.h"

#include "HitListView.h"
#include "TableModel.h"
#include "TableWindow.h"
#include "Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStringList>

#include <utility>

namespace varnis::ui {

namespace {

// A widget without an object name gives an empty text, while "none" means there is no widget at
// all.
QString NameOf(const QObject* object) {
    return object == nullptr ? QStringLiteral("none") : object->objectName();
}

QString Numbers(const QRect& rect) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Screen coordinates, so that a test can point the mouse there without knowing the window's
// layout.
QString CentreOnScreen(const QWidget* widget) {
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y());
}

} // namespace

StateFile::StateFile(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    // One write after a burst of events, once they are handled.
    pending_.setSingleShot(true);
    // A filter sees an event before its receiver does. A zero interval puts the write off until
    // control is back in the event loop, when the receiver has acted on it.
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, [this] { Write(); });
    // A filter on the application object sees the events of every widget, including windows opened
    // later.
    qApp->installEventFilter(this);
}

void StateFile::StartIfAsked(QObject* parent) {
    const QString path = qEnvironmentVariable("VARNIS_STATE_FILE");
    if (!path.isEmpty()) {
        // The parent owns the object; with a null parent nothing would delete it.
        new StateFile(path, parent);
    }
}

bool StateFile::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::FocusIn:
    case QEvent::Move:
        // A write already waiting will cover this event too, so the timer is not started again.
        if (!pending_.isActive()) {
            pending_.start();
        }
        break;
    default:
        break;
    }
    // The filter only observes: returning true would keep the event from its receiver.
    return false;
}

void StateFile::Write() const {
    // Events can arrive while there is no main window, and every line below needs one.
    if (Form1 == nullptr) {
        return;
    }
    int popups = 0;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        // The comparison adds 1 or 0. windowType() leaves out the other window flags, so a popup
        // with extra hints still counts.
        popups += window->isVisible() && window->windowType() == Qt::Popup;
    }
    const QScreen* screen = Form1->screen();
    QStringList lines{
        "caption " + Form1->windowTitle(),
        "active " + NameOf(QApplication::activeWindow()),
        "focus " + NameOf(QApplication::focusWidget()),
        QStringLiteral("popups %1").arg(popups),
        "Edit2 " + Form1->Edit2->text(),
        QStringLiteral("ListBox1 %1").arg(Form1->ListBox1->count()),
        "Label4 " + Form1->Label4->text(),
        "Label3 " + Form1->Label3->text(),
        "Button2 at " + CentreOnScreen(Form1->Button2),
        "Edit2 at " + CentreOnScreen(Form1->Edit2),
        "frame " + Numbers(Form1->frameGeometry()),
        "screen " + (screen != nullptr ? Numbers(screen->availableGeometry()) : QString()),
    };
    // The first row of each result list, to double-click; then every table
    // window open: its title, its reading and the strings it shows.
    for (const HitListView* list : {Form1->ListBox2, Form1->ListBox3}) {
        if (list->model()->rowCount() > 0) {
            // visualRect() answers in viewport coordinates, so the point must be mapped from the
            // viewport and not from the list itself.
            const QRect row = list->visualRect(list->model()->index(0, 0));
            const QPoint centre = list->viewport()->mapToGlobal(row.center());
            lines << QStringLiteral("%1 row 0 at %2 %3")
                         .arg(list->objectName())
                         .arg(centre.x())
                         .arg(centre.y());
        }
    }
    const std::vector<TableWindow*> tables = Form1->TableWindows();
    lines << QStringLiteral("tables %1").arg(tables.size());
    for (const TableWindow* table : tables) {
        lines << "table caption " + table->windowTitle();
        lines << "table reading " + table->Reading->text();
        const TableModel* model = table->Model();
        for (int row = 0; row < model->rowCount(); ++row) {
            // The model shows line breaks inside a string as a symbol, so each string keeps to one
            // line of the state file.
            lines << QStringLiteral("table string %1 %2")
                         .arg(row)
                         .arg(model->index(row, TableModel::String).data().toString());
        }
    }
    // Whole or not at all, so the test never reads half a state.
    QSaveFile file(path_);
    if (file.open(QIODevice::WriteOnly)) {
        // The last line ends in a line break too, so a reader can take the file line by line.
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        // Without the commit the new text is thrown away and the former file stays.
        file.commit();
    }
}

} // namespace varnis::ui
