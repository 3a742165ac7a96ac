// The open's checks of a notebook's loaded index against its haiku
// (SearchIndex.h: IndexedHaikuWalk .. SearchIndexDatesFit).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "base/core/BitSet.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/RecordImage.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/SearchIndexText.h"

namespace {

// The fields of a stored record that the walk reads, found at once (one
// search over the record's fields and a walk forward), read as the
// update's ImageFields reads them.
constexpr int32_t kWalkCount = 8;
// Ascending, as RecordImageFields takes them.
constexpr uint32_t kWalkKeys[kWalkCount] = {kHaikuText, kHaikuAuthor,  kHaikuPlace, kHaikuSubject,
                                            kHaikuMemo, kHaikuEntries, kHaikuId,    kHaikuStatus};
static_assert(std::is_sorted(std::begin(kWalkKeys), std::end(kWalkKeys)) &&
              std::adjacent_find(std::begin(kWalkKeys), std::end(kWalkKeys)) == std::end(kWalkKeys));

// The slot of a key in kWalkKeys. A key the walk does not read has none,
// and asking for it does not compile: each caller keeps the slot in a
// constexpr variable, whose initialiser must not reach the throw.
constexpr int32_t WalkSlot(uint32_t key)
{
    for (int32_t k = 0; k < kWalkCount; ++k)
        if (kWalkKeys[k] == key) return k;
    throw "a field the walk does not read";
}

struct WalkFields {
    static constexpr int32_t kCount = kWalkCount;
    const BYTE* bytes[kCount];
    uint32_t lengths[kCount];

    explicit WalkFields(const BYTE* image, uint32_t size)
    {
        RecordImageFields(image, size, kWalkKeys, kCount, bytes, lengths);
    }
    template <uint32_t Key>
    int32_t Int(FieldKey<Key>, int32_t missing) const
    {
        constexpr int32_t k = WalkSlot(Key);
        int32_t v = missing;
        if (bytes[k] && lengths[k] >= 4) std::memcpy(&v, bytes[k], 4);
        return v;
    }
    template <uint32_t Key>
    const char* Text(FieldKey<Key>, uint32_t* length) const
    {
        constexpr int32_t k = WalkSlot(Key);
        if (!bytes[k]) {
            *length = 0;
            return "";
        }
        const void* nul = std::memchr(bytes[k], 0, lengths[k]);
        *length = nul ? uint32_t(static_cast<const BYTE*>(nul) - bytes[k]) : lengths[k];
        return reinterpret_cast<const char*>(bytes[k]);
    }
    template <uint32_t Key>
    bool Field(FieldKey<Key>, const BYTE** out, uint32_t* length) const
    {
        constexpr int32_t k = WalkSlot(Key);
        if (!bytes[k]) return false;
        *out = bytes[k];
        *length = lengths[k];
        return true;
    }
};

// A sampled haiku: its id and the characters each word index took from it.
struct LengthSample {
    int32_t id;
    uint16_t characters[kWordIndexCount];
};

// What the indexed haiku of the open notebook leave in its index, as the
// last NoteIndexedHaiku found it; one part per row range of the walk.
struct IndexedHaikuNotes {
    CBitSet held;  // ids of status 0, 1 and 4
    bool anyText[kWordIndexCount] = {};
    int64_t leastEntries[kWordIndexCount] = {};
    int32_t highestId[kWordIndexCount] = {};
    bool taken = false;
    // The haiku of status 0 whose id is a multiple of sampleEvery, as many
    // as there is room for.
    std::unique_ptr<LengthSample[]> samples;
    int32_t sampleRoom = 0;
    int32_t sampleCount = 0;
    uint32_t sampleEvery = 1;

    // For a walk over this many rows in all: every k-th id sampled, k =
    // max(1, rows / 256), room for as many as the rows or the ids allow.
    void Start(int32_t rows)
    {
        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            anyText[i] = false;
            leastEntries[i] = 0;
            highestId[i] = -1;
        }
        sampleEvery = uint32_t(std::max(1, rows / 256));
        const int32_t room = int32_t(std::min<int64_t>(std::max(rows, 0), int64_t(kIdSetBytes) * 8 / sampleEvery + 1));
        if (room > sampleRoom) {
            samples.reset(new (std::nothrow) LengthSample[size_t(room)]);
            sampleRoom = samples ? room : 0;
        }
        sampleCount = 0;
        taken = sampleRoom >= room && (held.GetBuffer() || held.Create(kIdSetBytes)) && held.ClearAll();
    }
    void Add(int32_t i, int32_t id, uint64_t bytes)
    {
        if (bytes == 0) return;
        anyText[i] = true;
        leastEntries[i] += int64_t(std::min<uint64_t>(bytes / 2, uint64_t(kTextIndexMaxPosition) + 1));
        if (id > highestId[i]) highestId[i] = id;
    }
    void Merge(const IndexedHaikuNotes& part)
    {
        for (int32_t i = 0; i < kWordIndexCount; ++i) {
            anyText[i] = anyText[i] || part.anyText[i];
            leastEntries[i] += part.leastEntries[i];
            highestId[i] = std::max(highestId[i], part.highestId[i]);
        }
        held.Or(&part.held);
    }

    // One stored record: for a haiku of status 0 the bytes of each column
    // text, and for a sampled one its characters.
    void Row(const BYTE* image, uint32_t size)
    {
        BYTE* bits = held.GetBuffer();
        const WalkFields record(image, size);
        const int32_t status = record.Int(FieldKey<kHaikuStatus>{}, kStatusNew);
        const uint32_t id = uint32_t(record.Int(FieldKey<kHaikuId>{}, -1));
        if (id >= uint32_t(kIdSetBytes) * 8) return;
        if (status != kStatusIndexed && status != kStatusChanged && status != kStatusDeletePending) return;
        bits[id >> 3] |= BYTE(1u << (id & 7));
        if (status != kStatusIndexed) return;

        LengthSample* sample = nullptr;
        if (id % sampleEvery == 0 && sampleCount < sampleRoom) {
            sample = &samples[size_t(sampleCount++)];
            sample->id = int32_t(id);
        }
        uint64_t bytes[kWordIndexCount] = {};
        columnPieces(record, (1u << kWordIndexCount) - 1, [&bytes](int32_t i, const char*, uint32_t length) {
            bytes[i] += length;
            return true;
        });
        for (int32_t i = 0; i < kWordIndexCount; ++i) Add(i, int32_t(id), bytes[i]);
        if (sample) {
            CharacterCount counts[kWordIndexCount];
            columnPieces(record, (1u << kWordIndexCount) - 1,
                         [&counts](int32_t i, const char* t, uint32_t length) { return counts[i](t, length); });
            for (int32_t i = 0; i < kWordIndexCount; ++i) sample->characters[i] = uint16_t(counts[i].characters);
        }
    }

    // 1 when the word index's length table holds, for a sampled id, other
    // than what the haiku gave it: c - 1 for c >= 2 characters, 0 or no
    // entry for fewer.
    bool SampleDiffers(SearchIndexFiles& ix) const
    {
        for (int32_t s = 0; s < sampleCount; ++s) {
            for (int32_t i = 0; i < kWordIndexCount; ++i) {
                const int32_t entry = ix.Word(i).RecordLength(samples[size_t(s)].id);
                if (entry == -99) continue;  // the index was busy: nothing told
                const int32_t c = samples[size_t(s)].characters[i];
                if (c >= 2 ? entry != c - 1 : entry > 0) return true;
            }
        }
        return false;
    }
};

IndexedHaikuNotes g_notes;

// The walk that notes them: part 0 into g_notes, the others beside it,
// merged at the end but for their samples.
class NotesWalk : public CHaikuTable::RowWalk {
public:
    bool Begin(int32_t parts, int32_t rows) override
    {
        parts_ = 0;
        for (int32_t p = 0; p < parts && p < kParts; ++p) {
            Part(p).Start(rows);
            if (!Part(p).taken) {
                g_notes.taken = false;
                return false;
            }
        }
        parts_ = std::min(parts, kParts);
        return true;
    }
    void Row(int32_t part, const BYTE* image, uint32_t size) override { Part(part).Row(image, size); }
    void End(int32_t parts) override
    {
        for (int32_t p = 1; p < parts; ++p) g_notes.Merge(others_[p - 1]);
    }
    bool SampleDiffers(SearchIndexFiles& ix)
    {
        for (int32_t p = 0; p < parts_; ++p)
            if (Part(p).SampleDiffers(ix)) return true;
        return false;
    }

private:
    static constexpr int32_t kParts = 4;  // the most a walk of the table has
    IndexedHaikuNotes& Part(int32_t p) { return p == 0 ? g_notes : others_[p - 1]; }
    IndexedHaikuNotes others_[kParts - 1];
    int32_t parts_ = 0;
};

NotesWalk g_notesWalk;

}  // namespace

CHaikuTable::RowWalk* IndexedHaikuWalk()
{
    g_notes.taken = false;  // nothing noted until the walk has run
    return &g_notesWalk;
}

void NoteIndexedHaiku()
{
    g_notes.taken = false;
    if (const CHaikuTable* table = SD_honbun_table()) table->WalkRows(&g_notesWalk);
}

int32_t SearchIndexDamaged()
{
    if (!g_notes.taken) return 0;
    SearchIndexFiles& ix = *OpenNotebookIndex();
    for (int32_t i = 0; i < kWordIndexCount; ++i) {
        if (!g_notes.anyText[i]) continue;  // an index with nothing to hold writes no files
        const SearchIndexFiles::WordFound& found = ix.LoadFoundWord(i);
        if (found.missing || found.entries < g_notes.leastEntries[i] || found.lengths <= g_notes.highestId[i])
            return 1;
    }
    if (ix.LoadFoundShortSeasons() && g_notes.anyText[kWordHaiku]) return 1;
    return g_notesWalk.SampleDiffers(ix) ? 1 : 0;
}

int32_t SearchIndexDatesFit()
{
    const SearchIndexFiles& ix = *OpenNotebookIndex();
    if (ix.LoadFoundCutDates()) return 0;
    int64_t count = 0;
    bool eachOnce = true;
    const CBitSet* dateIds = ix.LoadFoundDateIds(&count, &eachOnce);
    // Without the memory to note either side, nothing can be told.
    if (!g_notes.taken || !dateIds) return 1;
    if (!eachOnce || count != g_notes.held.Count()) return 0;
    return std::memcmp(dateIds->GetBuffer(), g_notes.held.GetBuffer(), size_t(kIdSetBytes)) == 0 ? 1 : 0;
}
