/*
 * Paints a push button whose pressed look comes from a stored state instead of the mouse.
 * SetCheckState changes that state, and paintEvent turns it, together with the enabled state, into
 * one set of face, caption and shadow colours for colorbutton::Paint. Font and images are gathered
 * in look_, while the caption lives in the QPushButton itself. Clicks still arrive through the
 * base class, but they leave the state alone.
 */
#include "base/color/ColorRDpush.h"

#include <QPainter>

#include "platform/text/qt/QtText.h"

CColorRDpush::CColorRDpush(QWidget* parent) : QPushButton(parent)
{
    caption_ = captionSet_ = GetSysColor(SysColor::BtnText);
    captionDisabled_ = GetSysColor(SysColor::GrayText);
    shadow_ = shadowSet_ = shadowDisabled_ = GetSysColor(SysColor::BtnHighlight);
    face_ = faceSet_ = faceDisabled_ = GetSysColor(SysColor::BtnFace);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter would then
    // click it.
    setAutoDefault(false);
    // Qt must not toggle a checked state of its own beside state_.
    setCheckable(false);
}

CColorRDpush::CColorRDpush(std::string_view caption, QWidget* parent) : CColorRDpush(parent)
{
    SetWindowText(caption);
}

CColorRDpush::~CColorRDpush() = default;

void CColorRDpush::SetColor(int code, ColorRef value, int redraw)
{
    switch (code) {
    case 1: caption_ = value; break;
    case 2: captionSet_ = value; break;
    case 3: captionDisabled_ = value; break;
    case 4: shadow_ = value; break;
    case 5: shadowSet_ = value; break;
    case 6: shadowDisabled_ = value; break;
    case 7: face_ = value; break;
    case 8: faceSet_ = value; break;
    case 9: faceDisabled_ = value; break;
    case 101: shadowOn_ = static_cast<int>(value); break;
    default: return;
    }
    if (redraw) update();
}

void CColorRDpush::SetColors(const int* table)
{
    // Redraw 0 for the entries leaves a single repaint request for the table.
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    update();
}

int CColorRDpush::GetColor(int code) const
{
    switch (code) {
    case 1: return static_cast<int>(caption_);
    case 2: return static_cast<int>(captionSet_);
    case 3: return static_cast<int>(captionDisabled_);
    case 4: return static_cast<int>(shadow_);
    case 5: return static_cast<int>(shadowSet_);
    case 6: return static_cast<int>(shadowDisabled_);
    case 7: return static_cast<int>(face_);
    case 8: return static_cast<int>(faceSet_);
    case 9: return static_cast<int>(faceDisabled_);
    case 101: return shadowOn_;
    default: return -1;
    }
}

// Value 1 gives the pressed look; other values are kept and returned by GetCheckState but look
// unset. No signal is sent and no other button is reset, so in a radio group the owner has to
// clear the previous one.
void CColorRDpush::SetCheckState(int state)
{
    state_ = state;
    update();
}

// Only the pointer is stored, so the font has to stay alive while the button uses it.
void CColorRDpush::SetCaptionFont(const QFont* font)
{
    look_.font = font;
    update();
}

void CColorRDpush::SetImageList(const CImageList* list, int index, int x, int y)
{
    SetImageList(list, index, -1, x, y);
}

void CColorRDpush::SetImageList(const CImageList* list, int index, int disabledIndex, int x, int y)
{
    look_.SetImages(list, index, disabledIndex, x, y);
    update();
}

void CColorRDpush::SetFaceIcon(const QIcon& icon, int x, int y) { SetFaceIcon(icon, QIcon(), x, y); }

void CColorRDpush::SetFaceIcon(const QIcon& icon, const QIcon& disabledIcon, int x, int y)
{
    look_.SetIcons(icon, disabledIcon, x, y);
    update();
}

// The text is kept as a pointer and must remain valid; a destroyed hint window simply ends the
// hint.
void CColorRDpush::SetHint(QWidget* window, const char* text)
{
    hintWindow_ = window;
    hintText_ = text;
}

// The base class holds the caption as a QString, so GetWindowText converts back to CP932 at each
// call. An ampersand in the text marks a shortcut key, as in other Qt buttons.
void CColorRDpush::SetWindowText(std::string_view text) { setText(qFromCp932(text)); }
std::string CColorRDpush::GetWindowText() const { return qToCp932(text()); }

bool CColorRDpush::event(QEvent* e)
{
    if (e->type() == QEvent::Enter) ShowHoverHint(this, hintWindow_, hintText_);
    return QPushButton::event(e);
}

void CColorRDpush::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool enabled = isEnabled();
    const bool set = state_ == 1;
    colorbutton::Colours c;
    // Disabled goes before set: a set button that is disabled takes the disabled colours, yet set
    // is still passed to Paint.
    if (!enabled) {
        c.face = faceDisabled_;
        c.caption = captionDisabled_;
        c.shadow = shadowDisabled_;
    } else if (set) {
        c.face = faceSet_;
        c.caption = captionSet_;
        c.shadow = shadowSet_;
    } else {
        c.face = face_;
        c.caption = caption_;
        c.shadow = shadow_;
    }
    c.shadowOn = shadowOn_ != 0;
    // The state, not the mouse, decides the pressed look.
    colorbutton::Paint(p, this, look_, c, set, hasFocus(), enabled);
}
