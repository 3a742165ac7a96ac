// TextFont: the font the system's drawing code selects and draws text
// with, for any QPainter: widget, QImage, QPrinter.
//
// A font is made from four numbers of the drawing code: a face name as
// stored by the system (CP932), a height, a width and an escapement.
//   - Face "@X" is face X; a face that is not installed is drawn with the
//     nearest installed Japanese face (FaceResolver.h).
//   - Height > 0: pixels across a line of text, from the face's ascender to
//     its descender (one em for the Japanese faces); < 0: the em in pixels;
//     0: 12 pixels.
//   - Width 0 keeps the face's proportions; any other width stretches the
//     glyphs along the text direction by width / (em / 2), em / 2 being the
//     width of a half-width character.
//   - Escapement 2700 (the text runs downwards) is vertical writing, the way
//     the "@" faces are used for Japanese columns: a full-width (double-
//     byte) character stands upright in the font's vertical form (HarfBuzz
//     TTB shaping with vert and vrt2, vertical metrics), so 、 and 。 sit in
//     the upper right of their cell, ー and 〜 run down and brackets turn,
//     while kana, kanji and full-width letters stay upright; a half-width
//     (single-byte) character is turned 90 degrees clockwise. Any other
//     escapement writes horizontally.
//
// Drawing: the reference point is the top-left corner of the text's box in
// horizontal writing and its top-right corner in vertical writing (the
// column lies left of it, the text runs down from it), so that the callers
// place text by the cell it fills. The text takes the painter's pen colour;
// with Qt::OpaqueMode as the painter's background mode the text's box is
// filled with its background brush first.
// Glyphs are drawn with QRawFont/QGlyphRun; faces, sizes and shaping results
// are cached process-wide (GlyphCache.h), so a copy of a TextFont is cheap
// and a page never reloads a font.
#pragma once
#include <QSize>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QGlyphRun;
class QPainter;
class QPointF;

namespace textqt {

// What a glyph run stands for: the face it is drawn with and the
// characters behind its glyphs. A character shaped alone is its own
// cluster; the clusters follow the glyphs' order, which in a run split by
// face or rotation need not be the text's.
struct GlyphRunText {
    QString file;   // the face's font file
    int index = 0;  // the face's index inside it
    QString text;   // the clusters' characters, one cluster after the other
    struct Cluster {
        int units = 0;   // UTF-16 units of text
        int glyphs = 0;  // glyphs of the run
    };
    std::vector<Cluster> clusters;

    // One more glyph of the run, standing for chars; a glyph of the same
    // cluster as the one before joins it (chars are then not added again).
    void add(QStringView chars, bool sameCluster)
    {
        if (sameCluster && !clusters.empty()) {
            ++clusters.back().glyphs;
            return;
        }
        text += chars;
        clusters.push_back({int(chars.size()), 1});
    }
};

// A paint device that keeps glyph runs as glyphs with their text: drawText
// hands its runs to a device of this kind instead of
// QPainter::drawGlyphRun (which a recording device could only keep as
// outlines, and which cannot tell a PDF which characters the glyphs are).
class GlyphRunDevice {
public:
    virtual ~GlyphRunDevice() = default;
    // Draws the run at pos with the painter's current state.
    virtual void drawGlyphRun(QPainter& painter, const QPointF& pos, const QGlyphRun& run,
                              const GlyphRunText& text) = 0;
};

// One glyph of a drawn text, in the order drawn.
struct GlyphInfo {
    unsigned glyph = 0;    // glyph id in the face it comes from
    QString family;        // that face (the font's own, or the Japanese face
                           // standing in for a character it lacks)
    bool vertical = false; // shaped upright for vertical writing (TTB)
    bool rotated = false;  // turned 90 degrees clockwise
    double x = 0;          // origin of the glyph (its horizontal baseline
    double y = 0;          // origin) relative to the reference point, pixels
};

class TextFont {
public:
    TextFont();
    // Null when no face at all can be found or read.
    static TextFont create(std::string_view faceCp932, int height, int width = 0,
                           int escapement = 0);

    bool isNull() const { return !d_; }
    explicit operator bool() const { return d_ != nullptr; }
    // The same font object (copies of one create()).
    bool operator==(const TextFont& other) const { return d_ == other.d_; }
    bool operator!=(const TextFont& other) const { return d_ != other.d_; }

    const std::string& faceName() const;  // as given, CP932
    QString family() const;               // the installed face drawn
    int height() const;                   // as given
    int width() const;
    int escapement() const;
    bool isVertical() const;              // escapement 2700
    double emPixels() const;
    int cellHeight() const;  // pixels across the text (ascender to descender)
    int ascent() const;      // pixels from the top of the box to the baseline

    // Length of the text along its direction and the cell height across it
    // (both in pixels): the box the text fills from its reference point.
    QSize textExtent(std::string_view textCp932) const;

    // Draws CP932 text at the reference point (x, y). advances, when given,
    // holds one entry per byte of the text; a character moves on by the sum
    // of the entries of its bytes instead of its own advance.
    void drawText(QPainter& painter, int x, int y, std::string_view textCp932,
                  const int* advances = nullptr) const;

    // The glyphs drawText would draw, with their places.
    std::vector<GlyphInfo> glyphs(std::string_view textCp932,
                                  const int* advances = nullptr) const;

    struct Impl;  // shared, immutable state of a font

private:
    std::shared_ptr<const Impl> d_;
};

}  // namespace textqt
