/*
 * Answers lookups on three constant tables through shared templates: FindIndex scans for an id,
 * FindRow turns the index into a row, and Entry reads a row by its position. The public functions
 * only bind a table to a template. Row order is the index callers see, so inserting a row shifts
 * the index of those after it; the returned texts are literals and need no freeing.
 */
#include "data/CodeTables.h"

namespace {

struct CodeRow {
    int16_t id;
    const char* text;
    const char* listText;
};

// Index and id differ here: id 9 stands at index 0 and id 0 at index 1.
const CodeRow kSeasons[] = {
    {9, "", "なし"}, {0, "新年", "新年"}, {1, "春", "春"},
    {2, "夏", "夏"}, {3, "秋", "秋"},     {4, "冬", "冬"},
};
const CodeRow kLayoutModes[] = {{0, "固定", "固定"}, {1, "均等", "均等"}};
const CodeRow kCalendarTypes[] = {{0, "西暦", "西暦"}, {1, "和暦", "和暦"}};

template <int N>
int32_t FindIndex(const CodeRow (&rows)[N], int32_t id)
{
    // Only the low 16 bits count, so 65537 finds id 1.
    const int16_t key = static_cast<int16_t>(id);
    for (int i = 0; i < N; ++i)
        if (rows[i].id == key) return i;
    return -1;
}

template <int N>
const CodeRow* FindRow(const CodeRow (&rows)[N], int32_t id)
{
    const int32_t i = FindIndex(rows, id);
    return i < 0 ? nullptr : &rows[i];
}

template <int N>
int32_t Entry(const CodeRow (&rows)[N], int32_t index, int32_t* id, const char** text,
              const char** listText)
{
    if (index < 0 || index >= N) {
        if (id) *id = -1;
        if (text) *text = "";
        if (listText) *listText = "";
        return -1;
    }
    if (id) *id = rows[index].id;
    if (text) *text = rows[index].text;
    if (listText) *listText = rows[index].listText;
    return 0;
}

}  // namespace

int32_t FindSeasonIndex(int32_t id) { return FindIndex(kSeasons, id); }
const char* GetSeasonName(int32_t id)
{
    const CodeRow* r = FindRow(kSeasons, id);
    return r ? r->text : nullptr;
}
const char* GetSeasonListText(int32_t id)
{
    const CodeRow* r = FindRow(kSeasons, id);
    return r ? r->listText : nullptr;
}
int32_t GetSeasonEntry(int32_t index, int32_t* id, const char** text, const char** listText)
{
    return Entry(kSeasons, index, id, text, listText);
}
// Must equal the number of rows in kSeasons; a row added there needs this raised.
int32_t GetSeasonCount() { return 6; }

int32_t FindLayoutModeIndex(int32_t id) { return FindIndex(kLayoutModes, id); }
const char* GetLayoutModeName(int32_t id)
{
    const CodeRow* r = FindRow(kLayoutModes, id);
    return r ? r->text : nullptr;
}
int32_t GetLayoutModeEntry(int32_t index, int32_t* id, const char** text)
{
    // A null listText makes Entry skip that output.
    return Entry(kLayoutModes, index, id, text, nullptr);
}
int32_t GetLayoutModeCount() { return 2; }

int32_t FindCalendarTypeIndex(int32_t id) { return FindIndex(kCalendarTypes, id); }
const char* GetCalendarTypeName(int32_t id)
{
    const CodeRow* r = FindRow(kCalendarTypes, id);
    return r ? r->text : nullptr;
}
int32_t GetCalendarTypeEntry(int32_t index, int32_t* id, const char** text)
{
    return Entry(kCalendarTypes, index, id, text, nullptr);
}
int32_t GetCalendarTypeCount() { return 2; }
