/*
 * Presents a vector of listed entries as a read-only table, making each cell's text when a view
 * asks for it. Assign replaces the whole vector inside a model reset, and data() then reads
 * straight from it by row. RowOfPointerByte goes the other way, from a file offset back to a row,
 * which lets a click in the hex view find its entry.
 */
#include "TableModel.h"

#include "search/rom/HexText.h"

#include <QColor>

#include <algorithm>
#include <utility>

namespace varnis::ui {

namespace {

// A pale tint of the hex view's pointer colour.
const QColor GivenBackground(255, 244, 214);

QString HexOf(std::uint32_t value) {
    return QString::fromStdString(varnis::Hex2(value));
}

} // namespace

// The text is taken as UTF-8. Only the line feed is replaced; other control characters pass
// through.
QString OneLine(const std::string& text) {
    QString line = QString::fromStdString(text);
    line.replace(QLatin1Char('\n'), QChar(0x21B5));
    return line;
}

TableModel::TableModel(QObject* parent) : QAbstractTableModel(parent) {}

int TableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a table; views rely on the 0.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    // This also checks the row against rowCount(), which makes the unchecked vector access below
    // valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const varnis::ListedEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    // Answered before the column is looked at, so any cell of the row will do to ask.
    if (role == GivenRole) {
        return entry.given;
    }
    // An entry that was not given falls through to an empty value, which leaves the view's normal
    // background.
    if (role == Qt::BackgroundRole && entry.given) {
        return GivenBackground;
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
    case Number:
        return static_cast<qulonglong>(entry.number);
    case Given:
        return entry.given ? QStringLiteral("\u25CF") : QString();
    case Position:
        return QStringLiteral("0x") + HexOf(entry.entryAt);
    case Bytes: {
        QStringList bytes;
        for (const std::uint8_t byte : entry.bytes) {
            bytes << HexOf(byte);
        }
        return bytes.join(QLatin1Char(' '));
    }
    case Pointer: {
        // As many digits as the pointer's bytes take.
        const QString digits = HexOf(entry.pointer);
        // Two digits for each byte, filled with zeros on the left: for a three-byte pointer the
        // digits 8012 become $008012. Longer digits are not cut.
        return QStringLiteral("$") +
               digits.rightJustified(static_cast<int>(2 * entry.bytes.size()), QLatin1Char('0'));
    }
    case Target:
        // An entry without a target has no address to show, so a word stands in its place.
        return entry.target ? QStringLiteral("0x") + HexOf(*entry.target)
                            : QStringLiteral("outside");
    case String:
        return OneLine(entry.text);
    default:
        return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and roles such as alignment keep Qt's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case Number:
        return QStringLiteral("#");
    case Given:
        return QStringLiteral("Given");
    case Position:
        return QStringLiteral("Position");
    case Bytes:
        return QStringLiteral("Bytes");
    case Pointer:
        return QStringLiteral("Pointer");
    case Target:
        return QStringLiteral("Target");
    case String:
        return QStringLiteral("String");
    default:
        return {};
    }
}

// The reset makes views drop their current row and selection, so a caller that wants to keep them
// must note the row first.
void TableModel::Assign(std::vector<varnis::ListedEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

// Searches from the top, so when two entries share a byte the upper row wins. The cost grows with
// the number of entries.
int TableModel::RowOfPointerByte(std::uint32_t position) const {
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        const auto& at = entries_[row].bytePositions;
        if (std::find(at.begin(), at.end(), position) != at.end()) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

} // namespace varnis::ui
