// CRasterPen draws straight into the pixel rows of a 24-bit or 8-bit
// CDibImage, without a painter: single pixels, lines stepped as chain codes
// with an optional dash pattern, rectangles and polygons (outline and
// scan-line fill with an optional 64 x 64 fill pattern), circles (outline
// and fill) and text (drawn by Qt into a work image and copied pixel by
// pixel). Lines stay one pixel wide at every zoom, which is what the picture
// frame's overlay needs.
//
// Coordinates are display coordinates (y downward from the top row) in
// either row order; pixels outside the image are never written. Colours are
// ColorRef values: a 24-bit pixel gets blue, green, red; an 8-bit pixel the
// low byte. kNoColor (-1) leaves a shape's outline or fill out. Offsets and
// step counts are computed in 64 bits, so far-off coordinates cannot wrap.
//
// The pen keeps pointers into the image: its rows must not be freed or
// re-created while the pen draws (bind again after that).
#pragma once
#include "dib/DibImage.h"

#include <cstdint>
#include <utility>
#include <vector>

class QFont;

// Chain-code directions (display coordinates).
enum StepDirection : int {
    kStepUp = 1,
    kStepUpRight = 2,
    kStepRight = 3,
    kStepDownRight = 4,
    kStepDown = 5,
    kStepDownLeft = 6,
    kStepLeft = 7,
    kStepUpLeft = 8,
};

// One text of DrawTexts: top-left corner, CP932 text, colour.
struct TextItem {
    int32_t x;
    int32_t y;
    const char* text;
    ColorRef colour;
};

inline constexpr int32_t kNoPoint = 0x7FFFFFFF;

class CRasterPen {
public:
    using PlotFn = void (*)(CRasterPen* pen, int x, int y, ColorRef c);
    using StepFn = void (*)(CRasterPen* pen, int direction, ColorRef c);
    using FillStepFn = void (*)(CRasterPen* pen, ColorRef c);

    CRasterPen();
    ~CRasterPen() = default;

    // Takes the image's geometry and rows; the current point, dash and fill
    // pattern stay as they were.
    void Bind(DibOwnerWindow* owner, const BitmapInfoHeader* header, uint8_t* bits);
    void BindImage(CDibImage& image);

    // Sets one pixel (no dash, no pattern); the current point is not moved.
    void Plot(int x, int y, ColorRef c) { plot_(this, x, y, c); }
    // Dash position 0, no current point.
    void Reset();
    // n -1: position 0; 0: solid; 1..64 with a pattern: the pattern.
    void SetDash(int n, const uint8_t* pattern);
    // "1100": two on, two off. NULL: position 0; "": solid.
    void SetDashText(const char* digits);
    // w or h 0: no pattern; sizes above 64 or no pattern: nothing changes.
    void SetFillPattern(int w, int h, const uint8_t* pattern);
    // Rows of w digits; w 0 or "" : no pattern.
    void SetFillPatternText(int w, const char* digits);

    void Line(int x0, int y0, int x1, int y1, ColorRef c);
    void LineTo(int x1, int y1, ColorRef c);
    void Rect(int x0, int y0, int x1, int y1, ColorRef outline, ColorRef fill);
    void Polygon(const DibPoint* points, int n, ColorRef outline, ColorRef fill);
    void PolygonOutline(const DibPoint* points, int n, ColorRef c);
    void FillPolygon(const DibPoint* points, int n, ColorRef c);
    void Circle(int cx, int cy, int r, ColorRef outline, ColorRef fill);
    // Texts in the font (NULL: the default font), black pixels of the drawn
    // text copied in the item's colour. Needs a QGuiApplication.
    void DrawTexts(const TextItem* items, int n, const QFont* font);

    int CurrentX() const { return curX_; }
    int CurrentY() const { return curY_; }
    int DashLength() const { return dashLength_; }
    int DashPosition() const { return dashPos_; }

private:
    // Row points of a scan-line fill, taken in pairs per row, and the runs
    // of horizontal edges, filled whole. Rows outside the image are dropped;
    // x is kept as -1 left of the image and width right of it, so a row that
    // leaves the image on one side still pairs up and is clipped when filled.
    class EdgeTable {
    public:
        struct Run {
            int32_t y, a, b;
        };
        void Add(int64_t x, int64_t y, int width, int height);
        void AddRun(int64_t x0, int64_t x1, int64_t y, int width, int height);
        std::vector<std::pair<int32_t, int32_t>> points;  // (y, x)
        std::vector<Run> runs;
    };

    void AddEdge(EdgeTable& t, int x0, int y0, int x1, int y1, int& dir);
    void WalkEdge(EdgeTable& t, int x0, int y0, int x1, int y1);
    void FillSpans(EdgeTable& t, ColorRef c);
    int64_t OffsetOf(int64_t x, int64_t y) const;
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    void SetPixel(int64_t offset, ColorRef c);

    static void Plot24(CRasterPen* pen, int x, int y, ColorRef c);
    static void Plot8(CRasterPen* pen, int x, int y, ColorRef c);
    static void Step24(CRasterPen* pen, int direction, ColorRef c);
    static void Step8(CRasterPen* pen, int direction, ColorRef c);
    static void FillStep24(CRasterPen* pen, ColorRef c);
    static void FillStep8(CRasterPen* pen, ColorRef c);
    static void PlotUnbound(CRasterPen*, int, int, ColorRef) {}
    static void StepUnbound(CRasterPen*, int, ColorRef) {}
    static void FillStepUnbound(CRasterPen*, ColorRef) {}
    template <int B>
    static void StepImpl(CRasterPen* pen, int direction, ColorRef c);
    template <int B>
    static void FillStepImpl(CRasterPen* pen, ColorRef c);

    PlotFn plot_;
    StepFn step_;
    FillStepFn fillStep_;
    int64_t stepOffsets_[9] = {};
    DibOwnerWindow* owner_ = nullptr;
    const BitmapInfoHeader* header_ = nullptr;
    uint8_t* bits_ = nullptr;
    int64_t stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    int32_t curX_ = 0;
    int32_t curY_ = 0;
    int64_t curOffset_ = 0;
    int topDown_ = 0;
    int bpp_ = 0;
    uint8_t dash_[64] = {};
    int dashLength_ = 0;
    int dashPos_ = 0;
    uint8_t fill_[64][64] = {};
    int fillOn_ = 0;
    int fillW_ = 0;
    int fillH_ = 0;
};
