#pragma once

#include "RomFixture.h"
#include "WindowFixture.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace varnis::test {

class SearchTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tableFoundByBothMethodsIsListedAndSelected();
    void commonRowsAreDrawnInRed();
    void gestureShowsTheFocusedPosition_data();
    void gestureShowsTheFocusedPosition();
    void focusedRowShowsAFrameAfterAnyGesture_data();
    void focusedRowShowsAFrameAfterAnyGesture();
    void oneAddressSearchesOnlyBySetOff_data();
    void oneAddressSearchesOnlyBySetOff();
    void noHitsDisablesBothLists();
    void searchingTwiceGivesTheSameLists();
    void failedLoadKeepsThePreviousResults_data();
    void failedLoadKeepsThePreviousResults();

private:
    // Opens a ROM with a table found by both methods and searches it.
    void SearchBothMethodsRom();

    WindowFixture window_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString romPath_;
};

// The ROM of most search and swap tests, for the addresses 4010, 4018 and
// 4020 (differences 8 and 8; set-off low byte 00, high bytes A0, C0, E0).
[[nodiscard]] RomBytes BothMethodsRom();

} // namespace varnis::test
