/*
 * Turns the records of a bound table into grid rows and answers for the text and colours of each
 * cell. SetData and RebuildFromSet empty the row table and refill it through appendRow; the append
 * methods add rows for keys past the last known record count. The last word of a row is a number
 * into a shared store of colour sets, so recolouring does not edit a set in place but gives the
 * row another number. Cell texts are made on request in one buffer, and record_ is the scratch
 * record shared by field reads and writes.
 */
#include "base/color/SpreadData.h"

#include <algorithm>
#include <cstring>

#include "base/core/BitSet.h"
#include "base/core/SjisText.h"
#include "platform/text/Cp932.h"

namespace {

const std::string kNoTitle;

// Copies at most max bytes of a NUL-ended CP932 text, never splitting a
// double-byte character; returns the bytes copied.
size_t copyWhole(char* out, const char* in, size_t max)
{
    // The output needs max + 1 bytes for the NUL. With max 2047 and 2046 bytes taken, a
    // double-byte character would reach 2048, so the copy ends at 2046.
    size_t n = 0;
    while (in[n]) {
        const size_t len = static_cast<size_t>(std::max(1, SjisCharLen(in + n)));
        if (n + len > max) break;
        n += len;
    }
    std::memcpy(out, in, n);
    out[n] = '\0';
    return n;
}


// A text that may have run to the end of the buffer is cut back to its
// last whole character.
void terminateWhole(char* buffer)
{
    buffer[kSpreadTextBytes - 1] = '\0';
    const size_t len = std::strlen(buffer);
    if (len < kSpreadTextBytes - 1) return;
    // Only a text that fills all 2047 bytes gets here. With 2046 single bytes and a lone lead byte
    // the walk stops at 2046, and the NUL replaces the lead byte.
    size_t n = 0;
    while (n < len) {
        const unsigned char b = static_cast<unsigned char>(buffer[n]);
        const size_t c = cp932::isLeadByte(b) ? 2 : 1;
        if (n + c > len) break;
        n += c;
    }
    buffer[n] = '\0';
}

}  // namespace

CSpreadData::CSpreadData(CSpreadList* grid)
    : grid_(grid), columnBack_(kSpreadMaxColumns, 0xFFFFFF)
{
}

CSpreadData::~CSpreadData() = default;

// A column background equal to the old window colour counts as unset and follows the change, even
// if it was set to that value explicitly. Rows already built keep their colours, since those lie
// in the colour sets.
void CSpreadData::SetDefaultColours(ColorRef windowText, ColorRef window)
{
    const ColorRef oldBack = sysBack_;
    sysText_ = windowText;
    sysBack_ = window;
    for (auto& c : columnBack_)
        if (c == oldBack) c = window;
}

std::uint32_t* CSpreadData::row(int r) const
{
    if (r < 0 || r >= rowCount_) return nullptr;
    return reinterpret_cast<std::uint32_t*>(rows_.GetPtr(r));
}

// Empties the rows, the colour sets and the cached uniform set together, because a row's set
// number means nothing without its store. This comes before the size test, so a refusal leaves no
// rows. The byte count must fit a signed 32-bit value: 134217665 rows need 2147483640 bytes and
// pass, one more row does not.
bool CSpreadData::setupRows(int expectedRows)
{
    const int64_t bytes = static_cast<int64_t>(expectedRows) * kRowWords * 4 + 1000;
    rowCount_ = 0;
    setColumns_ = columnCount_;
    setWords_.clear();
    setIndex_.clear();
    uniformValid_ = false;
    if (bytes > 0x7fffffff) {
        rows_.Free();
        return false;
    }
    return rows_.Setup(nullptr, static_cast<int32_t>(bytes), kRowWords * 4, 0) != 0;
}

bool CSpreadData::rowsMatchColumns() const
{
    return rows_.GetElementSize() == kRowWords * 4 && setColumns_ == columnCount_;
}

const std::uint32_t* CSpreadData::colourSet(std::uint32_t index) const
{
    return setWords_.data() + static_cast<size_t>(index) * static_cast<size_t>(setWords());
}

// Finds a set by the raw bytes of its words or appends it, so equal colours get one number. With 3
// columns a set is 6 words, and a store of 12 words gives the next set number 2. The words must
// not lie in setWords_ itself, which the insert may move; callers pass scratchSet_.
std::uint32_t CSpreadData::internSet(const std::uint32_t* words)
{
    const size_t n = static_cast<size_t>(setWords());
    std::string key(reinterpret_cast<const char*>(words), n * 4);
    auto found = setIndex_.find(key);
    if (found != setIndex_.end()) return found->second;
    // Without columns every set is the empty one.
    const auto index = static_cast<std::uint32_t>(n == 0 ? 0 : setWords_.size() / n);
    setWords_.insert(setWords_.end(), words, words + n);
    setIndex_.emplace(std::move(key), index);
    return index;
}

// The last result is remembered so that a run of appended rows in the same two colours builds and
// looks up the set only once. It holds until the sets are cleared or renumbered, which is why both
// places reset uniformValid_.
std::uint32_t CSpreadData::uniformSet(ColorRef text, ColorRef back)
{
    if (uniformValid_ && uniformText_ == text && uniformBack_ == back) return uniformIndex_;
    scratchSet_.resize(static_cast<size_t>(setWords()));
    for (size_t c = 0; c < static_cast<size_t>(setColumns_); ++c) {
        scratchSet_[2 * c] = text;
        scratchSet_[2 * c + 1] = back;
    }
    uniformIndex_ = internSet(scratchSet_.data());
    uniformText_ = text;
    uniformBack_ = back;
    uniformValid_ = true;
    return uniformIndex_;
}

// Sets no row refers to any more are dropped once they outnumber the rows
// twice over, so colouring cells one by one cannot grow the store without
// bound.
void CSpreadData::dropUnusedSets()
{
    const size_t n = static_cast<size_t>(setWords());
    if (n == 0) return;
    const size_t sets = setWords_.size() / n;
    // With 10 rows the sweep starts at 65 sets, with 100 rows at 201. It leaves at most one set
    // per row, so it does not recur on every change.
    if (sets <= 64 || sets <= 2 * static_cast<size_t>(rowCount_)) return;
    std::vector<std::uint32_t> renumbered(sets, UINT32_MAX);
    std::vector<std::uint32_t> kept;
    std::unordered_map<std::string, std::uint32_t> index;
    for (int r = 0; r < rowCount_; ++r) {
        std::uint32_t* w = row(r);
        std::uint32_t& to = renumbered[w[3]];
        if (to == UINT32_MAX) {
            const std::uint32_t* set = colourSet(w[3]);
            to = static_cast<std::uint32_t>(kept.size() / n);
            index.emplace(std::string(reinterpret_cast<const char*>(set), n * 4), to);
            kept.insert(kept.end(), set, set + n);
        }
        w[3] = to;
    }
    setWords_.swap(kept);
    setIndex_.swap(index);
    uniformValid_ = false;
}

// Works on a copy, because other rows may share the set. An edit that changes nothing returns
// early and adds no set. The old set pointer is not used after the sweep or internSet, as either
// can move the store.
template <typename Change>
void CSpreadData::recolourRow(std::uint32_t* w, Change change, bool mayDropSets)
{
    const size_t n = static_cast<size_t>(setWords());
    const std::uint32_t* set = colourSet(w[3]);
    scratchSet_.assign(set, set + n);
    change(scratchSet_.data());
    if (std::equal(scratchSet_.begin(), scratchSet_.end(), set)) return;
    if (mayDropSets) dropUnusedSets();
    w[3] = internSet(scratchSet_.data());
}

bool CSpreadData::appendRow(std::uint32_t key, int image, ColorRef text, ColorRef back)
{
    const std::uint32_t w[kRowWords] = {key, static_cast<std::uint32_t>(image), 0, uniformSet(text, back)};
    if (rows_.SetAt(-1, w) < 0) return false;
    rowCount_ = rows_.GetCount();
    return true;
}

// Table, callback and record count are replaced before the row table is set up, so they stay
// changed even when that fails. Null columns keep the earlier columns, while an empty text
// function drops the earlier callback. A table with no records succeeds with no rows.
int CSpreadData::SetData(CZfvTable* table, const SpreadColumnDef* columns, SpreadTextFn text,
                         const CBitSet* records, ColorRef textColour, ColorRef background)
{
    if (!table) return 0;
    if (!columns && columnCount_ == 0) return 0;
    table_ = table;
    int32_t n = 0;
    table_->GetCounts(nullptr, &n);
    recordCount_ = n;
    text_ = std::move(text);
    rowCount_ = 0;

    if (columns) {
        columnData_.clear();
        titles_.clear();
        widths_.clear();
        formats_.clear();
        int i = 0;
        for (; columns[i].title && i < kSpreadMaxColumns; ++i) {
            titles_.emplace_back(columns[i].title);
            widths_.push_back(columns[i].width);
            formats_.push_back(columns[i].format);
            columnData_.push_back(columns[i].data);
        }
        columnCount_ = i;
    }

    table_->GetCounts(nullptr, &n);
    if (!setupRows(n)) return 0;
    if (n == 0) return 1;

    if (records) {
        // Set bits in ascending order, up to the first one whose record is
        // missing or empty.
        for (int32_t key = records->FindSet(0, 1); key >= 0; key = records->FindSet(key + 1, 1)) {
            if (table_->GetSize(static_cast<uint32_t>(key)) == 0) break;
            if (!appendRow(static_cast<uint32_t>(key), -1, textColour, background)) break;
        }
    } else {
        for (int32_t key = 0; key < n; ++key)
            if (!appendRow(static_cast<uint32_t>(key), -1, textColour, background)) break;
    }
    rowCount_ = rows_.GetCount();
    return 1;
}

int CSpreadData::RebuildFromSet(const CBitSet* records)
{
    if (!records || !table_) return 0;
    int32_t n = 0;
    table_->GetCounts(nullptr, &n);
    recordCount_ = n;
    if (!setupRows(n)) return 0;
    for (int32_t key = records->FindSet(0, 1); key >= 0; key = records->FindSet(key + 1, 1)) {
        if (table_->GetSize(static_cast<uint32_t>(key)) == 0) break;
        if (!appendRow(static_cast<uint32_t>(key), -1, sysText_, sysBack_)) break;
    }
    rowCount_ = rows_.GetCount();
    return 1;
}

// Bytes 2C 01 give 300. The result -1 stands for a missing table, record or usable field, but a
// stored FF FF FF FF reads as -1 too.
int CSpreadData::fieldValue(std::uint32_t key, int field)
{
    if (field < 0 || !table_) return -1;
    if (!table_->GetTable(key, &record_)) return -1;
    int32_t found = 0;
    const char* v = record_.Get(static_cast<uint32_t>(field), &found);
    const int32_t size = record_.GetSize(static_cast<uint32_t>(field));
    // A 32-bit value is stored as 4 little-endian bytes; shorter values are
    // taken as they are, longer ones are not a number.
    if (!found || size < 1 || size > 4) return -1;
    std::uint32_t value = 0;
    for (int32_t i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(v[i])) << (8 * i);
    return static_cast<int>(value);
}

// Adds rows for the keys from the old record count on: a table grown from 100 to 103 gets keys
// 100, 101 and 102. A record set given at binding is not applied to them.
int CSpreadData::AppendNewRecords(ColorRef textColour, ColorRef background, int imageField)
{
    if (!table_) return 0;
    int32_t n = 0;
    table_->GetCounts(nullptr, &n);
    if (!rowsMatchColumns() && !setupRows(n)) return 0;
    for (int32_t key = recordCount_; key < n; ++key) {
        const int image = imageField == -1 ? -1 : fieldValue(static_cast<uint32_t>(key), imageField);
        if (!appendRow(static_cast<uint32_t>(key), image, textColour, background)) break;
    }
    recordCount_ = n;
    rowCount_ = rows_.GetCount();
    return 1;
}

// images is indexed by record key, not by position among the new rows, so it must reach up to the
// table's last key.
int CSpreadData::AppendNewRecordsFromArray(ColorRef textColour, ColorRef background,
                                           const int* images)
{
    if (!table_) return 0;
    int32_t n = 0;
    table_->GetCounts(nullptr, &n);
    if (!rowsMatchColumns() && !setupRows(n)) return 0;
    for (int32_t key = recordCount_; key < n; ++key)
        if (!appendRow(static_cast<uint32_t>(key), images ? images[key] : -1, textColour, background))
            break;
    recordCount_ = n;
    rowCount_ = rows_.GetCount();
    return 1;
}

const std::string& CSpreadData::ColumnTitle(int column) const
{
    if (column < 0 || column >= columnCount_) return kNoTitle;
    return titles_[static_cast<size_t>(column)];
}
int CSpreadData::ColumnWidth(int column) const
{
    return column >= 0 && column < columnCount_ ? widths_[static_cast<size_t>(column)] : 0;
}
int CSpreadData::ColumnFormat(int column) const
{
    return column >= 0 && column < columnCount_ ? formats_[static_cast<size_t>(column)] : 0;
}
std::uint32_t CSpreadData::ColumnData(int column) const
{
    return column >= 0 && column < columnCount_ ? columnData_[static_cast<size_t>(column)] : 0;
}

int CSpreadData::FindRecordRow(int record) const
{
    if (rowCount_ == 0) return -1;
    const int32_t i = rows_.FindInt(static_cast<uint32_t>(record), 0);
    return i < 0 ? -1 : i;
}

int CSpreadData::RecordOfRow(int r) const
{
    const std::uint32_t* w = row(r);
    return w ? static_cast<int>(w[0]) : -1;
}

// The flag comes back as bit 31 itself, not as 1: column data 0x80000005 gives field 5 and the
// smallest int.
int CSpreadData::GetCellInfo(int column, int r, int* record, int* field, int* callbackFlag) const
{
    const std::uint32_t* w = row(r);
    if (!w || column < 0 || column >= columnCount_) return 0;
    const std::uint32_t data = columnData_[static_cast<size_t>(column)];
    if (record) *record = static_cast<int>(w[0]);
    if (field) *field = static_cast<int>(data & 0x7fffffffu);
    if (callbackFlag) *callbackFlag = static_cast<int>(data & kSpreadCallbackFlag);
    return 1;
}

// Texts from the callback or a record lie in buffer_, so a callback that asks for another cell's
// text overwrites the buffer it is filling. A flagged column with no callback set falls through
// and is read as a record field.
const char* CSpreadData::GetCellText(int column, int r, int textOnly)
{
    static const char kEmpty[] = "";
    const std::uint32_t* w = row(r);
    if (!w || column < 0 || column >= columnCount_) return kEmpty;
    const std::uint32_t data = columnData_[static_cast<size_t>(column)];
    // Field 0x7fffffff is always blank, whatever the callback flag says.
    if ((data & 0x7fffffffu) == kSpreadBlankColumn) return kEmpty;
    const std::uint32_t key = w[0];
    buffer_[0] = '\0';
    if ((data & kSpreadCallbackFlag) && text_) {
        const int rc = text_(grid_, static_cast<int>(key), data & 0x7fffffffu, textOnly, r, buffer_);
        if (rc != 0) buffer_[0] = '\0';
        terminateWhole(buffer_);
        return buffer_;
    }
    if (table_ && table_->GetTable(key, &record_)) {
        int32_t found = 0;
        const uint32_t field = data & 0x7fffffffu;
        const char* v = record_.Get(field, &found);
        if (found) {
            // The value is a NUL-ended text; a value without a NUL ends at
            // its size.
            const int32_t size = record_.GetSize(field);
            std::string tmp(v, static_cast<size_t>(size));
            copyWhole(buffer_, tmp.c_str(), kSpreadTextBytes - 1);
        }
    }
    return buffer_;
}

// The copy is given no length, so buffer must hold kSpreadTextBytes. textOnly is 1, which tells
// the callback to leave the row's colours alone.
char* CSpreadData::GetCellTextCopy(char* buffer, int column, int r)
{
    if (!buffer) return buffer;
    std::strcpy(buffer, GetCellText(column, r, 1));
    return buffer;
}

// Column c has its text colour at word 2c of the set and its background at 2c + 1: column 3 reads
// words 6 and 7. Cells outside the grid give the default colours.
void CSpreadData::GetCellColors(int column, int r, ColorRef* text, ColorRef* background) const
{
    const std::uint32_t* w = row(r);
    if (!w || column < 0 || column >= columnCount_) {
        if (text) *text = sysText_;
        if (background) *background = sysBack_;
        return;
    }
    const std::uint32_t* set = colourSet(w[3]);
    if (text) *text = set[2 * column];
    if (background) *background = set[2 * column + 1];
}

int CSpreadData::SetCellColors(int column, int r, ColorRef text, ColorRef background)
{
    std::uint32_t* w = row(r);
    if (!w || column < 0 || column >= columnCount_) return 0;
    recolourRow(w, [&](std::uint32_t* set) {
        if (text != kNoColor) set[2 * column] = text;
        if (background != kNoColor) set[2 * column + 1] = background;
    });
    return 1;
}

int CSpreadData::SetRowColors(int r, ColorRef text, ColorRef background)
{
    std::uint32_t* w = row(r);
    if (!w) return 0;
    recolourRow(w, [&](std::uint32_t* set) {
        for (int c = 0; c < columnCount_; ++c) {
            if (text != kNoColor) set[2 * c] = text;
            if (background != kNoColor) set[2 * c + 1] = background;
        }
    });
    return 1;
}

int CSpreadData::SetColumnColors(int column, ColorRef text, ColorRef background)
{
    if (column < 0 || column >= columnCount_) return 0;
    if (background != kNoColor) columnBack_[static_cast<size_t>(column)] = background;
    // Each set is changed once; every row that had it takes the changed one
    // (no set is renumbered meanwhile).
    dropUnusedSets();
    // Maps an old set number to its new one. With 1000 rows on one shared set, the first row does
    // the edit and 999 take its result. A sweep inside the loop would renumber the sets and make
    // these keys wrong, hence the false below.
    std::unordered_map<std::uint32_t, std::uint32_t> changed;
    for (int r = 0; r < rowCount_; ++r) {
        std::uint32_t* w = row(r);
        auto done = changed.find(w[3]);
        if (done != changed.end()) {
            w[3] = done->second;
            continue;
        }
        const std::uint32_t from = w[3];
        recolourRow(w, [&](std::uint32_t* set) {
            if (text != kNoColor) set[2 * column] = text;
            if (background != kNoColor) set[2 * column + 1] = background;
        }, false);
        changed.emplace(from, w[3]);
    }
    return 1;
}

void CSpreadData::SetAllColors(ColorRef text, ColorRef background)
{
    if (background != kNoColor) std::fill(columnBack_.begin(), columnBack_.end(), background);
    for (int r = 0; r < rowCount_; ++r) SetRowColors(r, text, background);
}

ColorRef CSpreadData::ColumnDefaultBack(int column) const
{
    // The limit is the maximum, not the current column count, as columnBack_ also has entries for
    // columns not yet defined.
    if (column < 0 || column >= kSpreadMaxColumns) return sysBack_;
    return columnBack_[static_cast<size_t>(column)];
}

int CSpreadData::SetRowImage(int r, int image)
{
    std::uint32_t* w = row(r);
    if (!w) return 0;
    w[1] = static_cast<std::uint32_t>(image);
    return 1;
}

// An image of -1 is stored as 0xFFFFFFFF and comes back as -1, the same answer as for a missing
// row.
int CSpreadData::GetRowImage(int r) const
{
    const std::uint32_t* w = row(r);
    return w ? static_cast<int>(w[1]) : -1;
}

int CSpreadData::SetRowValue(int r, int value)
{
    std::uint32_t* w = row(r);
    if (!w) return 0;
    w[2] = static_cast<std::uint32_t>(value);
    return 1;
}

int CSpreadData::GetRowValue(int r) const
{
    const std::uint32_t* w = row(r);
    return w ? static_cast<int>(w[2]) : -1;
}

// word has to be 1 or 2, since word 0 is the record key and word 3 the colour set number. A record
// without a usable field puts -1 in the word.
void CSpreadData::LoadRowWordFromField(int word, int field)
{
    for (int r = 0; r < rowCount_; ++r) {
        std::uint32_t* w = row(r);
        w[word] = static_cast<std::uint32_t>(fieldValue(w[0], field));
    }
}

void CSpreadData::LoadRowWordFromArray(int word, const int* values)
{
    if (!values) return;
    for (int r = 0; r < rowCount_; ++r) {
        std::uint32_t* w = row(r);
        w[word] = static_cast<std::uint32_t>(values[w[0]]);
    }
}

// Reads the whole record, replaces one field and writes it back, so the other fields stay. The
// value is stored low byte first, as fieldValue reads it: 300 becomes 2C 01 00 00.
void CSpreadData::StoreRowWordToField(int word, int field)
{
    if (!table_ || field < 0) return;
    for (int r = 0; r < rowCount_; ++r) {
        const std::uint32_t* w = row(r);
        // A failed read must not leave the previous row's fields in record_, or they would be
        // written under this key.
        if (!table_->GetTable(w[0], &record_)) record_.Reset();
        unsigned char bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(w[word] >> (8 * i));
        record_.Set(static_cast<uint32_t>(field), 4, bytes);
        table_->SetTable(w[0], &record_);
    }
}

// values is indexed by record key and must reach the highest key that has a row; entries of
// records without a row keep their values.
void CSpreadData::StoreRowWordToArray(int word, int* values) const
{
    if (!values) return;
    for (int r = 0; r < rowCount_; ++r) {
        const std::uint32_t* w = row(r);
        values[w[0]] = static_cast<int>(w[word]);
    }
}
