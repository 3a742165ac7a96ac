// The data conversion of notebooks of an older data version, reached
// through here.
#pragma once
#include <cstdint>

namespace store {

// Converts notebooks of older data versions; 0 ok.
int32_t ConvertAll();

}  // namespace store
