/*
 * Drives the main window for the tests: it builds the program's state and forms, replaces the
 * modal dialogs with callbacks that record what was asked and return prepared answers, and sends
 * clicks and keys to the controls. Start has to run before the actions, because they reach the
 * window through the global Form1, and Stop takes everything down again.
 */
#include "WindowFixture.h"

#include "Dialogs.h"
#include "HitListModel.h"
#include "HitListView.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Varnis.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace varnis::test {

using namespace varnis::ui;

void WindowFixture::Start() {
    // Records and prepared answers are cleared first, so a test can call Stop and Start again
    // without meeting an earlier dialog.
    errors.clear();
    confirmations.clear();
    opens = 0;
    openFolder.clear();
    openName.clear();
    nextChoice_.reset();
    confirmAnswer_ = false;
    InitializeUnit1();
    CreateForms();
    Dialogs().RunOpenDialog = [this](QFileDialog& dialog) {
        ++opens;
        openFolder = dialog.directory().absolutePath();
        const QStringList offered = dialog.selectedFiles();
        // With no name typed, the dialog offers its folder.
        const bool named = !offered.isEmpty() && !QFileInfo(offered.constFirst()).isDir();
        openName = named ? QFileInfo(offered.constFirst()).fileName() : QString();
        if (!nextChoice_) {
            return false;
        }
        dialog.selectFile(*nextChoice_);
        nextChoice_.reset();
        return true;
    };
    Dialogs().Confirm = [this](QWidget*, const QString& title, const QString& text) {
        confirmations.push_back({title, text});
        return confirmAnswer_;
    };
    Dialogs().ShowError = [this](QWidget*, const QString& title, const QString& text) {
        errors.push_back({title, text});
    };
    // The testers watch both result models while the window lives; in QtTest mode an inconsistent
    // model fails the running test.
    lengthTester_ = std::make_unique<QAbstractItemModelTester>(
        Form1->ListBox2->HitModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    setOffTester_ = std::make_unique<QAbstractItemModelTester>(
        Form1->ListBox3->HitModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1)) {
        // qFatal ends the whole test program, not just the current test.
        qFatal("the main window was never shown");
    }
}

void WindowFixture::Stop() {
    // The testers refer to the lists' models, so they are released before the forms are destroyed.
    lengthTester_.reset();
    setOffTester_.reset();
    DestroyForms();
    FinalizeUnit1();
    UseRealDialogs();
    // Leave the ROM's folder, which the test is about to delete.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

// Sends one key event per character, so the text meets the field's key filter, and it lands at the
// cursor beside what the field already holds.
void WindowFixture::TypeAddress(const QString& text) {
    Form1->Edit2->setFocus();
    QTest::keyClicks(Form1->Edit2, text);
}

void WindowFixture::AddAddress(const QString& text) {
    TypeAddress(text);
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
}

void WindowFixture::Open() {
    Form1->N1->trigger();
}

void WindowFixture::OpenRom(const QString& path) {
    ChooseOnNextOpen(path);
    Open();
}

void WindowFixture::ClickSearch() {
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
}

void WindowFixture::ClickChange() {
    QTest::mouseClick(Form1->Button5, Qt::LeftButton);
}

// Clicks the centre of the row in the viewport, the widget that takes a list's mouse events. The
// row must be in view, as nothing here scrolls to it.
void WindowFixture::ClickRow(HitListView* list, int row, Qt::KeyboardModifiers modifiers) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

void WindowFixture::PressKey(HitListView* list, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    list->setFocus();
    QTest::keyClick(list, key, modifiers);
}

QStringList WindowFixture::Rows(const HitListView* list) {
    QStringList rows;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        rows << model->index(row, 0).data().toString();
    }
    return rows;
}

// Asks the model's own IsSelected and not the view's selection model.
std::vector<int> WindowFixture::SelectedRows(const HitListView* list) {
    std::vector<int> rows;
    for (int row = 0; row < list->HitModel()->rowCount(); ++row) {
        if (list->HitModel()->IsSelected(row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

QStringList WindowFixture::Addresses() {
    QStringList entries;
    for (int i = 0; i < Form1->ListBox1->count(); ++i) {
        entries << Form1->ListBox1->item(i)->text();
    }
    return entries;
}

// A failed check returns from this helper but not from its caller, which runs on unless it asks
// QTest::currentTestFailed.
void WindowFixture::SearchAndPick(const QString& romPath) {
    for (const char* address : {"4010", "4018", "4020"}) {
        AddAddress(address);
    }
    OpenRom(romPath);
    ClickSearch();
    ClickRow(ui::Form1->ListBox2, 0);
    QCOMPARE(ui::Form1->Label1->text(), QStringLiteral("2010"));
    QVERIFY(ui::Form1->Button5->isEnabled());
}

void WindowFixture::RerunUnprivileged(const QString& testClass, const QString& function,
                                      const QString& dataTag) {
    // Qt Test takes a single data row as function:tag on its command line, but reports it as
    // function(tag), the form searched for below.
    const QString selected = dataTag.isEmpty() ? function : function + ':' + dataTag;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {"--reuid=65534", "--regid=65534", "--clear-groups",
                 QCoreApplication::applicationFilePath(), "--only", testClass, selected});
    // Also false when setpriv cannot be started; otherwise the child has two minutes to finish.
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    const QString passed = QStringLiteral("PASS   : varnis::test::") + testClass + "::" + function +
                           (dataTag.isEmpty() ? QString() : '(' + dataTag + ')');
    // Exit code 0 is not enough, because a skipped test ends with it too, so the PASS line itself
    // must be in the output.
    QVERIFY2(output.contains(passed.toLatin1()), output.constData());
}

} // namespace varnis::test
