// CColorButton: the push button of the dialogs, drawn by itself with colours
// per state (normal, pressed, disabled), an optional image from an image
// list or an icon, an embossed or shadowed caption that may span several
// lines, a focus frame, a hover hint, and Enter acting as a click of the
// focused button (so Enter never reaches the dialog's default button).
#pragma once
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <string>
#include <string_view>

#include "base/color/ColorShared.h"

class CImageList;
class QFont;

namespace colorbutton {
// What a self-drawn push face shows; shared by CColorButton and CColorRDpush.
struct Face {
    const QFont* font = nullptr;
    QIcon icon;
    QIcon disabledIcon;
    const CImageList* images = nullptr;
    int imageIndex = -1;
    int disabledImageIndex = -2;  // -1: the normal image drawn blended
    int imageX = 0, imageY = 0;   // x = -1 stretches an icon over the face
    bool imagePosSet = false;
    int frameOn = 1;

    // An image from an image list (disabledIndex -1: the normal one blended)
    // at x, y on the face.
    void SetImages(const CImageList* list, int index, int disabledIndex, int x, int y)
    {
        images = list;
        imageIndex = index;
        disabledImageIndex = disabledIndex;
        SetImagePos(x, y);
    }
    // An icon (and its disabled form, if not null) at x, y on the face.
    void SetIcons(const QIcon& normal, const QIcon& disabled, int x, int y)
    {
        icon = normal;
        disabledIcon = disabled;
        SetImagePos(x, y);
    }
    void SetImagePos(int x, int y)
    {
        imageX = x;
        imageY = y;
        imagePosSet = true;
    }
};
struct Colours {
    ColorRef face, caption, shadow;  // the colours of the current state
    bool shadowOn;                   // enabled: draw the caption shadow
};
// Draws the whole button as the button drawing does.
void Paint(QPainter& p, QWidget* button, const Face& face, const Colours& colours, bool pressed,
           bool focused, bool enabled);
}  // namespace colorbutton

class CColorButton : public QPushButton, public CWindowText {
    Q_OBJECT
public:
    explicit CColorButton(QWidget* parent = nullptr);
    explicit CColorButton(std::string_view caption, QWidget* parent = nullptr);
    ~CColorButton() override;

    // Codes: 1 caption, 3 caption disabled, 4 caption shadow, 6 caption
    // shadow disabled, 7 face, 9 face disabled, 101 shadow on.
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;

    void SetCaptionFont(const QFont* font);
    void SetImageList(const CImageList* list, int index, int x, int y);
    void SetImageList(const CImageList* list, int index, int disabledIndex, int x, int y);
    void SetFaceIcon(const QIcon& icon, int x, int y);
    void SetFaceIcon(const QIcon& icon, const QIcon& disabledIcon, int x, int y);
    void SetHint(QWidget* window, const char* text);

    void SetWindowText(std::string_view text) override;
    std::string GetWindowText() const override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int shadowOn_ = 0;
    ColorRef shadow_, caption_, shadowDisabled_, captionDisabled_, face_, faceDisabled_;
    colorbutton::Face look_;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
};
