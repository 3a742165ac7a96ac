// CColorGroup: the group frame of the dialogs, an etched border with a
// caption on it, in colours per state (enabled, disabled), with an optional
// caption shadow and a hover hint. Controls of the group may be its children
// or siblings lying over it.
#pragma once
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>

#include "base/color/ColorShared.h"

class QFont;

class CColorGroup : public QWidget, public CWindowText {
    Q_OBJECT
public:
    explicit CColorGroup(QWidget* parent = nullptr);
    CColorGroup(std::string_view caption, QWidget* parent = nullptr);
    ~CColorGroup() override;

    // Codes: 1 caption, 3 caption disabled, 4 caption shadow, 6 caption
    // shadow disabled, 7 caption background, 9 caption background disabled,
    // 10 frame highlight, 11 highlight disabled, 12 frame shadow, 14 shadow
    // disabled, 101 caption shadow on, 102 caption offset in pixels.
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;

    void SetCaptionFont(const QFont* font);
    void SetText(const char* text);
    int EnableAndRepaint(bool enable);
    void SetHint(QWidget* window, const char* text);

    void SetWindowText(std::string_view text) override;
    std::string GetWindowText() const override { return text_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    ColorRef caption_, captionDisabled_, shadow_, shadowDisabled_, back_, backDisabled_;
    ColorRef highlight_ = 0xFFFFFF, highlightDisabled_ = 0xFFFFFF;
    ColorRef frameShadow_ = 0x808080, frameShadowDisabled_ = 0x808080;
    int shadowOn_ = 0;
    int offset_ = 5;
    const QFont* font_ = nullptr;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
    std::string text_;
    QString qtext_;
};
