#pragma once

#include <QString>

namespace varnis::test {

// Shows the window after a search on a small synthetic ROM, with one
// candidate picked, and saves it as a PNG image. Returns 0 on success.
int WriteScreenshot(const QString& imagePath);

} // namespace varnis::test
