#include "app/StoreCalls.h"

// TEMPORARY: the modules behind these calls are being written; until they
// land the calls succeed without doing anything.
namespace store {

int32_t LoadSearchIndex() { return 0; }
int32_t SaveSearchIndex(const char*) { return 0; }
void ResetSearchIndex() {}
int32_t UpdateSearchIndexIfDirty(QWidget*, const char*, const char*) { return 1; }
int32_t RunSearchIndexUpdate(QWidget*, const char*, const char*) { return 0; }
int32_t SD_sakusya_load() { return 0; }
int32_t SD_sakusya_save(int32_t) { return 0; }
void SD_sakusya_clear() {}
void BuildCalendarCaption() {}
std::string GetCalendarCaption() { return std::string(); }
bool CheckDateChange() { return false; }
int32_t ConvertAll() { return 0; }
int32_t RunAutoBackup() { return 0; }

}  // namespace store
