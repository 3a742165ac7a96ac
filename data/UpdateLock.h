// The update-lock marker "RLK.DAT": while it lies in the program folder a
// program update did not finish, and the program refuses to start. Only its
// existence matters; the system itself never writes it.
#pragma once
#include <cstdint>

// folder NULL (or empty) = the program folder (setting 0).
// 1 when "RLK.DAT" does not exist there, 0 when it does.
int32_t IsUpdateLockAbsent(const char* folder);
// When present: made writable and deleted; 1 deleted, 0 the deletion
// failed. 1 when absent.
int32_t DeleteUpdateLock(const char* folder);
