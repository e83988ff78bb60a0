#pragma once

#include "search/rom/RomError.h"

#include <QString>

#include <exception>
#include <new>
#include <string_view>
#include <utility>

namespace varnis::ui {

// The title an executable gives the application: its file name without the
// folder, cut at the first ".", first letter in upper case and the rest in
// lower case, so "/usr/bin/varnis" gives "Varnis".
[[nodiscard]] QString ApplicationTitleFor(const QString& executablePath);
// The title of this application, from its own executable.
[[nodiscard]] QString ApplicationTitle();

// The error's text as the report shows it: a full stop is appended when the
// last character sorts after "." ("File not found" gets one, "... (3)"
// does not).
[[nodiscard]] QString ErrorReportText(std::string_view what);

// The application-wide error report: a modal error box with the error's text
// and the application's title. The program goes on afterwards.
void ReportError(std::string_view what);

// Runs one handler's body and reports what it throws, so a failure ends the
// handler at the failing step and nothing else.
template <typename Body> void RunHandler(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        ReportError(varnis::OutOfMemoryText);
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
}

} // namespace varnis::ui
