#include "app/StoreCalls.h"

// TEMPORARY: the modules behind these calls are being written; until they
// land the calls succeed without doing anything.
namespace store {

int32_t SD_sakusya_load() { return 0; }
int32_t SD_sakusya_save(int32_t) { return 0; }
void SD_sakusya_clear() {}
int32_t ConvertAll() { return 0; }
int32_t RunAutoBackup() { return 0; }

}  // namespace store
