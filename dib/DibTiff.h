// TIFF files: the 210-byte header of our own single-strip Group 4 file, and
// libtiff over memory for reading any other TIFF page and for writing the
// TIFF files of images that are not 1-bit.
//
// Own Group 4 file, little-endian: "II", 42, first directory at 8; 15
// directory entries (NewSubfileType 0, ImageWidth, ImageLength,
// BitsPerSample 1, Compression 4, PhotometricInterpretation 0, StripOffsets
// 210, Orientation 1, SamplesPerPixel 1, RowsPerStrip = height,
// StripByteCounts n, XResolution and YResolution at 194 / 202 (0/1 each),
// T6Options 0, ResolutionUnit 2); next directory 0; the two rationals; then
// the n coded bytes from offset 210. The scrambled form holds a seed and a
// start position in bytes 0-3 and the data XORed with the record-table
// scrambler's keystream.
#pragma once
#include "dib/DibImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kG4HeaderBytes = 210;

// Fills the 210 header bytes of a plain Group 4 file.
void BuildG4TiffHeader(uint8_t* header, uint32_t width, uint32_t height, uint32_t dataBytes);

bool LooksLikeTiff(const uint8_t* data, size_t size);

// Decodes the first directory of a TIFF file image with libtiff into out,
// with the loader's depth rules: bilevel pages stay 1-bit (palette from the
// photometric interpretation), 4- and 8-bit grey and palette pages stay
// indexed, pages with alpha or deep samples become 32 bits, the rest 24
// bits; rows bottom-up. 10 cannot be decoded, 11 bad size, 12 no memory.
// out is replaced only on success.
int DecodeTiffPage(const uint8_t* data, size_t size, CDibImage& out);

// Writes the image as a one-page TIFF with libtiff (LZW; palette for
// indexed images, Group 4 for black-and-white 1-bit images). 0 ok, 20 the
// image cannot be taken, 22 libtiff failed.
int EncodeTiff(const CDibImage& image, std::vector<uint8_t>& out);
