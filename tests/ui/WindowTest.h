/*
 * Declares the window's tests as private slots, which Qt Test finds through the meta-object and
 * runs in the order declared. A slot ending in _data supplies rows to the slot named like it
 * without the suffix, which then runs once per row.
 */
#pragma once

#include "WindowFixture.h"

#include <QObject>

namespace varnis::test {

class WindowTest final : public QObject {
    Q_OBJECT

private slots:
    // Called by name before each test slot, and again before each row of a slot with data.
    void init();
    // Still runs after a failed check, which ends only the test slot itself.
    void cleanup();

    void startsWithEveryControlInItsInitialState();
    // Renaming one slot of such a pair alone would leave the test without its rows.
    void keyFilterLetsOnlyHexDigitsThrough_data();
    void keyFilterLetsOnlyHexDigitsThrough();
    void editingKeysWorkAsX11DeliversThem_data();
    void editingKeysWorkAsX11DeliversThem();
    void pasteIsHeldToHexDigits_data();
    void pasteIsHeldToHexDigits();
    void enterPressesOnlyAFocusedButton();
    void addAppendsTheTypedAddress();
    void removeDeletesTheSelectedOrTheLastEntry_data();
    void removeDeletesTheSelectedOrTheLastEntry();
    void ctrlClickKeepsTheAddressSelected();
    void removeKeepsSearchOnlyWithAddressesAndARom_data();
    void removeKeepsSearchOnlyWithAddressesAndARom();
    void openChoosesTheRomAndItsFolder();
    void cancelledOpenKeepsTheRomButClearsTheResults();
    void cancelledFirstOpenChoosesNothing();
    void firstOpenStartsWithNoNameInTheStartFolder_data();
    void firstOpenStartsWithNoNameInTheStartFolder();
    void laterOpensStartFromTheLastFile();
    void commandLineOpensTheRom_data();
    void commandLineOpensTheRom();
    void commandLineOpensANameOfAnyBytes();
    void commandLineFileMayFollowDashes_data();
    void commandLineFileMayFollowDashes();
    void prefixStandsJustBeforeThePosition();
    void openAcceptsAMissingFileAndSearchReportsIt();
    void errorTextGetsAFullStopAfterLettersAndDigits_data();
    void errorTextGetsAFullStopAfterLettersAndDigits();
    void titleComesFromTheExecutableName_data();
    void titleComesFromTheExecutableName();
    void failingHandlerIsReportedAndTheProgramGoesOn();
    void applicationReportsWhatEscapesAnEvent();
    void aboutBoxOpensModallyAndCloses();

private:
    // Built once with the test object, not per test, so a change made here reaches the next test
    // unless init or cleanup undoes it.
    WindowFixture window_;
};

} // namespace varnis::test
