// Random use of the window: typing, adding and removing addresses, opening
// ROMs or cancelling, searching, picking rows by mouse and keyboard,
// swapping and closing, in a seeded random order. After every step the
// window, the offset lists and the ROM files on disk are compared with a
// model of what they must hold.
#include "RandomUseTest.h"

#include "HitListModel.h"
#include "HitListView.h"
#include "OffsetList.h"
#include "RomFixture.h"
#include "SearchTest.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAction>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace varnis::test {

using namespace varnis::ui;

namespace {

// Enough steps to reach every state many times over; a few seconds even
// under AddressSanitizer.
constexpr int StepCount = 3000;
// The seed played when VARNIS_RANDOM_SEED holds no number. Because it is fixed, plain runs draw
// the same sequence of actions each time.
constexpr std::uint32_t DefaultSeed = 20070325;

const QString CountPrefix = QStringLiteral("   Possible results: ");

// Upper-case hexadecimal, at least two digits, as positions are shown.
QString Hex2(long long value) {
    // Pads on the left: 5 gives "05" and 0x3000 gives "3000". A byte must be cast to an unsigned
    // type before it gets here, or a negative char would print with a minus sign.
    return QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Turns a value of any type that QDebug can print into text for a failure message. The temporary
// QDebug is gone by the end of its statement, so the text is complete when it is returned.
template <typename T> QString Show(const T& value) {
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

// Exchanges two neighbouring two-byte pointers: 00 A0 08 A0 at the position becomes 08 A0 00 A0.
// Doing it twice at one position gives the first bytes back, which is how the model describes a
// swap and its undoing. The four bytes from the position on must lie inside the array.
QByteArray SwappedAt(QByteArray bytes, int position) {
    const QByteArray first = bytes.mid(position, 2);
    bytes.replace(position, 2, bytes.mid(position + 2, 2));
    bytes.replace(position + 2, 2, first);
    return bytes;
}

// The ROMs to choose from. The addresses below find tables in them by both
// methods, by one, or by none.
RomBytes ManyRowsRom() {
    RomBytes rom(1);
    // 4010: twenty set-off rows, more than the list shows at once.
    for (int k = 0; k < 20; ++k) {
        // The rows lie 0x40 apart, from 0x0400 to 0x08C0, and hold $A000, $C000 and $E000 in turn.
        // Pointers therefore repeat, while every row has a position of its own.
        rom.Put(0x0400 + 0x40 * k, {0x00, static_cast<std::uint8_t>(0xA0 + 0x20 * (k % 3))});
    }
    rom.Put(0x3000, {0x00, 0xA0, 0x08, 0xA0, 0x10, 0xA0}); // $A000 $A008 $A010: 4010 4018 4020
    rom.Put(0x3800, {0x00, 0x90, 0x05, 0x90, 0x0C, 0x90}); // $9000 $9005 $900C: 1010 1015 101C
    return rom;
}

RomBytes LengthsOnlyRom() {
    RomBytes rom(1);
    // The pointers step by 8 and 8, as 4010, 4018 and 4020 do. The table at 0x1100 takes the same
    // steps, so comparing distances alone cannot tell the two apart.
    rom.Put(0x1000, {0x20, 0x90, 0x28, 0x90, 0x30, 0x90}); // $9020 $9028 $9030: 4010 4018 4020
    rom.Put(0x1100, {0x40, 0x91, 0x48, 0x91, 0x50, 0x91}); // $9140 $9148 $9150: same lengths
    rom.Put(0x2000, {0x00, 0xB0});                         // $B000: set-off of 1010 and 5010
    return rom;
}

// EnterAddress draws these one at a time and with repeats, so a search may meet a whole group,
// part of one, a mixture or the same address twice.
const std::array<const char*, 7> UsefulAddresses = {"4010", "4018", "4020", "1010",
                                                    "1015", "101C", "5010"};

// Keys for the entry field: digits and letters it takes, and keys its filter
// must discard.
struct EntryKey {
    // Used for sending only when text is 0. Otherwise TypeKey sends the character itself, and key
    // serves for the log.
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    char text; // the character typed, 0 for none
};
// One entry is drawn evenly from the 24, so Backspace, listed twice, comes twice as often as the
// others. Return, Escape and the Ctrl keys have text 0 and are not Backspace, so ExpectKey expects
// them to leave the field as it is.
const std::array<EntryKey, 24> EntryKeys = {{
    {Qt::Key_0, {}, '0'},  {Qt::Key_1, {}, '1'}, {Qt::Key_4, {}, '4'},
    {Qt::Key_8, {}, '8'},  {Qt::Key_9, {}, '9'}, {Qt::Key_A, {}, 'a'},
    {Qt::Key_C, {}, 'C'},  {Qt::Key_F, {}, 'f'}, {Qt::Key_E, {}, 'E'},
    {Qt::Key_G, {}, 'G'},  {Qt::Key_X, {}, 'x'}, {Qt::Key_Space, {}, ' '},
    {Qt::Key_Minus, {}, '-'}, {Qt::Key_Period, {}, '.'}, {Qt::Key_Z, {}, 'z'},
    {Qt::Key_Backspace, {}, 0}, {Qt::Key_Backspace, {}, 0}, {Qt::Key_Return, {}, 0},
    {Qt::Key_Escape, {}, 0}, {Qt::Key_V, Qt::ControlModifier, 0},
    {Qt::Key_C, Qt::ControlModifier, 0}, {Qt::Key_X, Qt::ControlModifier, 0},
    {Qt::Key_Z, Qt::ControlModifier, 0}, {Qt::Key_A, Qt::ControlModifier, 0},
}};

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum class Action { TypeKey, EnterAddress, Add, Remove, PickAddress, Open, Search, ClickRow,
                    ListKey, Change, Close };

struct Weighted {
    Action action;
    int weight;
};
// The weights count relative to their sum, here 102, which PlayOne adds up itself. Actions that
// are impossible at the moment are drawn again, so the real shares depend on the state of the
// window.
const std::array<Weighted, 11> Actions = {{
    {Action::TypeKey, 10}, {Action::EnterAddress, 10}, {Action::Add, 8},
    {Action::Remove, 7}, {Action::PickAddress, 5}, {Action::Open, 6},
    {Action::Search, 12}, {Action::ClickRow, 20}, {Action::ListKey, 9},
    {Action::Change, 12}, {Action::Close, 3},
}};

// What one result list must show.
struct ResultModel {
    // The three containers run in parallel: entry k of each belongs to row k. ReadResults fills
    // them together, and a row added to one alone would break the lookups in Pick and CheckList.
    QStringList rows;
    std::vector<int> positions;
    std::vector<bool> selected;
    bool enabled = false;
    // Where a Shift gesture starts: the last row clicked or stepped to
    // without Shift, and the first row of new rows.
    int anchor = 0;
    // Whether the user has put the focus on a row since these rows came.
    // Until then Qt may report a current row that nobody chose, and the
    // first Up or Down goes to the first row.
    bool rowChosen = false;

    // Leaves enabled as it is, because the callers set that by their own rules: Open turns it off,
    // while Search turns it on before the rows are read.
    void Clear() {
        rows.clear();
        positions.clear();
        selected.clear();
        anchor = 0;
        rowChosen = false;
    }
};

struct Rom {
    QString name;
    QString path;
    QByteArray own; // what the file holds when it is not swapped
    // False for a ROM that can be chosen in the dialog though no such file is there. A search in
    // it must report an error, and no step may create the file.
    bool exists;
};

// Plays the random user and keeps the model. The first difference between
// the model and the window ends the run and is kept in failure.
class RandomUser final {
public:
    // Writes the ROM files before the window starts and keeps the same bytes as the expected
    // contents. Each file is closed at the end of its turn of the loop, so its bytes are on disk
    // by then. The index in roms_ is what rom_ refers to later.
    RandomUser(std::uint32_t seed, const QTemporaryDir& folder) : seed_(seed), random_(seed) {
        roms_.push_back({"a.nes", {}, BothMethodsRom().Bytes(), true});
        roms_.push_back({"many rows.nes", {}, ManyRowsRom().Bytes(), true});
        roms_.push_back({"c.nes", {}, LengthsOnlyRom().Bytes(), true});
        roms_.push_back({"gone.nes", folder.filePath("gone.nes"), {}, false});
        for (Rom& rom : roms_) {
            if (rom.exists) {
                rom.path = folder.filePath(rom.name);
                QFile file(rom.path);
                if (!file.open(QIODevice::WriteOnly) || file.write(rom.own) != rom.own.size()) {
                    qFatal("cannot write %s", qPrintable(rom.path));
                }
            }
        }
        window_.Start();
    }
    ~RandomUser() { window_.Stop(); }

    RandomUser(const RandomUser&) = delete;
    RandomUser& operator=(const RandomUser&) = delete;

    // Plays one step; false once a check has failed.
    bool Step() {
        // Counted before the action is played, so that the log entries and the failure text carry
        // the number of the step they belong to, starting from 1.
        ++step_;
        PlayOne();
        // A difference found while playing may leave the model half updated, so the full
        // comparison is skipped then.
        if (failure_.isEmpty()) {
            CheckEverything();
        }
        return failure_.isEmpty();
    }

    [[nodiscard]] QString Failure() const {
        // The seed fills both places marked %1, in the heading and in the replay command. The
        // failure goes in last, so that a percent sign within it is not taken for a place to fill.
        QString text = QStringLiteral("seed %1, step %2: %3\n"
                                      "replay: VARNIS_RANDOM_SEED=%1 ui_tests --only RandomUseTest "
                                      "randomUseKeepsTheWindowAndTheFilesConsistent\n"
                                      "last steps:")
                           .arg(seed_)
                           .arg(step_)
                           .arg(failure_);
        for (const QString& done : history_) {
            text += QStringLiteral("\n  ") + done;
        }
        return text;
    }

    // Totals for the summary at the end of the run. swaps counts the swap and the swap back
    // separately, searches includes those in the missing ROM, and swappedCloses is a part of
    // closes.
    int closes = 0;
    int swappedCloses = 0;
    int swaps = 0;
    int shiftGestures = 0;
    int searches = 0;
    int disabledTries = 0;

private:
    // Gives 0 to bound - 1; the bound must be above zero. The remainder of the raw mt19937 output
    // is used because the standard fixes that output, while the distributions may differ between
    // libraries, so a seed keeps its meaning. Each call moves the generator on: one draw more or
    // fewer changes all that follows for the same seed.
    int Below(int bound) { return static_cast<int>(random_() % static_cast<std::uint32_t>(bound)); }
    bool OneIn(int n) { return Below(n) == 0; }

    // Called before the click or key is sent, so the step that fails is itself the last entry.
    // Sixteen entries are kept.
    void Note(const QString& what) {
        history_.push_back(QStringLiteral("%1: %2").arg(step_).arg(what));
        if (history_.size() > 16) {
            history_.pop_front();
        }
    }

    // Records the difference but does not stop the caller. Code that would go on to use a wrong
    // index or size has to look at failure_ itself, as ReadResults and CheckList do.
    void Expect(bool ok, const QString& what) {
        if (!ok && failure_.isEmpty()) {
            failure_ = what;
        }
    }
    // Both values must have the same type, or the template does not match. The three texts are
    // filled in by a single arg call, so a percent sign in a value shown is not replaced by the
    // next one.
    template <typename T> void ExpectEqual(const T& actual, const T& expected, const QString& what) {
        if (!(actual == expected)) {
            Expect(false, QStringLiteral("%1: got %2, expected %3")
                              .arg(what, Show(actual), Show(expected)));
        }
    }

    ResultModel& ModelOf(const HitListView* list) {
        return list == Form1->ListBox2 ? lengths_ : setOffs_;
    }

    // Chooses actions until one is played: an action the user can do, or
    // now and then one on a disabled control, which must do nothing.
    void PlayOne() {
        int total = 0;
        for (const Weighted& entry : Actions) {
            total += entry.weight;
        }
        for (;;) {
            // The draw walks along the weights. With 25, TypeKey takes 10 off and leaves 15,
            // EnterAddress takes 10 and leaves 5, and 5 is below the 8 of Add, so Add is chosen.
            // As the draw is below the total, some entry is reached in every case.
            int pick = Below(total);
            Action action = Actions.front().action;
            for (const Weighted& entry : Actions) {
                if (pick < entry.weight) {
                    action = entry.action;
                    break;
                }
                pick -= entry.weight;
            }
            // The loop comes to an end in every state: while the file is not swapped TypeKey can
            // be played, and while it is swapped Close can.
            if (Play(action)) {
                return;
            }
        }
    }

    // Plays the action if it is possible, or tries it on its disabled
    // control; false when neither was done.
    bool Play(Action action) {
        // Drawn for every action, needed or not. When the control is disabled, one time in four it
        // is tried all the same; otherwise the action is refused and PlayOne draws again.
        const bool tryDisabled = OneIn(4);
        switch (action) {
        case Action::TypeKey:
            if (!swapped_) {
                TypeKey(EntryKeys[static_cast<std::size_t>(Below(static_cast<int>(EntryKeys.size())))]);
                return true;
            }
            if (tryDisabled) {
                TryDisabled("type 7 into the disabled Edit2",
                            [] { QTest::keyClick(Form1->Edit2, '7'); });
                return true;
            }
            return false;
        case Action::EnterAddress:
            if (swapped_) {
                return false;
            }
            EnterAddress();
            return true;
        case Action::Add:
        case Action::Remove:
        case Action::Search:
        case Action::Change: {
            QPushButton* button = action == Action::Add      ? Form1->Button3
                                  : action == Action::Remove ? Form1->Button4
                                  : action == Action::Search ? Form1->Button2
                                                             : Form1->Button5;
            // Taken from the model, not from the window. The checks after the previous step found
            // the two equal, so the button is in this state as well. Add counts as enabled with an
            // empty field and Remove with no addresses; Change stays enabled while swapped, since
            // it is the way back.
            const bool enabled = action == Action::Search   ? search_
                                 : action == Action::Change ? change_
                                                            : !swapped_;
            if (!enabled) {
                if (!tryDisabled) {
                    return false;
                }
                TryDisabled("click the disabled " + button->objectName(),
                            [button] { QTest::mouseClick(button, Qt::LeftButton); });
                return true;
            }
            if (action == Action::Add) {
                Add();
            } else if (action == Action::Remove) {
                Remove();
            } else if (action == Action::Search) {
                Search();
            } else {
                Change();
            }
            return true;
        }
        case Action::PickAddress:
            // Without this test the click below would ask for the rectangle of a row that does not
            // exist.
            if (addresses_.isEmpty()) {
                return false;
            }
            if (swapped_) {
                if (!tryDisabled) {
                    return false;
                }
                TryDisabled("click a row of the disabled ListBox1", [] {
                    QListWidget* list = Form1->ListBox1;
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualItemRect(list->item(0)).center());
                });
                return true;
            }
            PickAddress();
            return true;
        case Action::Open:
            if (swapped_) {
                if (!tryDisabled) {
                    return false;
                }
                TryDisabled("click the disabled Open", [this] { ClickOpen(); });
                return true;
            }
            Open();
            return true;
        case Action::ClickRow: {
            HitListView* list = OneIn(2) ? Form1->ListBox2 : Form1->ListBox3;
            // An enabled list may still be without rows, for example after a search in the missing
            // ROM. ClickRow and ListKey deal with that case themselves.
            if (!ModelOf(list).enabled) {
                if (!tryDisabled) {
                    return false;
                }
                TryDisabled("click a row of the disabled " + list->objectName(), [this, list] {
                    ClickPoint(list, {}, RowPoint(list));
                });
                return true;
            }
            ClickRow(list);
            return true;
        }
        case Action::ListKey: {
            HitListView* list = OneIn(2) ? Form1->ListBox2 : Form1->ListBox3;
            if (!ModelOf(list).enabled) {
                return false;
            }
            ListKey(list);
            return true;
        }
        case Action::Close:
            // Mostly while swapped, where closing asks; a close restarts
            // the program and ends whatever state was built up.
            if (!swapped_ && !OneIn(4)) {
                return false;
            }
            Close();
            return true;
        }
        return false;
    }

    // A try on a disabled control; the checks after the step find any change.
    template <typename Try> void TryDisabled(const QString& what, Try attempt) {
        Note(what);
        ++disabledTries;
        // CheckEverything does not look at the number of dialogs, so a dialog opened by a disabled
        // menu entry has to be caught here.
        const int opens = window_.opens;
        attempt();
        ExpectEqual(window_.opens, opens, QStringLiteral("open dialogs run"));
    }

    void TypeKey(const EntryKey& key) {
        Note(QStringLiteral("type key %1%2 '%3'")
                 .arg(key.modifiers & Qt::ControlModifier ? "Ctrl+" : "")
                 .arg(QKeySequence(key.key).toString())
                 .arg(key.text != 0 ? QString(QLatin1Char(key.text)) : QString()));
        Form1->Edit2->setFocus();
        // Must come before the key is sent: ExpectKey reads the cursor and the selection from the
        // field, and the key changes both.
        ExpectKey(key.key == Qt::Key_Backspace, key.text);
        if (key.text != 0) {
            QTest::keyClick(Form1->Edit2, key.text);
        } else {
            QTest::keyClick(Form1->Edit2, key.key, key.modifiers);
        }
    }

    // What a key the filter lets through does to the field. The field can
    // hold a selection (focus that arrives by Tab, as when the focused
    // control is disabled, selects the whole text); a digit replaces it and
    // Backspace removes it.
    void ExpectKey(bool backspace, char typed) {
        // Applies the key to edit_ at the places the field reports, which fit because field and
        // edit_ held the same text before. With "4010" and the cursor at the end, 'a' gives
        // "4010a", and a further digit is dropped. With "4010a" wholly selected, '8' gives "8".
        const QLineEdit* field = Form1->Edit2;
        int cursor = field->cursorPosition();
        if (!backspace && !IsHexDigit(typed)) {
            return;
        }
        // The selection goes first, so a digit typed over a full field finds room. The insertion
        // point is then the start of the selection, as the cursor may have stood at its end.
        // Backspace removes the selection and no further character.
        if (field->hasSelectedText()) {
            edit_.remove(field->selectionStart(), field->selectedText().size());
            cursor = field->selectionStart();
        } else if (backspace && cursor > 0) {
            edit_.remove(--cursor, 1);
        }
        // The field takes five characters at most; a digit typed into a full one is lost, not put
        // in place of another.
        if (!backspace && edit_.size() < 5) {
            edit_.insert(cursor, QLatin1Char(typed));
        }
    }

    // Empties the field with Backspace, types one of the useful addresses in
    // either case and adds it.
    void EnterAddress() {
        QString address = QLatin1String(UsefulAddresses[static_cast<std::size_t>(
            Below(static_cast<int>(UsefulAddresses.size())))]);
        if (OneIn(2)) {
            address = address.toLower();
        }
        Note("enter address " + address);
        Form1->Edit2->setFocus();
        // Drops any selection and puts the cursor behind the last character, so that each
        // Backspace takes one character from the right.
        QTest::keyClick(Form1->Edit2, Qt::Key_End);
        while (!Form1->Edit2->text().isEmpty() && edit_.size() > 0) {
            ExpectKey(true, 0);
            QTest::keyClick(Form1->Edit2, Qt::Key_Backspace);
        }
        for (const QChar c : address) {
            ExpectKey(false, c.toLatin1());
            QTest::keyClick(Form1->Edit2, c.toLatin1());
        }
        // Compared before the click, because adding empties both the field and edit_. After the
        // step two empty texts would agree whatever had been typed.
        ExpectEqual(Form1->Edit2->text(), edit_, QStringLiteral("Edit2 after typing"));
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        AddToModel();
    }

    void Add() {
        Note("Add with \"" + edit_ + "\"");
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        AddToModel();
    }

    void AddToModel() {
        // An Add with an empty field changes nothing, the state of Search included.
        if (edit_.isEmpty()) {
            return;
        }
        // The address is kept as typed: lower case stays lower case, and one already in the list
        // is added again. The selected row stays selected.
        addresses_ << edit_;
        edit_.clear();
        if (rom_ >= 0) {
            search_ = true;
        }
    }

    void Remove() {
        Note(QStringLiteral("Remove with row %1 selected").arg(selectedAddress_));
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
        // With no row selected the last address goes: of three addresses with selectedAddress_ at
        // -1, index 2 is removed. On an empty list Remove does nothing. Afterwards no row is
        // selected, whichever one went.
        if (!addresses_.isEmpty()) {
            addresses_.removeAt(selectedAddress_ >= 0 ? selectedAddress_ : addresses_.size() - 1);
        }
        selectedAddress_ = -1;
        // The rule Remove applies: no addresses or no ROM, no search.
        if (addresses_.isEmpty() || rom_ < 0) {
            search_ = false;
        }
    }

    void PickAddress() {
        const int row = Below(static_cast<int>(addresses_.size()));
        const bool control = OneIn(4);
        Note(QStringLiteral("%1click address row %2").arg(control ? "Ctrl+" : "").arg(row));
        QListWidget* list = Form1->ListBox1;
        // Brings the row into the viewport; the click is sent to a point there, and the centre of
        // a row scrolled out of sight would miss it.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton,
                          control ? Qt::ControlModifier : Qt::KeyboardModifiers{},
                          list->visualItemRect(list->item(row)).center());
        // A single-selection list box: Ctrl or not, the click selects.
        selectedAddress_ = row;
    }

    // Open through the menu bar, as the user clicks it.
    void ClickOpen() {
        // The click goes to the place of the entry on the bar instead of triggering the action
        // directly, so it serves for the disabled entry too.
        QMenuBar* bar = Form1->MainMenu1;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(Form1->N1).center());
    }

    void Open() {
        // One choice more than there are ROMs: with four of them, 0 to 3 choose a file and 4
        // cancels the dialog.
        const int choice = Below(static_cast<int>(roms_.size()) + 1);
        const bool cancel = choice == static_cast<int>(roms_.size());
        Note(cancel ? QStringLiteral("Open, cancelled") : "Open " + roms_[choice].name);
        if (!cancel) {
            window_.ChooseOnNextOpen(roms_[choice].path);
        }
        const int opens = window_.opens;
        ClickOpen();
        ExpectEqual(window_.opens, opens + 1, QStringLiteral("open dialogs run"));
        // This happens on a cancelled dialog too: the results, the labels, the position picked and
        // Change are gone. The ROM chosen before and the caption remain, so Search can be enabled
        // again afterwards.
        lengths_.Clear();
        setOffs_.Clear();
        lengths_.enabled = setOffs_.enabled = false;
        change_ = false;
        picked_ = -1;
        label3_.clear();
        label4_.clear();
        if (!cancel) {
            rom_ = choice;
            caption_ = "Varnis --> " + roms_[choice].name;
        }
        search_ = rom_ >= 0 && !addresses_.isEmpty();
    }

    void Search() {
        Note(QStringLiteral("Search %1 for %2")
                 .arg(roms_[static_cast<std::size_t>(rom_)].name, addresses_.join(' ')));
        ++searches;
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        lengths_.enabled = setOffs_.enabled = true;
        const Rom& rom = roms_[static_cast<std::size_t>(rom_)];
        if (!rom.exists) {
            // The results stay as they were, both lists enabled.
            expectedErrors_.push_back(QStringLiteral("File not found."));
            return;
        }
        // The model does not predict which tables are found; it takes over the rows shown once
        // they pass the checks. The file's own bytes are the right ones to compare with, as Search
        // is disabled while swapped. picked_ and change_ stay as they are, since a new search
        // clears neither Label1 nor Change.
        ReadResults(Form1->ListBox2, lengths_, rom.own);
        ReadResults(Form1->ListBox3, setOffs_, rom.own);
        // A single address has no distance to another, so the search by lengths can give no rows,
        // and Label4 must say so instead of showing a count.
        const bool one = addresses_.size() < 2;
        if (one) {
            ExpectEqual(lengths_.rows.size(), qsizetype{0},
                        QStringLiteral("length rows for one address"));
        }
        // Rows with equal texts in both lists are the common candidates.
        for (qsizetype i = 0; i < lengths_.rows.size(); ++i) {
            for (qsizetype j = 0; j < setOffs_.rows.size(); ++j) {
                if (lengths_.rows[i] == setOffs_.rows[j]) {
                    lengths_.selected[static_cast<std::size_t>(i)] = true;
                    setOffs_.selected[static_cast<std::size_t>(j)] = true;
                }
            }
        }
        label4_ = one ? QStringLiteral("Need more addresses")
                      : CountPrefix + QString::number(lengths_.rows.size());
        label3_ = CountPrefix + QString::number(setOffs_.rows.size());
        // Replaces the value set before the file was looked for: after a search that could read
        // the ROM, a list without rows is disabled.
        lengths_.enabled = !lengths_.rows.isEmpty();
        setOffs_.enabled = !setOffs_.rows.isEmpty();
    }

    // Takes the rows a search gave into the model, after checking that each
    // is a well-formed line whose pointer is the two bytes at its position.
    void ReadResults(const HitListView* list, ResultModel& model, const QByteArray& bytes) {
        // Built once and shared by all calls. The first two groups are the pointer's bytes in file
        // order, the third is the position: "  Pointer: $00A0  /  Bias: 0x3000" gives 00, A0 and
        // 0x3000.
        static const QRegularExpression line(
            QStringLiteral("^  Pointer: \\$([0-9A-F]{2})([0-9A-F]{2})  /  Bias: 0x([0-9A-F]{2,})$"));
        model.Clear();
        model.rows = WindowFixture::Rows(list);
        for (const QString& row : model.rows) {
            const QRegularExpressionMatch match = line.match(row);
            Expect(match.hasMatch(), list->objectName() + " row \"" + row + "\" is malformed");
            if (!match.hasMatch()) {
                return;
            }
            const int position = match.captured(3).toInt(nullptr, 16);
            // The row must leave room for eight bytes from its position on: in a file of 100
            // bytes, 92 is the last position accepted. The return below keeps the byte lookup from
            // running with a position that fails this.
            Expect(position >= 16 && position + 8 <= bytes.size(),
                   list->objectName() + " row \"" + row + "\" lies outside the image");
            if (!failure_.isEmpty()) {
                return;
            }
            // The casts matter: where char is signed, 0xA0 would reach Hex2 as a negative number.
            // Hex2 also keeps the leading zero, so the byte 00 is compared as "00".
            ExpectEqual(match.captured(1) + match.captured(2),
                        Hex2(static_cast<std::uint8_t>(bytes[position])) +
                            Hex2(static_cast<std::uint8_t>(bytes[position + 1])),
                        list->objectName() + " pointer of \"" + row + "\"");
            model.positions.push_back(position);
        }
        // No row is marked yet. Search then marks those that appear in both lists.
        model.selected.assign(model.positions.size(), false);
    }

    QPoint RowPoint(const HitListView* list) {
        const std::vector<int> rows = VisibleRows(list);
        if (rows.empty()) {
            return list->viewport()->rect().center();
        }
        const int row = rows[static_cast<std::size_t>(Below(static_cast<int>(rows.size())))];
        return list->visualRect(list->model()->index(row, 0)).center();
    }

    static std::vector<int> VisibleRows(const HitListView* list) {
        std::vector<int> rows;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            // A row counts when its whole rectangle is in the viewport. One cut off at the edge is
            // left out, so the centre of any row returned can be clicked.
            if (list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)))) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    static void ClickPoint(HitListView* list, Qt::KeyboardModifiers modifiers, QPoint point) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, point);
    }

    // ClickRow draws from all four kinds. ListKey draws from the first three, so it does not
    // combine Ctrl with Shift.
    static Qt::KeyboardModifiers ModifiersOf(int kind) {
        switch (kind) {
        case 1:
            return Qt::ControlModifier;
        case 2:
            return Qt::ShiftModifier;
        case 3:
            return Qt::ControlModifier | Qt::ShiftModifier;
        default:
            return {};
        }
    }

    static QString NameOf(Qt::KeyboardModifiers modifiers) {
        QString name;
        if (modifiers & Qt::ControlModifier) {
            name += "Ctrl+";
        }
        if (modifiers & Qt::ShiftModifier) {
            name += "Shift+";
        }
        return name;
    }

    void ClickRow(HitListView* list) {
        ResultModel& model = ModelOf(list);
        if (OneIn(5)) {
            QScrollBar* bar = list->verticalScrollBar();
            // The added 1 makes the lowest scroll position reachable, and keeps the bound at 1
            // when there is nothing to scroll.
            bar->setValue(bar->minimum() + Below(bar->maximum() - bar->minimum() + 1));
        }
        const Qt::KeyboardModifiers modifiers = ModifiersOf(Below(4));
        const std::vector<int> rows = VisibleRows(list);
        // The list is enabled but empty. The click is sent all the same, and as the model is not
        // touched, any effect on the window shows up in the checks.
        if (rows.empty()) {
            Note("click in the empty " + list->objectName());
            ClickPoint(list, modifiers, list->viewport()->rect().center());
            return;
        }
        const int row = rows[static_cast<std::size_t>(Below(static_cast<int>(rows.size())))];
        Note(QStringLiteral("%1click %2 row %3").arg(NameOf(modifiers), list->objectName()).arg(row));
        ClickPoint(list, modifiers, list->visualRect(list->model()->index(row, 0)).center());
        const auto at = static_cast<std::size_t>(row);
        // Shift selects from the anchor to the row and leaves the anchor where it is: with the
        // anchor at 2, a click on 5 selects 2 to 5, and a next one on 0 selects 0 to 2. Ctrl added
        // to Shift keeps the rows outside the range. Ctrl alone flips one row and, like a plain
        // click, moves the anchor there.
        if (modifiers & Qt::ShiftModifier) {
            ++shiftGestures;
            SelectRange(model, model.anchor, row, modifiers & Qt::ControlModifier);
        } else if (modifiers & Qt::ControlModifier) {
            model.selected[at] = !model.selected[at];
            model.anchor = row;
        } else {
            SelectRange(model, row, row, false);
            model.anchor = row;
        }
        ExpectEqual(list->ItemIndex(), row, list->objectName() + " current row");
        model.rowChosen = true;
        // Any click on a row is a pick, even a Ctrl click that has just deselected it.
        Pick(model, row);
    }

    static void SelectRange(ResultModel& model, int first, int last, bool keepOthers) {
        // The anchor may lie below the row clicked, so the ends are put in order first. Each row
        // outside the range is deselected unless keepOthers is set.
        if (first > last) {
            std::swap(first, last);
        }
        for (int row = 0; row < static_cast<int>(model.selected.size()); ++row) {
            const bool inside = row >= first && row <= last;
            model.selected[static_cast<std::size_t>(row)] =
                inside || (keepOthers && model.selected[static_cast<std::size_t>(row)]);
        }
    }

    // A gesture on a row shows its position, and enables Change when Search
    // is enabled.
    void Pick(const ResultModel& model, int row) {
        picked_ = model.positions[static_cast<std::size_t>(row)];
        // With Search disabled, as when all addresses were removed after a search, the pick still
        // changes the position shown, but Change keeps the state it had. A pick does not turn
        // Change off.
        if (search_) {
            change_ = true;
        }
    }

    void ListKey(HitListView* list) {
        ResultModel& model = ModelOf(list);
        const bool down = OneIn(2);
        const Qt::KeyboardModifiers modifiers = ModifiersOf(Below(3));
        list->setFocus();
        // Read before the key is sent, since the row expected is counted from the one the focus
        // leaves.
        const int current = list->ItemIndex();
        Note(QStringLiteral("%1%2 in %3 from row %4")
                 .arg(NameOf(modifiers), down ? "Down" : "Up", list->objectName())
                 .arg(current));
        QTest::keyClick(list, down ? Qt::Key_Down : Qt::Key_Up, modifiers);
        const int rows = static_cast<int>(model.rows.size());
        if (rows == 0) {
            return;
        }
        // At either end the focus stays: with six rows, Down on row 5 gives 5 and Up on row 0
        // gives 0.
        const int target = !model.rowChosen || current < 0
                               ? 0
                               : std::clamp(current + (down ? 1 : -1), 0, rows - 1);
        ExpectEqual(list->ItemIndex(), target, list->objectName() + " current row");
        // Set before the return for Ctrl, because moving the focus alone already counts as
        // choosing a row. The anchor is not moved in that case.
        model.rowChosen = true;
        if (modifiers & Qt::ControlModifier) {
            return; // the focus moves alone: no selection, no pick
        }
        if (modifiers & Qt::ShiftModifier) {
            ++shiftGestures;
            SelectRange(model, model.anchor, target, false);
        } else {
            SelectRange(model, target, target, false);
            model.anchor = target;
        }
        Pick(model, target);
    }

    void Change() {
        Note(QStringLiteral("Change at %1%2").arg(Hex2(picked_), swapped_ ? ", swapping back" : ""));
        QTest::mouseClick(Form1->Button5, Qt::LeftButton);
        ++swaps;
        // The swap back uses the same picked_. While swapped both lists are disabled, so the
        // position cannot move in between, and the second exchange undoes the first.
        swapped_ = !swapped_;
        const QString& name = roms_[static_cast<std::size_t>(rom_)].name;
        caption_ = swapped_ ? caption_ + '*' : "Varnis --> " + name;
        // After the swap back both lists are enabled, even one the search had disabled for lack of
        // rows. change_ stays true throughout, as Change must remain available to undo the swap.
        lengths_.enabled = setOffs_.enabled = !swapped_;
        search_ = !swapped_ && !addresses_.isEmpty();
    }

    void Close() {
        const bool yes = OneIn(2);
        Note(QStringLiteral("close, answering %1").arg(yes ? "Yes" : "No"));
        // Set before close(), because the question is asked and answered within that call.
        window_.AnswerConfirmation(yes);
        const std::size_t asked = window_.confirmations.size();
        const bool closed = Form1->close();
        // A question is expected only while the file is swapped. Answered with No, the window
        // stays open and the step ends without a change to the model, so the usual checks show
        // that nothing else moved.
        ExpectEqual(window_.confirmations.size(), asked + (swapped_ ? 1 : 0),
                    QStringLiteral("confirmations asked"));
        ExpectEqual(closed, !swapped_ || yes, QStringLiteral("window closed"));
        if (!closed || !failure_.isEmpty()) {
            return;
        }
        ++closes;
        // The files are checked before the model is reset: afterwards rom_, swapped_ and picked_
        // no longer tell which file is swapped, or where.
        CheckFiles();
        if (swapped_) {
            ++swappedCloses;
            // Nothing restores the file: from now on its swapped bytes are
            // the ones it holds of its own.
            Rom& rom = roms_[static_cast<std::size_t>(rom_)];
            // Must run while picked_ still holds the position. Later sessions search these bytes
            // and compare the file with them.
            rom.own = SwappedAt(rom.own, picked_);
        }
        // The user starts the program again.
        window_.Stop();
        window_.Start();
        // From here on the values are those the members start with; a new member of the model
        // needs its starting value restored here too. roms_ is not reset, since the files outlive
        // the window.
        rom_ = -1;
        swapped_ = search_ = change_ = false;
        picked_ = -1;
        caption_ = QStringLiteral("Varnis");
        label3_.clear();
        label4_.clear();
        edit_.clear();
        addresses_.clear();
        selectedAddress_ = -1;
        lengths_ = {};
        setOffs_ = {};
        expectedErrors_.clear();
    }

    void CheckFiles() {
        for (const Rom& rom : roms_) {
            if (!rom.exists) {
                Expect(!QFileInfo::exists(rom.path), rom.name + " was created");
                continue;
            }
            // No more than one file can be swapped, the one chosen. All the others must hold their
            // own bytes after every step.
            const bool swappedHere = swapped_ && &rom == &roms_[static_cast<std::size_t>(rom_)];
            Expect(ReadFile(rom.path) == (swappedHere ? SwappedAt(rom.own, picked_) : rom.own),
                   rom.name + (swappedHere ? " does not hold its bytes swapped at " + Hex2(picked_)
                                           : " does not hold its own bytes"));
        }
    }

    void CheckList(const HitListView* list, const OffsetList& offsets, const ResultModel& model) {
        const QString name = list->objectName();
        ExpectEqual(list->isEnabled(), model.enabled, name + " enabled");
        ExpectEqual(WindowFixture::Rows(list), model.rows, name + " rows");
        ExpectEqual(offsets.Count(), list->model()->rowCount(), name + " offset list size");
        // The loop below indexes positions by the offset list's entries, so it must not run once
        // the sizes are known to differ.
        if (!failure_.isEmpty()) {
            return;
        }
        for (int k = 0; k < offsets.Count(); ++k) {
            // The offset list keeps positions as decimal text while the row shows them in
            // hexadecimal: a row with Bias 0x3000 needs the entry "12288".
            ExpectEqual(QString::fromStdString(offsets.Strings(k)),
                        QString::number(model.positions[static_cast<std::size_t>(k)]),
                        QStringLiteral("%1 offset entry %2").arg(name).arg(k));
        }
        // The flags become row numbers in rising order: true, false, true gives 0 and 2.
        std::vector<int> selected;
        for (std::size_t row = 0; row < model.selected.size(); ++row) {
            if (model.selected[row]) {
                selected.push_back(static_cast<int>(row));
            }
        }
        ExpectEqual(WindowFixture::SelectedRows(list), selected, name + " selected rows");
    }

    void CheckEverything() {
        // All the comparisons run even after one has failed, but the first difference is the one
        // kept, so their order decides which is reported.
        ExpectEqual(RomChanged, swapped_, QStringLiteral("RomChanged"));
        ExpectEqual(RomName, rom_ >= 0 ? roms_[static_cast<std::size_t>(rom_)].name : QString(),
                    QStringLiteral("RomName"));
        ExpectEqual(Form1->windowTitle(), caption_, QStringLiteral("caption"));
        ExpectEqual(Form1->N1->isEnabled(), !swapped_, QStringLiteral("Open enabled"));
        ExpectEqual(Form1->Button3->isEnabled(), !swapped_, QStringLiteral("Add enabled"));
        ExpectEqual(Form1->Button4->isEnabled(), !swapped_, QStringLiteral("Remove enabled"));
        ExpectEqual(Form1->Edit2->isEnabled(), !swapped_, QStringLiteral("Edit2 enabled"));
        ExpectEqual(Form1->ListBox1->isEnabled(), !swapped_, QStringLiteral("ListBox1 enabled"));
        ExpectEqual(Form1->Button2->isEnabled(), search_, QStringLiteral("Search enabled"));
        // Search is possible exactly with a ROM and an address, never while
        // swapped.
        ExpectEqual(search_, rom_ >= 0 && !addresses_.isEmpty() && !swapped_,
                    QStringLiteral("the Search rule"));
        ExpectEqual(Form1->Button5->isEnabled(), change_, QStringLiteral("Change enabled"));
        ExpectEqual(Form1->Label1->text(), picked_ >= 0 ? Hex2(picked_) : QString(),
                    QStringLiteral("Label1"));
        ExpectEqual(Form1->Label3->text(), label3_, QStringLiteral("Label3"));
        ExpectEqual(Form1->Label4->text(), label4_, QStringLiteral("Label4"));
        ExpectEqual(Form1->Edit2->text(), edit_, QStringLiteral("Edit2"));
        ExpectEqual(WindowFixture::Addresses(), addresses_, QStringLiteral("ListBox1"));
        const QList<QListWidgetItem*> selected = Form1->ListBox1->selectedItems();
        // The row is looked up from the selected item, and -1 stands for no selection on both
        // sides.
        ExpectEqual(selected.isEmpty() ? -1 : Form1->ListBox1->row(selected.constFirst()),
                    selectedAddress_, QStringLiteral("ListBox1 selected row"));
        if (swapped_) {
            // Nothing can search, open or pick another position now.
            Expect(!Form1->Button2->isEnabled() && !Form1->N1->isEnabled() &&
                       !Form1->ListBox2->isEnabled() && !Form1->ListBox3->isEnabled(),
                   QStringLiteral("a search, an Open or a pick is possible while swapped"));
        }
        CheckList(Form1->ListBox2, *LengthOffsets, lengths_);
        CheckList(Form1->ListBox3, *SetOffOffsets, setOffs_);
        // Compares all reports since the window was started, not just those of this step, so one
        // message too many or too few is noticed at once.
        std::vector<QString> errors;
        for (const WindowFixture::Box& box : window_.errors) {
            errors.push_back(box.text);
        }
        ExpectEqual(errors, expectedErrors_, QStringLiteral("error reports"));
        CheckFiles();
    }

    const std::uint32_t seed_;
    std::mt19937 random_;
    WindowFixture window_;
    std::vector<Rom> roms_;
    int step_ = 0;
    QString failure_;
    std::deque<QString> history_;

    // The model: what the window must show.
    int rom_ = -1; // index of RomName in roms_, -1 before any choice
    bool swapped_ = false;
    // Whether Search and Change must be enabled. Each action updates them by its own rule, and
    // CheckEverything also tests search_ against the general rule, so a slip in the model itself
    // comes to light.
    bool search_ = false;
    bool change_ = false;
    int picked_ = -1; // the position in Label1, -1 when it is empty
    QString caption_ = QStringLiteral("Varnis");
    QString label3_;
    QString label4_;
    QString edit_;
    QStringList addresses_;
    int selectedAddress_ = -1;
    // lengths_ stands for ListBox2 and setOffs_ for ListBox3; ModelOf makes the same assignment.
    ResultModel lengths_;
    ResultModel setOffs_;
    std::vector<QString> expectedErrors_;
};

std::uint32_t Seed() {
    bool ok = false;
    // Base 0 lets the prefix decide: "0x10" is 16 and "010" is 8. An unset variable or text that
    // is no number leaves ok false.
    const std::uint32_t seed = qEnvironmentVariable("VARNIS_RANDOM_SEED").toUInt(&ok, 0);
    return ok ? seed : DefaultSeed;
}

} // namespace

void RandomUseTest::randomUseKeepsTheWindowAndTheFilesConsistent() {
    const std::uint32_t seed = Seed();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QElapsedTimer clock;
    clock.start();
    int played = 0;
    {
        // The inner block ends the user, and with it the window, before the folder is removed.
        // That order also holds when QFAIL returns early.
        RandomUser user(seed, folder);
        while (played < StepCount) {
            ++played;
            if (!user.Step()) {
                QFAIL(qPrintable(user.Failure()));
            }
        }
        qInfo("random use: %d steps played with seed %u in %lld ms (%d searches, %d swaps, "
              "%d Shift gestures, %d restarts of which %d left a file swapped, %d tries on "
              "disabled controls)",
              played, seed, static_cast<long long>(clock.elapsed()), user.searches, user.swaps,
              user.shiftGestures, user.closes, user.swappedCloses, user.disabledTries);
    }
}

void RandomUseTest::shiftGestureOnNewResultsStartsAtTheFirstRow() {
    QTemporaryDir folder;
    RomBytes rom(1);
    for (int k = 0; k < 6; ++k) {
        rom.Put(0x1000 + 0x10 * k, {0x00, 0xA0}); // $A000: set-off of 4010
    }
    // Three rows, so that row 5, clicked in the first results, no longer exists in these.
    for (int k = 0; k < 3; ++k) {
        rom.Put(0x2000 + 0x10 * k, {0x00, 0xB0}); // $B000: set-off of 5010
    }
    const QString path = WriteRom(folder, "t.nes", rom);
    WindowFixture window;
    window.Start();
    window.AddAddress(QStringLiteral("4010"));
    window.OpenRom(path);
    window.ClickSearch();
    QCOMPARE(Form1->ListBox3->model()->rowCount(), 6);
    // Makes row 5 the anchor for Shift.
    window.ClickRow(Form1->ListBox3, 5);

    // New results, fewer rows than the row last clicked.
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    // The Remove just clicked took away 4010, the only address, so this search is for 5010 alone.
    window.AddAddress(QStringLiteral("5010"));
    window.ClickSearch();
    QCOMPARE(Form1->ListBox3->model()->rowCount(), 3);
    window.ClickRow(Form1->ListBox3, 1, Qt::ShiftModifier);
    // The anchor of the old rows, past the new ones, is gone: the range
    // starts at the first row.
    const std::vector<int> selected = WindowFixture::SelectedRows(Form1->ListBox3);
    // The selection has been copied by now, so the window can stop before the comparison, which
    // returns from the test if it fails.
    window.Stop();
    // Row 0 is the anchor of the new rows and row 1 the one clicked. An anchor left at row 5 would
    // not have brought row 0 into the range.
    QCOMPARE(selected, (std::vector<int>{0, 1}));
}

} // namespace varnis::test
