#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace varnis::ui {

// File names as the window holds them and as the core opens them. A name is
// bytes, not always UTF-8: each byte of no UTF-8 character is held as the
// lone surrogate U+DC80 + byte (shown as a replacement character), so that
// every name the command line gives survives the way back unchanged.
[[nodiscard]] QString PathFromBytes(std::string_view bytes);
[[nodiscard]] std::string BytesOfPath(const QString& path);

// The path made absolute against the current folder and cleaned of "." and
// "..", by its text alone (QFileInfo would replace the held bytes).
[[nodiscard]] QString AbsolutePath(const QString& path);

// The file-name part: everything after the last path separator.
[[nodiscard]] QString FileNamePart(const QString& path);

} // namespace varnis::ui
