/*
 * Checks file drops and Ctrl+C copying against a freshly started window for every test, with init
 * writing a ROM into a new temporary folder first and cleanup stopping the window before that
 * folder is deleted.
 */
#pragma once

#include "WindowFixture.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace varnis::test {

class DropCopyTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void droppedRomOpensAsIfChosen_data();
    void droppedRomOpensAsIfChosen();
    void anythingElseDroppedIsIgnored_data();
    void anythingElseDroppedIsIgnored();
    void dropIsRefusedWhileSwapped();
    void copyFromAResultListGivesTheSelectedLinesInRowOrder();
    void copyFromTheAddressListGivesTheSelectedAddress();
    void windowsCarryTheProgramIcon();

private:

    WindowFixture window_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString romPath_;
};

} // namespace varnis::test
