#pragma once

#include <QString>

namespace varnis::ui {

// Where the first Open starts: the folder the program was started in, unless
// that is a system folder (the root, or one of the operating system's own
// trees such as /usr/bin, where a desktop launcher starts it), else the
// user's home folder.
[[nodiscard]] QString FirstOpenFolder(const QString& startedIn, const QString& home);

} // namespace varnis::ui
