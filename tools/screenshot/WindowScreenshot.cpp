// window-screenshot FILE.png [TABLE.png]: shows the main window after a
// search of the demo ROM's menu strings, with the menu table picked, and
// saves it as a PNG image; with TABLE.png also the table window of that
// table, demo.tbl beside the ROM and the second string chosen. Run it
// offscreen (QT_QPA_PLATFORM=offscreen); QT_SCALE_FACTOR=2 draws it as on a
// 2x screen.
#include "Dialogs.h"
#include "HitListView.h"
#include "OffsetList.h"
#include "TableWindow.h"
#include "Unit1.h"
#include "Varnis.h"

#include "demo/DemoRom.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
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

// The table window of the picked row, its second entry chosen so that its
// string shows marked in the bytes.
bool SaveTableWindow(const QString& imagePath) {
    Form1->OpenTableWindow(*Form1->ListBox2, *LengthOffsets,
                           static_cast<std::size_t>(Form1->ListBox1->count()));
    if (Form1->TableWindows().empty()) {
        return false;
    }
    TableWindow* window = Form1->TableWindows().back();
    if (!QTest::qWaitForWindowExposed(window)) {
        return false;
    }
    window->ShowEntry(1);
    return window->grab().save(imagePath, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: window-screenshot FILE.png [TABLE.png]\n");
        return 2;
    }
    VarnisApplication application(argc, argv);
    const QString imagePath = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    const QString romPath = folder.filePath(QStringLiteral("demo.nes"));
    if (!WriteDemoRom(romPath) || !QFile::copy(QStringLiteral(VARNIS_DEMO_TABLE),
                                               folder.filePath(QStringLiteral("demo.tbl")))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(romPath));
        return 1;
    }

    InitializeUnit1();
    CreateForms();
    Form1->show();
    const bool shown = QTest::qWaitForWindowExposed(Form1);
    const bool ready = shown && SearchTheDemo(romPath);
    bool saved = ready && Form1->grab().save(imagePath, "PNG");
    if (saved && argc == 3) {
        saved = SaveTableWindow(QString::fromLocal8Bit(argv[2]));
    }
    DestroyForms();
    FinalizeUnit1();
    if (!ready) {
        std::fprintf(stderr, "the demo search did not end as expected\n");
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "cannot write the images\n");
        return 1;
    }
    return 0;
}
