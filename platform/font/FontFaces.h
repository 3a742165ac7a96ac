// The installed font families, through fontconfig: what the font list of
// the option and print settings dialogs offers.
#pragma once
#include <string>
#include <vector>

namespace pfont {

struct FontFace {
    std::string name;       // CP932 family name (the Japanese name when the font has one)
    bool japanese = false;  // the font covers Japanese
    bool scalable = false;  // an outline font (TrueType, OpenType), not a bitmap font
};

// One entry per family and style that fontconfig reports (a family may
// come several times). Families whose names CP932 cannot hold exactly are
// left out. false when fontconfig cannot be started.
bool listFaces(std::vector<FontFace>& out);

}  // namespace pfont
