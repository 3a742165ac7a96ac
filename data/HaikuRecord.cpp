/*
 * Holds one haiku record as a working copy between the table and its callers. Move copies a row
 * into record_ and its entry list into entries_; the column readers and setters work on those
 * copies, and Write folds entries_ back into the record and stores it over the row, as a new row
 * or as a derived one. row_ and generation_ tell whether the copy still matches the table, and
 * changed_ whether it has unsaved edits. The column readers send their output through Sink, which
 * serves a plain buffer and a library string alike.
 */
#include "data/HaikuRecord.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/core/SjisText.h"
#include "data/CodeTables.h"
#include "data/HaikuTable.h"
#include "data/Settings.h"

namespace {

constexpr const char* kMarkText = "●";

// Length of the Shift-JIS character at p, 1 or 2 bytes, but at most left, so a lead byte standing
// last counts as one byte and nothing is read past the end.
inline int32_t charLength(const BYTE* p, uint32_t left)
{
    const BYTE b = p[0];
    const int32_t n = SjisSingleByte(b) ? 1 : 2;
    return uint32_t(n) > left ? int32_t(left) : n;
}

// Store codes of the record table to the cursor's failure codes.
int32_t storeFailure(int32_t base, int32_t code)
{
    // With base 5070, codes 1, 2 and 3 give 5070, 5071 and 5072, and other codes 5073.
    if (code >= 1 && code <= 3) return base + code - 1;
    return base + 3;
}

void emptyTable(CZfvTable& t)
{
    if (t.IsCreated()) t.Reset();
}

int32_t eraOption() { return GetSettingInt(kSetEraDisplay); }

// The fields Write changes for a new or derived record, kept to be put
// back when the store fails.
struct LinkFields {
    static constexpr uint32_t kKeys[4] = {kHaikuId, kHaikuStatus, kHaikuHasDerived, kHaikuParentId};
    // Absent and 0 are different states: PutBack must delete a field that was absent, because the
    // mere presence of kHaikuParentId makes a record count as derived.
    bool present[4] = {};
    int32_t value[4] = {};

    void Take(const CZfvTable& t)
    {
        for (int i = 0; i < 4; ++i) {
            int32_t found = 0;
            t.Get(kKeys[i], &found);
            present[i] = found != 0;
            value[i] = TableInt(t, kKeys[i], 0);
        }
    }
    void PutBack(CZfvTable& t) const
    {
        for (int i = 0; i < 4; ++i) {
            if (present[i])
                t.Set(kKeys[i], 4, &value[i]);
            else
                t.Delete(kKeys[i]);
        }
    }
};

int32_t setInt(CZfvTable& t, uint32_t key, int32_t v) { return t.Set(key, 4, &v); }

}  // namespace

// ---- output sink --------------------------------------------------------

// Collects a column's output into a sized buffer (whole characters only,
// NUL-ended) or into a library string.
class CHaikuRecord::Sink {
public:
    Sink(char* buffer, int32_t size) : buffer_(buffer), size_(size)
    {
        if (buffer_ && size_ > 0) buffer_[0] = 0;
    }
    explicit Sink(CLibString* out) : string_(out)
    {
        if (string_) string_->Clear();
    }

    void Text(const char* text, uint32_t length)
    {
        // Once a piece did not fit, later pieces are dropped too, so no text appears after a gap.
        // An empty piece returns before Append, where FormatDateText uses length 0 to pass a whole
        // text.
        if (full_ || length == 0) return;
        if (string_) {
            if (!string_->Append(text, int32_t(length))) full_ = true;
            return;
        }
        if (!buffer_ || size_ < 1) return;
        const BYTE* p = reinterpret_cast<const BYTE*>(text);
        uint32_t i = 0;
        while (i < length) {
            const int32_t n = charLength(p + i, length - i);
            // One byte is kept for the NUL. With size 4, two 2-byte characters do not both fit:
            // the second would bring the total to 4 against a limit of 3, so only the first is
            // kept.
            if (used_ + n > size_ - 1) {
                full_ = true;
                break;
            }
            std::memcpy(buffer_ + used_, p + i, size_t(n));
            used_ += n;
            i += uint32_t(n);
        }
        buffer_[used_] = 0;
    }
    void Text(const char* text) { Text(text, uint32_t(std::strlen(text))); }
    void Text(const CLibString& s) { Text(s.Text(), uint32_t(s.Length())); }

    // Raw bytes; false when a buffer cannot hold them.
    bool Raw(const void* bytes, int32_t n)
    {
        if (string_) return string_->Append(static_cast<const char*>(bytes), n) != 0;
        // Raw values go to the start of the buffer without a NUL, so an exact fit is enough, 4
        // bytes for an id. They are not cut: a value that does not fit is not copied at all.
        if (!buffer_ || size_ < n) return false;
        std::memcpy(buffer_, bytes, size_t(n));
        return true;
    }

private:
    char* buffer_ = nullptr;
    int32_t size_ = 0;
    int32_t used_ = 0;
    CLibString* string_ = nullptr;
    bool full_ = false;
};

// ---- dates ----------------------------------------------------------------

void FormatDateParts(const CDateTime& date, int32_t eraFlag, CLibString* era, CLibString* year,
                     CLibString* month, CLibString* day)
{
    // All outputs are cleared first, since a coarse date returns early and leaves the finer parts
    // empty. Null outputs are allowed.
    for (CLibString* s : {era, year, month, day})
        if (s) s->Clear();
    if (date.year == 0) return;
    // 1 shows the era alone when there is one, 2 stops after the year, 3 after the month; other
    // values show the day as well.
    const int precision = date.kind;
    int eraIndex = -1;
    int16_t eraYear = 0;
    bool hasEra = false;
    if (eraFlag || precision == 1) hasEra = date.ToEra(&eraIndex, &eraYear) == 1;

    char buf[16];
    auto put = [&](CLibString* s, const char* pattern, int v) {
        if (!s) return;
        std::snprintf(buf, sizeof buf, pattern, v);
        s->Assign(buf);
    };
    if (!hasEra) {
        put(year, "%d", date.year);
        if (precision == 2) return;
        put(month, "%02d", date.month);
        if (precision == 3) return;
        put(day, "%02d", date.day);
        return;
    }
    if (era) era->Assign(CDateTime::GetEraName(eraIndex));
    if (precision == 1) return;
    put(year, "%2d", eraYear);
    if (precision == 2) return;
    put(month, "%02d", date.month);
    if (precision == 3) return;
    put(day, "%02d", date.day);
}

void FormatDateText(const CDateTime& date, int32_t eraFlag, CLibString* out)
{
    if (!out) return;
    out->Clear();
    if (date.year == 0) return;
    CLibString era, year, month, day;
    FormatDateParts(date, eraFlag, &era, &year, &month, &day);
    // A unit follows only a part that has text: 1 May 2024 gives "令和 6年05月01日" with the era and
    // "2024年05月01日" without; with kind 3 the latter ends after 月.
    out->Append(era.Text(), 0);
    out->Append(year.Text(), 0);
    if (year.Length()) out->Append("年", 0);
    out->Append(month.Text(), 0);
    if (month.Length()) out->Append("月", 0);
    out->Append(day.Text(), 0);
    if (day.Length()) out->Append("日", 0);
}

// ---- the cursor -------------------------------------------------------------

CHaikuRecord::CHaikuRecord(CHaikuTable* table)
    : table_(table), record_(1000, 100000), entries_(1000, 100000)
{
}

CHaikuRecord::~CHaikuRecord() = default;

void CHaikuRecord::Attach(CHaikuTable* table)
{
    // The held record and entries stay, but no row is current, so a Write before the next Move
    // appends them to the new table.
    table_ = table;
    row_ = -1;
    changed_ = 0;
}

intptr_t CHaikuRecord::GetAttr(int32_t kind) const
{
    switch (kind) {
    // The caller gets a pointer to the cursor's own entry table, whose content the next Move or
    // Clear may replace.
    case 1: return reinterpret_cast<intptr_t>(&entries_);
    case 2: return row_;
    case 4: return changed_;
    default: return 0;
    }
}

void CHaikuRecord::Clear(int32_t kind)
{
    if (kind == 1) {
        // Kind 1 removes only these four fields and keeps the rest, such as author, place and the
        // entries; other kinds empty everything. As row_ is reset below, a Write that follows
        // appends a new row.
        for (uint32_t key : {kHaikuText, kHaikuId, kHaikuStatus, kHaikuLegacyDate}) record_.Delete(key);
    } else {
        emptyTable(record_);
        emptyTable(entries_);
    }
    row_ = -1;
    changed_ = 0;
}

int32_t CHaikuRecord::Move(int32_t row)
{
    if (!table_) return 5029;
    // Moving to the current row again does nothing while the table's generation is unchanged, so
    // unsaved edits survive; any other move on an attached table discards them.
    if (row >= 0 && row == row_ && generation_ == table_->Generation()) return 0;
    // The old state is dropped before the checks, so a failed move leaves an empty record and no
    // current row.
    row_ = -1;
    changed_ = 0;
    emptyTable(record_);
    emptyTable(entries_);
    if (row < 0 || row >= table_->Count()) return 5020;
    if (!table_->GetRow(&record_, row)) {
        emptyTable(record_);
        return 5020;
    }
    record_.GetTable(kHaikuEntries, &entries_);
    row_ = row;
    generation_ = table_->Generation();
    return 0;
}

int32_t CHaikuRecord::Write(int32_t mode, int32_t* row)
{
    if (!table_) return 5079;

    // Entry counts, the list itself and the scratch field.
    entries_.Compact();
    int32_t n = 0, published = 0;
    if (entries_.IsCreated()) {
        const CZfvIndex* index = entries_.GetIndex();
        const BYTE* data = entries_.GetData();
        n = index->GetCount();
        for (int32_t i = 0; i < n; ++i) {
            const ZfvEntry* e = index->EntryAt(i);
            const BYTE* p;
            uint32_t len;
            // An entry counts as published when bytes 6 and 7 of its eight-byte date are not both
            // zero; a shorter field does not count.
            if (RecordImageField(data + e->offset, e->size, kEntryPublished, &p, &len) && len >= 8 &&
                (p[6] | p[7]) != 0)
                ++published;
        }
    }
    // From here the first failing store keeps its code and the later ones are skipped, up to the
    // common return.
    int32_t code = setInt(record_, kHaikuEntryCount, n);
    if (!code) code = setInt(record_, kHaikuPublishedCount, published);
    if (!code) code = record_.SetTable(kHaikuEntries, &entries_);
    if (!code) code = setInt(record_, kHaikuScratchRow, 0);

    // Fields every stored record carries.
    for (uint32_t key : {kHaikuText, kHaikuAuthor, kHaikuPlace, kHaikuSubject}) {
        int32_t found = 0;
        record_.Get(key, &found);
        if (!found && !code) code = record_.SetString(key, "");
    }
    int32_t found = 0;
    record_.Get(kHaikuSeason, &found);
    if (!found && !code) code = setInt(record_, kHaikuSeason, kSeasonNone);
    record_.Get(kHaikuDate, &found);
    if (!found && !code) {
        const BYTE zero[8] = {};
        code = record_.Set(kHaikuDate, 8, zero);
    }
    if (code) return storeFailure(5070, code);
    record_.Compact();

    // A row of content the table no longer holds (it was reloaded, or the
    // row is gone) is never written over.
    const bool staleRow = row_ >= 0 && (generation_ != table_->Generation() || row_ >= table_->Count());
    // Appending comes before the stale test because it overwrites nothing: the content of a lost
    // row can still be saved as a new one. Without a current row every mode appends, derived
    // included.
    if (mode == kWriteAppend || row_ < 0) return WriteAppend(row);
    // This also guards WriteDerived, which would otherwise mark whatever row now stands at row_ as
    // the parent.
    if (staleRow) return 5020;
    if (mode == kWriteDerived) return WriteDerived(row);

    code = table_->Records()->SetTable(uint32_t(row_), &record_);
    if (code) return storeFailure(5070, code);
    if (TableInt(record_, kHaikuStatus, -1) == kStatusDeleted) table_->SetHasDeleted(1);
    table_->SetChanged(1);
    changed_ = 0;
    if (row) *row = row_;
    return 0;
}

// Stores the record as an independent new haiku: id -1, status new and no links to a parent or a
// derived haiku. The cursor does not move to it; its row is reported only through row. With no
// current row, a second Write therefore appends another copy.
int32_t CHaikuRecord::WriteAppend(int32_t* row)
{
    LinkFields saved;
    saved.Take(record_);
    int32_t code = setInt(record_, kHaikuId, -1);
    if (!code) code = setInt(record_, kHaikuStatus, kStatusNew);
    record_.Delete(kHaikuHasDerived);
    record_.Delete(kHaikuParentId);
    const int32_t newRow = table_->Count();
    if (!code) code = table_->Records()->SetTable(uint32_t(newRow), &record_);
    if (code) {
        // The working copy gets its id, status and links back, so a later retry still sees which
        // haiku it came from.
        saved.PutBack(record_);
        return storeFailure(5070, code);
    }
    table_->SetChanged(1);
    changed_ = 0;
    if (row) *row = newRow;
    return 0;
}

// Stores the record as a child of the current row in three steps: add the child at the end, mark
// the parent, then let the table place the child. A failure in the first two puts the link fields
// of the working copy back.
int32_t CHaikuRecord::WriteDerived(int32_t* row)
{
    const int32_t parentRow = row_;
    // Read before the id is overwritten with -1 below; a parent that has no id yet passes on -1.
    const int32_t parentId = TableInt(record_, kHaikuId, -1);
    LinkFields saved;
    saved.Take(record_);
    int32_t code = setInt(record_, kHaikuId, -1);
    if (!code) code = setInt(record_, kHaikuStatus, kStatusNew);
    record_.Delete(kHaikuHasDerived);
    if (!code) code = setInt(record_, kHaikuParentId, parentId);
    record_.Compact();
    const int32_t newRow = table_->Count();
    CZfvTable* records = table_->Records();
    if (!code) code = records->SetTable(uint32_t(newRow), &record_);
    if (code) {
        saved.PutBack(record_);
        return storeFailure(5070, code);
    }
    // The parent is marked only once its derived haiku is stored; when the
    // mark cannot be stored, the derived haiku goes again.
    code = table_->SetRowInt(parentRow, kHaikuHasDerived, 1);
    if (code) {
        // The child was added last, so deleting it leaves the other row numbers alone.
        records->Delete(uint32_t(newRow));
        saved.PutBack(record_);
        return storeFailure(5070, code);
    }
    // The child may end on another row than newRow, so the returned one becomes current; unlike
    // after WriteAppend, the cursor then stands on the new haiku.
    row_ = table_->PlaceDerived(parentRow, newRow, parentId);
    table_->SetChanged(1);
    changed_ = 0;
    if (row) *row = row_;
    return 0;
}

// ---- reading columns --------------------------------------------------------

int32_t CHaikuRecord::GetColumnText(char* buffer, int32_t size, int32_t code) const
{
    // A cut text still returns 0; a raw value too large for the buffer returns 5030.
    Sink out(buffer, size);
    return ColumnInto(out, code);
}

int32_t CHaikuRecord::GetColumnText(CLibString* out, int32_t code) const
{
    if (!out) return 5030;
    Sink sink(out);
    return ColumnInto(sink, code);
}

int32_t CHaikuRecord::ColumnInto(Sink& out, int32_t code) const
{
    uint32_t len;
    auto text = [&](uint32_t key) {
        const char* p = TableText(record_, key, &len);
        out.Text(p, len);
        return 0;
    };
    auto raw = [&](const void* p, int32_t n) { return out.Raw(p, n) ? 0 : 5030; };
    // Each text is followed by a slash, the last one too: "A" and "B" give "A/B/". The first entry
    // with an empty field ends the list.
    auto entryList = [&](uint32_t key) {
        if (!entries_.IsCreated()) return 0;
        const CZfvIndex* index = entries_.GetIndex();
        const BYTE* data = entries_.GetData();
        for (int32_t i = 0; i < index->GetCount(); ++i) {
            const ZfvEntry* e = index->EntryAt(i);
            const char* p = RecordImageText(data + e->offset, e->size, key, &len);
            if (len == 0) break;
            out.Text(p, len);
            out.Text("/", 1);
        }
        return 0;
    };

    switch (code) {
    case kColumnText: return text(kHaikuText);
    case kColumnAuthor: return text(kHaikuAuthor);
    case kColumnPlace: return text(kHaikuPlace);
    case kColumnSubject: return text(kHaikuSubject);
    case kColumnMemo: return text(kHaikuMemo);
    case kColumnSeasonName: {
        const char* name = GetSeasonName(TableInt(record_, kHaikuSeason, kSeasonNone));
        out.Text(name ? name : "");
        return 0;
    }
    case kColumnDateText: {
        CDateTime d;
        TableDate(record_, kHaikuDate, &d);
        CLibString s;
        FormatDateText(d, eraOption(), &s);
        out.Text(s);
        return 0;
    }
    case kColumnHasEntries:
    case kColumnHasPublished:
        // The marks come from counts that Write sets, so an entry added since then does not show
        // yet.
        if (TableInt(record_, code == kColumnHasEntries ? kHaikuEntryCount : kHaikuPublishedCount, 0) != 0)
            out.Text(kMarkText);
        return 0;
    case kColumnId: {
        const int32_t v = TableInt(record_, kHaikuId, -1);
        return raw(&v, 4);
    }
    case kColumnStatus: {
        const BYTE v = BYTE(TableInt(record_, kHaikuStatus, kStatusNew));
        return raw(&v, 1);
    }
    case kColumnSeasonCode: {
        const BYTE v = BYTE(TableInt(record_, kHaikuSeason, kSeasonNone));
        return raw(&v, 1);
    }
    case kColumnDateRaw: {
        BYTE d[8];
        TableDate(record_, kHaikuDate, d);
        return raw(d, 8);
    }
    case kColumnPlaceSubject:
        text(kHaikuPlace);
        out.Text("/", 1);
        return text(kHaikuSubject);
    case kColumnEntryNames: return entryList(kEntryName);
    case kColumnEvaluations: return entryList(kEntryEvaluation);
    case kColumnIsDerived: {
        // Presence decides, not the value: a child whose parent had no id carries a parent id of
        // -1 and is still derived.
        int32_t found = 0;
        record_.Get(kHaikuParentId, &found);
        const BYTE v = found ? 1 : 0;
        return raw(&v, 1);
    }
    case kColumnParentId: {
        const int32_t v = TableInt(record_, kHaikuParentId, -1);
        return raw(&v, 4);
    }
    default: return 5030;
    }
}

// ---- storing fields ---------------------------------------------------------

int32_t CHaikuRecord::SetField(int32_t code, const void* value)
{
    // kind says what value points to: NUL-ended text, a 4-byte integer or an 8-byte date. marks
    // tells an edit of the haiku's content from bookkeeping such as id and status, which leaves
    // changed_ alone.
    struct Target {
        uint32_t key;
        int32_t kind;  // 0 text, 1 int, 2 date
        bool marks;
    };
    Target t;
    switch (code) {
    case kSetFieldText: t = {kHaikuText, 0, true}; break;
    case kSetFieldUnused2: t = {kHaikuUnused2, 0, true}; break;
    case kSetFieldSeason: t = {kHaikuSeason, 1, true}; break;
    case kSetFieldAuthor: t = {kHaikuAuthor, 0, true}; break;
    case kSetFieldDate: t = {kHaikuDate, 2, true}; break;
    case kSetFieldPlace: t = {kHaikuPlace, 0, true}; break;
    case kSetFieldSubject: t = {kHaikuSubject, 0, true}; break;
    case kSetFieldMemo: t = {kHaikuMemo, 0, true}; break;
    case kSetFieldId: t = {kHaikuId, 1, false}; break;
    case kSetFieldStatus: t = {kHaikuStatus, 1, false}; break;
    case kSetFieldParentId: t = {kHaikuParentId, 1, false}; break;
    case kSetFieldHasDerived: t = {kHaikuHasDerived, 1, false}; break;
    default: return 5040;
    }
    if (!value) return 5043;
    int32_t r;
    if (t.kind == 0)
        r = record_.SetString(t.key, static_cast<const char*>(value));
    else
        r = record_.Set(t.key, t.kind == 1 ? 4 : 8, value);
    if (r) return storeFailure(5041, r);
    if (t.marks) changed_ = 1;
    return 0;
}

// ---- entries ----------------------------------------------------------------

// Takes the marker out of every entry that carries it; the position of the
// first such entry, or -1 when none does.
int32_t CHaikuRecord::takeMarkers()
{
    int32_t first = -1;
    const CZfvIndex* index = entries_.GetIndex();
    for (int32_t i = 0; i < index->GetCount(); ++i) {
        // Entry and data are fetched anew on each turn, since the loop stores into the same table.
        const ZfvEntry* e = index->EntryAt(i);
        const BYTE* p;
        uint32_t len;
        if (!RecordImageField(entries_.GetData() + e->offset, e->size, kEntryMarker, &p, &len)) continue;
        if (first < 0) first = i;
        // Storing over an existing key keeps its place in the index.
        const uint32_t key = e->key;
        CZfvTable copy(16, 512);
        if (entries_.GetTable(key, &copy)) {
            copy.Delete(kEntryMarker);
            entries_.SetTable(key, &copy);
        }
    }
    return first;
}

// Builds the entry, stores it, sorts the list by submission date and reports where the entry ended
// up. Since sorting can move it, its old position cannot be used to find it; the marker field
// travels with the entry instead.
int32_t CHaikuRecord::AddSubEntry(const SubEntryInput& input)
{
    CZfvTable entry(16, 512);
    int32_t code = entry.Set(kEntrySubmitted, 8, &input.submitted);
    if (!code) code = entry.Set(kEntryPublished, 8, &input.published);
    if (!code) code = entry.SetString(kEntryName, input.name ? input.name : "");
    if (!code) code = entry.SetString(kEntryRemark, input.remark ? input.remark : "");
    if (!code) code = entry.SetString(kEntryEvaluation, input.evaluation ? input.evaluation : "");
    if (!code) code = entry.SetString(kEntryMarker, "");
    if (code) return storeFailure(5060, code);

    // Entries stored by earlier versions may still carry the marker: the
    // new entry's must be the only one.
    takeMarkers();
    // Keys run from 0 without gaps, so with entries 0, 1, 2 the count 3 is the next free key. An
    // entry already stored under a given index is replaced.
    const uint32_t at = input.index < 0 ? uint32_t(entries_.GetCount()) : uint32_t(input.index);
    code = entries_.SetTable(at, &entry);
    if (code) return storeFailure(5060, code);

    static const KeySpec kByDate[] = {{0, 8, 0, 0}, {-1, 0, 0, 0}};
    const int32_t sorted = SortRecordsByField(&entries_, kEntrySubmitted, kByDate);
    entries_.Compact();
    // Set even when the sort failed, because the entry is stored by then.
    changed_ = 1;

    // Find the new entry by its marker and take the marker out again, for
    // every caller: no stored entry keeps it.
    const int32_t position = takeMarkers();
    if (input.newIndex) *input.newIndex = position < 0 ? 0 : position;
    return sorted ? 0 : 5063;
}

int32_t CHaikuRecord::GetSubEntryText(char* buffer, int32_t size, int32_t index, int32_t code) const
{
    Sink out(buffer, size);
    return EntryInto(out, index, code);
}

int32_t CHaikuRecord::GetSubEntryText(CLibString* out, int32_t index, int32_t code) const
{
    if (!out) return 5050;
    Sink sink(out);
    return EntryInto(sink, index, code);
}

int32_t CHaikuRecord::EntryInto(Sink& out, int32_t index, int32_t code) const
{
    const BYTE* image = nullptr;
    uint32_t size = 0;
    // A negative index or a missing entry keeps image null and size 0, and an unknown column code
    // is still refused below.
    if (index >= 0 && entries_.IsCreated()) {
        int32_t found = 0;
        const char* p = entries_.Get(uint32_t(index), &found);
        if (found) {
            image = reinterpret_cast<const BYTE*>(p);
            size = uint32_t(entries_.GetSize(uint32_t(index)));
        }
    }
    uint32_t len;
    auto text = [&](uint32_t key) {
        const char* p = RecordImageText(image, size, key, &len);
        out.Text(p, len);
        return 0;
    };
    auto date = [&](uint32_t key, CDateTime* d) {
        const BYTE* p;
        uint32_t n;
        *d = CDateTime();
        // A missing or short field leaves the default date set above.
        if (RecordImageField(image, size, key, &p, &n) && n >= 8) std::memcpy(d, p, 8);
    };
    CDateTime d;
    switch (code) {
    case kEntryColumnName: return text(kEntryName);
    case kEntryColumnRemark: return text(kEntryRemark);
    case kEntryColumnEvaluation: return text(kEntryEvaluation);
    case kEntryColumnSubmittedText:
    case kEntryColumnPublishedText: {
        date(code == kEntryColumnSubmittedText ? kEntrySubmitted : kEntryPublished, &d);
        CLibString s;
        FormatDateText(d, eraOption(), &s);
        out.Text(s);
        return 0;
    }
    case kEntryColumnSubmittedRaw:
    case kEntryColumnPublishedRaw:
        date(code == kEntryColumnSubmittedRaw ? kEntrySubmitted : kEntryPublished, &d);
        return out.Raw(&d, 8) ? 0 : 5050;
    default: return 5050;
    }
}

int32_t CHaikuRecord::DeleteSubEntry(int32_t index)
{
    // Set before any check, so the record counts as changed even when nothing is deleted.
    changed_ = 1;
    if (!entries_.IsCreated()) return 0;
    if (index >= 0 && !entries_.Delete(uint32_t(index))) return 5080;
    if (entries_.Compact() != 0) return 5080;
    // Closes the gap in the keys: deleting 1 from 0, 1, 2 leaves 0, 2, which becomes 0, 1.
    // GetSubEntryText reads by these keys, and AddSubEntry takes the count as a free key.
    entries_.Renumber();
    return 0;
}
