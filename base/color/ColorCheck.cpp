/*
 * Paints check boxes and radio buttons with one class, whose radio flag selects round or square
 * shapes; CColorCheck is the square form. Setters store colours, insets and sizes by numeric code
 * and request a repaint, and paintEvent builds the picture from back to front: background, box
 * frame, fill, mark, caption. The state is a plain number kept apart from Qt's own checked flag,
 * and the mark appears only when it is 1.
 */
#include "base/color/ColorCheck.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/text/qt/QtText.h"

CColorBoxButton::CColorBoxButton(QWidget* parent, bool radio) : QAbstractButton(parent), radio_(radio)
{
    caption_ = GetSysColor(SysColor::BtnText);
    captionDisabled_ = GetSysColor(SysColor::GrayText);
    shadow_ = shadowDisabled_ = GetSysColor(SysColor::BtnHighlight);
    back_ = backDisabled_ = GetSysColor(SysColor::BtnFace);
    mark_ = GetSysColor(SysColor::BtnText);
    markDisabled_ = GetSysColor(SysColor::GrayText);
    fillUnchecked_ = fillChecked_ = GetSysColor(SysColor::Window);
    fillDisabled_ = GetSysColor(SysColor::BtnFace);
    markInset_ = radio ? 2 : 1;
    // Keeps Qt from toggling anything on a click; the state shown comes from SetCheckState, so the
    // code handling the click has to call it.
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
}

// Codes up to 14 are colours, those from 101 are plain numbers: a switch, two insets and two sizes
// in pixels. The tick thickness, 105, is refused for a radio button without a repaint, and
// GetColor answers -1 for it there.
void CColorBoxButton::SetColor(int code, ColorRef value, int redraw)
{
    const int v = static_cast<int>(value);
    switch (code) {
    case 1: caption_ = value; break;
    case 3: captionDisabled_ = value; break;
    case 4: shadow_ = value; break;
    case 6: shadowDisabled_ = value; break;
    case 7: back_ = value; break;
    case 9: backDisabled_ = value; break;
    case 10: mark_ = value; break;
    case 11: markDisabled_ = value; break;
    case 12: fillUnchecked_ = value; break;
    case 13: fillChecked_ = value; break;
    case 14: fillDisabled_ = value; break;
    case 101: shadowOn_ = v; break;
    case 102: fillInset_ = v; break;
    case 103: markInset_ = v; break;
    case 104: boxSize_ = v; break;
    case 105:
        if (radio_) return;
        tick_ = v;
        break;
    default: return;
    }
    if (redraw) update();
}

void CColorBoxButton::SetColors(const int* table)
{
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    update();
}

int CColorBoxButton::GetColor(int code) const
{
    switch (code) {
    case 1: return static_cast<int>(caption_);
    case 3: return static_cast<int>(captionDisabled_);
    case 4: return static_cast<int>(shadow_);
    case 6: return static_cast<int>(shadowDisabled_);
    case 7: return static_cast<int>(back_);
    case 9: return static_cast<int>(backDisabled_);
    case 10: return static_cast<int>(mark_);
    case 11: return static_cast<int>(markDisabled_);
    case 12: return static_cast<int>(fillUnchecked_);
    case 13: return static_cast<int>(fillChecked_);
    case 14: return static_cast<int>(fillDisabled_);
    case 101: return shadowOn_;
    case 102: return fillInset_;
    case 103: return markInset_;
    case 104: return boxSize_;
    case 105: return radio_ ? -1 : tick_;
    default: return -1;
    }
}

void CColorBoxButton::SetCheckState(int state)
{
    // Stored without a range check and without emitting a signal, so it can be called from a click
    // handler without starting another round.
    state_ = state;
    update();
}

void CColorBoxButton::SetCaptionFont(const QFont* font)
{
    font_ = font;
    // The size hint is measured with this font, so layouts must be told to ask for it again.
    updateGeometry();
    update();
}

void CColorBoxButton::SetHint(QWidget* window, const char* text)
{
    hintWindow_ = window;
    hintText_ = text;
}

void CColorBoxButton::SetWindowText(std::string_view text) { setText(qFromCp932(text)); }
std::string CColorBoxButton::GetWindowText() const { return qToCp932(text()); }

QSize CColorBoxButton::sizeHint() const
{
    const QFontMetrics fm(font_ ? *font_ : font());
    // The huge rectangle keeps the text from wrapping, so only its own line breaks count. With a
    // 13-pixel box and a text of 60 by 14 the hint is 78 by 16; the spare pixels cover the gap
    // after the box and the caption shadow.
    const QRect need = fm.boundingRect(QRect(0, 0, 100000, 100000),
                                       Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, text());
    return QSize(boxSize_ + 4 + need.width() + 1, std::max(boxSize_ + 2, need.height() + 2));
}

bool CColorBoxButton::event(QEvent* e)
{
    if (e->type() == QEvent::Enter) ShowHoverHint(this, hintWindow_, hintText_);
    return QAbstractButton::event(e);
}

void CColorBoxButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setFont(font_ ? *font_ : font());
    const bool enabled = isEnabled();
    const QRect r = rect();

    // The box: square, vertically centred at the left.
    const int dy = std::max(0, (r.height() - boxSize_) / 2);
    // Derived from the height, so box and margins fill it exactly. With boxSize_ 13, a height of
    // 20 gives dy 3 and side 14, one more than asked; a height of 10 gives dy 0 and shrinks the
    // box to 10.
    const int side = r.height() - 2 * dy;
    QRect b(r.left(), r.top() + dy, side, side);

    FillSolid(p, r, enabled ? back_ : backDisabled_);
    if (radio_) {
        // A round sunken frame: dark upper half, light lower half.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(ToQColor(GetSysColor(SysColor::BtnShadow)), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the middle of the one-pixel pen inside the box, so the circle
        // is not cut at the edge.
        p.drawEllipse(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(QPen(ToQColor(GetSysColor(SysColor::DarkShadow)), 1));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
        // starts at 45 degrees and spans 180, from the upper right over the top to the lower left.
        p.drawArc(QRectF(b).adjusted(1.5, 1.5, -1.5, -1.5), 45 * 16, 180 * 16);
        p.restore();
    } else {
        // The frame is drawn on the box's edge; the fill inset covers it.
        QRect edge = b;
        DrawSunkenBox(p, edge);
    }

    // The insets add up, since b itself shrinks: a side of 13 with a fill inset of 2 leaves 9, and
    // a mark inset of 1 then leaves 7 for the mark.
    b.adjust(fillInset_, fillInset_, -fillInset_, -fillInset_);
    // Disabled takes precedence over the state, so a disabled box has the same fill whether
    // checked or not.
    const ColorRef fill = !enabled ? fillDisabled_ : (state_ == 1 ? fillChecked_ : fillUnchecked_);
    if (radio_) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(ToQColor(fill), 1));
        p.setBrush(ToQColor(fill));
        p.drawEllipse(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5));
        p.restore();
    } else {
        FillSolid(p, b, fill);
    }

    if (state_ == 1) {
        b.adjust(markInset_, markInset_, -markInset_, -markInset_);
        const QColor mark = ToQColor(enabled ? mark_ : markDisabled_);
        if (radio_) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(mark, 1));
            p.setBrush(mark);
            p.drawEllipse(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5));
            p.restore();
        } else {
            // The tick: t one-pixel polylines, each one line lower.
            const int L = b.left(), T = b.top(), R = b.left() + b.width(), B = b.top() + b.height();
            p.setPen(QPen(mark, 1));
            for (int i = 0; i < tick_; ++i) {
                // Each line runs from the upper right to the elbow, then up to the left. For an 8
                // by 8 area at 0,0 and tick_ 2, the first goes 7,0 to 1,6 to -1,3 and the second
                // one pixel lower. The last elbow lands on B - 1, the bottom row, whatever the
                // thickness.
                const QPoint a(R - 1, T + i), m(L + tick_ - 1, B - tick_ + i),
                    z(L - 1, (T + B) / 2 - 1 + i);
                p.drawLine(a, m);
                p.drawLine(m, z);
            }
        }
    }

    const QString caption = text();
    if (caption.isEmpty()) return;
    QRect c = r;
    c.setLeft(r.left() + boxSize_ + 2);
    unsigned flags;
    if (!caption.contains(QChar('\n'))) {
        flags = dt::Left | dt::VCenter | dt::SingleLine;
    } else {
        QRect need;
        // Captions with line breaks are measured first and then moved down by half the spare
        // height, as the vertical centring flag goes with the single-line case. A 28-pixel text in
        // a 40-pixel area moves by 6.
        DrawTextFlags(p, c, caption, dt::CalcRect, &need);
        c.translate(0, (c.height() - need.height()) / 2);
        flags = dt::Center;
    }
    // A disabled caption gets its shadow whatever shadowOn_ says; that switch matters only for the
    // enabled case below.
    if (!enabled) {
        p.setPen(ToQColor(shadowDisabled_));
        DrawTextFlags(p, c.translated(1, 1), caption, flags);
        p.setPen(ToQColor(captionDisabled_));
        DrawTextFlags(p, c, caption, flags);
        return;
    }
    if (shadowOn_) {
        p.setPen(ToQColor(shadow_));
        DrawTextFlags(p, c.translated(1, 1), caption, flags);
    }
    p.setPen(ToQColor(caption_));
    DrawTextFlags(p, c, caption, flags);
}

// Passing false selects the square box with a tick, which also makes code 105 settable.
CColorCheck::CColorCheck(QWidget* parent) : CColorBoxButton(parent, false) {}

CColorCheck::CColorCheck(std::string_view caption, QWidget* parent) : CColorCheck(parent)
{
    SetWindowText(caption);
}
