#pragma once

#include <QAbstractItemModelTester>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace varnis::ui {
class HitListView;
}

namespace varnis::test {

// A fresh program for one test: the module state, both windows, the main
// window shown, and every modal box answered by the test instead of a user.
class WindowFixture final {
public:
    void Start();
    void Stop();

    // Answers of the open dialog: the next Open chooses this path, or is
    // cancelled when none is given.
    void ChooseOnNextOpen(const QString& path) { nextChoice_ = path; }
    // The exit confirmation's answer.
    void AnswerConfirmation(bool yes) { confirmAnswer_ = yes; }

    // User actions, through the controls.
    void TypeAddress(const QString& text);
    void AddAddress(const QString& text);
    void Open();
    void OpenRom(const QString& path);
    void ClickSearch();
    void ClickChange();
    void ClickRow(ui::HitListView* list, int row, Qt::KeyboardModifiers modifiers = {});
    void PressKey(ui::HitListView* list, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    // Adds 4010, 4018 and 4020, opens the ROM, searches and picks the first
    // length result, which the test ROMs put at 0x2010.
    void SearchAndPick(const QString& romPath);

    // Runs one test function of this program again as user and group 65534,
    // who meets file permissions as a user does (root ignores them), and
    // checks that it passed there.
    static void RerunUnprivileged(const QString& testClass, const QString& function,
                                  const QString& dataTag = {});

    [[nodiscard]] static QStringList Rows(const ui::HitListView* list);
    [[nodiscard]] static std::vector<int> SelectedRows(const ui::HitListView* list);
    [[nodiscard]] static QStringList Addresses();

    struct Box {
        QString title;
        QString text;
    };
    std::vector<Box> errors;        // every error report shown
    std::vector<Box> confirmations; // every confirmation asked
    int opens = 0;                  // every run of the open dialog
    QString openFolder;             // the folder the last open dialog started in
    QString openName;               // and the name it offered

private:
    std::optional<QString> nextChoice_;
    bool confirmAnswer_ = false;
    std::unique_ptr<QAbstractItemModelTester> lengthTester_;
    std::unique_ptr<QAbstractItemModelTester> setOffTester_;
};

} // namespace varnis::test
