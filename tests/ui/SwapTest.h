/*
 * Declares the Qt Test cases for swapping pointers in a ROM through the main window. Qt Test calls
 * init before and cleanup after each test function and each data row, and a slot ending in _data
 * supplies the rows for its namesake.
 */
#pragma once

#include "RomFixture.h"
#include "WindowFixture.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace varnis::test {

class SwapTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changeSwapsThePointersAndLocksTheWindow();
    void changeAgainRestoresTheFileAndTheWindow();
    void swappedStateAllowsNoSearchAndNoOtherPick_data();
    void swappedStateAllowsNoSearchAndNoOtherPick();
    void noSearchRunsOnAnEmptyAddressList();
    void closeAsksOnlyWhileSwapped_data();
    void closeAsksOnlyWhileSwapped();
    void failedSwapChangesNoState_data();
    void failedSwapChangesNoState();
    void readOnlyRomIsSearchedButNotSwapped();

private:
    void CheckUnlocked(bool searchEnabled) const;

    WindowFixture window_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString romPath_;
};

} // namespace varnis::test
