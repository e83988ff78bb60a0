#pragma once

#include <QString>

#include <optional>

class QDropEvent;
class QMimeData;

namespace varnis::ui {

// The one local file a drop carries, a full path, when its name ends in
// suffix (".nes", ".tbl", in either case) and it is a file.
[[nodiscard]] std::optional<QString> DroppedFile(const QMimeData* data, const QString& suffix);

// Takes a drag or drop as a copy or a link, never as a move: a source that
// is told the file moved may delete it. False when it offers neither.
bool AcceptAsCopy(QDropEvent& event);

} // namespace varnis::ui
