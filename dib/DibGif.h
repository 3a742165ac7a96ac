// GIF writing through giflib (reading goes through Qt's image readers).
// Indexed images keep their palette; other depths are reduced to 256
// colours by Qt's colour conversion first.
#pragma once
#include "dib/DibImage.h"

#include <cstdint>
#include <vector>

// 0 ok, 20 the image cannot be taken (empty, a side above 65535), 22 giflib
// failed.
int EncodeGif(const CDibImage& image, std::vector<uint8_t>& out);
