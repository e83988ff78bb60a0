#pragma once

#include <QObject>

namespace varnis::test {

// A long, seeded sequence of what a user can do in the window, every step
// checked against a small model of what the window and the ROM files must
// then hold. VARNIS_RANDOM_SEED replaces the fixed seed.
class RandomUseTest final : public QObject {
    Q_OBJECT

private slots:
    void randomUseKeepsTheWindowAndTheFilesConsistent();
    void shiftGestureOnNewResultsStartsAtTheFirstRow();
};

} // namespace varnis::test
