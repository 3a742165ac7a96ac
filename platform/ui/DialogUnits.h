// Dialog units of a font, as dialog templates measure their controls: x in
// quarters of the average character width, y in eighths of the character
// height.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <algorithm>

namespace ui {

struct DialogUnits {
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics fm(font);
        const int letters = fm.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        baseX = std::max(1, (letters / 26 + 1) / 2);
        baseY = std::max(1, fm.height());
    }
    int x(int units) const { return (units * baseX + 2) / 4; }
    int y(int units) const { return (units * baseY + 4) / 8; }
    QRect rect(int left, int top, int width, int height) const
    {
        return QRect(x(left), y(top), x(width), y(height));
    }
    int baseX;
    int baseY;
};

}  // namespace ui
