#pragma once

#include <QAbstractScrollArea>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis::ui {

// Rows of 16 bytes of a file: the offset, the bytes in hex and as
// characters (ASCII, or what a table file gives single bytes).
// It draws only the rows in sight, so it scrolls over a file of any size
// at the same cost. Bytes can be marked: every entry's pointer bytes, the
// chosen entry's pointer bytes, and the bytes of its string. A cursor
// byte moves with the keys (arrows, Page Up/Down, Home/End, Ctrl+Home/End)
// and the mouse.
class HexView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int BytesPerRow = 16;
    enum class Mark { None, Pointer, ChosenPointer, String };

    explicit HexView(QWidget* parent = nullptr);

    // The bytes shown; the view keeps the span, not a copy.
    void SetBytes(std::span<const std::uint8_t> bytes);
    // The character each byte value shows as in the right-hand column, 256
    // of them; a character that would not fit one column shows as '.'.
    // Printable ASCII until set.
    void SetCharacters(const QString& characters);
    // Every entry's pointer bytes, by file offset.
    void SetPointerBytes(std::vector<std::uint32_t> positions);
    // The chosen entry's pointer bytes and its string's bytes, from start
    // for length bytes.
    void SetChosen(std::vector<std::uint32_t> pointerBytes, std::uint32_t stringStart,
                   std::size_t stringLength);

    [[nodiscard]] Mark MarkOf(std::uint32_t position) const;
    [[nodiscard]] std::int64_t Cursor() const { return cursor_; }
    // Moves the cursor there and scrolls it into sight.
    void SetCursor(std::int64_t position);
    // Scrolls so that the row holding position stands a few rows down from
    // the top, with the bytes before it in sight.
    void ShowByte(std::int64_t position);
    [[nodiscard]] std::int64_t TopRow() const;
    [[nodiscard]] std::int64_t RowCount() const;
    [[nodiscard]] int VisibleRows() const;
    // A row as drawn: "000810  00 90 09 90 12 90 1A 90  82 8E ...  ........".
    [[nodiscard]] QString RowText(std::int64_t row) const;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The user moved the cursor, by key or click.
    void CursorMoved(std::int64_t position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void UpdateScrollBar();
    // Where a byte's hex digits and its ASCII character start in a row's
    // text, in characters.
    [[nodiscard]] int HexColumn(int byteInRow) const;
    [[nodiscard]] int AsciiColumn(int byteInRow) const;
    [[nodiscard]] int RowCharacters() const;
    [[nodiscard]] int LineHeight() const;
    [[nodiscard]] qreal CharWidth() const;
    void MoveCursorBy(std::int64_t distance);
    [[nodiscard]] std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }

    std::span<const std::uint8_t> bytes_;
    std::vector<std::uint32_t> pointerBytes_; // sorted
    std::vector<std::uint32_t> chosenPointer_;
    std::uint32_t stringStart_ = 0;
    std::size_t stringLength_ = 0;
    std::int64_t cursor_ = 0;
    int offsetDigits_ = 6; // enough for the file's last offset
    QString characters_;   // one for each byte value
};

} // namespace varnis::ui
