// CSpreadData: the data side of the Spread grid, without any window. It binds
// a record table (CZfvTable, every value a nested record), builds the row
// table (one row per record, or per set bit of a record set, in key order),
// keeps per row the record key, an image index, a spare value and a text and
// background colour per cell (rows with the same colours share one set of
// them, so a row costs 16 bytes however many columns), and produces cell
// texts on demand: from a field of the row's record or from the owner's text
// callback. CSpreadList (SpreadList.h) owns one and paints from it; tests
// drive it directly.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/color/ColorShared.h"
#include "base/core/SortedArray.h"
#include "base/core/ZfvTable.h"

class CBitSet;
class CSpreadList;

constexpr int kSpreadMaxColumns = 1024;
constexpr int kSpreadTextBytes = 2048;                // cell texts: 2047 bytes and the NUL
constexpr std::uint32_t kSpreadCallbackFlag = 0x80000000u;  // column text from the callback
constexpr std::uint32_t kSpreadBlankColumn = 0x7fffffffu;   // column always blank

// Column formats.
enum SpreadFormat : int { SpreadLeft = 0, SpreadRight = 1, SpreadCenter = 2 };

// One column definition; an array of them ends with a NULL title.
struct SpreadColumnDef {
    const char* title;   // CP932
    int width;           // pixels
    int format;          // SpreadFormat
    std::uint32_t data;  // bit 31: text callback; bits 0-30: field id or callback code
};

// The owner's cell text: (grid, record key, column data without bit 31,
// text only, shown row, text out of kSpreadTextBytes that holds "" on entry)
// -> 0, or an error code (the cell then shows nothing). Unless textOnly is
// 1 (the text is wanted for measuring or copying, not for painting), the
// callback may set the row's colours (SetRowColors).
using SpreadTextFn =
    std::function<int(CSpreadList* grid, int record, std::uint32_t columnData, int textOnly, int row,
                      char* text)>;

class CSpreadData {
public:
    explicit CSpreadData(CSpreadList* grid = nullptr);
    ~CSpreadData();
    CSpreadData(const CSpreadData&) = delete;
    CSpreadData& operator=(const CSpreadData&) = delete;

    // The colours of "no element" (system window text and window).
    void SetDefaultColours(ColorRef windowText, ColorRef window);
    ColorRef DefaultText() const { return sysText_; }
    ColorRef DefaultBack() const { return sysBack_; }

    // Binds the table and builds the rows (1), or refuses (0): no table, no
    // columns given and none before, or no memory for the row table (the
    // rows are then empty). columns replaces the columns when given.
    int SetData(CZfvTable* table, const SpreadColumnDef* columns, SpreadTextFn text,
                const CBitSet* records, ColorRef textColour, ColorRef background);
    // Rebuilds the rows from a set, window text on window in every cell.
    int RebuildFromSet(const CBitSet* records);
    // Rows for the records added since binding; images from a field (-1: none).
    int AppendNewRecords(ColorRef textColour, ColorRef background, int imageField);
    int AppendNewRecordsFromArray(ColorRef textColour, ColorRef background, const int* images);

    CZfvTable* Table() const { return table_; }
    int RowCount() const { return rowCount_; }
    int ColumnCount() const { return columnCount_; }
    int RecordCount() const { return recordCount_; }

    // Columns as last defined.
    const std::string& ColumnTitle(int column) const;
    int ColumnWidth(int column) const;
    int ColumnFormat(int column) const;
    std::uint32_t ColumnData(int column) const;

    int FindRecordRow(int record) const;
    int RecordOfRow(int row) const;
    int GetCellInfo(int column, int row, int* record, int* field, int* callbackFlag) const;
    // The cell's text in the one text buffer (valid until the next request).
    const char* GetCellText(int column, int row, int textOnly = 1);
    char* GetCellTextCopy(char* buffer, int column, int row);

    // Colours (-1 keeps a colour; out-of-range rows or columns do nothing).
    void GetCellColors(int column, int row, ColorRef* text, ColorRef* background) const;
    int SetCellColors(int column, int row, ColorRef text, ColorRef background);
    int SetRowColors(int row, ColorRef text, ColorRef background);
    int SetColumnColors(int column, ColorRef text, ColorRef background);
    void SetAllColors(ColorRef text, ColorRef background);
    ColorRef ColumnDefaultBack(int column) const;

    // Word 1 (image index) and word 2 (spare value) of the rows.
    int SetRowImage(int row, int image);
    int GetRowImage(int row) const;
    int SetRowValue(int row, int value);
    int GetRowValue(int row) const;
    void LoadRowWordFromField(int word, int field);
    void LoadRowWordFromArray(int word, const int* values);
    void StoreRowWordToField(int word, int field);
    void StoreRowWordToArray(int word, int* values) const;

private:
    // A row: record key, image, spare value, index of its colour set.
    static constexpr int kRowWords = 4;
    std::uint32_t* row(int r) const;
    bool setupRows(int expectedRows);
    bool rowsMatchColumns() const;
    bool appendRow(std::uint32_t key, int image, ColorRef text, ColorRef back);
    int fieldValue(std::uint32_t key, int field);
    // Colour sets: 2 words (text, background) per column, shared by every
    // row that has those colours.
    int setWords() const { return 2 * setColumns_; }
    const std::uint32_t* colourSet(std::uint32_t index) const;
    std::uint32_t internSet(const std::uint32_t* words);
    std::uint32_t uniformSet(ColorRef text, ColorRef back);
    void dropUnusedSets();
    // Gives the row the colours of its set as change(words) edits a copy;
    // mayDropSets false keeps every set's number.
    template <typename Change>
    void recolourRow(std::uint32_t* w, Change change, bool mayDropSets = true);

    CSpreadList* grid_;
    CZfvTable* table_ = nullptr;
    int recordCount_ = 0;
    CSortedArray rows_{100};
    int rowCount_ = 0;
    int columnCount_ = 0;
    std::vector<std::uint32_t> columnData_;
    std::vector<std::string> titles_;
    std::vector<int> widths_, formats_;
    std::vector<ColorRef> columnBack_;
    SpreadTextFn text_;
    char buffer_[kSpreadTextBytes] = {};
    CZfvTable record_{1000, 100000};
    ColorRef sysText_ = 0x000000, sysBack_ = 0xFFFFFF;
    int setColumns_ = 0;  // the column count the colour sets were made for
    std::vector<std::uint32_t> setWords_;
    std::unordered_map<std::string, std::uint32_t> setIndex_;
    std::vector<std::uint32_t> scratchSet_;
    bool uniformValid_ = false;
    ColorRef uniformText_ = 0, uniformBack_ = 0;
    std::uint32_t uniformIndex_ = 0;
};
