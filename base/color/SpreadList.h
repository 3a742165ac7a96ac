// CSpreadList: the program's grid control. A report-style list over a record
// table (CZfvTable) with one row per record (or per set bit of a record set)
// and the columns its owner defines. It copies no texts: every cell's text
// is fetched while it is painted, from a field of the row's record or from
// the owner's text callback, so 100,000 rows cost what the screen shows.
//
// On top of the list it offers per-cell, per-row and per-column colours,
// ten font sizes of one face shared with its owner-drawn header (single- or
// multi-row, CSpreadHeader), row images, a keyboard filter that reports
// chosen keys as one bit mask, mouse callbacks with the cell under the
// pointer, a cell cursor (a black frame around one cell), in-cell editing
// with an edit box or a combo box (CSpreadEdit, CSpreadCombo), a hover hint,
// a selection-change callback and the display callback (cache hint), which
// fires on every change of the visible rows and after every change of the
// selection. Selection, focus and scrolling are those of the list; the owner
// reads them through the list operations below.
//
// Geometry is in the coordinates of the list's viewport (the area below the
// header); rectangles have exclusive right and bottom edges.
#pragma once
#include <QPointer>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/color/ColorShared.h"
#include "base/color/SpreadData.h"

class CBitSet;
class CImageList;
class CSpreadHeader;
class CSpreadEdit;
class CSpreadCombo;
class SpreadItemModel;

struct SpreadRect {
    int left, top, right, bottom;
};

// The rows the list is about to show (first and last, inclusive; last is
// first - 1 for an empty list).
struct SpreadCacheHint {
    int from;
    int to;
};

// Key code bits of the keyboard filter.
namespace spreadkey {
enum : std::uint32_t {
    Up = 0x1, Down = 0x2, Left = 0x4, Right = 0x8, Tab = 0x10, Esc = 0x20, Enter = 0x40,
    Home = 0x80, End = 0x100, PageUp = 0x200, PageDown = 0x400, Del = 0x800, Ins = 0x1000,
    AnyKey = 0x00FF0000,  // the virtual-key code in bits 16-23
    Shift = 0x20000000, Ctrl = 0x40000000, Alt = 0x80000000,
    All = 0xFFFFFFFF      // mask: every key-down is swallowed, the callback is not called
};
}

// Extended styles the owners pass to SetData.
enum : std::uint32_t {
    kSpreadExGridLines = 0x1,
    kSpreadExHeaderDragDrop = 0x10,
    kSpreadExFullRowSelect = 0x20,
    kSpreadExInfoTip = 0x400,
};

// Row states for GetItemState / SetItemState.
enum : unsigned { kSpreadFocused = 0x1, kSpreadSelected = 0x2 };

// Reasons an in-cell edit ends.
enum : int {
    kSpreadEndFocus = 1, kSpreadEndClick = 2, kSpreadEndTab = 9, kSpreadEndShiftTab = 25,
    kSpreadEndEnter = 13, kSpreadEndEsc = 27, kSpreadEndUp = 38, kSpreadEndDown = 40
};

using SpreadMouseFn =
    std::function<void(CSpreadList* grid, int x, int y, SpreadRect cell, int column, int row)>;
// Returns 1 when the key is consumed.
using SpreadKeyFn = std::function<int(CSpreadList* grid, std::uint32_t keyCode)>;
using SpreadEditEndFn =
    std::function<void(CSpreadList* grid, int reason, int column, int row, const char* text)>;
using SpreadComboEndFn = std::function<void(CSpreadList* grid, int reason, int column, int row,
                                            const char* text, int selected)>;
using SpreadCacheHintFn = std::function<void(CSpreadList* grid, const SpreadCacheHint& hint)>;
using SpreadSelChangeFn = std::function<void(CSpreadList* grid)>;

class CSpreadList : public QTableView {
    Q_OBJECT
public:
    enum Style : unsigned {
        StyleSingleSel = 1u << 0,      // one row at a time
        StyleShowSelAlways = 1u << 1,  // the selection stays visible without the focus
        StyleNoSortHeader = 1u << 2,   // header items cannot be clicked
    };

    explicit CSpreadList(QWidget* parent = nullptr, unsigned style = 0);
    ~CSpreadList() override;

    // ---- binding and rows ---------------------------------------------------
    int SetData(CZfvTable* table, const SpreadColumnDef* columns, SpreadTextFn text,
                const CBitSet* records, std::uint32_t exStyle, ColorRef textColour,
                ColorRef background);
    int RebuildFromSet(const CBitSet* records);
    int AppendNewRecords(ColorRef textColour, ColorRef background, int imageField, int scroll);
    int AppendNewRecordsFromArray(ColorRef textColour, ColorRef background, const int* images,
                                  int scroll);
    int FindRecordRow(int record) const { return data_.FindRecordRow(record); }
    int GetCellInfo(int column, int row, int* record, int* field, int* callbackFlag) const
    {
        return data_.GetCellInfo(column, row, record, field, callbackFlag);
    }
    // The cell's text for the owner (the text callback gets text-only 1).
    const char* GetCellText(int column, int row) { return data_.GetCellText(column, row, 1); }
    char* GetCellTextCopy(char* buffer, int column, int row)
    {
        return data_.GetCellTextCopy(buffer, column, row);
    }
    CSpreadData& Data() { return data_; }
    CZfvTable* GetTable() const { return data_.Table(); }

    // ---- row images and spare values -----------------------------------------
    void SetImageList(const CImageList* list);
    int SetRowImage(int row, int image);
    int GetRowImage(int row) const { return data_.GetRowImage(row); }
    int SetRowValue(int row, int value) { return data_.SetRowValue(row, value); }
    int GetRowValue(int row) const { return data_.GetRowValue(row); }
    void LoadRowImagesFromField(int field);
    void LoadRowValuesFromField(int field) { data_.LoadRowWordFromField(2, field); }
    void LoadRowImagesFromArray(const int* values);
    void LoadRowValuesFromArray(const int* values) { data_.LoadRowWordFromArray(2, values); }
    void StoreRowImagesToField(int field) { data_.StoreRowWordToField(1, field); }
    void StoreRowValuesToField(int field) { data_.StoreRowWordToField(2, field); }
    void StoreRowImagesToArray(int* values) const { data_.StoreRowWordToArray(1, values); }
    void StoreRowValuesToArray(int* values) const { data_.StoreRowWordToArray(2, values); }

    // ---- columns, header and fonts ------------------------------------------------
    void SetFontFace(const char* face);
    const std::string& GetFontFace() const { return face_; }
    void SetFontSize(int slot);
    int GetFontSize() const { return fontSlot_; }
    const QFont* GetSlotFont(int slot) const;
    void SetHeaderFontSize(int slot);
    void SetHeaderColors(int column, ColorRef text, ColorRef background);
    void SetHeaderAlign(int column, int alignment);
    void AutoSizeColumns(int first, int last);
    void SetMinimumAutoWidth(int width) { minAutoWidth_ = width; }
    CSpreadHeader* GetHeader() const { return header_; }
    int GetColumnCount() const { return data_.ColumnCount(); }
    int GetColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    // A column at its default width, or still at the width its last fit from
    // that default gave it, takes the larger of the default and the width
    // that shows text (CP932) whole in a cell in the list's current font;
    // true then. A width the user gave the column is kept (false).
    bool FitDefaultColumn(int column, int defaultWidth, const char* text);
    // The width to store for a column: the default a fit started from while
    // the column keeps the fitted width, else its width.
    int GetStoredColumnWidth(int column) const;
    // The narrowest column width whose cells show text (CP932) whole.
    int GetWidthToShow(int column, const char* text) const;
    // A cell's text as it is painted: cut with an ellipsis when it does not
    // fit the column.
    QString GetShownCellText(int column, int row);
    // order[visual position] = column; returns the number written.
    int GetColumnOrderArray(int* order, int count) const;
    // Applies order[visual position] = column; 0 when the array is not a
    // permutation of the columns.
    int SetColumnOrderArray(int count, const int* order);

    // ---- cell geometry and colours -------------------------------------------------
    // mode 0 one cell, 1 the whole row, 2 the column down to the bottom.
    int GetCellRect(int column, int row, int mode, SpreadRect* out) const;
    void GetCellColors(int column, int row, ColorRef* text, ColorRef* background) const
    {
        data_.GetCellColors(column, row, text, background);
    }
    // The setters do not repaint (the owner does, e.g. with RedrawItems);
    // with out they give the affected rectangle.
    void SetCellColors(int column, int row, ColorRef text, ColorRef background,
                       SpreadRect* out = nullptr);
    void SetRowColors(int row, ColorRef text, ColorRef background, SpreadRect* out = nullptr);
    void SetColumnColors(int column, ColorRef text, ColorRef background, SpreadRect* out = nullptr);
    void SetAllColors(ColorRef text, ColorRef background) { data_.SetAllColors(text, background); }

    // ---- list operations -------------------------------------------------------------
    int GetItemCount() const { return data_.RowCount(); }
    int GetSelectedCount() const;
    // The first selected row after `after` (-1: from the top), -1 when none.
    int GetNextSelected(int after = -1) const;
    // The record a row shows (its first column's), -1 for no row.
    int RowRecord(int row) const;
    // The record of the first selected row, -1 when none is selected.
    int SelectedRecord() const { return RowRecord(GetNextSelected(-1)); }
    std::vector<int> GetSelectedRows() const;
    bool IsRowSelected(int row) const;
    unsigned GetItemState(int row, unsigned mask) const;
    // row -1: every row. state/mask of kSpreadSelected and kSpreadFocused.
    void SetItemState(int row, unsigned state, unsigned mask);
    void InvertSelection();
    // Exactly these rows (ascending) selected, in one change of the selection.
    void SetSelectedRows(const std::vector<int>& rows);
    int GetSelectionMark() const { return selectionMark_; }
    void SetSelectionMark(int row) { selectionMark_ = row; }
    int GetFocusedRow() const;
    // Scrolls the row into view; with partialOK a partly visible row stays.
    void EnsureVisible(int row, bool partialOK);
    int GetTopIndex() const;
    // Scrolls so that row is the top row (as far as the rows below allow).
    void SetTopIndex(int row);
    // Rows that fit the viewport whole.
    int GetCountPerPage() const;
    void RedrawItems(int first, int last);
    int RowHeight() const { return rowHeight_; }

    // ---- input, cursor and in-cell editing ----------------------------------------
    void SetCallbacks(SpreadMouseFn leftDown, SpreadMouseFn leftDouble, SpreadMouseFn rightDown,
                      SpreadMouseFn rightDouble, SpreadKeyFn key, std::uint32_t keyMask);
    std::uint32_t GetKeyMask() const { return keyMask_; }
    // A list whose rows open a record: a double click on a row, or Enter
    // while a row is selected, calls open with that row's record. Esc and
    // Enter stop at the list (the dialog's buttons never see them). Takes
    // the place of the callbacks of SetCallbacks.
    void SetOpenRecord(std::function<void(int record)> open);
    void SetHint(QWidget* window, const char* text);

    int SetCursor(int column, int row);
    void HideCursor();
    bool IsCursorShown() const { return cursorShown_; }
    int CursorColumn() const { return cursorCol_; }
    int CursorRow() const { return cursorRow_; }
    void ScrollCellIntoView(int column, int row);
    void GetTopLeftCell(int* column, int* topRow) const;

    int BeginEdit(int column, int row, SpreadEditEndFn end, const char* text);
    void EndEdit();
    bool IsEditActive() const { return editActive_; }
    CSpreadEdit* GetEditBox() const { return edit_; }
    const std::string& GetEditText() const { return editText_; }
    // type 1 a drop-down with an edit field, 2 a drop-down list; others refused.
    int BeginCombo(int column, int row, SpreadComboEndFn end, const char* const* items,
                   int selected, int type);
    int BeginComboWithText(int column, int row, SpreadComboEndFn end, const char* const* items,
                           const char* text, int type);
    void EndCombo();
    int IsComboActive() const { return comboActive_; }
    CSpreadCombo* GetComboBox() const { return combo_; }
    const std::string& GetComboText() const { return comboText_; }

    // Owner-assigned callbacks.
    SpreadCacheHintFn CacheHintCallback;
    SpreadSelChangeFn SelChangeCallback;

    // Paints one cell (used by the list's delegate).
    void PaintCell(QPainter* painter, const QRect& rect, int column, int row, bool selected);

signals:
    void columnClicked(int column);

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void customEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void keyboardSearch(const QString&) override {}
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class SpreadItemModel;
    void createFonts();
    void applyFont();
    bool filterKey(QKeyEvent* e);
    bool handleMouse(QMouseEvent* e, const SpreadMouseFn& fn);
    QRect cellRect(int column, int row) const;
    // Where a cell painted in cell draws its text.
    QRect cellTextRect(const QRect& cell, int column) const;
    // text as a text rectangle width wide shows it.
    QString shownText(const QString& text, int width) const;
    // The width of the text rectangle of a column width wide.
    int textWidthOfColumn(int column, int width) const;
    bool rowVisible(int row) const;
    void updateFocusPolicy();
    void checkVisibleRange();
    void fireCacheHint();
    void onSelectionChanged();
    void placeEdit();
    void placeCombo();
    void editEnded(int reason);
    void comboEnded(int reason);
    int openCombo(int column, int row, SpreadComboEndFn end, const char* const* items, int type);
    void afterRowsChanged();

    CSpreadData data_;
    SpreadItemModel* model_ = nullptr;
    CSpreadHeader* header_ = nullptr;
    unsigned style_ = 0;
    std::uint32_t exStyle_ = 0;
    const CImageList* images_ = nullptr;

    // What a FitDefaultColumn gave a column: the default it started from
    // and the width it set.
    struct ColumnFit {
        int defaultWidth = -1;
        int fitted = -1;
    };
    std::vector<ColumnFit> fits_;

    std::string face_;
    QFont* fonts_ = nullptr;  // ten fonts, slot i = 6 + 2i pixels
    int fontSlot_ = -1;
    int headerFontSlot_ = -1;
    int rowHeight_ = 16;
    int minAutoWidth_ = 100;

    SpreadMouseFn leftDown_, leftDouble_, rightDown_, rightDouble_;
    SpreadKeyFn key_;
    std::uint32_t keyMask_ = 0;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;

    bool cursorShown_ = false;
    int cursorCol_ = 0, cursorRow_ = 0;

    CSpreadEdit* edit_ = nullptr;
    bool editActive_ = false;
    int editLimit_ = 256;
    int editCol_ = 0, editRow_ = 0;
    std::string editText_;
    SpreadEditEndFn editEnd_;

    CSpreadCombo* combo_ = nullptr;
    int comboActive_ = 0;
    int comboLimit_ = 256;
    int comboCol_ = 0, comboRow_ = 0;
    std::string comboText_;
    SpreadComboEndFn comboEnd_;

    int selectionMark_ = -1;
    SpreadCacheHint lastHint_{-2, -2};
    int hintDepth_ = 0;
    bool hintPending_ = false;
};
