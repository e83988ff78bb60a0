#include "Varnis.h"

#include "ErrorReport.h"
#include "FilePath.h"
#include "StateFile.h"
#include "Unit1.h"
#include "Unit3.h"

#include <QFont>
#include <QIcon>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <string_view>

namespace varnis::ui {

VarnisApplication::VarnisApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Where the windows' fonts are missing, their closest free relatives:
    // URW Gothic shares Century Gothic's letter widths, Nimbus Sans is a
    // plain sans serif like MS Sans Serif.
    QFont::insertSubstitutions(QStringLiteral("Century Gothic"),
                               {QStringLiteral("URW Gothic"), QStringLiteral("TeX Gyre Adventor")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("DejaVu Sans")});
    setWindowIcon(ApplicationIcon());
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 256}) {
        icon.addFile(QStringLiteral(":/varnis/icons/varnis-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

bool VarnisApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error.what());
        return false;
    }
}

void CreateForms() {
    Form1 = new TForm1;
    AboutBox = new TAboutBox(Form1);
}

void DestroyForms() {
    delete AboutBox;
    AboutBox = nullptr;
    delete Form1;
    Form1 = nullptr;
}

CommandLine SplitCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--")
            return {i, i + 1 < argc ? argv[i + 1] : nullptr};
    return {argc, nullptr};
}

int RunVarnis(int argc, char** argv) {
    InitializeUnit1();
    int result = 0;
    {
        // "varnis FILE.nes", as a file manager's "Open with" runs it, or
        // "varnis -- FILE" for a name Qt would take as one of its options.
        // The file is the first argument Qt leaves, taken as its bytes.
        CommandLine line = SplitCommandLine(argc, argv);
        VarnisApplication application(line.qtArgc, argv);
        const char* file = line.afterDashes != nullptr ? line.afterDashes
                           : line.qtArgc >= 2          ? argv[1]
                                                       : nullptr;
        CreateForms();
        StateFile::StartIfAsked(Form1);
        Form1->show();
        // The file opens once the window is up, so an error box has a window.
        if (file != nullptr) {
            const QString path = PathFromBytes(file);
            QTimer::singleShot(0, Form1, [path] { Form1->OpenFromCommandLine(path); });
        }
        result = application.exec();
        DestroyForms();
    }
    FinalizeUnit1();
    return result;
}

} // namespace varnis::ui
