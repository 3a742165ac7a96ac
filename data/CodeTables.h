// The fixed code tables of the data store: seasons, vertical layout modes
// and calendar types. Ids are compared as 16-bit values.
//
//   seasons          index: 0 id 9 "" (list "なし"), 1 id 0 新年, 2 id 1 春,
//                    3 id 2 夏, 4 id 3 秋, 5 id 4 冬 (text = list text)
//   layout modes     0 固定, 1 均等
//   calendar types   0 西暦, 1 和暦
//
// Find*Index: the index, -1 for an unknown id. Get*Name / GetSeasonListText:
// the text, NULL for an unknown id. Get*Entry: 0 with the row; -1 with id -1
// and empty texts for an index outside the table (text outs may be NULL).
#pragma once
#include <cstdint>

int32_t FindSeasonIndex(int32_t id);
const char* GetSeasonName(int32_t id);
const char* GetSeasonListText(int32_t id);
int32_t GetSeasonEntry(int32_t index, int32_t* id, const char** text, const char** listText);
int32_t GetSeasonCount();

int32_t FindLayoutModeIndex(int32_t id);
const char* GetLayoutModeName(int32_t id);
int32_t GetLayoutModeEntry(int32_t index, int32_t* id, const char** text);
int32_t GetLayoutModeCount();

int32_t FindCalendarTypeIndex(int32_t id);
const char* GetCalendarTypeName(int32_t id);
int32_t GetCalendarTypeEntry(int32_t index, int32_t* id, const char** text);
int32_t GetCalendarTypeCount();
