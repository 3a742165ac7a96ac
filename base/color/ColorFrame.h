// CColorFrame: a border frame that paints an etched or plain border, an
// outline and a background, leaving holes where windows lie on it (SetGaps),
// with a paint hook for the owner's own drawing and a hover hint.
#pragma once
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include "base/color/ColorShared.h"

class CColorFrame : public QWidget {
    Q_OBJECT
public:
    enum Style : unsigned {
        StyleSunken = 1u << 3,
        StyleStaticEdge = 1u << 4,
        StyleClientEdge = 1u << 5,
        StyleModalFrame = 1u << 6,
    };
    using PaintHookFn = void (*)(QPainter* painter);

    explicit CColorFrame(QWidget* parent = nullptr, unsigned style = 0);
    ~CColorFrame() override;

    // Codes: 10 highlight, 11 highlight disabled, 12 shadow, 14 shadow
    // disabled, 7 background, 9 background disabled, 106 border style (0
    // etched, 1 background, 2 etched and background, 3 and 4 as 1 and 2
    // with the right edge one pixel in), 4 outline, 6 outline disabled,
    // 101 outline on.
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;
    void SetHint(QWidget* window, const char* text);
    // A frame that shows an icon draws only the icon.
    void SetIcon(const QIcon& icon);

    // Records holes for windows lying on the frame: mode 0 a row of
    // windows, mode 1 a column; other modes change nothing. At most 4
    // windows are taken, further ones are left out.
    void SetGaps(QWidget* const* windows, int count, int mode);
    int GapCountX() const { return gapCountX_; }
    int GapCountY() const { return gapCountY_; }
    const int* GapsX() const { return gapX_; }
    const int* GapsY() const { return gapY_; }

    PaintHookFn PaintHook = nullptr;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void fillWithGaps(QPainter& p, const QRect& r, ColorRef colour) const;
    int edgeThickness() const;

    unsigned style_;
    ColorRef highlight_ = 0xFFFFFF, highlightDisabled_ = 0xFFFFFF;
    ColorRef shadow_ = 0x808080, shadowDisabled_ = 0x808080;
    ColorRef back_, backDisabled_;
    int borderStyle_ = 0;
    ColorRef outline_ = 0xB48080, outlineDisabled_ = 0x808080;
    int outlineOn_ = 0;
    QIcon icon_;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
    int gapY_[8] = {}, gapX_[8] = {};
    int gapCountY_ = 0, gapCountX_ = 0;
};
