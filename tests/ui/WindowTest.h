#pragma once

#include "WindowFixture.h"

#include <QObject>

namespace varnis::test {

class WindowTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithEveryControlInItsInitialState();
    void keyFilterLetsOnlyHexDigitsThrough_data();
    void keyFilterLetsOnlyHexDigitsThrough();
    void pasteIsHeldToHexDigits_data();
    void pasteIsHeldToHexDigits();
    void addAppendsTheTypedAddress();
    void removeDeletesTheSelectedOrTheLastEntry_data();
    void removeDeletesTheSelectedOrTheLastEntry();
    void removeKeepsSearchOnlyWithAddressesAndARom_data();
    void removeKeepsSearchOnlyWithAddressesAndARom();
    void openChoosesTheRomAndItsFolder();
    void cancelledOpenKeepsTheRomButClearsTheResults();
    void cancelledFirstOpenChoosesNothing();
    void openAcceptsAMissingFileAndSearchReportsIt();
    void errorTextGetsAFullStopAfterLettersAndDigits_data();
    void errorTextGetsAFullStopAfterLettersAndDigits();
    void titleComesFromTheExecutableName_data();
    void titleComesFromTheExecutableName();
    void failingHandlerIsReportedAndTheProgramGoesOn();
    void applicationReportsWhatEscapesAnEvent();
    void aboutBoxOpensModallyAndCloses();

private:
    WindowFixture window_;
};

} // namespace varnis::test
