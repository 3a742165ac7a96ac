/*
 * Loads a comma-separated word list into memory and answers filter, sort and text queries on it.
 * One global Dictionary holds three parallel structures addressed by the same entry position: the
 * record table, the season bytes and the visible bits. A load builds new ones aside and swaps them
 * in only when the whole file was read. Filtering rewrites just the visible bits, while sorting
 * moves the entries and must then rebuild the other two to match.
 */
#include "data/KigoDictionary.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "base/core/BufferedIO.h"
#include "base/core/FieldSplitter.h"
#include "base/core/ProgressDlg.h"
#include "base/core/SjisText.h"
#include "base/core/SortedArray.h"
#include "base/core/ZfvTable.h"
#include "data/RecordImage.h"
#include "data/StoreFile.h"
#include "platform/fs/Fs.h"

namespace {

// Starts with an uncreated table, so queries before the first load see no entries. A successful
// load replaces all three objects, which ends the life of pointers obtained earlier through
// GetKigoTable.
struct Dictionary {
    std::unique_ptr<CZfvTable> table = std::make_unique<CZfvTable>(1000, 100000);
    std::unique_ptr<CSortedArray> seasons = std::make_unique<CSortedArray>(100);
    std::unique_ptr<CBitSet> visible = std::make_unique<CBitSet>();
    int32_t loadResult = 0;
};

Dictionary& D()
{
    static Dictionary d;
    return d;
}

constexpr KeySpec kEnd{-1, 0, 0, 0};

int32_t Count() { return D().table->IsCreated() ? D().table->GetCount() : 0; }

int32_t SeasonCode(const char* field)
{
    // Tested before parsing, because a text without digits parses as 0 and an empty field would
    // turn into 新年.
    if (!field[0]) return 9;
    const int32_t v = ParseLeadingInt(field);
    return v >= 0 && v <= 4 ? v : 9;
}

// The image of entry i (position i in key order).
bool EntryImage(int32_t i, BYTE** image, uint32_t* size)
{
    const CZfvTable& t = *D().table;
    if (i < 0 || i >= Count()) return false;
    // The image lies inside the table's own data: a write through it changes the entry, as
    // SortKigo does with the visible mark, and it must not be kept across a sort or a load.
    const ZfvEntry* e = t.GetIndex()->EntryAt(i);
    *image = t.GetData() + e->offset;
    *size = e->size;
    return true;
}

// A text part of an entry as a C text; "" when missing or without its NUL.
const char* EntryText(const BYTE* image, uint32_t size, uint32_t part)
{
    const BYTE* bytes = nullptr;
    uint32_t length = 0;
    if (!RecordImageField(image, size, part, &bytes, &length) || length == 0) return "";
    // The stored length has to cover a NUL, otherwise the C string functions used by the callers
    // would run on into the next part.
    if (!std::memchr(bytes, 0, length)) return "";
    return reinterpret_cast<const char*>(bytes);
}

// The first two bytes of a text, a one-byte text with its NUL.
void HeadBytes(const char* text, char out[2])
{
    out[0] = text[0];
    // The second byte is read only when the first is not the terminator, so an empty text is not
    // read past its end.
    out[1] = text[0] ? text[1] : 0;
}

const char* SeasonName(int32_t code)
{
    switch (code) {
    case 0: return "新年";
    case 1: return "春";
    case 2: return "夏";
    case 3: return "秋";
    case 4: return "冬";
    default: return "未設定";
    }
}

}  // namespace

int32_t ReadKigoFile(const char* path)
{
    CBufferedReader reader(32768);
    if (!path || !reader.Open(path)) return 0;
    pfs::Stat st;
    const uint64_t fileSize = pfs::stat(path, st) && st.size > 0 ? uint64_t(st.size) : 0;

    // Everything is collected in local objects, so each early return below drops the partial
    // result and leaves the current dictionary in place.
    auto table = std::make_unique<CZfvTable>(5000, 600000);
    if (table->Create(30000, 40000000, 5000, 600000) != 0) return 0;
    table->SetAppendMode(1);
    auto seasons = std::make_unique<CSortedArray>(5000);
    if (!seasons->Setup(nullptr, 30000, 1, 0)) return 0;

    CFieldSplitter splitter;
    CZfvTable entry(1000, 100000);
    char line[kKigoLineMax + 1];
    int32_t n = 0;
    for (;;) {
        // Percent of bytes read: position 50000 in a file of 200000 gives 25. An unknown or zero
        // size shows 0 instead of dividing by zero.
        ProgressDlgSetPos(fileSize ? int(reader.GetPosition() * 100 / fileSize) : 0);
        const int32_t r = reader.ReadLine(line, kKigoLineMax, 0);
        if (r == 0) break;
        if (r < 0) return 0;  // a read error or a line too long: no cut dictionary

        const int32_t fields =
            splitter.Split(line, ',', '\0', 2, kTrimSpace | kTrimTab | kTrimFullSpace | 0x40);
        const CZfvTable& f = splitter.GetFields();
        const int32_t season = SeasonCode(fields > 0 ? f.Get(0) : "");
        const int32_t zero = 0;
        entry.Reset();
        bool ok = entry.Set(kKigoSeason, 4, &season) == 0 && entry.Set(1, 4, &zero) == 0 &&
                  entry.SetString(2, "") == 0 &&
                  entry.SetString(kKigoWord, fields > 1 ? f.Get(1) : "") == 0 &&
                  entry.SetString(kKigoReading, fields > 2 ? f.Get(2) : "") == 0;
        int32_t related = 0;
        // Stops at the first empty field: "1,桜,さくら,桜花,,花" stores 桜花 alone with a count of 1, and 花
        // is not looked at.
        for (int32_t k = 3; ok && k < fields && f.Get(uint32_t(k))[0]; ++k, ++related)
            ok = entry.SetString(kKigoRelatedFirst + uint32_t(related), f.Get(uint32_t(k))) == 0;
        ok = ok && entry.Set(kKigoRelatedCount, 4, &related) == 0 && entry.Set(kKigoVisible, 4, &zero) == 0;
        const BYTE code = BYTE(season);
        // The season byte and the entry are added in the same pass, which keeps element n of the
        // list in step with key n.
        if (!ok || seasons->SetAt(-1, &code) < 0 || table->SetTable(uint32_t(n), &entry) != 0) return 0;
        ++n;
    }
    table->SetAppendMode(0);

    auto visible = std::make_unique<CBitSet>();
    // The extra byte covers the remainder and keeps the size above zero: 17 entries get 3 bytes,
    // an empty file 1.
    if (!visible->Create(n / 8 + 1)) return 0;
    Dictionary& d = D();
    d.table = std::move(table);
    d.seasons = std::move(seasons);
    d.visible = std::move(visible);
    // Works on the global dictionary, so it has to come after the three moves.
    ShowAllKigo();
    return 1;
}

int32_t LoadKigoDictionary(uiport::WindowHandle parent, int32_t icon, const char* path)
{
    const std::string file = path ? path : "";
    std::atomic<int> cancel{0};
    int32_t result = 0;
    ProgressDlgSetFontSize(14);
    // The lambda captures file, result and cancel by reference, so this relies on the call
    // returning only after the worker has finished.
    ProgressDlgRunWorker(
        kRunLeavesNotebook, parent, "季語辞書の読み取り", "季語辞書をファイルから読み取っています。", "しばらくお待ち下さい。",
        nullptr, icon, 1, 1,
        [&] {
            // 0: no window could be opened; the dictionary is read anyway.
            if (ProgressDlgWaitOpen(&cancel) >= 0) result = ReadKigoFile(file.c_str());
            ProgressDlgClose();
        },
        &cancel);
    // Set here only; a direct ReadKigoFile call does not change it. After a failed load it is 0
    // although the earlier entries are still usable.
    D().loadResult = result;
    return result;
}

int32_t GetKigoLoadResult() { return D().loadResult; }

void ShowAllKigo()
{
    CBitSet& v = *D().visible;
    v.ClearAll();
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) v.Set(i);
}

CBitSet* FilterKigo(int32_t season, const char* head, const char* text)
{
    Dictionary& d = D();
    CBitSet& v = *d.visible;
    // Each call starts from an empty set, so filters do not build on one another; an invalid
    // season returns this empty set.
    v.ClearAll();
    const int32_t n = Count();
    if (season < 0 || season > 5) return &v;
    for (int32_t i = 0; i < n; ++i) {
        BYTE code = 9;
        d.seasons->GetAt(i, &code);
        // The season argument is one above the stored code: 2 picks code 1 (春). Entries with code
        // 9 appear only under season 0.
        if (season == 0 || code == season - 1) v.Set(i);
    }
    const bool byHead = head && head[0];
    const bool byText = text && text[0];
    if (!byHead && !byText) return &v;

    char want[2] = {0, 0};
    if (byHead) HeadBytes(head, want);
    // Only entries that passed the season test are examined. Clearing bit i inside the loop is
    // harmless, since the search resumes at i + 1.
    for (int32_t i = v.NextSet(0); i >= 0 && i < n; i = v.NextSet(i + 1)) {
        BYTE* image = nullptr;
        uint32_t size = 0;
        bool keep = EntryImage(i, &image, &size);
        const char* word = keep ? EntryText(image, size, kKigoWord) : "";
        const char* reading = keep ? EntryText(image, size, kKigoReading) : "";
        if (keep && byHead) {
            char w[2], r[2];
            HeadBytes(word, w);
            HeadBytes(reading, r);
            keep = std::memcmp(w, want, 2) == 0 || std::memcmp(r, want, 2) == 0;
        }
        // Head and text must both match, but each may do so in either field: the head in the word
        // and the text in the reading is enough.
        if (keep && byText) keep = FindText(word, text) >= 0 || FindText(reading, text) >= 0;
        if (!keep) v.Clear(i);
    }
    return &v;
}

int32_t GetKigoText(char* buffer, size_t size, int32_t entry, int32_t field)
{
    // Four bytes is the least that the unknown-field branch below writes.
    if (!buffer || size < 4) return 0;
    const bool known = field == kKigoTextSeason || field == kKigoTextWord ||
                       field == kKigoTextReading || field == kKigoTextCode;
    if (!known) {
        std::memset(buffer, 0, 4);
        return 0;
    }
    BYTE* image = nullptr;
    uint32_t imageSize = 0;
    if (!EntryImage(entry, &image, &imageSize)) {
        if (field != kKigoTextCode) buffer[0] = '\0';
        return 0;
    }
    const int32_t code = RecordImageInt(image, imageSize, kKigoSeason, 9);
    switch (field) {
    case kKigoTextSeason: CopyTextCut(buffer, size, SeasonName(code)); break;
    case kKigoTextWord: CopyTextCut(buffer, size, EntryText(image, imageSize, kKigoWord)); break;
    case kKigoTextReading: CopyTextCut(buffer, size, EntryText(image, imageSize, kKigoReading)); break;
    default: buffer[0] = char(BYTE(code)); break;
    }
    return 1;
}

intptr_t GetKigoTable(int32_t kind)
{
    Dictionary& d = D();
    switch (kind) {
    case kKigoTable: return reinterpret_cast<intptr_t>(d.table.get());
    case kKigoVisibleSet: return reinterpret_cast<intptr_t>(d.visible.get());
    // Before the first load the set has no buffer, so the count is given as 0 without asking it.
    case kKigoVisibleCount: return d.visible->GetBuffer() ? d.visible->Count() : 0;
    case kKigoEntryCount: return Count();
    default: return 0;
    }
}

int32_t SortKigo(int32_t key, int32_t descending)
{
    const int32_t desc = descending ? 1 : 0;
    KeySpec keys[2] = {{0, 32, 1, desc}, kEnd};
    int32_t position;
    switch (key) {
    case 0:
        position = int32_t(kKigoSeason);
        keys[0] = KeySpec{0, 4, 0, desc};
        break;
    case 1: position = int32_t(kKigoWord); break;
    case 2: position = int32_t(kKigoReading); break;
    default: return 0;
    }
    Dictionary& d = D();
    const int32_t n = Count();
    if (n == 0) return 0;
    // The visible bits belong to positions, which the sort changes. Each mark is therefore written
    // into its entry first and travels with it: a visible entry moving from 7 to 2 carries its 1
    // along, and bit 2 is set afterwards.
    for (int32_t i = 0; i < n; ++i) {
        BYTE* image = nullptr;
        uint32_t size = 0;
        if (!EntryImage(i, &image, &size)) continue;
        if (BYTE* slot = RecordImageIntSlot(image, size, kKigoVisible)) {
            const int32_t mark = d.visible->Test(i) ? 1 : 0;
            std::memcpy(slot, &mark, 4);
        }
    }
    // Entries carry parts 0-6 in order, so a part's position is its number.
    if (d.table->Sort(position, keys) != 1) return 0;
    // Rebuilds both side structures from the moved entries; without this the season filter and the
    // visible set would describe the old order.
    d.visible->ClearAll();
    for (int32_t i = 0; i < n; ++i) {
        BYTE* image = nullptr;
        uint32_t size = 0;
        if (!EntryImage(i, &image, &size)) continue;
        const BYTE code = BYTE(RecordImageInt(image, size, kKigoSeason, 9));
        d.seasons->Overwrite(i, &code);
        if (RecordImageInt(image, size, kKigoVisible, 0)) d.visible->Set(i);
    }
    return 1;
}
