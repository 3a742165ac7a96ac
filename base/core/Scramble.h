// The buffer scrambler shared by "zfv3" record-table files, the version
// file and the program's TIFF files: the buffer is XORed with a 65536-byte
// keystream of a seed, from a 16-bit start position that wraps.
//
// Keystream of seed s: state := s; for i = 0, 1, ...:
//   state := state * 214013 + 2531011 (mod 2^32)
//   K[i]  := ((state >> 16) & 0x7FFF) & 0xFF
// (the generator is computed here, never taken from the local runtime, so
// the stream is the same on every platform).
//
// The last keystream built is cached (one per function); the caches are
// guarded, so the functions may run on several threads.
#pragma once
#include <cstdint>

#include "base/core/MemPool.h"

// buffer[i] ^= K[(start + i) mod 65536]; returns length. Applying the same
// call twice restores the bytes.
int32_t ScrambleBuffer(BYTE* buffer, int32_t length, uint32_t seed, uint16_t start);
// The same with seed = month * 31 + day of today's local date.
int32_t ScrambleBufferByDate(BYTE* buffer, int32_t length, uint16_t start);
// month * 31 + day of today's local date (32 .. 403).
uint32_t ScrambleSeedToday();
