// window-screenshot FILE.png: shows the main window after a search of the
// demo ROM's menu strings, with the menu table picked, and saves it as a PNG
// image. Run it offscreen (QT_QPA_PLATFORM=offscreen); QT_SCALE_FACTOR=2
// draws it as on a 2x screen.
#include "Dialogs.h"
#include "HitListView.h"
#include "Unit1.h"
#include "Varnis.h"

#include "demo/DemoRom.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

using namespace varnis::ui;

// The bytes of the demo.nes the build makes, under the same name, so the
// picture shows what a new user sees on trying it.
bool WriteDemoRom(const QString& path) {
    const std::vector<std::uint8_t> demo = varnis::demo::BuildDemoRom();
    QFile rom(path);
    return rom.open(QIODevice::WriteOnly) &&
           rom.write(reinterpret_cast<const char*>(demo.data()),
                     static_cast<qint64>(demo.size())) == static_cast<qint64>(demo.size());
}

// What a user does: open the ROM, add the menu strings' offsets, search and
// click the table, found by both methods, in the length list.
bool SearchTheDemo(const QString& romPath) {
    Dialogs().RunOpenDialog = [romPath](QFileDialog& dialog) {
        dialog.selectFile(romPath);
        return true;
    };
    Form1->N1->trigger();
    for (const auto& string : varnis::demo::MenuStrings) {
        Form1->Edit2->setFocus();
        QTest::keyClicks(Form1->Edit2, QString::number(string.offset, 16).toUpper());
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    }
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    HitListView* list = Form1->ListBox2;
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    return Form1->Label1->text() == QString::number(varnis::demo::MenuTable, 16);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-screenshot FILE.png\n");
        return 2;
    }
    VarnisApplication application(argc, argv);
    const QString imagePath = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    const QString romPath = folder.filePath(QStringLiteral("demo.nes"));
    if (!WriteDemoRom(romPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(romPath));
        return 1;
    }

    InitializeUnit1();
    CreateForms();
    Form1->show();
    const bool shown = QTest::qWaitForWindowExposed(Form1);
    const bool ready = shown && SearchTheDemo(romPath);
    const bool saved = ready && Form1->grab().save(imagePath, "PNG");
    DestroyForms();
    FinalizeUnit1();
    if (!ready) {
        std::fprintf(stderr, "the demo search did not end as expected\n");
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(imagePath));
        return 1;
    }
    return 0;
}
