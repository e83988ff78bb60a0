#include "Unit1.h"

#include "FilePath.h"

#include "Placement.h"

#include "AddressListBox.h"
#include "Dialogs.h"
#include "Drops.h"
#include "ErrorReport.h"
#include "FirstOpenFolder.h"
#include "HitListModel.h"
#include "HitListView.h"
#include "HitRowDelegate.h"
#include "OffsetList.h"
#include "TableWindow.h"
#include "Unit3.h"

#include "search/pointer/ResultText.h"
#include "search/pointer/SearchRun.h"
#include "search/rom/HexText.h"
#include "search/rom/PointerSwap.h"
#include "search/rom/RomImage.h"
#include "search/text/TextTable.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QValidator>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace varnis::ui {

QString RomPath;
QString RomName;
bool RomChanged = false;
std::unique_ptr<OffsetList> LengthOffsets;
std::unique_ptr<OffsetList> SetOffOffsets;
TForm1* Form1 = nullptr;

void InitializeUnit1() {
    LengthOffsets = std::make_unique<OffsetList>();
    SetOffOffsets = std::make_unique<OffsetList>();
}

void FinalizeUnit1() {
    SetOffOffsets.reset();
    LengthOffsets.reset();
    RomName.clear();
    RomPath.clear();
    RomChanged = false;
}

namespace {

const QString CaptionPrefix = QStringLiteral("Varnis --> ");

// Labels size themselves to their caption.
void SetCaption(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, int width, int height) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top, width, height);
    if (!text.isEmpty()) {
        label->adjustSize();
    }
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(geometry);
    // Enter presses the focused button, as Space does. Outside a dialog no
    // button is the default, so Enter elsewhere presses nothing.
    button->setAutoDefault(true);
    return button;
}

// A result list over its model, drawn by the shared row delegate, disabled
// until a search fills it.
HitListView* MakeResultList(QWidget* parent, HitListModel* model, HitRowDelegate* delegate,
                            QRect geometry) {
    auto* list = new HitListView(parent);
    list->setGeometry(geometry);
    list->SetHitModel(model);
    list->setItemDelegate(delegate);
    list->setEnabled(false);
    return list;
}

// A path as the core opens it: the file system's bytes.
std::string CoreFileName(const QString& name) {
    return BytesOfPath(name);
}

// Holds the field, typed or pasted, to the form of a typed address: at most
// five hex digits. An empty field is on its way to one.
class AddressValidator final : public QValidator {
public:
    explicit AddressValidator(QObject* parent) : QValidator(parent) {}

    State validate(QString& input, int&) const override {
        if (input.isEmpty()) {
            return Intermediate;
        }
        return varnis::IsAddressText(input.toStdString()) ? Acceptable : Invalid;
    }
};

// Runs a handler from a signal and reports what it throws.
template <typename Handler> auto Reported(TForm1* form, Handler handler) {
    return [form, handler] { RunHandler([form, handler] { (form->*handler)(); }); };
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      firstOpenFolder_(FirstOpenFolder(QDir::currentPath(), QDir::homePath())) {
    setWindowTitle(QStringLiteral("Varnis"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Century Gothic"));
    font.setPixelSize(11);
    font.setBold(true);
    setFont(font);

    MainMenu1 = menuBar();
    MainMenu1->setNativeMenuBar(false);
    N1 = MainMenu1->addAction(QStringLiteral("&Open"));
    About1 = MainMenu1->addAction(QStringLiteral("&About"));

    auto* client = new QWidget(this);
    client->setFixedSize(452, 481);
    setCentralWidget(client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Edit2 = new QLineEdit(client);
    Edit2->setGeometry(6, 0, 105, 23);
    // At most five digits, held by the validator rather than by a maximum
    // length, which would cut a longer paste down to another number: a paste
    // is taken whole or refused, like a typed key.
    Edit2->setValidator(new AddressValidator(Edit2));
    Edit2->installEventFilter(this);
    // Drops go to the window: a file dropped on the field opens as anywhere
    // else, and dropped text is not typed into it.
    Edit2->setAcceptDrops(false);

    Button3 = MakeButton(client, QStringLiteral("Add"), {8, 24, 105, 25});
    Button4 = MakeButton(client, QStringLiteral("Remove"), {8, 56, 105, 25});
    Button2 = MakeButton(client, QStringLiteral("Search"), {8, 88, 105, 25});
    Button2->setEnabled(false);

    ListBox1 = new AddressListBox(client);
    ListBox1->setGeometry(6, 116, 107, 357);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->installEventFilter(this);

    Label5 = MakeLabel(client, QString::fromLatin1(varnis::LengthListTitle), 120, 0, 97, 15);
    Label4 = MakeLabel(client, QString(), 252, 0, 37, 15);

    auto* delegate = new HitRowDelegate(this);
    lengthModel_ = new HitListModel(*LengthOffsets, this);
    ListBox2 = MakeResultList(client, lengthModel_, delegate, {120, 16, 321, 193});

    Label6 = MakeLabel(client, QString::fromLatin1(varnis::SetOffListTitle), 120, 216, 77, 15);
    Label3 = MakeLabel(client, QString(), 251, 216, 29, 15);

    setOffModel_ = new HitListModel(*SetOffOffsets, this);
    ListBox3 = MakeResultList(client, setOffModel_, delegate, {120, 232, 321, 193});

    // "0x" stands just before the position in Label1 whatever the font: the
    // caption keeps to the right of its box, which grows to the left if the
    // caption is wider.
    Label2 = new QLabel(QStringLiteral("Pointer for Address: 0x"), client);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignTop);
    const int label2Width = std::max(132, Label2->sizeHint().width());
    Label2->setGeometry(120 + 132 - label2Width, 432, label2Width, 15);
    Label1 = MakeLabel(client, QString(), 256, 432, 24, 15);

    Button5 = MakeButton(client, QStringLiteral("Change"), {120, 448, 73, 25});
    Button5->setEnabled(false);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name need not exist; the next search then reports it missing.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilter(QStringLiteral("NES ROMs (*.nes)"));
    OpenDialog1->setDefaultSuffix(QStringLiteral("nes"));

    setTabOrder(Button2, Edit2);
    setTabOrder(Edit2, Button3);
    setTabOrder(Button3, ListBox1);
    setTabOrder(ListBox1, Button4);
    setTabOrder(Button4, ListBox2);
    setTabOrder(ListBox2, ListBox3);
    setTabOrder(ListBox3, Button5);
    Edit2->setFocus();

    // The designer names, for tools and messages that show them.
    for (auto [object, name] :
         std::initializer_list<std::pair<QObject*, const char*>>{{MainMenu1, "MainMenu1"},
                                                                 {N1, "N1"},
                                                                 {About1, "About1"},
                                                                 {Edit2, "Edit2"},
                                                                 {Button3, "Button3"},
                                                                 {Button4, "Button4"},
                                                                 {Button2, "Button2"},
                                                                 {ListBox1, "ListBox1"},
                                                                 {Label5, "Label5"},
                                                                 {Label4, "Label4"},
                                                                 {ListBox2, "ListBox2"},
                                                                 {Label6, "Label6"},
                                                                 {Label3, "Label3"},
                                                                 {ListBox3, "ListBox3"},
                                                                 {Label2, "Label2"},
                                                                 {Label1, "Label1"},
                                                                 {Button5, "Button5"},
                                                                 {OpenDialog1, "OpenDialog1"}}) {
        object->setObjectName(QLatin1String(name));
    }
    setObjectName(QStringLiteral("Form1"));
    setAcceptDrops(true);

    connect(N1, &QAction::triggered, this, Reported(this, &TForm1::N1Click));
    connect(About1, &QAction::triggered, this, Reported(this, &TForm1::About1Click));
    connect(Button3, &QPushButton::clicked, this, Reported(this, &TForm1::Button3Click));
    connect(Button4, &QPushButton::clicked, this, Reported(this, &TForm1::Button4Click));
    connect(Button2, &QPushButton::clicked, this, Reported(this, &TForm1::Button2Click));
    connect(Button5, &QPushButton::clicked, this, Reported(this, &TForm1::Button5Click));
    connect(ListBox2, &HitListView::SelectionGesture, this, Reported(this, &TForm1::ListBox2Click));
    connect(ListBox3, &HitListView::SelectionGesture, this, Reported(this, &TForm1::ListBox3Click));
    // A length hit stands for every address, a set-off hit for the first.
    connect(ListBox2, &HitListView::RowActivated, this, [this] {
        RunHandler([this] { OpenTableWindow(*ListBox2, *LengthOffsets, searchedCount_); });
    });
    connect(ListBox3, &HitListView::RowActivated, this,
            [this] { RunHandler([this] { OpenTableWindow(*ListBox3, *SetOffOffsets, 1); }); });
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        CenterOnScreen(*this);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != Edit2 && watched != ListBox1)) {
        return QMainWindow::eventFilter(watched, event);
    }
    const auto* press = static_cast<QKeyEvent*>(event);
    if (watched == ListBox1) {
        if (!press->matches(QKeySequence::Copy)) {
            return false;
        }
        CopyAddress();
        return true;
    }
    const int key = press->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        return false; // focus moves on, as in any dialog
    }
    // The character the key types. Ctrl with a letter types the control
    // character (Ctrl+V is 22), whatever text the platform attached.
    char16_t typed = 0;
    if ((press->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        typed = static_cast<char16_t>(key - Qt::Key_A + 1);
    } else if (key == Qt::Key_Backspace) {
        typed = 8;
    } else if (press->text().isEmpty() || key == Qt::Key_Delete) {
        // Editing keys type no character: the cursor keys, Home and End,
        // Shift+Insert, and Delete, although X11 gives it the text "\x7f".
        return false;
    } else {
        typed = press->text().at(0).unicode();
    }
    char16_t filtered = typed;
    Edit2KeyPress(filtered);
    return filtered == 0;
}

bool TForm1::SearchIsPossible() const {
    return !RomName.isEmpty() && ListBox1->count() >= 1;
}

void TForm1::CopyAddress() const {
    // The selected entry, not the list's own choice of the current one,
    // which can be an entry that a Ctrl-click deselected.
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (!selected.isEmpty()) {
        QGuiApplication::clipboard()->setText(selected.constFirst()->text());
    }
}

void TForm1::Edit2KeyPress(char16_t& key) {
    if (key != 8 && !varnis::IsHexDigit(key)) {
        key = 0;
    }
}

void TForm1::Button3Click() {
    if (Edit2->text().isEmpty()) {
        return;
    }
    ListBox1->addItem(Edit2->text());
    if (SearchIsPossible()) {
        Button2->setEnabled(true);
    }
    Edit2->clear();
}

void TForm1::Button4Click() {
    if (ListBox1->selectedItems().isEmpty() && ListBox1->count() > 0) {
        ListBox1->setCurrentRow(ListBox1->count() - 1, QItemSelectionModel::ClearAndSelect);
    }
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (!selected.isEmpty()) {
        delete ListBox1->takeItem(ListBox1->row(selected.constFirst()));
        // As in a plain list box, nothing is selected after a deletion, so
        // the next Remove takes the last entry.
        ListBox1->clearSelection();
        ListBox1->setCurrentRow(-1, QItemSelectionModel::Clear);
    }
    if (!SearchIsPossible()) {
        Button2->setEnabled(false);
    }
}

void TForm1::N1Click() {
    OpenRom([this]() -> std::optional<QString> {
        // The dialog starts from the last file chosen in it; before the
        // first choice, with no name in the folder the program started in.
        if (!openDialogUsed_) {
            OpenDialog1->setDirectory(firstOpenFolder_);
        }
        if (Dialogs().RunOpenDialog(*OpenDialog1) && !OpenDialog1->selectedFiles().isEmpty()) {
            return OpenDialog1->selectedFiles().constFirst();
        }
        return std::nullopt;
    });
}

void TForm1::OpenRom(const std::function<std::optional<QString>()>& choose) {
    ListBox2->setEnabled(false);
    ListBox3->setEnabled(false);
    Button2->setEnabled(false);
    Button5->setEnabled(false);
    SetCaption(Label1, QString());
    SetCaption(Label3, QString());
    SetCaption(Label4, QString());
    setOffModel_->Clear();
    lengthModel_->Clear();
    if (const std::optional<QString> chosen = choose()) {
        // The dialog offers the file last chosen, however it was chosen.
        openDialogUsed_ = true;
        OpenDialog1->selectFile(*chosen);
        // The full path, so that the file the caption names is the file
        // opened whatever the current directory is: a typed path into a
        // folder that does not exist must not lead to a file of that name
        // in the previous folder.
        RomPath = QDir::toNativeSeparators(AbsolutePath(*chosen));
        RomName = FileNamePart(RomPath);
        setWindowTitle(CaptionPrefix + FileNamePart(RomPath));
        // Dialogs elsewhere start from here; a missing folder leaves it.
        static_cast<void>(QDir::setCurrent(QFileInfo(*chosen).absolutePath()));
        // Another ROM reads through its own table file.
        droppedTable_.clear();
    }
    searchedRom_.reset();
    picked_.reset();
    if (SearchIsPossible()) {
        Button2->setEnabled(true);
    }
}

std::optional<QString> TForm1::DroppableRom(const QMimeData* data) const {
    // "Open" is off while the file is swapped, and a drop is an Open.
    if (RomChanged || !N1->isEnabled()) {
        return std::nullopt;
    }
    return DroppedFile(data, QStringLiteral(".nes"));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const bool droppable = DroppableRom(event->mimeData()) || DroppedTableFile(event->mimeData());
    if (!droppable || !AcceptAsCopy(*event)) {
        event->ignore();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    // A table file changes no file and none of this window's controls, so
    // it is taken in any state, swapped or not.
    if (const std::optional<QString> table = DroppedTableFile(event->mimeData())) {
        if (AcceptAsCopy(*event)) {
            RunHandler([this, &table] { UseDroppedTableFile(*table); });
        } else {
            event->ignore();
        }
        return;
    }
    const std::optional<QString> dropped = DroppableRom(event->mimeData());
    if (!dropped || !AcceptAsCopy(*event)) {
        event->ignore();
        return;
    }
    RunHandler([this, &dropped] { OpenRom([&dropped] { return dropped; }); });
}

void TForm1::UseDroppedTableFile(const QString& path) {
    // Read first, so that a file that cannot be read changes nothing.
    const varnis::TextTable table = varnis::LoadTextTable(CoreFileName(path));
    droppedTable_ = path;
    for (TableWindow* window : TableWindows()) {
        if (window->Candidate().romPath == RomPath) {
            window->UseTableFile(path, table);
        }
    }
}

std::vector<TableWindow*> TForm1::TableWindows() const {
    std::vector<TableWindow*> open;
    for (const QPointer<TableWindow>& window : tableWindows_) {
        if (!window.isNull()) {
            open.push_back(window.data());
        }
    }
    return open;
}

void TForm1::OpenTableWindow(const HitListView& list, const OffsetList& offsets,
                             std::size_t givenCount) {
    const int i = list.ItemIndex();
    if (i < 0 || i >= offsets.Count() || searchedCount_ == 0) {
        return;
    }
    TableCandidate candidate{RomPath, offsets.Hits()[static_cast<std::size_t>(i)], searchedFirst_,
                             givenCount};
    // The candidate's window when it is open already, read again.
    for (TableWindow* open : TableWindows()) {
        const TableCandidate& shown = open->Candidate();
        if (shown.romPath == candidate.romPath && shown.hit.position == candidate.hit.position &&
            shown.firstAddress == candidate.firstAddress &&
            shown.givenCount == candidate.givenCount) {
            open->Reload(false);
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto* window = new TableWindow(std::move(candidate), droppedTable_, this);
    std::erase_if(tableWindows_, [](const QPointer<TableWindow>& open) { return open.isNull(); });
    tableWindows_.emplace_back(window);
    // Beside this window, on the side with more room and kept on the screen,
    // so that as much of both as can be stays in sight; no larger than the
    // screen. Its frame is taken to be as thick as this window's.
    const QRect own = frameGeometry();
    const QRect free = screen()->availableGeometry();
    const QSize thickness = own.size() - size();
    window->resize(window->size().boundedTo(free.size() - thickness));
    const QSize frame = thickness + window->size();
    const bool right = free.right() - own.right() >= own.left() - free.left();
    const int x = right ? own.right() + 1 : own.left() - frame.width();
    window->move(
        std::clamp(x, free.left(), std::max(free.left(), free.right() + 1 - frame.width())),
        std::clamp(own.top(), free.top(),
                   std::max(free.top(), free.bottom() + 1 - frame.height())));
    window->show();
    window->raise();
    window->activateWindow();
}

void TForm1::OpenFromCommandLine(const QString& path) {
    RunHandler([this, &path] {
        const QString chosen = AbsolutePath(path);
        // Read now, so a missing or unreadable file is reported at once
        // rather than at the first search.
        static_cast<void>(varnis::LoadRomImage(CoreFileName(chosen)));
        OpenRom([&chosen] { return std::optional<QString>(chosen); });
    });
}

void TForm1::About1Click() {
    AboutBox->exec();
}

void TForm1::Button2Click() {
    // No search while the file is swapped, and none without addresses,
    // whatever state the buttons were left in.
    if (RomChanged || ListBox1->count() == 0) {
        return;
    }
    ListBox3->setEnabled(true);
    ListBox2->setEnabled(true);
    varnis::FileIdentity rom;
    const varnis::RomImage image = varnis::LoadRomImage(CoreFileName(RomPath), rom);
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(ListBox1->count()));
    for (int i = 0; i < ListBox1->count(); ++i) {
        texts.push_back(ListBox1->item(i)->text().toStdString());
    }
    const std::vector<std::int32_t> addresses = varnis::AddressValues(texts);
    lengthModel_->Clear();
    setOffModel_->Clear();

    varnis::SearchResults results = varnis::RunSearch(addresses, image);
    lengthModel_->Assign(std::move(results.lengthHits));
    lengthModel_->SetSelection(std::move(results.lengthMarks));
    setOffModel_->Assign(std::move(results.setOffHits));
    setOffModel_->SetSelection(std::move(results.setOffMarks));
    searchedRom_ = rom;
    searchedFirst_ = addresses.front();
    searchedCount_ = addresses.size();
    // A position picked before stays, and "Change" with it; so does the
    // pointer picked there, so that Change still refuses a file that no
    // longer holds it.
    SetCaption(Label4, QString::fromStdString(results.lengthLabel));
    SetCaption(Label3, QString::fromStdString(results.setOffLabel));
    if (lengthModel_->rowCount() == 0) {
        ListBox2->setEnabled(false);
    }
    if (setOffModel_->rowCount() == 0) {
        ListBox3->setEnabled(false);
    }
}

void TForm1::ShowPosition(const HitListView& list, const OffsetList& offsets) {
    const int i = list.ItemIndex();
    const std::string decimal = offsets.Strings(i);
    const varnis::PointerHit& hit = offsets.Hits()[static_cast<std::size_t>(i)];
    if (searchedRom_) {
        picked_ = varnis::PickedPointer{*searchedRom_, hit.low, hit.high};
    }
    SetCaption(Label1, QString::fromStdString(
                           varnis::Hex2(static_cast<std::uint32_t>(std::stoul(decimal)))));
    if (Button2->isEnabled()) {
        Button5->setEnabled(true);
    }
}

void TForm1::ListBox2Click() {
    ShowPosition(*ListBox2, *LengthOffsets);
}

void TForm1::ListBox3Click() {
    ShowPosition(*ListBox3, *SetOffOffsets);
}

void TForm1::Button5Click() {
    if (!swap_) {
        const std::int32_t p = varnis::HexToInt(Label1->text().toStdString());
        // Opens and locks the file, and checks it is the one searched and
        // still holds the picked pointer; nothing is written when not.
        swap_ = std::make_unique<varnis::SwapSession>(CoreFileName(RomPath), p, picked_);
    }
    // A failed swap can still leave the file changed: the window shows
    // what the file holds, however the swap ends.
    const auto showWhatTheFileHolds = qScopeGuard([this] { ShowSwapState(); });
    swap_->Toggle();
    if (swap_->state() == varnis::SwapState::Original) {
        swap_->Close();
    }
}

void TForm1::ShowSwapState() {
    const bool changed = swap_ && swap_->state() != varnis::SwapState::Original;
    if (!changed) {
        swap_.reset(); // releases the lock
    }
    if (changed == RomChanged) {
        return;
    }
    RomChanged = changed;
    // The table windows of this ROM show what the file holds now.
    for (TableWindow* window : TableWindows()) {
        if (window->Candidate().romPath == RomPath) {
            RunHandler([window, changed] { window->Reload(changed); });
        }
    }
    // Entering the swapped state locks everything but "Change". Leaving it
    // unlocks them again, and "Search" only when there is something to
    // search: a ROM and at least one address. Setting the states rather
    // than inverting them keeps a "Search" that "Remove" disabled from
    // turning on while the file is swapped.
    const bool unlocked = !RomChanged;
    N1->setEnabled(unlocked);
    Button2->setEnabled(unlocked && SearchIsPossible());
    Button3->setEnabled(unlocked);
    Button4->setEnabled(unlocked);
    Edit2->setEnabled(unlocked);
    ListBox1->setEnabled(unlocked);
    ListBox2->setEnabled(unlocked);
    ListBox3->setEnabled(unlocked);
    if (RomChanged) {
        setWindowTitle(windowTitle() + QLatin1Char('*'));
    } else {
        setWindowTitle(CaptionPrefix + FileNamePart(RomPath));
    }
}

void TForm1::FormClose(CloseAction& action) {
    if (!RomChanged) {
        return;
    }
    // The break between the two sentences is one line break on screen.
    const QString text = QStringLiteral("Файл ") + FileNamePart(RomPath) +
                         QStringLiteral(" изменён!") + QLatin1Char('\n') +
                         QStringLiteral("Подтверждаете выход?");
    if (!Dialogs().Confirm(this, QStringLiteral("Confirm"), text)) {
        action = CloseAction::None;
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    CloseAction action = CloseAction::Close;
    RunHandler([this, &action] { FormClose(action); });
    if (action == CloseAction::None) {
        event->ignore();
    } else {
        event->accept();
    }
}

} // namespace varnis::ui
