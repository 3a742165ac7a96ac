// The system's colour value, shared by the imaging code and the controls.
#pragma once
#include <cstdint>

// A colour as 0x00BBGGRR. In colour setters and drawing calls kNoColor (-1)
// means unchanged or not drawn.
using ColorRef = std::uint32_t;
inline constexpr ColorRef kNoColor = 0xFFFFFFFFu;

inline constexpr ColorRef MakeColorRef(int r, int g, int b)
{
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
