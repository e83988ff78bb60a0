#include "Screenshot.h"

#include "HitListView.h"
#include "RomFixture.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace varnis::test {

int WriteScreenshot(const QString& imagePath) {
    QTemporaryDir folder;
    RomBytes rom(2);
    rom.Put(0x2010, {0x00, 0xA0, 0x08, 0xA0, 0x10, 0xA0}); // found by both methods
    rom.Put(0x5120, {0x00, 0xC0, 0x08, 0xC0, 0x10, 0xC0}); // found by both methods
    rom.Put(0x2800, {0x20, 0x90, 0x28, 0x90, 0x30, 0x90}); // lengths only
    rom.Put(0x6A44, {0x80, 0xB3, 0x88, 0xB3, 0x90, 0xB3}); // lengths only
    rom.Put(0x3000, {0x00, 0xE0});                         // set-off only
    rom.Put(0x7FF0, {0x00, 0xA0});                         // set-off only
    const QString path = WriteRom(folder, QStringLiteral("demo.nes"), rom);

    WindowFixture window;
    window.Start();
    for (const char* address : {"4010", "4018", "4020"}) {
        window.AddAddress(address);
    }
    window.OpenRom(path);
    window.ClickSearch();
    window.ClickRow(ui::Form1->ListBox3, 1, Qt::ControlModifier);
    const bool saved = ui::Form1->grab().save(imagePath, "PNG");
    window.Stop();
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(imagePath));
        return 1;
    }
    return 0;
}

} // namespace varnis::test
