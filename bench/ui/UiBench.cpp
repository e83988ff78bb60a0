// Times the window on the largest search the header allows: 255 PRG banks
// of the bytes A0 A1 repeated, searched for the addresses 21B0 and 21B0.
// Every position is a length-pattern hit, every even one a set-off hit, and
// the cross-match selects every other row of ListBox2 and every row of
// ListBox3. The real Search handler runs under the offscreen platform until
// both lists are filled, selected and painted; then single gestures on
// ListBox2 are timed, each with its repaint. A 256 KB ROM with an ordinary
// table is timed the same way for comparison. Then the table window of one
// result is opened (read the file, list the table as far as the dump takes
// it, lay out and paint), and its hex view scrolled a row, a page and to
// far places, each with its repaint; on the largest image also with a
// table of 8193 strings, longer than a listing takes. Prints its figures.
#include "Dialogs.h"
#include "HexView.h"
#include "HitListModel.h"
#include "HitListView.h"
#include "OffsetList.h"
#include "TableModel.h"
#include "TableWindow.h"
#include "Unit1.h"
#include "Varnis.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace varnis::ui;
using Clock = std::chrono::steady_clock;

// A figure from /proc/self/status, in kB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// Starts a new peak: the kernel sets VmHWM back to the current VmRSS.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Lets the views lay out and paints the whole window now.
void Settle() {
    QCoreApplication::processEvents();
    Form1->repaint();
}

double Timed(const std::function<void()>& action) {
    const auto start = Clock::now();
    action();
    Settle();
    return Milliseconds(Clock::now() - start);
}

QByteArray LargestRom() {
    QByteArray rom(16 + 16384 * 255, '\0');
    for (qsizetype i = 0; i < rom.size(); ++i) {
        rom[i] = static_cast<char>(i % 2 == 0 ? 0xA0 : 0xA1);
    }
    rom[4] = static_cast<char>(255);
    return rom;
}

// 16 banks of noise with one table of three pointers at 0x8010.
QByteArray OrdinaryRom() {
    QByteArray rom(16 + 16384 * 16, '\0');
    std::mt19937 noise(2007);
    for (qsizetype i = 16; i < rom.size(); ++i) {
        rom[i] = static_cast<char>(noise() & 0xFF);
    }
    rom[4] = 16;
    const unsigned char table[] = {0x00, 0xA0, 0x08, 0xA0, 0x10, 0xA0};
    for (int i = 0; i < 6; ++i) {
        rom[0x8010 + i] = static_cast<char>(table[i]);
    }
    return rom;
}

// The largest image holding a table of 8193 pointers at 0x10 to strings of
// three letters and a 00, one after another from 0x8010: searched for the
// first two strings, every place in the table is a length hit, and the one
// in its middle lists as many entries as a dump takes: 4096 besides the
// given ones.
QByteArray LongTableRom() {
    QByteArray rom(16 + 16384 * 255, '\0');
    rom[4] = static_cast<char>(255);
    for (int k = 0; k <= 8192; ++k) {
        const int pointer = 0x8000 + 4 * (k % 8192);
        rom[0x10 + 2 * k] = static_cast<char>(pointer & 0xFF);
        rom[0x10 + 2 * k + 1] = static_cast<char>(pointer >> 8);
    }
    for (int k = 0; k < 8192; ++k) {
        rom[0x8010 + 4 * k] = static_cast<char>('a' + k % 26);
        rom[0x8010 + 4 * k + 1] = static_cast<char>('a' + k / 26 % 26);
        rom[0x8010 + 4 * k + 2] = static_cast<char>('a' + k / 676 % 26);
    }
    return rom;
}

struct Case {
    const char* name;
    QByteArray rom;
    QStringList addresses;
    int tableRow = 0; // the ListBox2 row whose table window is opened
};

// Opens the table window of a ListBox2 row and scrolls its hex view.
void RunTableWindow(HitListView* list, int row) {
    list->SetItemIndex(row);
    Settle();
    TableWindow* window = nullptr;
    const auto start = Clock::now();
    Form1->OpenTableWindow(*list, *LengthOffsets, Form1->ListBox1->count());
    window = Form1->TableWindows().back();
    // Until both windows are settled: the main window repaints too, as it
    // is no longer the active one.
    QCoreApplication::processEvents();
    window->repaint();
    window->Bytes->setFocus();
    Settle();
    const double openMs = Milliseconds(Clock::now() - start);
    HexView* bytes = window->Bytes;
    std::printf("  table window of row %d: %d entries, %lld hex rows; open (read, list, lay out,"
                " paint both windows) %.1f ms\n",
                row, window->Model()->rowCount(), static_cast<long long>(bytes->RowCount()),
                openMs);

    QScrollBar* bar = bytes->verticalScrollBar();
    std::mt19937 jumps(1985);
    struct Scroll {
        const char* name;
        std::function<void()> action;
    };
    const Scroll scrolls[] = {
        {"row down", [&] { bar->setValue(bar->value() + 1); }},
        {"page down", [&] { bar->setValue(bar->value() + bar->pageStep()); }},
        {"far jump", [&] { bar->setValue(static_cast<int>(jumps() % (bar->maximum() + 1))); }},
        {"Page Down key", [&] { QTest::keyClick(bytes, Qt::Key_PageDown); }},
    };
    for (const Scroll& scroll : scrolls) {
        std::vector<double> times;
        for (int i = 0; i < 31; ++i) {
            const auto frameStart = Clock::now();
            scroll.action();
            bytes->viewport()->repaint();
            times.push_back(Milliseconds(Clock::now() - frameStart));
        }
        std::sort(times.begin(), times.end());
        std::printf("  hex view %-13s frame median %6.2f ms, worst %6.2f ms\n", scroll.name,
                    times[times.size() / 2], times.back());
    }
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void RunCase(const Case& benchCase, const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("bench.nes"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(benchCase.rom) != benchCase.rom.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
    }
    InitializeUnit1();
    CreateForms();
    Dialogs().RunOpenDialog = [&path](QFileDialog& dialog) {
        dialog.selectFile(path);
        return true;
    };
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1)) {
        qFatal("the window was never shown");
    }
    for (const QString& address : benchCase.addresses) {
        QTest::keyClicks(Form1->Edit2, address);
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    }
    Form1->N1->trigger();
    Settle();

    const long restKb = StatusKb("VmRSS");
    ResetPeak();
    const auto start = Clock::now();
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    const auto handled = Clock::now();
    Settle();
    const auto painted = Clock::now();
    const long peakKb = StatusKb("VmHWM");
    const double searchMs = Milliseconds(painted - start);

    HitListView* list = Form1->ListBox2;
    HitListModel* model = list->HitModel();
    std::printf("%s (%lld-byte file, addresses %s)\n", benchCase.name,
                static_cast<long long>(benchCase.rom.size()),
                qPrintable(benchCase.addresses.join(QLatin1Char(' '))));
    std::printf("  ListBox2: %d rows, %d selected; ListBox3: %d rows, %d selected\n",
                model->rowCount(), model->SelectedCount(), Form1->ListBox3->HitModel()->rowCount(),
                Form1->ListBox3->HitModel()->SelectedCount());
    std::printf("  Search (Button2Click, fill, select, lay out, paint): %8.1f ms"
                " (handler %.1f ms, lay out and paint %.1f ms)\n",
                searchMs, Milliseconds(handled - start), Milliseconds(painted - handled));
    std::printf("  peak memory over the window at rest:                 %8.1f MB"
                " (rest %.1f MB)\n",
                (peakKb - restKb) / 1024.0, restKb / 1024.0);

    // Each gesture on ListBox2, with its repaint: the median and the worst
    // of a few presses.
    const auto rowCentre = [list](int row) {
        return list->visualRect(list->model()->index(row, 0)).center();
    };
    struct Gesture {
        const char* name;
        std::function<void()> action;
    };
    const Gesture gestures[] = {
        {"plain click", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(2)); }},
        {"Ctrl-click", [&] {
             QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(3));
         }},
        {"Shift-click", [&] {
             QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(6));
         }},
        {"Down", [&] { QTest::keyClick(list, Qt::Key_Down); }},
        {"Ctrl+End", [&] { QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier); }},
        {"End", [&] { QTest::keyClick(list, Qt::Key_End); }},
        {"Ctrl+A", [&] { QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier); }},
    };
    if (model->rowCount() > 0) {
        list->setFocus();
        for (const Gesture& gesture : gestures) {
            std::vector<double> times;
            for (int i = 0; i < 7; ++i) {
                list->scrollToTop();
                Settle();
                times.push_back(Timed(gesture.action));
            }
            std::sort(times.begin(), times.end());
            std::printf("  %-12s median %6.2f ms, worst %6.2f ms\n", gesture.name,
                        times[times.size() / 2], times.back());
        }
        std::printf("  Label1 after the gestures: %s\n", qPrintable(Form1->Label1->text()));
        RunTableWindow(list, benchCase.tableRow);
    }

    DestroyForms();
    FinalizeUnit1();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    VarnisApplication application(argc, argv);
    QTemporaryDir folder;
    const Case cases[] = {
        {"256 KB ROM, ordinary table", OrdinaryRom(), {"4010", "4018", "4020"}},
        {"largest image, A0 A1 repeated", LargestRom(), {"21B0", "21B0"}},
        {"largest image, a table of 8193 strings", LongTableRom(), {"8010", "8014"}, 4096},
    };
    for (const Case& benchCase : cases) {
        RunCase(benchCase, folder);
    }
    return 0;
}
