// Process-wide caches under TextFont: loaded font faces (HarfBuzz face and
// font, QRawFont per pixel size) and the shaping result of every character
// drawn so far, so that drawing a page shapes each character of a face once
// and never reloads a font. All functions are thread-safe.
//
// Shaping is per character and size-free: results are kept in ems. A
// character is shaped
//   - upright in vertical writing: HarfBuzz direction TTB with the features
//     vert and vrt2, so the font's vertical forms and vertical metrics apply;
//   - otherwise: direction LTR, as a horizontal run draws it.
// A character the face has no glyph for is shaped with the nearest Japanese
// face instead (nearestJapaneseFamily, FaceResolver.h), when that face has
// one, so a Latin-only face still shows kana and kanji.
#pragma once
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <vector>

namespace textqt {

struct FaceData;

struct GlyphPos {
    quint32 glyph = 0;
    float xOffset = 0;  // ems; HarfBuzz offsets (y up)
    float yOffset = 0;
    float advance = 0;  // ems along the direction of shaping
};

struct ShapedChar {
    const FaceData* face = nullptr;  // the face the glyphs come from
    std::vector<GlyphPos> glyphs;
    float advance = 0;  // ems, sum over the glyphs
};

// The face of a font file, loaded once; nullptr when it cannot be read.
const FaceData* loadFace(const QString& file, int index, const QString& family);

// Font-wide numbers of a face (ems).
struct FaceMetrics {
    double ascent = 0.88;   // hhea ascender
    double descent = 0.12;  // hhea descender, positive
    unsigned upem = 1000;
    QString family;
    QString file;
    int index = 0;  // face index inside the file
};
FaceMetrics faceMetrics(const FaceData* face);

// Shapes one character (cached). vertical: upright in vertical writing
// (TTB, vert and vrt2); otherwise horizontal. fallback may be nullptr.
const ShapedChar& shapeChar(const FaceData* face, const FaceData* fallback, char32_t ch,
                            bool vertical);

// One glyph of a string shaped as a whole (shapeText).
struct ShapedGlyph {
    const FaceData* face = nullptr;
    quint32 glyph = 0;
    float x = 0;      // ems from the string's origin along the baseline
    float y = 0;      // ems, HarfBuzz offset (y up)
    int cluster = 0;  // UTF-16 index of the first character it stands for
};
// Shapes a string left to right with the face (HarfBuzz, its kerning and
// ligatures); a character the face has no glyph for is shaped with
// fallback when that has one.
std::vector<ShapedGlyph> shapeText(const FaceData* face, const FaceData* fallback, const QString& text);

// The face at a pixel size for drawing (cached per size). Invalid when Qt
// cannot load the file.
QRawFont rawFont(const FaceData* face, double pixelSize);

// One CP932 character (1 or 2 bytes, lead byte first) as a code point;
// 0 when CP932 has no such character.
char32_t cp932CharToUcs(unsigned code);
// Bytes of the CP932 character that starts with this byte (1 or 2).
inline int cp932CharLen(unsigned char lead)
{
    return (lead < 0x80 || (lead >= 0xA0 && lead <= 0xDF)) ? 1 : 2;
}

}  // namespace textqt
