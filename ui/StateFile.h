#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace varnis::ui {

// For the desktop test, which drives the real program under a real X server
// and cannot look inside it: when VARNIS_STATE_FILE names a file, the
// program writes what the user sees there (caption, active window, focus,
// open popups, the entry field, the counts, where the buttons and the first
// result rows are, and each table window's title, reading and strings) after
// every key, click, shown or hidden window and change of focus.
class StateFile final : public QObject {
public:
    explicit StateFile(QString path, QObject* parent = nullptr);

    // Starts writing when the environment asks for it.
    static void StartIfAsked(QObject* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Write() const;

    QString path_;
    QTimer pending_;
};

} // namespace varnis::ui
