/*
 * Builds the radio button by passing true to the CColorBoxButton constructor.
 */
#include "base/color/ColorRadio.h"

CColorRadio::CColorRadio(QWidget* parent) : CColorBoxButton(parent, true) {}

CColorRadio::CColorRadio(std::string_view caption, QWidget* parent) : CColorRadio(parent)
{
    SetWindowText(caption);
}
