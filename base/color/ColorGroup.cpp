/*
 * Paints a group frame as two offset rectangles and then lays the caption over the top line. The
 * caption is kept twice, as the CP932 bytes handed back to callers and as the converted string
 * used for painting, and SetWindowText is the one place that changes both. Colours, font and
 * caption offset are stored by the setters and read again at each paint, where the enabled state
 * selects the set of colours.
 */
#include "base/color/ColorGroup.h"

#include <QPainter>

#include "platform/text/qt/QtText.h"

CColorGroup::CColorGroup(QWidget* parent) : QWidget(parent)
{
    caption_ = GetSysColor(SysColor::BtnText);
    captionDisabled_ = GetSysColor(SysColor::GrayText);
    shadow_ = shadowDisabled_ = GetSysColor(SysColor::BtnHighlight);
    back_ = backDisabled_ = GetSysColor(SysColor::BtnFace);
}

CColorGroup::CColorGroup(std::string_view caption, QWidget* parent) : CColorGroup(parent)
{
    SetWindowText(caption);
}

CColorGroup::~CColorGroup() = default;

void CColorGroup::SetColor(int code, ColorRef value, int redraw)
{
    switch (code) {
    case 1: caption_ = value; break;
    case 3: captionDisabled_ = value; break;
    case 4: shadow_ = value; break;
    case 6: shadowDisabled_ = value; break;
    case 7: back_ = value; break;
    case 9: backDisabled_ = value; break;
    case 10: highlight_ = value; break;
    case 11: highlightDisabled_ = value; break;
    case 12: frameShadow_ = value; break;
    case 14: frameShadowDisabled_ = value; break;
    case 101: shadowOn_ = static_cast<int>(value); break;
    case 102: offset_ = static_cast<int>(value); break;
    default: return;
    }
    if (redraw) update();
}

void CColorGroup::SetColors(const int* table)
{
    // Entries are stored with redraw 0, so a whole table asks for one repaint.
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    update();
}

int CColorGroup::GetColor(int code) const
{
    switch (code) {
    case 1: return static_cast<int>(caption_);
    case 3: return static_cast<int>(captionDisabled_);
    case 4: return static_cast<int>(shadow_);
    case 6: return static_cast<int>(shadowDisabled_);
    case 7: return static_cast<int>(back_);
    case 9: return static_cast<int>(backDisabled_);
    case 10: return static_cast<int>(highlight_);
    case 11: return static_cast<int>(highlightDisabled_);
    case 12: return static_cast<int>(frameShadow_);
    case 14: return static_cast<int>(frameShadowDisabled_);
    case 101: return shadowOn_;
    case 102: return offset_;
    default: return -1;
    }
}

// The font is not copied: it must outlive its use here. Null goes back to the widget's own font.
void CColorGroup::SetCaptionFont(const QFont* font)
{
    font_ = font;
    update();
}

void CColorGroup::SetWindowText(std::string_view text)
{
    text_.assign(text.data(), text.size());
    qtext_ = qFromCp932(text_);
    update();
}

// A null pointer becomes an empty caption, since a string_view cannot be built from null.
void CColorGroup::SetText(const char* text) { SetWindowText(text ? text : ""); }

// Returns 1 if the group was disabled before the call, else 0, so the state is read before it
// changes. Qt passes the change on to child widgets but not to siblings lying over the frame.
// Under a disabled parent the group stays disabled even when enable is true.
int CColorGroup::EnableAndRepaint(bool enable)
{
    const int wasDisabled = isEnabled() ? 0 : 1;
    setEnabled(enable);
    update();
    return wasDisabled;
}

void CColorGroup::SetHint(QWidget* window, const char* text)
{
    hintWindow_ = window;
    hintText_ = text;
}

bool CColorGroup::event(QEvent* e)
{
    if (e->type() == QEvent::Enter) ShowHoverHint(this, hintWindow_, hintText_);
    return QWidget::event(e);
}

void CColorGroup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.setFont(font_ ? *font_ : font());
    p.setBackgroundMode(Qt::TransparentMode);
    // f: top at the caption offset, right and bottom one pixel in.
    const QRect f(r.left(), r.top() + offset_, r.width() - 1, r.height() - offset_ - 1);
    const bool enabled = isEnabled();
    const ColorRef hi = enabled ? highlight_ : highlightDisabled_;
    const ColorRef sh = enabled ? frameShadow_ : frameShadowDisabled_;
    const ColorRef cap = enabled ? caption_ : captionDisabled_;
    const ColorRef capShadow = enabled ? shadow_ : shadowDisabled_;
    const ColorRef capBack = enabled ? back_ : backDisabled_;

    // The frame is one pixel short at the right and bottom so that this shifted copy still fits.
    // With offset 5 and a 200 by 100 widget, f spans x 0-198, y 5-98 and the highlight x 1-199, y
    // 6-99.
    FrameRect(p, f.translated(1, 1), hi);
    FrameRect(p, f, sh);
    if (qtext_.isEmpty()) return;

    const QRect c(r.left() + offset_ + 2, r.top(), r.width() - offset_ - 2, r.height());
    const unsigned flags = dt::Left | dt::SingleLine;
    // The caption is drawn over the frame line on its own background.
    QRect need;
    // CalcRect only measures; the size found limits the background to the caption, so the frame
    // line goes on beside it.
    DrawTextFlags(p, c, qtext_, flags | dt::CalcRect, &need);
    // A disabled group shows the caption shadow even when code 101 is off.
    if (!enabled || shadowOn_) {
        // One pixel more at the right and bottom makes room for the shadow, which is drawn first
        // so that the caption lies on top.
        FillSolid(p, need.adjusted(0, 0, 1, 1), capBack);
        p.setPen(ToQColor(capShadow));
        DrawTextFlags(p, c.translated(1, 1), qtext_, flags);
        p.setPen(ToQColor(cap));
        DrawTextFlags(p, c, qtext_, flags);
    } else {
        FillSolid(p, need, capBack);
        p.setPen(ToQColor(cap));
        DrawTextFlags(p, c, qtext_, flags);
    }
}
