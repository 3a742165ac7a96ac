/*
 * Paints the sections of the grid's column header, either as one line per column or as a stack of
 * cells. The grid first hands over its fonts through Attach; until then paintSection fills a
 * section with the face colour and stops. In stacked mode SetMultiRowCell packs a cell into a byte
 * record, stored in one table per column inside cells_, and paintSection unpacks it again.
 * scratch_ is the shared working copy of one column's table for both, so its content lasts only
 * until the next fetch.
 */
#include "base/color/SpreadHeader.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/core/SjisText.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

namespace {

constexpr int kCellHeaderBytes = 16;
// The largest record is 16 header bytes, 2031 text bytes and a closing zero, 2048 in all.
constexpr int kMaxCellText = 2048 - kCellHeaderBytes - 1;  // 2031 bytes

// Lowest byte first, the order getI32 reads: 0x00010203 is stored as 03 02 01 00.
void putI32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t getI32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

CSpreadHeader::CSpreadHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    const ColorRef face = GetSysColor(SysColor::BtnFace);
    for (int i = 0; i < kSpreadMaxColumns; ++i) {
        textColours[i] = 0x000000;
        backgrounds[i] = face;
        alignments[i] = -1;
    }
    setHighlightSections(false);
    setSectionsClickable(true);
    // Lets a column shrink to width 0; otherwise the style's own minimum would hold narrow columns
    // wider than the grid asked.
    setMinimumSectionSize(0);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

CSpreadHeader::~CSpreadHeader() = default;

void CSpreadHeader::Attach(const QFont* fonts, const int* slot)
{
    // Both pointers are kept, not their contents, so the array and the slot variable must outlive
    // their use here. A changed slot takes effect at the next paint.
    fonts_ = fonts;
    slot_ = slot;
    attached_ = true;
    viewport()->update();
}

const QFont& CSpreadHeader::currentFont() const
{
    // A slot of -1, or any other outside 0-9, falls back to the widget's own font.
    if (fonts_ && slot_ && *slot_ >= 0 && *slot_ < 10) return fonts_[*slot_];
    return font();
}

void CSpreadHeader::SetHeaderFont(const QFont& font)
{
    headerFont_ = font;
    headerFontSet_ = true;
    updateGeometry();
    viewport()->update();
}

int CSpreadHeader::HeaderHeight() const
{
    // Size 3 with factor 4 gives a unit of 13 and a height of 13 * 4 + 4 = 56 pixels.
    if (multiRow_) return unit_ * factor_ + 4;
    const QFontMetrics fm(headerFontSet_ ? headerFont_ : currentFont());
    return fm.height() + 6;
}

QSize CSpreadHeader::sizeHint() const { return QSize(length(), HeaderHeight()); }

QSize CSpreadHeader::sectionSizeFromContents(int logicalIndex) const
{
    return QSize(sectionSize(logicalIndex), HeaderHeight());
}

void CSpreadHeader::SetMultiRowMode(int on, int sizeIndex, int factor)
{
    if (!on) {
        multiRow_ = 0;
        updateGeometry();
        viewport()->update();
        return;
    }
    cells_.Reset();
    // SetMultiRowCell can only raise a span, so this is where spans go back to zero.
    std::fill(std::begin(spans_), std::end(spans_), 0);
    factor_ = std::max(1, factor);
    unit_ = 7 + 2 * std::clamp(sizeIndex, 0, 9);
    multiFont_ = QFont(textqt::resolveFace(std::string_view("ＭＳ ゴシック")).family);
    multiFont_.setPixelSize(unit_ * factor_);
    multiFontCreated_ = 1;
    setFont(multiFont_);
    multiRow_ = 1;
    updateGeometry();
    viewport()->update();
}

// Stores a cell as row, alignment, text colour and background in four bytes each, then the text.
// Setting the same column and row again replaces the earlier cell.
void CSpreadHeader::SetMultiRowCell(int column, int row, const char* text, int span, int alignment,
                                    ColorRef textColour, ColorRef background)
{
    if (row < 0 || row >= kMaxHeaderRows || column < 0) return;
    if (!text) text = "";
    // Cut an over-long text back to a whole character.
    size_t len = 0;
    // With 2030 bytes taken, a two-byte character would make 2032 and is left out whole. The
    // minimum of 1 keeps the loop moving whatever length is reported.
    while (text[len]) {
        const size_t c = static_cast<size_t>(std::max(1, SjisCharLen(text + len)));
        if (len + c > static_cast<size_t>(kMaxCellText)) break;
        len += c;
    }
    // The extra byte stays zero from the vector's fill and ends the text.
    std::vector<unsigned char> cell(len + kCellHeaderBytes + 1, 0);
    putI32(cell.data(), static_cast<std::uint32_t>(row));
    putI32(cell.data() + 4, static_cast<std::uint32_t>(alignment));
    putI32(cell.data() + 8, textColour);
    putI32(cell.data() + 12, background);
    std::memcpy(cell.data() + kCellHeaderBytes, text, len);

    // Fetch, change one row, store back. A column that has no table yet must start from an empty
    // scratch_, or it would inherit the rows of the column handled before.
    if (!cells_.GetTable(static_cast<uint32_t>(column), &scratch_)) scratch_.Reset();
    scratch_.Set(static_cast<uint32_t>(row), static_cast<int32_t>(cell.size()), cell.data());
    cells_.SetTable(static_cast<uint32_t>(column), &scratch_);
    // A span belongs to the row across all columns, so that the cells line up. The largest one
    // wins: 2 followed by 1 stays 2.
    spans_[row] = std::max(spans_[row], span);
    viewport()->update();
}

// Yields the horizontal part alone; the callers add the vertical flag. Values other than 0, 1 and
// 2 take the alignment the model reports for the column.
int CSpreadHeader::formatAlignment(int logicalIndex, int alignment) const
{
    if (alignment == 0) return Qt::AlignLeft;
    if (alignment == 1) return Qt::AlignHCenter;
    if (alignment == 2) return Qt::AlignRight;
    // Follow the column format.
    const QVariant v = model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole)
                               : QVariant();
    const int fmt = v.isValid() ? v.toInt() : int(Qt::AlignLeft);
    if (fmt & Qt::AlignHCenter) return Qt::AlignHCenter;
    if (fmt & Qt::AlignRight) return Qt::AlignRight;
    return Qt::AlignLeft;
}

void CSpreadHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    FillSolid(*painter, rect, GetSysColor(SysColor::BtnFace));
    if (!attached_) return;
    const int col = logicalIndex;
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setFont(currentFont());

    if (!multiRow_) {
        const QString text =
            model() ? model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
        // Columns past the arrays are still drawn, with black text on the face colour.
        const bool inRange = col >= 0 && col < kSpreadMaxColumns;
        FillSolid(*painter, rect, inRange ? backgrounds[col] : GetSysColor(SysColor::BtnFace));
        painter->setPen(ToQColor(inRange ? textColours[col] : 0));
        const int align = formatAlignment(col, inRange ? alignments[col] : -1);
        const QRect t = rect.adjusted(3, 0, -3, 0);
        painter->drawText(t, align | Qt::AlignVCenter | Qt::TextSingleLine,
                          QString(text).replace(QChar('\n'), QChar(' ')));
    } else {
        if (cells_.GetTable(static_cast<uint32_t>(col), &scratch_)) {
            int32_t n = 0;
            scratch_.GetCounts(nullptr, &n);
            painter->setPen(Qt::NoPen);
            int units = 0;
            for (int i = 0; i < n; ++i) {
                int32_t found = 0;
                const char* raw = scratch_.Get(static_cast<uint32_t>(i), &found);
                // A row without a cell in this column takes no height, so the cells below it move
                // up.
                if (!found) continue;
                const int32_t size = scratch_.GetSize(static_cast<uint32_t>(i));
                // A record must hold at least its header and the closing zero before its fields
                // are read.
                if (size < kCellHeaderBytes + 1) continue;
                const auto* cell = reinterpret_cast<const unsigned char*>(raw);
                const int span = i < kMaxHeaderRows ? spans_[i] : 0;
                // With a unit of 13 and spans 2 and 1, the first cell is 26 pixels high and the
                // second starts at 26 and is 13 high.
                QRect c(rect.left(), rect.top() + units * unit_, rect.width(), span * unit_);
                units += span;
                const int alignment = static_cast<int>(getI32(cell + 4));
                const ColorRef fg = getI32(cell + 8);
                const ColorRef bg = getI32(cell + 12);
                FillSolid(*painter, c, bg);
                if (i != n - 1) {
                    // Separator on the cell's last pixel line.
                    painter->fillRect(QRect(c.left(), c.top() + c.height() - 1, c.width(), 1),
                                      ToQColor(GetSysColor(SysColor::BtnFace)));
                }
                // The length is bounded by the stored size, so reading stops inside the record
                // even if no zero is met.
                const std::string text(raw + kCellHeaderBytes,
                                       strnlen(raw + kCellHeaderBytes,
                                               static_cast<size_t>(size - kCellHeaderBytes)));
                const QString q = qFromCp932(text);
                painter->setPen(ToQColor(fg));
                const int align = formatAlignment(col, alignment);
                QRect t = c.adjusted(3, 0, -3, 0);
                if (!q.contains(QChar('\n'))) {
                    painter->drawText(t, align | Qt::AlignVCenter | Qt::TextSingleLine, q);
                } else {
                    t.setTop(t.top() + span);
                    painter->drawText(t, align | Qt::AlignTop, QString(q).remove(QChar('\r')));
                }
            }
        }
    }
    // The divider between columns.
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()),
                      ToQColor(GetSysColor(SysColor::BtnShadow)));
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                      ToQColor(GetSysColor(SysColor::BtnShadow)));
}
