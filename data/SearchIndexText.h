// The texts the word indexes take from a stored record, and the characters
// the full-text index takes from them: shared by the update
// (SearchIndex.cpp), which indexes these texts, and the open's checks
// (SearchIndexCheck.cpp), which measure them.
#pragma once
#include <cstdint>
#include <type_traits>

#include "base/core/SjisText.h"
#include "base/core/TextIndex.h"
#include "data/HaikuRecord.h"
#include "data/RecordImage.h"
#include "data/SearchIndex.h"

// A record field's key as a type, so that a reader of fixed fields can find
// the field's place when it compiles; it reads as the key it names.
template <uint32_t Key>
using FieldKey = std::integral_constant<uint32_t, Key>;

// The texts the word indexes take from a stored record (what
// CHaikuRecord::GetColumnText gives for their columns), for the word
// indexes i whose bit (1 << i) is set in `indexes`, handed over piece by
// piece, each text in its order: piece(int32_t i, const char* bytes,
// uint32_t length) -> bool, false to stop. The haiku text, the author,
// place "/" subject, the memo, and the evaluations or the names of the
// entries each followed by "/" (up to the first empty one; both lists in
// one walk over the entries). No piece holds a NUL. The update indexes
// these texts and the open's checks measure them: this is the one place
// that says what they are. The record's fields come from `record`
// (the update's ImageFields, the walk's WalkFields), asked for by FieldKey.
// False when a piece said stop.
template <class Fields, class Piece>
bool columnPieces(const Fields& record, uint32_t indexes, Piece&& piece)
{
    auto wanted = [indexes](int32_t i) { return ((indexes >> i) & 1) != 0; };
    uint32_t length;
    auto field = [&](int32_t i, auto key) {
        const char* t = record.Text(key, &length);
        return piece(i, t, length);
    };
    if (wanted(kWordHaiku) && !field(kWordHaiku, FieldKey<kHaikuText>{})) return false;
    if (wanted(kWordAuthor) && !field(kWordAuthor, FieldKey<kHaikuAuthor>{})) return false;
    if (wanted(kWordPlaceSubject) &&
        !(field(kWordPlaceSubject, FieldKey<kHaikuPlace>{}) && piece(kWordPlaceSubject, "/", 1) &&
          field(kWordPlaceSubject, FieldKey<kHaikuSubject>{})))
        return false;
    if (wanted(kWordMemo) && !field(kWordMemo, FieldKey<kHaikuMemo>{})) return false;

    bool evaluations = wanted(kWordEvaluation), names = wanted(kWordDestination);
    const BYTE* list;
    uint32_t listSize;
    if (!(evaluations || names) || !record.Field(FieldKey<kHaikuEntries>{}, &list, &listSize)) return true;
    for (uint32_t k = 0; evaluations || names; ++k) {
        const BYTE* entry;
        uint32_t entrySize;
        if (!RecordImageField(list, listSize, k, &entry, &entrySize)) return true;
        auto next = [&](bool& open, int32_t i, uint32_t key) {
            if (!open) return true;
            const char* t = RecordImageText(entry, entrySize, key, &length);
            if (length == 0) {
                open = false;
                return true;
            }
            return piece(i, t, length) && piece(i, "/", 1);
        };
        if (!next(evaluations, kWordEvaluation, kEntryEvaluation) || !next(names, kWordDestination, kEntryName))
            return false;
    }
    return true;
}

// The characters AddText takes from a text handed over in pieces, walked as
// it walks them: a lead byte takes the byte after it (the first of the next
// piece too), a lead byte at the very end is dropped, and it stops after
// kTextIndexMaxPosition + 1 characters.
struct CharacterCount {
    uint32_t characters = 0;
    bool lead = false;
    bool operator()(const char* text, uint32_t n)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(text);
        for (uint32_t k = 0; k < n && characters <= uint32_t(kTextIndexMaxPosition); ++k) {
            if (lead) {
                lead = false;
                ++characters;
            } else if (SjisSingleByte(p[k])) {
                ++characters;
            } else {
                lead = true;
            }
        }
        return true;
    }
};
