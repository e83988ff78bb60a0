#include "Screenshot.h"

#include "HitListView.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include "demo/DemoRom.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace varnis::test {

int WriteScreenshot(const QString& imagePath) {
    // The bytes of the demo.nes the build makes, under the same name, so
    // the picture shows what a new user sees on trying it.
    QTemporaryDir folder;
    const std::vector<std::uint8_t> demo = varnis::demo::BuildDemoRom();
    const QString romPath = folder.filePath(QStringLiteral("demo.nes"));
    QFile rom(romPath);
    if (!rom.open(QIODevice::WriteOnly) ||
        rom.write(reinterpret_cast<const char*>(demo.data()), static_cast<qint64>(demo.size())) !=
            static_cast<qint64>(demo.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(romPath));
        return 1;
    }
    rom.close();

    WindowFixture window;
    window.Start();
    window.OpenRom(romPath);
    for (const auto& string : varnis::demo::MenuStrings) {
        window.AddAddress(QString::number(string.offset, 16).toUpper());
    }
    window.ClickSearch();
    // The menu table, found by both methods: one red row in each list.
    window.ClickRow(ui::Form1->ListBox2, 0);
    const bool ready = window.errors.empty() &&
                       ui::Form1->Label1->text() == QString::number(varnis::demo::MenuTable, 16);
    const bool saved = ready && ui::Form1->grab().save(imagePath, "PNG");
    window.Stop();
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

} // namespace varnis::test
