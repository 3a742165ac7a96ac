// CSpreadHeader: the column header of the Spread grid. Draws every column in
// its own text colour, background and alignment with the grid's current font,
// or, in multi-row mode, divides every column into stacked cells (up to 16
// header rows) with their own texts, spans and colours.
#pragma once
#include <QFont>
#include <QHeaderView>

#include "base/color/ColorShared.h"
#include "base/color/SpreadData.h"
#include "base/core/ZfvTable.h"

class CSpreadHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kMaxHeaderRows = 16;

    explicit CSpreadHeader(QWidget* parent = nullptr);
    ~CSpreadHeader() override;

    // Set by the grid at its first binding: the grid's ten fonts and its
    // font-slot variable; nothing is drawn before.
    void Attach(const QFont* fonts, const int* slot);
    bool IsAttached() const { return attached_; }

    // on 0 leaves multi-row mode (cells and font stay). on 1 empties the
    // cells, sets the unit height to 7 + 2 x size (size 0-9; others are
    // clamped) and the header font to unit x factor pixels.
    void SetMultiRowMode(int on, int sizeIndex, int factor);
    int IsMultiRow() const { return multiRow_; }
    int UnitHeight() const { return unit_; }
    int RowSpan(int row) const { return row >= 0 && row < kMaxHeaderRows ? spans_[row] : 0; }
    // One header cell of a column (row 0-15; others are ignored). The text
    // (CP932, "\n" breaks lines) is cut to 2031 bytes at a character boundary.
    void SetMultiRowCell(int column, int row, const char* text, int span, int alignment,
                         ColorRef textColour, ColorRef background);

    int GetItemWidth(int column) const { return sectionSize(column); }

    // Per column (0-1023): text colour, background, alignment (-1 follow the
    // column format, 0 left, 1 centre, 2 right).
    ColorRef textColours[kSpreadMaxColumns];
    ColorRef backgrounds[kSpreadMaxColumns];
    int alignments[kSpreadMaxColumns];

    // The font that sets the header's height in single-row mode.
    void SetHeaderFont(const QFont& font);
    int HeaderHeight() const;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    int formatAlignment(int logicalIndex, int alignment) const;
    const QFont& currentFont() const;

    bool attached_ = false;
    const QFont* fonts_ = nullptr;
    const int* slot_ = nullptr;
    int multiRow_ = 0;
    mutable CZfvTable cells_{1000, 100000};
    mutable CZfvTable scratch_{1000, 100000};
    QFont multiFont_;
    int multiFontCreated_ = 0;
    int spans_[kMaxHeaderRows] = {};
    int factor_ = 1;
    int unit_ = 7;
    QFont headerFont_;
    bool headerFontSet_ = false;
};
