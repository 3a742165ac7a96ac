/*
 * Paints push buttons by itself and keeps the colours, images, icons and font they are painted
 * with. Setters store a value and request a repaint; paintEvent then picks the enabled or disabled
 * colours and passes them with the stored look to colorbutton::Paint, which works from back to
 * front: frame, face, image, icon, caption, outline. Font, image list and hint text are held as
 * plain pointers, so the caller must keep them alive while the button uses them.
 */
#include "base/color/ColorButton.h"

#include <QKeyEvent>
#include <QPainter>

#include "base/color/ImageList.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/HeldKeys.h"

namespace colorbutton {

namespace {
// An x of -1 chooses stretching instead of a position. Otherwise the icon is drawn in the first
// size it lists, or 32 by 32 when it lists none.
void drawIcon(QPainter& p, const QIcon& icon, const QRect& faceRect, int x, int y, bool enabled)
{
    if (icon.isNull()) return;
    const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
    if (x == -1) {
        // Stretched over the face less one pixel in each direction.
        const QSize s(faceRect.width() - 1, faceRect.height() - 1);
        // A face one pixel wide or high leaves nothing to draw; a 60 by 20 face gives a 59 by 19
        // icon.
        if (s.width() <= 0 || s.height() <= 0) return;
        // QIcon::pixmap may return a smaller picture than requested, so scaled() brings it to the
        // exact size.
        p.drawPixmap(faceRect.topLeft(), icon.pixmap(s, mode).scaled(s));
        return;
    }
    const QList<QSize> sizes = icon.availableSizes();
    const QSize s = sizes.isEmpty() ? QSize(32, 32) : sizes.first();
    p.drawPixmap(QPoint(x, y), icon.pixmap(s, mode));
}
}  // namespace

void Paint(QPainter& p, QWidget* button, const Face& face, const Colours& c, bool pressed,
           bool focused, bool enabled)
{
    p.save();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setFont(face.font ? *face.font : button->font());
    // The widget need not be a button; one that is not gets an empty caption and so no text.
    const QString caption =
        qobject_cast<QAbstractButton*>(button) ? static_cast<QAbstractButton*>(button)->text() : QString();

    QRect r = button->rect();
    // Keeps the outermost pixel free for the outline drawn at the end: an 80 by 24 button leaves
    // 78 by 22 for the rest.
    if (face.frameOn) r.adjust(1, 1, -1, -1);
    int ix = face.imageX, iy = face.imageY;
    if (!enabled) {
        DrawPushFrame(p, r, pressed);
        if (pressed) r.translate(1, 1);
        FillSolid(p, r, c.face);
        if (face.images) {
            if (face.disabledImageIndex == -1)
                face.images->Draw(p, face.imageIndex, QPoint(ix, iy), true);
            else
                face.images->Draw(p, face.disabledImageIndex, QPoint(ix, iy), false);
        }
        // A disabled icon supplied by the caller is drawn as it is. Without one the normal icon is
        // drawn in QIcon's disabled mode, hence the negated test as the last argument.
        drawIcon(p, face.disabledIcon.isNull() ? face.icon : face.disabledIcon, r, ix, iy,
                 !face.disabledIcon.isNull());
        if (!caption.isEmpty()) {
            // A disabled caption is always embossed.
            p.setPen(ToQColor(c.shadow));
            DrawCaptionText(p, caption, r.translated(1, 1));
            p.setPen(ToQColor(c.caption));
            DrawCaptionText(p, caption, r);
        }
    } else {
        DrawPushFrame(p, r, pressed);
        if (pressed) {
            r.translate(1, 1);
            ++ix;
            ++iy;
        }
        FillSolid(p, r, c.face);
        if (face.images) face.images->Draw(p, face.imageIndex, QPoint(ix, iy), false);
        drawIcon(p, face.icon, r, ix, iy, true);
        if (!caption.isEmpty()) {
            // The shadow goes first, one pixel right and down, so that the caption drawn next lies
            // on top of it.
            if (c.shadowOn) {
                p.setPen(ToQColor(c.shadow));
                DrawCaptionText(p, caption, r.translated(1, 1));
            }
            p.setPen(ToQColor(c.caption));
            DrawCaptionText(p, caption, r);
        }
    }
    if (face.frameOn) {
        // Uses the full button rectangle, not r, so the outline stays put when a press shifts the
        // face. Without focus the same pixel ring is painted in the face colour.
        const QRect all = button->rect();
        if (focused) {
            FrameRect(p, all, 0x000000);
            DrawFocusFrame(p, all.adjusted(5, 5, -5, -5));
        } else {
            FrameRect(p, all, c.face);
        }
    }
    p.restore();
}

}  // namespace colorbutton

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent)
{
    shadow_ = shadowDisabled_ = GetSysColor(SysColor::BtnHighlight);
    caption_ = GetSysColor(SysColor::BtnText);
    captionDisabled_ = GetSysColor(SysColor::GrayText);
    face_ = faceDisabled_ = GetSysColor(SysColor::BtnFace);
    // Inside a QDialog a push button is auto-default unless told otherwise, and would become the
    // default button when focused.
    setAutoDefault(false);
}

CColorButton::CColorButton(std::string_view caption, QWidget* parent) : CColorButton(parent)
{
    SetWindowText(caption);
}

CColorButton::~CColorButton() = default;

// An unknown code returns before the repaint request and changes nothing. Code 101 is a switch,
// not a colour: zero is off, other values are on.
void CColorButton::SetColor(int code, ColorRef value, int redraw)
{
    switch (code) {
    case 1: caption_ = value; break;
    case 3: captionDisabled_ = value; break;
    case 4: shadow_ = value; break;
    case 6: shadowDisabled_ = value; break;
    case 7: face_ = value; break;
    case 9: faceDisabled_ = value; break;
    case 101: shadowOn_ = static_cast<int>(value); break;
    default: return;
    }
    if (redraw) update();
}

void CColorButton::SetColors(const int* table)
{
    // Entries are stored with redraw 0, so a whole table costs one repaint request at the end.
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    update();
}

int CColorButton::GetColor(int code) const
{
    switch (code) {
    case 1: return static_cast<int>(caption_);
    case 3: return static_cast<int>(captionDisabled_);
    case 4: return static_cast<int>(shadow_);
    case 6: return static_cast<int>(shadowDisabled_);
    case 7: return static_cast<int>(face_);
    case 9: return static_cast<int>(faceDisabled_);
    case 101: return shadowOn_;
    default: return -1;
    }
}

void CColorButton::SetCaptionFont(const QFont* font)
{
    look_.font = font;
    update();
}

void CColorButton::SetImageList(const CImageList* list, int index, int x, int y)
{
    // The -1 makes a disabled button show the normal image blended.
    SetImageList(list, index, -1, x, y);
}

void CColorButton::SetImageList(const CImageList* list, int index, int disabledIndex, int x, int y)
{
    look_.SetImages(list, index, disabledIndex, x, y);
    update();
}

void CColorButton::SetFaceIcon(const QIcon& icon, int x, int y) { SetFaceIcon(icon, QIcon(), x, y); }

void CColorButton::SetFaceIcon(const QIcon& icon, const QIcon& disabledIcon, int x, int y)
{
    look_.SetIcons(icon, disabledIcon, x, y);
    update();
}

void CColorButton::SetHint(QWidget* window, const char* text)
{
    // The window is a QPointer and turns null if it is destroyed first; the text has no such guard
    // and must stay valid as long as hovering can show it.
    hintWindow_ = window;
    hintText_ = text;
}

// The caption is CP932 bytes for callers and Unicode inside Qt, so it is converted on the way in
// and out.
void CColorButton::SetWindowText(std::string_view text) { setText(qFromCp932(text)); }
std::string CColorButton::GetWindowText() const { return qToCp932(text()); }

bool CColorButton::event(QEvent* e)
{
    if (e->type() == QEvent::Enter) ShowHoverHint(this, hintWindow_, hintText_);
    return QPushButton::event(e);
}

void CColorButton::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !ui::IsKeyRepeat(e)) {
        // Enter clicks this button, after the key has been handled, instead
        // of the dialog's default button.
        QMetaObject::invokeMethod(this, &QAbstractButton::click, Qt::QueuedConnection);
        e->accept();
        return;
    }
    // Reached only for the repeats of a held Enter key. They are accepted without a click, because
    // an ignored key would travel on to the dialog and press its default button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QPushButton::keyPressEvent(e);
}

void CColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool enabled = isEnabled();
    colorbutton::Colours c;
    c.face = enabled ? face_ : faceDisabled_;
    c.caption = enabled ? caption_ : captionDisabled_;
    c.shadow = enabled ? shadow_ : shadowDisabled_;
    c.shadowOn = shadowOn_ != 0;
    // A disabled button is passed as not pressed, even if it was down when it was disabled.
    colorbutton::Paint(p, this, look_, c, enabled && isDown(), hasFocus(), enabled);
}
