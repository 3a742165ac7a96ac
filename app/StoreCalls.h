// The services of the notebook data store that the main window calls and
// that come from the search-index, author, calendar, conversion and backup
// modules, gathered in one place.
#pragma once
#include <cstdint>
#include <string>

class QWidget;

namespace store {

// The current notebook's search index (its index folder, setting 8).
int32_t LoadSearchIndex();
int32_t SaveSearchIndex(const char* indexFolder);
void ResetSearchIndex();
// Index updates with the progress window over parent; 0 or 1 ok.
int32_t UpdateSearchIndexIfDirty(QWidget* parent, const char* title, const char* text);
int32_t RunSearchIndexUpdate(QWidget* parent, const char* title, const char* text);

// The author lists: load all; save the open notebook's authors.
int32_t SD_sakusya_load();
int32_t SD_sakusya_save(int32_t notebook);
void SD_sakusya_clear();

// The calendar caption.
void BuildCalendarCaption();
std::string GetCalendarCaption();
// The minute check: true when the date changed (the caption is then new).
bool CheckDateChange();

// Converts notebooks of older data versions; 0 ok.
int32_t ConvertAll();
// The automatic backup; 0 done or nothing to do, 1-6 the failing step.
int32_t RunAutoBackup();

}  // namespace store
