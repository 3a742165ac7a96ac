// The picture label: one image file, unscaled, with fill and frame.
#include "dib/PictureStatic.h"

#include "base/color/ColorShared.h"

#include <QPainter>

#include <algorithm>

// Works out and draws the frame lines and shows one unscaled picture in the space they leave.
// PictureArea takes the lines off only where the control has no border of its own, the same
// condition under which paintEvent draws them, so the two must change together. LoadFile replaces
// the held image and its name, and paintEvent reads that state with the attributes; changing
// either requests no repaint, so the caller must.
int PictureLinesInset(bool frame, bool frame3d) { return (frame ? 1 : 0) + (frame3d ? 2 : 0); }

QRect PictureArea(const QFrame* control, bool frame, bool frame3d)
{
    const int inset = PictureLinesInset(frame, frame3d);
    QRect r = control->contentsRect();
    if (control->frameShape() == QFrame::NoFrame && inset)
        r.adjust(inset, inset, -inset, -inset);
    if (r.width() < 0)
        r.setWidth(0);
    if (r.height() < 0)
        r.setHeight(0);
    return r;
}

void DrawPictureLines(QPainter* p, const QRect& all, bool frame, bool frame3d, ColorRef frameColour,
                      ColorRef light, ColorRef dark)
{
    // Holds the width already taken by the plain frame. In a rectangle 20 pixels wide with both
    // frames, the plain lines fall on columns 0 and 19, the dark ones on 1 and 17 and the light
    // ones on 2 and 18.
    int o = 0;
    if (frame) {
        p->setPen(ToQColor(frameColour));
        // A one-pixel pen paints one pixel beyond the rectangle's width and height, hence the 1
        // taken off.
        p->drawRect(all.adjusted(0, 0, -1, -1));
        o = 1;
    }
    if (frame3d) {
        p->setPen(ToQColor(light));
        p->drawRect(all.adjusted(o + 1, o + 1, -o - 1, -o - 1));
        p->setPen(ToQColor(dark));
        p->drawRect(all.adjusted(o, o, -o - 2, -o - 2));
    }
}

CPictureStatic::CPictureStatic(QWidget* parent) : QFrame(parent) {}

CPictureStatic::~CPictureStatic() = default;

void CPictureStatic::InitWindow()
{
    image_.SetOwnerWindow(this);
    attr_[0] = 0x808080;
    attr_[1] = 0xFFFFFF;
    attr_[2] = 0xB48080;
    attr_[3] = 0xFFFFFF;
    frame3d_ = frame_ = fill_ = centre_ = 0;
    fileName_.clear();
}

void CPictureStatic::SetAttribute(int index, int value)
{
    switch (index) {
    case kPsDarkEdge: case kPsLightEdge: case kPsFrameColour: case kPsBackground:
        attr_[index] = ColorRef(value);
        break;
    case kPs3dFrame: frame3d_ = value; break;
    case kPsFrame: frame_ = value; break;
    case kPsFill: fill_ = value; break;
    case kPsCentre: centre_ = value; break;
    default: break;
    }
}

int CPictureStatic::LoadFile(const char* name)
{
    if (!name || !*name)
        return 2;
    // A failed load leaves fileName_ empty, and empty names are refused above, so only a picture
    // that loaded can match.
    if (fileName_ == name)
        return 0;
    image_.Free();
    const int r = image_.LoadFile(name, 0, 0);
    if (r != 0) {
        // Nothing is shown, so no name is remembered either.
        image_.Free();
        fileName_.clear();
        return r;
    }
    image_.ToRgb24();
    fileName_ = name;
    return 0;
}

QRect CPictureStatic::PictureRect() const { return PictureArea(this, frame_, frame3d_); }

void CPictureStatic::GetWindowSize(int* width, int* height) const
{
    *width = this->width();
    *height = this->height();
}

void CPictureStatic::GetClientSize(int* width, int* height) const
{
    const QRect r = PictureRect();
    *width = r.width();
    *height = r.height();
}

QPoint CPictureStatic::ImageOrigin() const
{
    const QRect r = PictureRect();
    if (!centre_ || image_.IsEmpty())
        return r.topLeft();
    // An image larger than the area starts at its top-left corner: 60 pixels in 100 give 20, but
    // 140 give 0, not -20.
    return r.topLeft() + QPoint(std::max(0, (r.width() - image_.Width()) / 2),
                                std::max(0, (r.height() - image_.Height()) / 2));
}

void CPictureStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
    if (frameShape() == QFrame::NoFrame)
        DrawPictureLines(&p, rect(), frame_, frame3d_, attr_[kPsFrameColour], attr_[kPsLightEdge],
                         attr_[kPsDarkEdge]);
    const QRect pr = PictureRect();
    if (fill_)
        p.fillRect(pr, ToQColor(attr_[kPsBackground]));
    if (image_.IsEmpty())
        return;
    // Cut at the label's edges, as a larger image is.
    p.setClipRect(pr);
    const QPoint at = ImageOrigin();
    image_.Draw(&p, at.x(), at.y());
}
