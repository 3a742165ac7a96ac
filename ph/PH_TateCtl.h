// The vertical haiku preview: one haiku as one column of vertical text, as
// it is written by hand, in one of two layouts:
//   0 上詰  packed from the top, one cell per character in a column of at
//          least `cells` cells (17 for the preview)
//   1 均等  spread evenly: the first character at the top, the last ending
//          at the bottom
//
// CPH_TateCtl draws the column with the vertical fonts of platform/text/qt
// (TextFont, escapement 2700) and keeps them in a cache of 20 entries with
// least-recently-used replacement, so a redraw on every keystroke creates
// no font. The cache compares face names whole (no length limit).
//
// DrawHaikuPreview draws a haiku into a CHaikuPreview window with the
// options' vertical font and layout mode and the screen colours.
//
// Rectangles are {left, top, right, bottom} with right and bottom exclusive.
#pragma once
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/qt/TextFont.h"

class QPainter;

struct TateRect {
    int left, top, right, bottom;
};

struct TateMargins {
    int left, top, right, bottom;
};

// Where DrawColumn puts the characters: the reference point (the top-right
// corner of the column) and one advance per byte of the full-width text.
struct TateColumnLayout {
    int x = 0;
    int y = 0;
    std::vector<int> advances;  // 2 * n entries
};

// The layout of count characters (two bytes each) in the inner rectangle,
// for a font whose full-width square measures cx across and cy along the
// column: x = left + width / 2 + cx / 2, y = top, n = cells (mode 0) or
// count (mode 1), step = cy + (height - cy n) / (n - 1) (cy for n = 1), and
// advance[i] = trunc((i + 1) step / 2 + 0.5) - the advances before it.
TateColumnLayout ComputeTateColumn(const TateRect& inner, int cells, int layoutMode, int count,
                                   int cx, int cy);

class CPH_TateCtl {
public:
    static constexpr int kCacheEntries = 20;

    CPH_TateCtl();
    virtual ~CPH_TateCtl();
    CPH_TateCtl(const CPH_TateCtl&) = delete;
    CPH_TateCtl& operator=(const CPH_TateCtl&) = delete;

    // The cached vertical font of that face and height, made when missing;
    // null when it cannot be made. Valid until the cache replaces it.
    const textqt::TextFont* GetFont(const char* face, int height);

    // Fills the rectangle with the background and draws the text (CP932)
    // as one column inside the margins. Colours are 0x00BBGGRR.
    void Draw(QPainter& dc, const TateRect& rect, const TateMargins& margins, int layoutMode,
              const char* face, uint32_t textColour, uint32_t backColour, int cells,
              const char* text);
    // The column itself: text is full width, count characters.
    void DrawColumn(QPainter& dc, const textqt::TextFont& font, const TateRect& inner, int cells,
                    int layoutMode, const char* text, int count, uint32_t backColour);

    // Frees every font; entries get the stamps 0-19, the next stamp 20.
    void ResetCache();

    // For tests: fonts made so far, and one entry's face, height and stamp.
    int FontsCreated() const { return created_; }
    bool EntryInfo(int index, std::string* face, int* height, uint32_t* stamp) const;

private:
    struct Entry {
        std::string face;
        int height = 0;
        textqt::TextFont font;  // null: free
        uint32_t stamp = 0;
    };
    Entry entries_[kCacheEntries];
    uint32_t nextStamp_ = 0;
    int created_ = 0;
};

// The program's one instance, made on first use and destroyed at exit.
CPH_TateCtl& TateCtl();

// The window a haiku preview is drawn into. It keeps the text and layout
// mode of the last DrawHaikuPreview and paints them whenever it repaints.
class CHaikuPreview : public QWidget {
    Q_OBJECT
public:
    explicit CHaikuPreview(QWidget* parent = nullptr);

    void SetHaiku(const char* text, int layoutMode);
    const std::string& Text() const { return text_; }
    int LayoutMode() const { return layoutMode_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string text_ = " ";
    int layoutMode_ = -1;
};

// Draws a haiku into the window (nothing when it is not visible): margins
// left 10, top 30, right 10, bottom 30, 17 cells, layout mode -1 = the
// options' mode, the options' vertical font, the screen colours.
void DrawHaikuPreview(CHaikuPreview* window, int layoutMode, const char* text);
// The same drawing onto any painter, over a client rectangle.
void PaintHaikuPreview(QPainter& dc, const QRect& client, int layoutMode, const char* text);
