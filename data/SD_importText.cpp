// The text import: the checks of the assignment, pass 0 (validation with
// its error list) and pass 1 (the haiku table built in memory, then the
// notebook written into folder 99999 and renamed into place).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/core/BufferedIO.h"
#include "base/core/DateTime.h"
#include "base/core/FieldSplitter.h"
#include "base/core/ProgressDlg.h"
#include "base/core/SjisText.h"
#include "base/core/TextEncoding.h"
#include "base/core/WinFile.h"
#include "base/core/ZfvTable.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/ImportDate.h"
#include "data/ItemCatalog.h"
#include "data/NotebookList.h"
#include "data/SD_import.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

// A line is read into 65,002 bytes: at most 65,000 bytes of text.
constexpr int32_t kLineMax = 65000;
constexpr size_t kLineBuffer = 65002;
// A line whose line breaks were made CR LF replaces the read one only
// when it stays below this length.
constexpr size_t kRewrittenLimit = 65001;

const char kNoData[] = "俳句帳に取り込むデータがありません\r\n";
const char kTooManyFaults[] = "俳句帳に取り込むのに不正な項目が１００個を越えましたので、処理を中止します\r\n";

// The work record of one gathering/submission position of a line.
struct WorkEntry {
    std::string name;
    CDateTime submitted;
    CDateTime published;
    std::string evaluation;
    std::string remark;
    void Clear()
    {
        name.clear();
        submitted.Clear();
        published.Clear();
        evaluation.clear();
        remark.clear();
    }
};

std::string trimmed(const char* raw, int32_t mode, int32_t flags)
{
    std::string s(raw);
    TrimText(s.data(), mode, flags);
    s.resize(std::strlen(s.c_str()));
    return s;
}

// The haiku text: full width, trailing blanks and full-width blanks dropped.
std::string haikuText(const char* raw)
{
    std::string s(2 * std::strlen(raw) + 1, '\0');
    ToFullWidth(raw, s.data());
    TrimText(s.data(), 1, kTrimSpace | kTrimFullSpace);
    s.resize(std::strlen(s.c_str()));
    return s;
}

int32_t dateOf(const char* raw, CDateTime* out)
{
    std::string half(std::strlen(raw) + 1, '\0');
    ToHalfWidth(raw, half.data());
    return ParseImportDate(half.c_str(), out);
}

// 0-4 by the season's beginning, 9 for an empty text, -1 for another one.
int32_t seasonOf(const std::string& s)
{
    if (s.empty()) return kSeasonNone;
    static const char* const kNames[5] = {"新年", "春", "夏", "秋", "冬"};
    for (int32_t i = 0; i < 5; ++i)
        if (s.compare(0, std::strlen(kNames[i]), kNames[i]) == 0) return i;
    return -1;
}

const char* fieldOf(const CZfvTable& fields, int32_t column)
{
    if (column < 0) return "";
    return fields.Get(uint32_t(column));
}

bool isDateItem(const ItemCatalogRow* row)
{
    if (row->kind == 0) return row->id == kItemDate;
    const int32_t field = row->id % 100;
    return field == kItemEntrySubmitted || field == kItemEntryPublished;
}

// Turns every CR LF, lone CR and lone LF into CR LF.
bool normaliseBreaks(const char* line, size_t length, std::string& out)
{
    if (!std::memchr(line, '\r', length) && !std::memchr(line, '\n', length)) return false;
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        if (line[i] == '\r') {
            out.append("\r\n");
            if (i + 1 < length && line[i + 1] == '\n') ++i;
        } else if (line[i] == '\n') {
            out.append("\r\n");
        } else {
            out.push_back(line[i]);
        }
    }
    return true;
}

// Room for the haiku table of a file of these lines and bytes: a record
// keeps its fields with an index of their own (about 200 bytes), and half-
// width text is stored full width. Room left unused is never touched, so
// the estimate may be generous; a file that needs more grows the table.
int32_t reservedBytes(int32_t lines, int64_t bytes)
{
    const int64_t room = int64_t(lines) * 224 + 2 * bytes;
    return int32_t(std::min<int64_t>(room, INT32_MAX / 2));
}

std::string dataFile(int32_t nameId)
{
    char buf[kSettingPathBytes * 2];
    std::snprintf(buf, sizeof buf, "%s/%05d/%s", GetSettingText(kSetDataFolder), kNotebookTemp,
                  GetSettingText(nameId));
    return buf;
}

bool writeTitleFile(const std::string& path, const char* name)
{
    CDateTime now;
    now.SetNow();
    char tail[32];
    std::snprintf(tail, sizeof tail, "#!%04d.%02d.%02d", now.year, now.month, now.day);
    const std::string text = std::string(name) + tail;
    if (pfs::exists(path)) pfs::makeWritable(path);
    CWinFile file;
    if (!file.Open(path.c_str(), 3)) return false;
    const bool ok = file.Write(text.data(), int32_t(text.size())) != 0;
    file.Close();
    return ok;
}

}  // namespace

void CSD_import::AddFault(CLibString& errors, const char* message)
{
    errors += message;
    ++faults_;
}

namespace {

// One message of the error list from a pattern.
std::string format(const char* pattern, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buf, sizeof buf, pattern, args);
    va_end(args);
    return buf;
}

// Splits a line at ",": double quotes group, one pair around a field goes,
// doubled quotes become one, nothing is trimmed. The splitter's flag for the
// doubled quotes is also TrimText's flag for DEL (0x7F), which a field keeps,
// so the quotes are undoubled here.
void SplitImportLine(CFieldSplitter& splitter, const char* text)
{
    const int32_t n = splitter.Split(text, ',', '\0', 2, 0x40);
    CZfvTable& fields = splitter.GetFields();
    std::string field;
    for (int32_t k = 0; k < n; ++k) {
        const char* f = fields.Get(uint32_t(k));
        if (!f || !std::strstr(f, "\"\"")) continue;
        field = f;
        CFieldSplitter::UndoubleQuotes(field.data());
        fields.SetString(uint32_t(k), field.c_str());
    }
}

}  // namespace

int32_t CSD_import::ImportText(const char* path, const char* name, int32_t pairCount, const ImportPair* pairs,
                               int32_t titleLine, int32_t target, CLibString& errors, int32_t* errorFlag)
{
    int32_t flag = 0;
    if (!errorFlag) errorFlag = &flag;
    *errorFlag = 0;
    newNumber_ = -1;
    faults_ = 0;
    stopSteps_ = 0;
    if (pairCount < 0 || (pairCount > 0 && !pairs)) pairCount = 0;

    if (!name || !*name) {
        AddFault(errors, "俳句帳の名称が指定されてません\r\n");
        *errorFlag = 1;
        return 1;
    }
    // The name goes into "db_title.dat" and the notebook list: a name they
    // cannot hold would be cut or lose its tail at the next start.
    if (std::strlen(name) > size_t(kNotebookNameMax) || FindBadNotebookNameChar(name) != 0) return -15;
    if (target != -1 && (target < 0 || target > kNotebookUserLast || IndexOfNotebook(target) < 0)) return -17;

    bool haveText = false;
    bool hasName[kItemPositions] = {};
    bool hasOther[kItemPositions] = {};
    for (int32_t i = 0; i < pairCount; ++i) {
        const ItemCatalogRow* row = FindItem(pairs[i].item);
        if (!row) continue;
        if (row->id == kItemText) haveText = true;
        if (row->kind != 1) continue;
        if (row->id % 100 == kItemEntryName) hasName[row->group] = true;
        else hasOther[row->group] = true;
    }
    if (!haveText) {
        AddFault(errors, "俳句の取込が指定されていません\r\n");
        *errorFlag = 1;
        return 1;
    }
    for (int32_t p = 0; p < kItemPositions; ++p) {
        if (hasOther[p] && !hasName[p]) {
            AddFault(errors, "投句先名称の取込が指定されていない投句情報の取込が指定されています\r\n");
            *errorFlag = 1;
            return 1;
        }
    }

    int32_t r = ImportTextPass(0, path, name, pairCount, pairs, titleLine, target, errors);
    if (r < 0) return r;
    if (r == 1) {
        *errorFlag = 1;
        return 1;
    }
    r = ImportTextPass(1, path, name, pairCount, pairs, titleLine, target, errors);
    if (r == 1) *errorFlag = 1;
    return r;
}

int32_t CSD_import::ImportTextPass(int32_t pass, const char* path, const char* name, int32_t pairCount,
                                   const ImportPair* pairs, int32_t titleLine, int32_t target, CLibString& errors)
{
    faults_ = 0;
    if (pairCount < 0 || (pairCount > 0 && !pairs)) pairCount = 0;
    CHaikuTable table;
    if (pass == 1 && table.Create(progressTotal_ / 2, reservedBytes(progressTotal_ / 2, textBytes_)) != 1) return -7;
    CHaikuRecord cursor(&table);

    if (!path || !pfs::isFile(path)) {
        AddFault(errors, "俳句帳に取り込むファイルがありません\r\n");
        return 1;
    }
    // A UTF-8 file is read as CP932; a file with a NUL byte or bytes that
    // are no CP932 is refused as a whole; a line with a character CP932
    // lacks (or a pair it has no character for) is refused.
    // Pass 1 reads the file as pass 0 judged it (encoding, line ends, pairs),
    // as it takes pass 0's counts.
    CTextLineReader reader(0x8000);
    if (!(pass == 1 && textKind_ ? reader.Open(path, *textKind_) : reader.Open(path))) return -3;
    if (pass == 0) textKind_ = reader.Kind();
    if (reader.Encoding() == kTextNotText) {
        AddFault(errors, format("%s ファイルはテキストデータではありません。\r\n", path).c_str());
        return 1;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kLineBuffer]);
    if (!buffer) return -4;
    char* line = buffer.get();

    int32_t base = 0;
    if (pass == 0) {
        int32_t lines = 0;
        textBytes_ = 0;
        for (;;) {
            if (ProgressDlgStopDue(stopSteps_++)) return kImportStopped;
            const int32_t r = reader.ReadLine(line, kLineMax);
            if (r == 0) break;
            if (r < 0) return -5;
            ++lines;
            textBytes_ += r;
        }
        progressTotal_ = 2 * lines;
        reader.Rewind();
    } else {
        base = progressTotal_ / 2;
    }

    int32_t lineNumber = 0;
    if (titleLine == 1) {
        const int32_t r = reader.ReadLine(line, kLineMax);
        if (r == 0) {
            AddFault(errors, kNoData);
            return 1;
        }
        if (r < 0) return -5;
        lineNumber = 1;
    }

    CFieldSplitter splitter;
    std::string rewritten;
    int32_t dataLines = 0;
    bool built = false;
    int32_t code = 0;
    for (;;) {
        // The half-made notebook is only in memory: a stop drops it.
        if (ProgressDlgStopDue(stopSteps_++)) return kImportStopped;
        ProgressDlgSetPos(progressTotal_ ? int32_t(int64_t(lineNumber + base) * 100 / progressTotal_) : 0);
        bool unheld = false;
        const int32_t r = reader.ReadLine(line, kLineMax, &unheld);
        if (r == 0) {
            // No haiku line at all: an empty file, a title line only, or
            // lines that were all empty or skipped.
            if (dataLines == 0 && faults_ == 0) AddFault(errors, kNoData);
            if (pass == 1 && faults_ == 0 && built) code = BuildNotebook(table, name, target);
            break;
        }
        if (r < 0) return -5;

        size_t length = size_t(r - 1);
        const char* text = line;
        if (normaliseBreaks(line, length, rewritten) && rewritten.size() < kRewrittenLimit) {
            text = rewritten.c_str();
            length = rewritten.size();
        }
        // The end mark (0x1A) as the last byte goes first, so that a line
        // of the mark alone is an empty line; anywhere else it skips the
        // line.
        const void* eof = length ? std::memchr(text, 0x1A, length) : nullptr;
        if (eof && static_cast<const char*>(eof) != text + length - 1) {
            ++lineNumber;
            continue;
        }
        std::string own;
        if (eof) {
            own.assign(text, length - 1);
            text = own.c_str();
            length = own.size();
        }
        if (length == 0) {
            ++lineNumber;
            continue;
        }
        ++lineNumber;
        ++dataLines;
        if (unheld) {
            // Pass 0 has refused the line; pass 1 never meets one.
            if (pass == 1) return -8;
            AddFault(errors, format("%5d行目：シフトJISで表せない文字が含まれています\r\n", lineNumber).c_str());
        } else {
            SplitImportLine(splitter, text);
            if (pass == 1) {
                code = BuildRecord(splitter.GetFields(), cursor, pairCount, pairs);
                if (code) return code;
                built = true;
                continue;
            }
            CheckLine(splitter.GetFields(), lineNumber, pairCount, pairs, errors);
        }
        if (faults_ >= kImportFaultLimit) {
            AddFault(errors, kTooManyFaults);
            break;
        }
    }
    if (code < 0) return code;
    return faults_ > 0 ? 1 : code;
}

int32_t CSD_import::CheckLine(const CZfvTable& fields, int32_t lineNumber, int32_t pairCount,
                              const ImportPair* pairs, CLibString& errors)
{
    bool nameEmpty[kItemPositions] = {};
    bool hasData[kItemPositions] = {};
    int32_t nameItem[kItemPositions] = {};
    auto fault = [&](const std::string& message) { AddFault(errors, message.c_str()); };

    for (int32_t i = 0; i < pairCount && faults_ < kImportFaultLimit; ++i) {
        const ItemCatalogRow* row = FindItem(pairs[i].item);
        if (!row) continue;
        const char* raw = fieldOf(fields, pairs[i].column);
        if (isDateItem(row)) {
            CDateTime date;
            const int32_t c = dateOf(raw, &date);
            if (c < 0) fault(format("%5d行目：%sが不正です%s\r\n", lineNumber, row->name, ImportDateErrorText(c)));
            else if (row->kind == 1 && !date.IsEmpty()) hasData[row->group] = true;
            continue;
        }
        switch (row->id) {
        case kItemText: {
            const std::string s = haikuText(raw);
            if (s.empty()) fault(format("%5d行目：俳句が未設定です\r\n", lineNumber));
            else if (s.size() > size_t(kImportTextLimit))
                fault(format("%5d行目：俳句が長すぎます（%dバイトまでです。半角は全角に変換されますのでご注意ください）\r\n",
                             lineNumber, kImportTextLimit));
            break;
        }
        case kItemAuthor:
            if (trimmed(raw, 2, kTrimSpace | kTrimFullSpace).size() > size_t(kImportFieldLimit))
                fault(format("%5d行目：作者が長すぎます（%dバイトまでです）\r\n", lineNumber, kImportFieldLimit));
            break;
        case kItemSeason:
            if (seasonOf(trimmed(raw, 2, kTrimSpace | kTrimFullSpace)) < 0)
                fault(format("%5d行目：季節が不正です（新年、春、夏、秋、冬の何れかを設定するか、未設定にしてください）\r\n",
                             lineNumber));
            break;
        case kItemPlace:
            if (trimmed(raw, 2, kTrimSpace).size() > size_t(kImportFieldLimit))
                fault(format("%5d行目：場所が長すぎます（%dバイトまでです）\r\n", lineNumber, kImportFieldLimit));
            break;
        case kItemSubject:
            if (trimmed(raw, 2, kTrimSpace).size() > size_t(kImportFieldLimit))
                fault(format("%5d行目：対象が長すぎます（%dバイトまでです）\r\n", lineNumber, kImportFieldLimit));
            break;
        case kItemMemo:
            if (trimmed(raw, 2, kTrimSpace).size() > size_t(kImportMemoLimit))
                fault(format("%5d行目：メモが長すぎます（%dバイトまでです）\r\n", lineNumber, kImportMemoLimit));
            break;
        default: {
            const int32_t field = row->id % 100;
            const std::string s = trimmed(raw, 2, kTrimSpace);
            if (field == kItemEntryName && s.empty()) {
                nameEmpty[row->group] = true;
                nameItem[row->group] = row->id;
            }
            if (s.size() > size_t(kImportEntryLimit))
                fault(format("%5d行目：%sが長すぎます（%dバイトまでです）\r\n", lineNumber, row->name, kImportEntryLimit));
            if (field != kItemEntryName && !s.empty()) hasData[row->group] = true;
            break;
        }
        }
    }
    for (int32_t p = 0; p < kItemPositions; ++p)
        if (nameEmpty[p] && hasData[p]) fault(format("%5d行目：%sが未設定です\r\n", lineNumber, GetItemName(nameItem[p])));
    return 0;
}

int32_t CSD_import::BuildRecord(const CZfvTable& fields, CHaikuRecord& cursor, int32_t pairCount,
                                const ImportPair* pairs)
{
    cursor.Clear(0);
    WorkEntry work[kItemPositions];
    auto set = [&](int32_t code, const void* value) {
        const int32_t c = cursor.SetField(code, value);
        return c ? -c - 20000 : 0;
    };
    const int32_t none = kSeasonNone;
    CDateTime date;
    date.Clear();
    if (int32_t c = set(kSetFieldSeason, &none)) return c;
    if (int32_t c = set(kSetFieldDate, &date)) return c;

    for (int32_t i = 0; i < pairCount; ++i) {
        const ItemCatalogRow* row = FindItem(pairs[i].item);
        if (!row) continue;
        const char* raw = fieldOf(fields, pairs[i].column);
        int32_t c = 0;
        if (row->kind == 0) {
            switch (row->id) {
            case kItemText: {
                const std::string s = haikuText(raw);
                if (s.empty() || s.size() > size_t(kImportTextLimit)) return -8;
                c = set(kSetFieldText, s.c_str());
                break;
            }
            case kItemAuthor: {
                const std::string s = trimmed(raw, 2, kTrimSpace | kTrimFullSpace);
                if (s.size() > size_t(kImportFieldLimit)) return -8;
                c = set(kSetFieldAuthor, s.c_str());
                break;
            }
            case kItemSeason: {
                int32_t season = seasonOf(trimmed(raw, 2, kTrimSpace | kTrimFullSpace));
                if (season < 0) season = kSeasonNone;
                c = set(kSetFieldSeason, &season);
                break;
            }
            case kItemDate:
                if (dateOf(raw, &date) != 0) date.Clear();
                c = set(kSetFieldDate, &date);
                break;
            case kItemPlace:
            case kItemSubject:
            case kItemMemo: {
                const std::string s = trimmed(raw, 2, kTrimSpace);
                const int32_t limit = row->id == kItemMemo ? kImportMemoLimit : kImportFieldLimit;
                if (s.size() > size_t(limit)) return -8;
                const int32_t code = row->id == kItemPlace ? kSetFieldPlace
                                     : row->id == kItemSubject ? kSetFieldSubject
                                                               : kSetFieldMemo;
                c = set(code, s.c_str());
                break;
            }
            default: break;
            }
            if (c) return c;
            continue;
        }
        WorkEntry& w = work[row->group];
        switch (row->id % 100) {
        case kItemEntrySubmitted:
        case kItemEntryPublished: {
            CDateTime& d = row->id % 100 == kItemEntrySubmitted ? w.submitted : w.published;
            if (dateOf(raw, &d) != 0) d.Clear();
            break;
        }
        default: {
            std::string s = trimmed(raw, 2, kTrimSpace);
            if (s.size() > size_t(kImportEntryLimit)) return -8;
            const int32_t field = row->id % 100;
            (field == kItemEntryName ? w.name : field == kItemEntryEvaluation ? w.evaluation : w.remark) = std::move(s);
            break;
        }
        }
    }

    for (int32_t p = 0; p < kItemPositions; ++p) {
        const WorkEntry& w = work[p];
        if (w.name.empty()) continue;
        SubEntryInput entry;
        entry.submitted = w.submitted;
        entry.published = w.published;
        entry.name = w.name.c_str();
        entry.remark = w.remark.c_str();
        entry.evaluation = w.evaluation.c_str();
        const int32_t c = cursor.AddSubEntry(entry);
        if (c) return -c - 30000;
    }
    const int32_t c = cursor.Write(kWriteAppend, nullptr);
    return c ? -c - 40000 : 0;
}

int32_t CSD_import::BuildNotebook(CHaikuTable& table, const char* name, int32_t target)
{
    // From here the notebook is written and nothing stops; each step is a
    // sign of progress.
    table.MergeDuplicates(nullptr, nullptr);
    ProgressDlgBeat();
    table.SetReindexMark();

    ClaimTempNotebook();
    if (!RemoveNotebookFolder(kNotebookTemp)) return -11;
    int32_t result = 0;
    int32_t n = target;
    if (!PrepareTempNotebook(kNotebookTemp)) {
        result = -12;
    } else {
        const int32_t saved = table.Save(dataFile(kSetNameHaiku).c_str());
        ProgressDlgBeat();
        if (saved) result = -saved - 10000;
        if (!result) {
            const std::string index = dataFile(kSetNameIndex);
            if (!pfs::isDir(index) && !pfs::makeDir(index)) result = -13;
        }
        if (!result && !writeTitleFile(dataFile(kSetNameTitle), name)) result = -14;
        if (!result) {
            CZfvTable authors(10000, 200000);
            table.SetStatus(kStatusNew, kStatusIndexed);
            if (authors.Create(10000, 200000, 10000, 200000) != 0) {
                result = -14;
            } else {
                table.DistinctAuthors(&authors, kNotebookTemp);
                ProgressDlgBeat();
                if (authors.Save(dataFile(kSetNameAuthors).c_str(), 0) != 0) result = -14;
            }
        }
        if (!result) {
            CHaikuRecord cursor(&table);
            if (MergeDestinations(&table, &cursor) != 0) result = -998;
        }
        bool created = false;
        if (!result && target == -1) {
            n = AddNotebook(name);
            if (n < 0) result = -15;
            created = n >= 0;
        }
        if (!result && target != -1 && (target < 0 || target > kNotebookUserLast || IndexOfNotebook(target) < 0))
            result = -17;
        bool oldParked = false;
        if (!result) result = SwapIn(n, created, -17, &oldParked);
    }
    if (result == 0 && !RemoveNotebookBackup(n, 0)) result = -18;
    if (!RemoveNotebookFolder(kNotebookTemp) && result == 0) result = -18;
    return result;
}
