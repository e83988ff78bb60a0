/*
 * Builds an error box's title and text and shows it through the replaceable dialog functions, over
 * the active window.
 */
#include "ErrorReport.h"

#include "Dialogs.h"

#include <QApplication>
#include <QFileInfo>

namespace varnis::ui {

QString ApplicationTitleFor(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    // Without a dot indexOf gives -1, and left(-1) keeps the whole name; ".varnis" is cut to
    // nothing.
    name = name.left(name.indexOf(QLatin1Char('.')));
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ApplicationTitle() {
    return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

QString ErrorReportText(std::string_view what) {
    QString text = QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size()));
    // The cast makes the bytes of non-ASCII characters sort above "." even where char is signed.
    if (!what.empty() && static_cast<unsigned char>(what.back()) > '.') {
        text += QLatin1Char('.');
    }
    return text;
}

void ReportError(std::string_view what) {
    Dialogs().ShowError(QApplication::activeWindow(), ApplicationTitle(), ErrorReportText(what));
}

} // namespace varnis::ui
