#pragma once

#include "search/table/TableListing.h"

#include <QAbstractTableModel>

#include <vector>

namespace varnis::ui {

// The entries of a candidate's table, one row each: its number, file
// position, pointer bytes and value, target and string. The entries the
// user's offsets gave are marked in their own column and on a tinted
// background.
class TableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Number, Given, Position, Bytes, Pointer, Target, String, ColumnCount };
    // Whether the user's offsets gave the row's entry, as a bool.
    static constexpr int GivenRole = Qt::UserRole + 1;

    explicit TableModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

    // Replaces every row.
    void Assign(std::vector<varnis::ListedEntry> entries);
    [[nodiscard]] const std::vector<varnis::ListedEntry>& Entries() const { return entries_; }
    // The row whose pointer has a byte at this file offset, or -1.
    [[nodiscard]] int RowOfPointerByte(std::uint32_t position) const;

private:
    std::vector<varnis::ListedEntry> entries_;
};

// A string as one line of a list: each line break as "↵".
[[nodiscard]] QString OneLine(const std::string& text);

} // namespace varnis::ui
