// BMP files and packed bitmaps (header, palette, rows), read and written by
// our own code.
//
// File layout: a 14-byte file header ("BM", u32 file size, two u16 0, u32
// offset of the rows), then the bitmap header and palette, then the rows.
// The reader takes the 12-byte core header and the 40/52/56/108/124-byte
// info headers, 1/4/8/16/24/32 bits a pixel, uncompressed, RLE8, RLE4 and
// bit-field rows, bottom-up or top-down. It checks every size against the
// bytes it was given before it reads, and refuses what it cannot read.
//
// Decoded images keep the loader's depth rules: indexed depths, 16-bit 5-5-5
// and 24/32-bit rows stay as they are; other bit-field layouts become 24 bits
// (16-bit) or 32 bits; rows are bottom-up unless the caller keeps the
// orientation. Palette entries get 0xFF as their fourth byte.
#pragma once
#include "dib/DibImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Results: 0 ok, 10 not a readable bitmap, 11 bad size, 12 no memory.
int DecodeBmpFile(const uint8_t* data, size_t size, CDibImage& out);
// A packed bitmap (no file header) as the clipboard and metafiles hold it.
// keepOrientation keeps top-down rows top-down.
int DecodePackedDib(const uint8_t* data, size_t size, CDibImage& out, bool keepOrientation);
// A bitmap header (with palette) and its rows held apart, as EMF records
// keep them.
int DecodeDibParts(const uint8_t* info, size_t infoSize, const uint8_t* rows, size_t rowsSize, CDibImage& out);
// The 14-byte file header plus the object's header and palette as held.
std::vector<uint8_t> BmpFileHeader(const CDibImage& image);
bool LooksLikeBmp(const uint8_t* data, size_t size);
