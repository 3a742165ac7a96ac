// CColorRadio: a self-drawn radio button with coloured circle, dot and
// caption. Like the check box it changes its state only when the owner sets
// it (SetCheckState).
#pragma once
#include "base/color/ColorCheck.h"

class CColorRadio : public CColorBoxButton {
    Q_OBJECT
public:
    explicit CColorRadio(QWidget* parent = nullptr);
    CColorRadio(std::string_view caption, QWidget* parent = nullptr);
};
