/*
 * Copies selected haiku of the open notebook into another notebook, and writes a notebook as
 * tab-separated text. Both ways through CopyToNotebook end in CopyToNotebookDirect, which loads
 * the target, collects in skipped what it already holds, takes that out of rows, appends the rest
 * and saves once after the last look at the stop. The caller's two sets are changed on the way and
 * show afterwards what was chosen and what was left out. WriteNotebookText wraps
 * WriteNotebookTextFile and removes the folder when that fails.
 */
#include "data/NotebookCopy.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/core/BufferedIO.h"
#include "base/core/FileList.h"
#include "base/core/LibString.h"
#include "base/core/ProgressDlg.h"
#include "base/core/WinFile.h"
#include "data/BitScan.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/NotebookSearch.h"
#include "data/RecordImage.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

namespace {

constexpr int32_t kStoreFailed = 5070;

std::atomic<ShiftKeyQuery> g_shiftQuery{nullptr};

// The copy's worker hands its result over here.
std::atomic<int32_t> g_copyResult{0};

int32_t selectedRows(const CBitSet* rows)
{
    return rows && rows->GetBuffer() ? rows->Count() : 0;
}

// The copy's looks at the stop: one every kStopPointItems items of its
// walks, counted across them all (and across the threads of the target's
// load, whose parts may walk side by side).
class CopySteps final : public CHaikuTable::RowWalk {
public:
    // One item; true once the program's end stopped the copy.
    bool StopDue()
    {
        // Relaxed order is enough, as the counter only hands out distinct numbers. stopped_ is
        // never set back, so one stop seen by any thread holds for the rest of the copy.
        if (ProgressDlgStopDue(steps_.fetch_add(1, std::memory_order_relaxed))) stopped_.store(true);
        return stopped_.load();
    }
    // An item that is a long step of its own (a word search): a look at
    // the stop for each.
    bool StopNow()
    {
        if (ProgressDlgStopPoint() != 0) stopped_.store(true);
        return stopped_.load();
    }
    bool Stopped() const { return stopped_.load(); }

    // The target's load hands each record over as it arrives: the read
    // itself runs to its end, and the copy stops right after it.
    bool Begin(int32_t, int32_t) override { return true; }
    void Row(int32_t, const BYTE*, uint32_t) override
    {
        if (!Stopped()) StopDue();
    }
    void End(int32_t) override {}

private:
    std::atomic<int64_t> steps_{0};
    std::atomic<bool> stopped_{false};
};

// The texts of the target's records of status 1 and 2 (what
// CHaikuTable::HasNewText compares), gathered once for the whole copy.
// False when the program's end stopped it.
bool gatherNewTexts(const CHaikuTable& table, std::unordered_set<std::string_view>& out, CopySteps& steps)
{
    const int32_t n = table.Count();
    for (int32_t r = 0; r < n; ++r) {
        if (steps.StopDue()) return false;
        const BYTE* image;
        uint32_t size;
        if (!table.RowImage(r, &image, &size)) continue;
        // A record without a status reads as 0 here and is passed over.
        const int32_t s = RecordImageInt(image, size, kHaikuStatus, 0);
        if (s != kStatusChanged && s != kStatusNew) continue;
        uint32_t length;
        const char* text = RecordImageText(image, size, kHaikuText, &length);
        // The views point into the table's own record images, so the table must stay unchanged
        // while the set is in use; the copy makes its last lookup before its first Append.
        out.insert(std::string_view(text, length));
    }
    return true;
}

// Haiku deleted before and not purged yet come along when a selection is
// widened over its chains: they leave the set, so that they are neither
// compared, copied nor listed as skipped.
void dropDeleted(CBitSet* rows, int32_t count)
{
    const CHaikuTable* source = SD_honbun_table();
    // Returning true goes on to the next set bit and false ends the walk; the callbacks in the
    // copy rely on the same rule.
    ForEachSetBit(rows, count, [&](int32_t row) {
        const int32_t s = source->RowInt(row, kHaikuStatus, 0);
        if (s == kStatusDeleted || s == kStatusDeletePending) rows->Clear(row);
        return true;
    });
}

}  // namespace

void SetShiftKeyQuery(ShiftKeyQuery query) { g_shiftQuery.store(query); }

// ---- copying -----------------------------------------------------------------------

int32_t CopyToNotebookDirect(CBitSet* rows, CBitSet* skipped, int32_t target)
{
    const int32_t at = IndexOfNotebook(target);
    if (at < 0) return 1;
    char body[kSettingPathBytes];
    if (!GetNotebookAttr(body, at, kNotebookAttrHaikuFile, sizeof body)) return 1;

    CopySteps steps;
    CHaikuTable table;
    if (int32_t rc = table.Load(body, &steps)) return rc;
    // The load does not break off by itself when the program ends, so the stop it noticed is acted
    // on here.
    if (steps.Stopped()) return kCopyStopped;

    CIndexFile index;
    int32_t rc = index.Open(target, 0);
    const bool hasIndex = rc == 0;
    // With 1110 or 1111 the copy goes on without an index, and duplicates are then found among the
    // gathered texts alone. Any other code ends it.
    if (rc != 0 && rc != 1110 && rc != 1111) return rc;

    if (!rows || !rows->GetBuffer() || !skipped) return 0;
    // Made as large as rows, so that a row number means the same bit in both sets.
    if (!skipped->Create(rows->GetBytes())) return kStoreFailed;
    skipped->ClearAll();

    std::unordered_set<std::string_view> newTexts;
    if (!gatherNewTexts(table, newTexts, steps)) return kCopyStopped;

    const int32_t count = int32_t(SD_honbun_info(5));
    dropDeleted(rows, count);

    CZfvTable record(16, 1024);
    // Counted after the deleted rows are gone. The division by n below happens only for a set bit,
    // so n is at least 1 there.
    int32_t n = selectedRows(rows);
    int32_t k = 0;
    bool stopped = false;
    ForEachSetBit(rows, count, [&](int32_t row) {
        if (steps.StopNow()) {
            stopped = true;
            return false;
        }
        // The first pass fills 0 to 49 percent and the second 50 to 99: with 12 rows, the fourth
        // has k = 3 and shows 3 * 50 / 12 = 12, later 62.
        ProgressDlgSetPos(int32_t(int64_t(k) * 50 / n));
        ++k;
        if (!SD_honbun_getrecord(&record, row)) return true;
        uint32_t length;
        const char* text = TableText(record, kHaikuText, &length);
        // A copy of its own, because HoldsText takes a text ended by a zero while TableText gives
        // a pointer and a length.
        const std::string owned(text, length);
        if (hasIndex && index.HoldsText(owned.c_str())) {
            skipped->Set(row);
        } else if (newTexts.count(std::string_view(owned))) {
            skipped->Set(row);
        }
        return true;
    });

    if (stopped) return kCopyStopped;

    // Widens skipped over its chains, so one haiku already in the target keeps its whole chain
    // back. Deleted haiku brought in by this are dropped before rows loses what is left in
    // skipped.
    SD_honbun_expand(skipped, 0);
    dropDeleted(skipped, count);
    ForEachSetBit(skipped, skipped->GetBytes() * 8, [&](int32_t row) {
        rows->Clear(row);
        return true;
    });

    // Counted again because rows has shrunk; the old number would keep the second half of the
    // progress from filling up.
    n = selectedRows(rows);
    k = 0;
    const int32_t newId = -1;
    const int32_t newStatus = kStatusNew;
    bool stored = true;
    ForEachSetBit(rows, count, [&](int32_t row) {
        if (steps.StopDue()) {
            stopped = true;
            return false;
        }
        ProgressDlgSetPos(int32_t(int64_t(k) * 50 / n) + 50);
        ++k;
        if (!SD_honbun_getrecord(&record, row)) return true;
        // The ids belong to the source notebook, so the copy gets -1 for its own and, if it has a
        // parent, for the parent's. A haiku without a parent gets no such field, since the field's
        // mere presence marks a derived haiku in the text output.
        int32_t found = 0;
        record.Get(kHaikuParentId, &found);
        // Set reports failure by a value other than 0 and Append by false; either ends the walk
        // with nothing saved.
        if (record.Set(kHaikuId, 4, &newId) || record.Set(kHaikuStatus, 4, &newStatus) ||
            (found && record.Set(kHaikuParentId, 4, &newId)) || !table.Append(&record)) {
            stored = false;
            return false;
        }
        return true;
    });
    if (stopped) return kCopyStopped;
    if (!stored || table.SetReindexMark() != 0) return kStoreFailed;

    // The whole table is written, not just the added records, so its full image size must fit in
    // the free space before the save begins.
    if (GetDiskFreeBytes(body) < uint64_t(table.Records()->GetImageSize())) return 999;
    return table.Save(body);
}

int32_t CopyToNotebook(CBitSet* rows, CBitSet* skipped, int32_t target, uiport::WindowHandle parent,
                       const char* title, const char* text, int icon)
{
    // A selection up to the threshold is copied on the calling thread without a window.
    if (selectedRows(rows) <= kCopyProgressThreshold) return CopyToNotebookDirect(rows, skipped, target);
    std::atomic<int> ran{0};
    g_copyResult.store(0);
    ProgressDlgSetFontSize(14);
    ProgressDlgRunWorker(
        kRunWritesNotebook, parent, title, text, "しばらくお待ち下さい。", nullptr, icon, 1, 1,
        [&] {
            ProgressDlgWaitOpen(nullptr);
            // Set before the copy, so that a copy that failed or was stopped is not run again by
            // the fallback below.
            ran.store(1);
            g_copyResult.store(CopyToNotebookDirect(rows, skipped, target));
            ProgressDlgClose();
        },
        nullptr);
    // Another progress run was active and the worker never started.
    if (!ran.load()) return CopyToNotebookDirect(rows, skipped, target);
    return g_copyResult.load();
}

// ---- "work.csv" --------------------------------------------------------------------

namespace {


// One field: a TAB, CR, LF or 0x1A becomes a blank, and so does a lead byte
// whose second byte is missing or cannot be one (the editor would take the
// next field's TAB as that byte).
void appendField(std::string& out, const char* text, uint32_t length)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = p[i];
        if (cp932::isLeadByte(b)) {
            // The second byte is taken only when it can be one. For 0x83 followed by a TAB, the
            // lead byte becomes a blank and the TAB, looked at next, another; 0x83 0x5C stays
            // whole.
            if (i + 1 < length && p[i + 1] >= 0x40 && p[i + 1] != 0x7F && p[i + 1] <= 0xFC) {
                out.push_back(char(b));
                out.push_back(char(p[++i]));
            } else {
                out.push_back(' ');
            }
        } else if (b == '\t' || b == '\r' || b == '\n' || b == 0x1A) {
            out.push_back(' ');
        } else {
            out.push_back(char(b));
        }
    }
}

int32_t put(CBufferedWriter& writer, const std::string& bytes, int32_t code)
{
    return writer.Write(bytes.data(), int32_t(bytes.size())) ? 0 : code;
}

}  // namespace

// Codes 1 to 10 name the step that failed; a failed load passes on its own code instead.
int32_t WriteNotebookTextFile(int32_t notebook, const char* folder, const char* fileName)
{
    const ShiftKeyQuery query = g_shiftQuery.load();
    // Asked once at the start, so every row has the same columns even if the key is released
    // meanwhile. With no query installed there is no date column.
    const bool withDate = query && query() != 0;

    if (!folder || !fileName) return 1;
    if (!pfs::isDir(folder)) {
        if (MakeFolderPath(folder, nullptr, nullptr, nullptr) != 0) return 1;
    } else {
        CFileList list;
        int notRemoved = 0;
        // An existing folder is emptied first, so it must hold nothing worth keeping. Anything
        // that could not be removed ends the run with 2.
        if (list.DeleteFolderTree(folder, 0, nullptr, &notRemoved) != 0 || notRemoved != 0) return 2;
    }

    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += fileName;
    CBufferedWriter writer(0x8000);
    if (!writer.Open(path.c_str(), 0)) return 3;

    const int32_t at = IndexOfNotebook(notebook);
    if (at < 0) return 4;
    char body[kSettingPathBytes];
    char name[kSettingPathBytes];
    if (!GetNotebookAttr(body, at, kNotebookAttrHaikuFile, sizeof body) ||
        !GetNotebookAttr(name, at, kNotebookAttrName, sizeof name))
        return 4;
    CHaikuTable table;
    if (int32_t rc = table.Load(body)) return rc;

    std::string line;
    appendField(line, name, uint32_t(std::char_traits<char>::length(name)));
    line += "\t作者\r\n";
    if (int32_t rc = put(writer, line, 5)) return rc;

    const int32_t eraFlag = GetSettingInt(kSetEraDisplay);
    const int32_t count = table.Count();
    CLibString dateText;
    for (int32_t row = 0; row < count; ++row) {
        const BYTE* image;
        uint32_t size;
        if (!table.RowImage(row, &image, &size)) return 9;
        // Here a missing status counts as new, so such a record is listed; statuses other than the
        // three tested below are left out.
        const int32_t status = RecordImageInt(image, size, kHaikuStatus, kStatusNew);
        if (status != kStatusIndexed && status != kStatusChanged && status != kStatusNew) continue;

        uint32_t length;
        const char* text = RecordImageText(image, size, kHaikuText, &length);
        line.clear();
        if (length > 0) {
            const BYTE* field;
            uint32_t fieldLength;
            // A record with a parent id is indented by one full-width blank. A record without text
            // gets no indent, just an empty first column.
            if (RecordImageField(image, size, kHaikuParentId, &field, &fieldLength)) line += "　";
            appendField(line, text, length);
        }
        line += '\t';
        if (int32_t rc = put(writer, line, 6)) return rc;

        line.clear();
        text = RecordImageText(image, size, kHaikuAuthor, &length);
        appendField(line, text, length);
        if (withDate) {
            line += '\t';
            CDateTime date;
            const BYTE* field;
            uint32_t fieldLength;
            // A date field that is missing or shorter than 8 bytes leaves date as constructed.
            if (RecordImageField(image, size, kHaikuDate, &field, &fieldLength) && fieldLength >= 8)
                std::memcpy(&date, field, 8);
            dateText.Empty();
            FormatDateText(date, eraFlag, &dateText);
            appendField(line, dateText.Text(), uint32_t(dateText.Length()));
        }
        if (int32_t rc = put(writer, line, 7)) return rc;
        if (int32_t rc = put(writer, "\r\n", 8)) return rc;
    }
    // The outcome of closing counts too: a failure there gives 10 although every write before it
    // succeeded.
    return writer.Close(1) ? 0 : 10;
}

int32_t WriteNotebookText(int32_t notebook, const char* folder, const char* fileName)
{
    const int32_t rc = WriteNotebookTextFile(notebook, folder, fileName);
    // Any failure leads here, also one after the file was opened, so a partly written file is not
    // left to be taken for a finished one. The outcome of the removal is not looked at; the caller
    // gets the first code.
    if (rc != 0 && folder && pfs::isDir(folder)) {
        CFileList list;
        list.DeleteFolderTree(folder, 1, nullptr);
    }
    return rc;
}
