// CColorCheck: a self-drawn check box with coloured box, tick and caption.
// It never changes its state by itself: the owner sets it (SetCheckState),
// typically when it hears clicked(). CColorBoxButton is the drawing it
// shares with CColorRadio (ColorRadio.h).
#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <string>
#include <string_view>

#include "base/color/ColorShared.h"

class QFont;

class CColorBoxButton : public QAbstractButton, public CWindowText {
    Q_OBJECT
public:
    // Codes: 1 caption, 3 caption disabled, 4 caption shadow, 6 shadow
    // disabled, 7 background, 9 background disabled, 10 mark, 11 mark
    // disabled, 12 box fill unchecked, 13 box fill checked, 14 box fill
    // disabled, 101 caption shadow on, 102 fill inset, 103 mark inset,
    // 104 box size, 105 tick thickness (check box only).
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;

    void SetCheckState(int state);
    int GetCheckState() const { return state_; }
    void SetCaptionFont(const QFont* font);
    void SetHint(QWidget* window, const char* text);

    void SetWindowText(std::string_view text) override;
    std::string GetWindowText() const override;
    QSize sizeHint() const override;

protected:
    CColorBoxButton(QWidget* parent, bool radio);
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool radio_;
    ColorRef caption_, captionDisabled_, shadow_, shadowDisabled_, back_, backDisabled_;
    ColorRef mark_, markDisabled_, fillUnchecked_, fillChecked_, fillDisabled_;
    int shadowOn_ = 0, boxSize_ = 12, fillInset_ = 2, markInset_, tick_ = 3;
    int state_ = 0;
    const QFont* font_ = nullptr;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
};

class CColorCheck : public CColorBoxButton {
    Q_OBJECT
public:
    explicit CColorCheck(QWidget* parent = nullptr);
    CColorCheck(std::string_view caption, QWidget* parent = nullptr);
};
