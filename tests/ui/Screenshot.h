#pragma once

#include <QString>

namespace varnis::test {

// Shows the window after a search of the demo ROM's menu strings, with the
// menu table picked, and saves it as a PNG image. Returns 0 on success.
int WriteScreenshot(const QString& imagePath);

} // namespace varnis::test
