/*
 * Draws a span of bytes as fixed-width rows of offset, hex and characters, and moves a cursor over
 * it. The vertical scroll bar's value is the number of the top row and the only record of the
 * scroll position, so painting, clicks and cursor moves start from TopRow(). HexColumn and
 * AsciiColumn define the row layout for drawing and for finding the clicked byte alike, and must
 * stay the one source for both. The setters store their data and ask for a repaint, and marks are
 * worked out anew for the rows painted.
 */
#include "HexView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace varnis::ui {

namespace {

// A row: the offset, two spaces, 8 bytes, a space, 8 bytes, two spaces,
// 16 characters.
constexpr int MinOffsetDigits = 6;
constexpr int Margin = 4;

const QColor PointerColour(255, 232, 150);
const QColor ChosenPointerColour(255, 170, 60);
const QColor StringColour(160, 222, 160);

char HexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 0xF];
}

} // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    setFont(font);
    QString ascii(256, QLatin1Char('.'));
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        ascii[byte] = QLatin1Char(static_cast<char>(byte));
    }
    characters_ = ascii;
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            [this] { viewport()->update(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
            [this] { viewport()->update(); });
}

int HexView::LineHeight() const {
    return fontMetrics().height();
}

qreal HexView::CharWidth() const {
    // Fractional: a row is drawn as one text, and a rounded width would
    // drift off its characters along the row.
    return QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
}

QSize HexView::sizeHint() const {
    return {qCeil(2 * Margin + RowCharacters() * CharWidth()) +
                verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
            12 * LineHeight()};
}

void HexView::SetBytes(std::span<const std::uint8_t> bytes) {
    bytes_ = bytes;
    offsetDigits_ = MinOffsetDigits;
    // Each hex digit covers 4 bits, so digits are added until the last offset fits: 0x1000000
    // bytes end at 0xFFFFFF and keep 6 digits, one byte more needs 7. The limit of 16 is tested
    // first because a shift by 64 bits would be undefined.
    while (offsetDigits_ < 16 && (std::uint64_t{1} << (4 * offsetDigits_)) < bytes_.size()) {
        ++offsetDigits_;
    }
    // A shorter file pulls the cursor back to its last byte. An empty one puts it at 0, as the
    // inner max keeps the upper bound from being -1.
    cursor_ = std::clamp<std::int64_t>(cursor_, 0, std::max<std::int64_t>(0, Size() - 1));
    UpdateScrollBar();
    viewport()->update();
}

void HexView::SetCharacters(const QString& characters) {
    const QFontMetricsF metrics(font());
    const qreal width = CharWidth();
    // Padding to exactly 256 lets RowText index the string with any byte value unchecked.
    characters_ = characters.left(256).leftJustified(256, QLatin1Char('.'));
    for (QChar& c : characters_) {
        // Only characters of exactly one column, so the row stays aligned.
        if (c.isSurrogate() || !c.isPrint() || metrics.horizontalAdvance(c) != width) {
            c = QLatin1Char('.');
        }
    }
    viewport()->update();
}

void HexView::SetPointerBytes(std::vector<std::uint32_t> positions) {
    // MarkOf looks these up by binary search, which needs them in order.
    std::sort(positions.begin(), positions.end());
    pointerBytes_ = std::move(positions);
    viewport()->update();
}

void HexView::SetChosen(std::vector<std::uint32_t> pointerBytes, std::uint32_t stringStart,
                        std::size_t stringLength) {
    chosenPointer_ = std::move(pointerBytes);
    stringStart_ = stringStart;
    stringLength_ = stringLength;
    viewport()->update();
}

// The order of the tests is the priority where marks overlap: the chosen entry's pointer, then its
// string, then the other pointers.
HexView::Mark HexView::MarkOf(std::uint32_t position) const {
    if (std::find(chosenPointer_.begin(), chosenPointer_.end(), position) != chosenPointer_.end()) {
        return Mark::ChosenPointer;
    }
    // Comparing with the start first keeps the unsigned subtraction from wrapping. A start of
    // 0x1010 and a length of 5 mark 0x1010 to 0x1014; a length of 0 marks nothing.
    if (position >= stringStart_ && position - stringStart_ < stringLength_) {
        return Mark::String;
    }
    if (std::binary_search(pointerBytes_.begin(), pointerBytes_.end(), position)) {
        return Mark::Pointer;
    }
    return Mark::None;
}

std::int64_t HexView::RowCount() const {
    // Rounds up so that a partly filled last row counts: 17 bytes give (17 + 15) / 16 = 2 rows,
    // and 0 bytes give 0.
    return (Size() + BytesPerRow - 1) / BytesPerRow;
}

int HexView::VisibleRows() const {
    return std::max(1, viewport()->height() / LineHeight());
}

std::int64_t HexView::TopRow() const {
    return verticalScrollBar()->value();
}

void HexView::UpdateScrollBar() {
    // A 64 MB file has 4 million rows: within the scroll bar's int.
    const auto rows = static_cast<int>(RowCount());
    // The largest value puts the last row at the bottom: 100 rows with 12 in sight give 0 to 88. A
    // file that fits whole gives 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, rows - VisibleRows()));
    verticalScrollBar()->setPageStep(VisibleRows());
    verticalScrollBar()->setSingleStep(1);
    const int width = qCeil(2 * Margin + RowCharacters() * CharWidth());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

int HexView::HexColumn(int byteInRow) const {
    // Two spaces follow the offset and each byte takes 3 columns, with one more before the second
    // half. With 6 offset digits byte 0 is at column 8, byte 7 at 29, byte 8 at 33 and byte 15 at
    // 54.
    return offsetDigits_ + 2 + 3 * byteInRow + (byteInRow >= BytesPerRow / 2 ? 1 : 0);
}

int HexView::AsciiColumn(int byteInRow) const {
    return HexColumn(BytesPerRow - 1) + 2 + 2 + byteInRow;
}

int HexView::RowCharacters() const {
    // The column just past the 16th character is the row's length: 58 + 16 = 74 with 6 offset
    // digits.
    return AsciiColumn(BytesPerRow);
}

QString HexView::RowText(std::int64_t row) const {
    QString text(RowCharacters(), QLatin1Char(' '));
    const std::int64_t first = row * BytesPerRow;
    const auto offset = static_cast<std::uint64_t>(first);
    for (int d = 0; d < offsetDigits_; ++d) {
        text[static_cast<std::size_t>(offsetDigits_ - 1 - d)] =
            HexDigit(unsigned(offset >> (4 * d)));
    }
    // In a short last row the places of the absent bytes keep their spaces.
    for (int b = 0; b < BytesPerRow && first + b < Size(); ++b) {
        const std::uint8_t byte = bytes_[static_cast<std::size_t>(first + b)];
        text[HexColumn(b)] = QLatin1Char(HexDigit(byte >> 4));
        text[HexColumn(b) + 1] = QLatin1Char(HexDigit(byte));
        text[AsciiColumn(b)] = characters_[byte];
    }
    return text;
}

void HexView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.fillRect(viewport()->rect(), colours.color(QPalette::Base));
    painter.setFont(font());
    const int line = LineHeight();
    const qreal cw = CharWidth();
    const int ascent = fontMetrics().ascent();
    const int left = Margin - horizontalScrollBar()->value();
    const std::int64_t top = TopRow();
    // One row more than fits whole, for the row cut off by the bottom edge.
    const std::int64_t last = std::min(RowCount(), top + VisibleRows() + 1);
    for (std::int64_t row = top; row < last; ++row) {
        const int y = static_cast<int>(row - top) * line;
        const std::int64_t first = row * BytesPerRow;
        // Marks first, under the text: only the row's few bytes are looked up.
        for (int b = 0; b < BytesPerRow && first + b < Size(); ++b) {
            const auto at = static_cast<std::uint32_t>(first + b);
            const Mark mark = MarkOf(at);
            if (mark == Mark::None) {
                continue;
            }
            const QColor colour = mark == Mark::ChosenPointer ? ChosenPointerColour
                                  : mark == Mark::String      ? StringColour
                                                              : PointerColour;
            // The space after a byte too when the next byte has the same
            // mark, so a string reads as one band.
            const bool joined =
                b + 1 < BytesPerRow && b + 1 != BytesPerRow / 2 && MarkOf(at + 1) == mark;
            // A joined fill is 3 columns wide, the 2 digits and the space. Bytes 7 and 8 stay
            // apart because two spaces lie between them.
            painter.fillRect(QRectF(left + HexColumn(b) * cw, y, (joined ? 3 : 2) * cw, line),
                             colour);
            painter.fillRect(QRectF(left + AsciiColumn(b) * cw, y, cw, line), colour);
        }
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(left, y + ascent, RowText(row));
        if (cursor_ >= first && cursor_ < first + BytesPerRow) {
            const int b = static_cast<int>(cursor_ - first);
            QPen pen(colours.color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
            pen.setWidth(hasFocus() ? 2 : 1);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(left + HexColumn(b) * cw - 1, y, 2 * cw + 1, line - 1));
            painter.drawRect(QRectF(left + AsciiColumn(b) * cw, y, cw, line - 1));
        }
    }
}

// Does not emit CursorMoved, unlike MoveCursorBy and a click, so code can place the cursor without
// it passing for a user's move.
void HexView::SetCursor(std::int64_t position) {
    // With no bytes the upper bound below would be -1, under the lower one, which std::clamp does
    // not allow.
    if (bytes_.empty()) {
        return;
    }
    cursor_ = std::clamp<std::int64_t>(position, 0, Size() - 1);
    const std::int64_t row = cursor_ / BytesPerRow;
    if (row < TopRow()) {
        verticalScrollBar()->setValue(static_cast<int>(row));
    } else if (row >= TopRow() + VisibleRows()) {
        // Scrolls just far enough to make this the last whole row in sight: from top row 0 with 12
        // rows visible, row 12 gives top row 1.
        verticalScrollBar()->setValue(static_cast<int>(row - VisibleRows() + 1));
    }
    viewport()->update();
}

void HexView::ShowByte(std::int64_t position) {
    const std::int64_t row = position / BytesPerRow;
    // Byte 0x810 is in row 129, so row 127 goes to the top. Near the file's end the scroll bar's
    // range stops it earlier.
    verticalScrollBar()->setValue(static_cast<int>(std::max<std::int64_t>(0, row - 2)));
}

void HexView::MoveCursorBy(std::int64_t distance) {
    SetCursor(cursor_ + distance);
    emit CursorMoved(cursor_);
}

void HexView::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    const std::int64_t page = std::int64_t{VisibleRows()} * BytesPerRow;
    const std::int64_t inRow = cursor_ % BytesPerRow;
    switch (event->key()) {
    case Qt::Key_Left:
        MoveCursorBy(-1);
        break;
    case Qt::Key_Right:
        MoveCursorBy(1);
        break;
    case Qt::Key_Up:
        MoveCursorBy(-BytesPerRow);
        break;
    case Qt::Key_Down:
        MoveCursorBy(BytesPerRow);
        break;
    case Qt::Key_PageUp:
        MoveCursorBy(-page);
        break;
    case Qt::Key_PageDown:
        MoveCursorBy(page);
        break;
    case Qt::Key_Home:
        MoveCursorBy(control ? -cursor_ : -inRow);
        break;
    case Qt::Key_End:
        // At 0x25 the cursor is 5 into its row, so End moves it 15 - 5 = 10 to 0x2F. On a short
        // last row SetCursor cuts the move to the last byte.
        MoveCursorBy(control ? Size() - 1 - cursor_ : BytesPerRow - 1 - inRow);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HexView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const auto column =
        static_cast<int>((at.x() - Margin + horizontalScrollBar()->value()) / CharWidth());
    const std::int64_t row = TopRow() + at.y() / LineHeight();
    int byte = -1;
    for (int b = 0; b < BytesPerRow; ++b) {
        // The offset and the gaps match no byte and leave byte at -1, so a click there moves
        // nothing.
        if ((column >= HexColumn(b) && column < HexColumn(b) + 2) || column == AsciiColumn(b)) {
            byte = b;
        }
    }
    const std::int64_t position = row * BytesPerRow + byte;
    if (byte < 0 || position >= Size()) {
        return;
    }
    SetCursor(position);
    emit CursorMoved(cursor_);
}

} // namespace varnis::ui
