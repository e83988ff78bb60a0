/*
 * Decides whether a drag or drop is usable. DroppedFile checks what is carried and yields a path,
 * AcceptAsCopy settles the action with the source, and neither calls the other.
 */
#include "Drops.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QList>
#include <QMimeData>
#include <QUrl>

namespace varnis::ui {

std::optional<QString> DroppedFile(const QMimeData* data, const QString& suffix) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) {
        return std::nullopt;
    }
    const QFileInfo file(urls.constFirst().toLocalFile());
    if (!file.isFile() || !file.fileName().endsWith(suffix, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return file.absoluteFilePath();
}

bool AcceptAsCopy(QDropEvent& event) {
    const Qt::DropActions offered = event.possibleActions();
    if (!(offered & (Qt::CopyAction | Qt::LinkAction))) {
        return false;
    }
    event.setDropAction((offered & Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction);
    // Not acceptProposedAction(), which would put back the action the source proposed, possibly a
    // move.
    event.accept();
    return true;
}

} // namespace varnis::ui
