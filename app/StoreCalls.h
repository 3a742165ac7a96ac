// The services of the notebook data store that the main window calls and
// whose modules (authors, data conversion, automatic backup) are reached
// through here.
#pragma once
#include <cstdint>

namespace store {

// The author lists: load all; save the open notebook's authors; empty them.
int32_t SD_sakusya_load();
int32_t SD_sakusya_save(int32_t notebook);
void SD_sakusya_clear();

// Converts notebooks of older data versions; 0 ok.
int32_t ConvertAll();
// The automatic backup; 0 done or nothing to do, 1-6 the failing step.
int32_t RunAutoBackup();

}  // namespace store
