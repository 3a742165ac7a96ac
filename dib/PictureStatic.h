// CPictureStatic: a label that shows one image file unscaled, at its
// top-left corner or centred, on an optional background fill, with an
// optional plain or etched (3-D) frame. It remembers the file it shows and
// does not load the same name twice.
//
//   CPictureStatic label(parent);
//   label.InitWindow();
//   label.SetAttribute(kPsFill, 1);
//   label.SetAttribute(kPsCentre, 1);
//   label.LoadFile("layout1.bmp");   // CP932 path
//   label.update();                  // LoadFile does not repaint
//
// UI thread only.
#pragma once
#include "dib/DibImage.h"

#include <QFrame>

class QPainter;

#include <string>

// The frame lines both picture controls draw inside their own rectangle
// when they have no border of their own: the plain frame outermost, then
// the etched groove (dark outside and light inside at the top and left, the
// reverse at the bottom and right). PictureLinesInset is how many pixels
// they take on each side.
int PictureLinesInset(bool frame, bool frame3d);
// The area a picture control shows its picture in: inside its own border,
// or inside those lines when it has no border.
QRect PictureArea(const QFrame* control, bool frame, bool frame3d);
void DrawPictureLines(QPainter* p, const QRect& all, bool frame, bool frame3d, ColorRef frameColour,
                      ColorRef light, ColorRef dark);

enum PictureStaticAttribute : int {
    kPsDarkEdge = 0,    // colour of the etched frame's dark lines
    kPsLightEdge = 1,   // its light lines
    kPsFrameColour = 2, // the plain frame
    kPsBackground = 3,  // the fill
    kPs3dFrame = 4,     // on when non-zero
    kPsFrame = 5,       // on when non-zero
    kPsFill = 6,        // fill the area with the background before drawing
    kPsCentre = 7,      // centre the image instead of the top-left corner
};

class CPictureStatic : public QFrame, public DibOwnerWindow {
    Q_OBJECT
public:
    explicit CPictureStatic(QWidget* parent = nullptr);
    ~CPictureStatic() override;

    // The label becomes the image's owner window; attributes take their
    // first values (0x808080, 0xFFFFFF, 0xB48080, 0xFFFFFF, 0, 0, 0, 0) and
    // the remembered name is emptied.
    void InitWindow();
    // Indexes 0-7 as above; others are ignored.
    void SetAttribute(int index, int value);
    // 0 loaded, or the name is the one shown (byte for byte; the file is not
    // read again); 2 NULL or empty name; else the error of
    // CDibImage::LoadFile. The image is converted to 24 bits (1-bit stays).
    // After a failed load the label is empty and remembers no name, so the
    // same name loads again next time.
    int LoadFile(const char* name);

    const CDibImage& Image() const { return image_; }
    const std::string& FileName() const { return fileName_; }
    // Where the image is drawn in the label.
    QPoint ImageOrigin() const;

    void GetWindowSize(int* width, int* height) const override;
    void GetClientSize(int* width, int* height) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect PictureRect() const;

    CDibImage image_;
    std::string fileName_;
    ColorRef attr_[4] = {0x808080, 0xFFFFFF, 0xB48080, 0xFFFFFF};
    int frame3d_ = 0, frame_ = 0, fill_ = 0, centre_ = 0;
};
