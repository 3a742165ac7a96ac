// CColorRDpush: a self-drawn push button that shows a pressed face while its
// state is set, for radio or toggle groups made of push buttons. The owner
// sets the state (SetCheckState), typically when it hears clicked(); Enter
// is not handled.
#pragma once
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <string>
#include <string_view>

#include "base/color/ColorButton.h"

class CColorRDpush : public QPushButton, public CWindowText {
    Q_OBJECT
public:
    explicit CColorRDpush(QWidget* parent = nullptr);
    CColorRDpush(std::string_view caption, QWidget* parent = nullptr);
    ~CColorRDpush() override;

    // Codes: 1 caption, 2 caption when set, 3 caption disabled; 4, 5, 6 the
    // caption shadow likewise; 7, 8, 9 the face likewise; 101 shadow on.
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;

    void SetCheckState(int state);
    int GetCheckState() const { return state_; }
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
    void paintEvent(QPaintEvent* e) override;

private:
    ColorRef caption_, captionSet_, captionDisabled_;
    ColorRef shadow_, shadowSet_, shadowDisabled_;
    ColorRef face_, faceSet_, faceDisabled_;
    int shadowOn_ = 0;
    int state_ = 0;
    colorbutton::Face look_;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
};
