/*
 * Draws a text label with optional sunken edge, background, one-pixel frame and offset text
 * shadow, with separate colours for the enabled and disabled states. Colours and style flags are
 * kept as members and read afresh at each paint, so setters store a value and request an update.
 * The text is held twice, as CP932 bytes and as the converted string that measuring and painting
 * use. Entering the label with the mouse can also put a hint text into another widget, or into the
 * label itself.
 */
#include "base/color/ColorStatic.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/text/qt/QtText.h"

CColorStatic::CColorStatic(QWidget* parent, unsigned style) : QWidget(parent), style_(style)
{
    text_c_ = GetSysColor(SysColor::BtnText);
    textDisabled_ = GetSysColor(SysColor::GrayText);
    shadow_ = shadowDisabled_ = GetSysColor(SysColor::BtnHighlight);
}

CColorStatic::CColorStatic(std::string_view text, QWidget* parent, unsigned style)
    : CColorStatic(parent, style)
{
    SetWindowText(text);
}

CColorStatic::~CColorStatic() = default;

// Codes 101 and 104 carry plain numbers (shadow offset, frame switch) in the colour argument. An
// unknown code returns before the repaint and changes nothing.
void CColorStatic::SetColor(int code, ColorRef value, int redraw)
{
    switch (code) {
    case 1: text_c_ = value; break;
    case 3: textDisabled_ = value; break;
    case 4: shadow_ = value; break;
    case 6: shadowDisabled_ = value; break;
    case 7: back_ = value; break;
    case 9: backDisabled_ = value; break;
    case 10: frame_ = value; break;
    case 11: frameDisabled_ = value; break;
    case 101: shadowOffset_ = static_cast<int>(value); break;
    case 104: frameOn_ = static_cast<int>(value); break;
    default: return;
    }
    if (redraw) update();
}

// Entries are stored without a repaint, then one update covers them all. Only a -1 in a code
// position ends the table, so {7, -1, 1, 255, -1} removes the background and then sets the text to
// red.
void CColorStatic::SetColors(const int* table)
{
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    update();
}

// A result of -1 is ambiguous: the code is unknown, or the colour stored under it is "not drawn".
int CColorStatic::GetColor(int code) const
{
    switch (code) {
    case 1: return static_cast<int>(text_c_);
    case 3: return static_cast<int>(textDisabled_);
    case 4: return static_cast<int>(shadow_);
    case 6: return static_cast<int>(shadowDisabled_);
    case 7: return static_cast<int>(back_);
    case 9: return static_cast<int>(backDisabled_);
    case 10: return static_cast<int>(frame_);
    case 11: return static_cast<int>(frameDisabled_);
    case 101: return shadowOffset_;
    case 104: return frameOn_;
    default: return -1;
    }
}

// The pointer is kept, not the font, so the font must outlive its use here. Null goes back to the
// widget's own font.
void CColorStatic::SetLabelFont(const QFont* font)
{
    font_ = font;
    updateGeometry();
    update();
}

void CColorStatic::SetWindowText(std::string_view text)
{
    // Both forms must change together, since painting and sizeHint() read only the converted one.
    text_.assign(text.data(), text.size());
    qtext_ = qFromCp932(text_);
    updateGeometry();
    update();
}

void CColorStatic::SetText(std::string_view text, int repaintBehind)
{
    SetWindowText(text);
    // Qt repaints what lies behind a transparent widget with it, so the
    // flag needs no extra step here.
    (void)repaintBehind;
    if (isVisible()) update();
}

void CColorStatic::SetText(const char* text, int repaintBehind)
{
    SetText(std::string_view(text ? text : ""), repaintBehind);
}

// Returns 1 if the label was disabled before the call, else 0. A disabled parent counts too: the
// label then reports 1 and stays disabled even after enabling.
int CColorStatic::EnableAndRepaint(bool enable)
{
    const int wasDisabled = isEnabled() ? 0 : 1;
    setEnabled(enable);
    update();
    return wasDisabled;
}

// A null window or text switches the hint off.
void CColorStatic::SetHint(QWidget* window, const char* text)
{
    hintWindow_ = window;
    hintText_ = text;
}

int CColorStatic::edgeThickness() const
{
    // The one-pixel styles win when both kinds are set.
    if (style_ & (StyleSunken | StyleStaticEdge)) return 1;
    if (style_ & (StyleClientEdge | StyleModalFrame)) return 2;
    return 0;
}

QSize CColorStatic::sizeHint() const
{
    // The huge rectangle keeps lines from wrapping, and the height is at least one line, so an
    // empty label keeps its place. With a two-pixel edge and shadow offset 1, text 40 wide gives
    // 40 + 4 + 2 + 1 = 47.
    const QFontMetrics fm(font_ ? *font_ : font());
    const QRect need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop,
                                       QString(qtext_).replace(QStringLiteral("\r"), QString()));
    const int e = 2 * edgeThickness();
    return QSize(need.width() + e + 2 + shadowOffset_, std::max(need.height(), fm.height()) + e + shadowOffset_);
}

QSize CColorStatic::minimumSizeHint() const { return QSize(0, 0); }

bool CColorStatic::event(QEvent* e)
{
    // Entering again does nothing until another control has registered itself, so a text set in
    // the hint window meanwhile stays.
    if (e->type() == QEvent::Enter && hintWindow_ && hintText_ && GetLastHovered() != this) {
        if (hintWindow_ == this) {
            SetText(hintText_, 0);
        } else {
            SetWidgetText(hintWindow_, hintText_);
            hintWindow_->update();
        }
        SetLastHovered(this);
    }
    return QWidget::event(e);
}

void CColorStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    QRect t = r;
    const int edge = edgeThickness();
    if (edge) {
        // The sunken edge lies outside the client area; drawing below is
        // clipped to the client area as a window's painting is.
        DrawSunkenEdge(p, t, edge);
        p.setClipRect(t);
    }
    const bool enabled = isEnabled();
    const ColorRef textC = enabled ? text_c_ : textDisabled_;
    const ColorRef shadowC = enabled ? shadow_ : shadowDisabled_;
    const ColorRef backC = enabled ? back_ : backDisabled_;
    const ColorRef frameC = enabled ? frame_ : frameDisabled_;

    if (backC != kNoColor) FillSolid(p, t, backC);
    if (frameOn_ == 1) FrameRect(p, r, frameC);
    if (qtext_.isEmpty()) return;

    unsigned flags = dt::Left;
    if (style_ & StyleRight)
        flags = dt::Right;
    else if (style_ & StyleCenter)
        flags = dt::Center;
    if (style_ & StyleCenterImage) {
        flags |= dt::VCenter;
        // Moves only the text down a pixel; the background is already filled.
        t.translate(0, 1);
    }
    if (!qtext_.contains(QChar('\n'))) flags |= dt::SingleLine;
    p.setFont(font_ ? *font_ : font());
    p.setBackgroundMode(Qt::TransparentMode);
    if (enabled) {
        if (shadowOffset_ != 0) {
            p.setPen(ToQColor(shadowC));
            DrawTextFlags(p, t.translated(shadowOffset_, shadowOffset_), qtext_, flags);
        }
    } else {
        // Disabled text always gets a shadow, at offset 1 if none is set, for the engraved look.
        // The shadow goes first so that the text covers it.
        const int s = shadowOffset_ != 0 ? shadowOffset_ : 1;
        p.setPen(ToQColor(shadowC));
        DrawTextFlags(p, t.translated(s, s), qtext_, flags);
    }
    p.setPen(ToQColor(textC));
    DrawTextFlags(p, t, qtext_, flags);
}
