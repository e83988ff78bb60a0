#pragma once

#include "WindowFixture.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace varnis::test {

// The table window of a candidate: how it opens from the result lists, the
// model of its entries, the readings of its strings, its hex view, Save
// script, and what it shows while the ROM is swapped.
class TableWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensFromEitherListWithoutChangingTheMainWindow_data();
    void opensFromEitherListWithoutChangingTheMainWindow();
    void modelListsEveryEntryTheDumpTakes();
    void generatedRomsListTheirWholeTable_data();
    void generatedRomsListTheirWholeTable();
    void stringsReadThroughTheTableFileInUse_data();
    void stringsReadThroughTheTableFileInUse();
    void unreadableTableFileIsReportedAndChangesNothing();
    void hexViewMarksThePointersAndTheChosenString();
    void saveScriptWritesWhatTheFinderDumps_data();
    void saveScriptWritesWhatTheFinderDumps();
    void saveScriptIntoAMissingFolderWritesNothing();
    void swappedRomShowsTheBytesTheFileHolds();

private:
    WindowFixture window_;
    std::unique_ptr<QTemporaryDir> folder_;
};

} // namespace varnis::test
