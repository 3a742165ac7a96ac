// CColorStatic: the label of the dialogs. Paints its own background (or none:
// transparent), an optional one-pixel frame and its text with an optional
// shadow, in colours per state (enabled, disabled); shows a hover hint, and
// serves as the hint window of other controls (SetText).
#pragma once
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>

#include "base/color/ColorShared.h"

class QFont;

class CColorStatic : public QWidget, public CWindowText {
    Q_OBJECT
public:
    // Creation styles of the template control.
    enum Style : unsigned {
        StyleRight = 1u << 0,         // text right-aligned
        StyleCenter = 1u << 1,        // text centred
        StyleCenterImage = 1u << 2,   // text vertically centred
        StyleSunken = 1u << 3,        // thin sunken edge
        StyleStaticEdge = 1u << 4,    // thin sunken edge
        StyleClientEdge = 1u << 5,    // two-pixel sunken edge
        StyleModalFrame = 1u << 6,    // two-pixel edge
    };

    explicit CColorStatic(QWidget* parent = nullptr, unsigned style = 0);
    CColorStatic(std::string_view text, QWidget* parent = nullptr, unsigned style = 0);
    ~CColorStatic() override;

    // Codes: 1 text, 3 text disabled, 4 shadow, 6 shadow disabled, 7
    // background (-1 transparent), 9 background disabled, 10 frame, 11 frame
    // disabled, 101 shadow offset in pixels, 104 frame on.
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;

    void SetLabelFont(const QFont* font);
    // Sets the text; the label repaints (with repaintBehind also what lies
    // behind a transparent label).
    void SetText(const char* text, int repaintBehind = 1);
    void SetText(std::string_view text, int repaintBehind = 1);
    // Enables or disables the label and repaints it; returns 1 when it was
    // disabled before, else 0.
    int EnableAndRepaint(bool enable);
    void SetHint(QWidget* window, const char* text);

    void SetWindowText(std::string_view text) override;
    std::string GetWindowText() const override { return text_; }
    unsigned GetStyle() const { return style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int edgeThickness() const;

    unsigned style_;
    int shadowOffset_ = 0;
    int frameOn_ = 0;
    ColorRef text_c_, textDisabled_, shadow_, shadowDisabled_;
    ColorRef back_ = kNoColor, backDisabled_ = kNoColor;
    ColorRef frame_ = 0, frameDisabled_ = 0x808080;
    const QFont* font_ = nullptr;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
    std::string text_;
    QString qtext_;
};
