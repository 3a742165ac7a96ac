// Group 4 coding (ITU-T T.6 two-dimensional coding with the code tables of
// ITU-T T.4) of 1-bit images: the compression 4 of TIFF, used by
// CDibImage::WriteTiffG4 for its single strip.
//
// Input rows hold pixel 0 in bit 7 of the first byte; a 0 bit is white, a 1
// bit black; rows are stride bytes apart and coded top row first (a
// bottom-up image from its last memory row). Rows follow one another without
// byte alignment or EOL; the data ends with EOFB (two EOL codes) and zero
// bits up to a multiple of 16 bits, so the length is always even.
//
// The coder state is program-wide: one coding at a time, from one thread.
#pragma once
#include <cstdint>

enum G4Result : int {
    kG4Ok = 0,
    kG4NoMemory = 2,   // no memory for the first buffer (or the work rows)
    kG4RowFailed = 3,  // the output buffer could not grow while coding a row
    kG4EndFailed = 4,  // ... while coding the end of the data
    kG4BadSize = 5,    // width or height outside 1..65535, or a stride too short
};

// Codes the image. *out and *length are cleared first; on success *out is
// the coder's buffer and *length the coded bytes, valid until
// ReleaseG4Buffer or the next EncodeG4 (which frees a buffer still held).
// On failure nothing is held.
int EncodeG4(const uint8_t* bits, int width, int stride, int height, int topDown, uint8_t** out,
             int32_t* length);
// Frees the coded data; safe to call twice.
void ReleaseG4Buffer();
