#pragma once

#include "WindowFixture.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace varnis::test {

// The ROM going wrong under the window between the pick and "Change", and
// between the swap and the swap back: the error shown, no state changed,
// and no byte of the file written but by a complete swap.
class FileFaultTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultOnChangeLeavesStateAndFile_data();
    void faultOnChangeLeavesStateAndFile();

private:
    WindowFixture window_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString romPath_;
};

} // namespace varnis::test
