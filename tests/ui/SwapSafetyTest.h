#pragma once

#include "WindowFixture.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace varnis::test {

// "Change" against a failing disk, a path that leads elsewhere, a file that
// is no longer the one searched, moved, deleted or made read-only between the
// pick and "Change" or while swapped, and another program holding the ROM:
// the window always shows what the file holds, no state changes on an error,
// and no other file is touched.
class SwapSafetyTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failedWriteShowsWhatTheFileHolds_data();
    void failedWriteShowsWhatTheFileHolds();
    void typedPathInAMissingFolderReadsNoOtherFile();
    void changeActsOnlyOnTheSearchedFile_data();
    void changeActsOnlyOnTheSearchedFile();
    void keptPositionKeepsItsCheckAcrossASearch_data();
    void keptPositionKeepsItsCheckAcrossASearch();
    void anotherProgramHoldingTheRomStopsChange();
    void swappedRomStaysLockedAgainstOtherPrograms();
    void specialFilesAreRefusedAtOnce();
    void outOfMemoryIsReportedAndTheWindowGoesOn();
    void faultOnChangeLeavesStateAndFile_data();
    void faultOnChangeLeavesStateAndFile();

private:
    WindowFixture window_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString romPath_;
};

} // namespace varnis::test
