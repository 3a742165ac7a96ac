/*
 * Paints the icons afresh with QPainter on transparent pixmaps, so no image file is read.
 * MakeApplicationIcon gathers the seal at six sizes in one QIcon, while ToolBarIcon picks a
 * painting function by command id, each with a fixed 32 x 26 canvas. The painters share canvas for
 * the blank pixmap, kInk for dark strokes, and tanzaku and magnifier for motifs that two pictures
 * have in common. Nothing is cached, so a caller should keep the icon it gets. QPixmap needs the
 * GUI application object to exist first.
 */
#include "app/AppIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/Commands.h"
#include "platform/text/qt/FaceResolver.h"

namespace {

QString mincho() { return textqt::resolveFace(std::string_view("ＭＳ 明朝")).family; }
QString gothic() { return textqt::resolveFace(std::string_view("ＭＳ ゴシック")).family; }

// A new QPixmap has undefined contents, so it is filled here; without that, stray pixels would
// show around the shapes.
QPixmap canvas(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// A QColor, unlike a QPixmap, can be built before the application object exists, so it may be a
// static constant.
const QColor kInk(40, 40, 48);

// A tanzaku (a tall card for one haiku) at x with a vertical line of ink.
void tanzaku(QPainter& p, qreal x)
{
    p.setPen(QPen(QColor(150, 120, 60), 1));
    p.setBrush(QColor(255, 250, 228));
    // The half-pixel offsets put the 1-wide outline on pixel centres and keep it sharp under
    // antialiasing: with x = 8 the left edge runs at 8.5 and covers column 8 alone.
    p.drawRect(QRectF(x + 0.5, 1.5, 10, 23));
    p.setPen(QPen(QColor(200, 60, 60), 1));
    p.drawLine(QPointF(x + 1.5, 3.5), QPointF(x + 9.5, 3.5));
    p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Round caps add 0.8 to each end, so the gap from 12 to 14 shrinks to 12.8 to 13.2 and reads
    // as a lifted brush.
    p.drawLine(QPointF(x + 5.5, 7), QPointF(x + 5.5, 12));
    p.drawLine(QPointF(x + 5.5, 14), QPointF(x + 5.5, 21));
}

void magnifier(QPainter& p, qreal cx, qreal cy, qreal r)
{
    p.setPen(QPen(QColor(90, 60, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
    // The handle comes first so that the lens covers its inner end. It starts at about the rim
    // (0.7 r on both axes is 0.99 r from the centre): for centre (13, 10) and r = 7 it runs from
    // (17.9, 14.9) to (24.2, 21.2).
    p.drawLine(QPointF(cx + r * 0.7, cy + r * 0.7), QPointF(cx + r * 1.6, cy + r * 1.6));
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(QColor(200, 230, 255, 200));
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.setPen(QPen(Qt::white, 1.2));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: a
    // glint from 100 to 170 degrees, at the upper left.
    p.drawArc(QRectF(cx - r * 0.6, cy - r * 0.6, r * 1.2, r * 1.2), 100 * 16, 70 * 16);
}

QPixmap openBook()
{
    QPixmap pm = canvas(32, 26);
    // Declared after the pixmap, so the painter is destroyed before the device it paints on.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 40, 30), 1));
    p.setBrush(QColor(150, 50, 40));
    QPainterPath cover;
    cover.moveTo(2, 21);
    cover.lineTo(16, 23);
    cover.lineTo(30, 21);
    cover.lineTo(30, 6);
    cover.lineTo(2, 6);
    cover.closeSubpath();
    p.drawPath(cover);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    QPainterPath left;
    // The pages mirror each other about the spine at x = 16 (outer edges 3.5 and 28.5, both 12.5
    // away), so a change to one curve needs its mirror in the other.
    left.moveTo(16, 21);
    left.cubicTo(12, 19, 7, 19, 3.5, 20);
    left.lineTo(3.5, 4);
    left.cubicTo(7, 3, 12, 3, 16, 5);
    left.closeSubpath();
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(16, 21);
    right.cubicTo(20, 19, 25, 19, 28.5, 20);
    right.lineTo(28.5, 4);
    right.cubicTo(25, 3, 20, 3, 16, 5);
    right.closeSubpath();
    p.drawPath(right);
    // Vertical lines of text on both pages.
    p.setPen(QPen(QColor(90, 90, 110), 1));
    for (qreal x : {7.0, 10.0, 13.0, 19.0, 22.0, 25.0}) p.drawLine(QPointF(x, 7), QPointF(x, 16));
    return pm;
}

QPixmap printer()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9.5, 1.5, 13, 10));
    p.setPen(QPen(QColor(120, 120, 140), 1));
    for (qreal y : {4.5, 7.0}) p.drawLine(QPointF(12, y), QPointF(20, y));
    p.setPen(QPen(kInk, 1));
    // Gradient points are canvas coordinates, not relative to the shape: 9 to 20 just spans the
    // body at 9.5 to 19.5.
    QLinearGradient g(0, 9, 0, 20);
    g.setColorAt(0, QColor(215, 215, 222));
    g.setColorAt(1, QColor(140, 140, 152));
    p.setBrush(g);
    // Painted over the back sheet, hiding its last 2 pixels, and before the front sheet, so that
    // the paper seems to pass through.
    p.drawRoundedRect(QRectF(2.5, 9.5, 27, 10), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 16.5, 15, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 80));
    p.drawEllipse(QRectF(24.5, 12, 2.5, 2.5));
    return pm;
}

QPixmap newHaiku()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    tanzaku(p, 8);
    p.setPen(QPen(QColor(20, 110, 30), 1));
    p.setBrush(QColor(60, 180, 70));
    // The centre is (24, 19) with radius 5.5; the plus reaches 4 from it, caps included, and stays
    // inside.
    p.drawEllipse(QRectF(18.5, 13.5, 11, 11));
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 16), QPointF(24, 22));
    p.drawLine(QPointF(21, 19), QPointF(27, 19));
    return pm;
}

QPixmap reviseHaiku()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    tanzaku(p, 6);
    // A brush held across the card.
    p.save();
    // Translating before rotating makes (22, 13) the pivot. Positive angles turn clockwise, so the
    // tip at (0, 11) lands near (15.7, 22.0), at the lower left.
    p.translate(22, 13);
    p.rotate(35);
    p.setPen(QPen(QColor(90, 50, 20), 1));
    p.setBrush(QColor(180, 120, 60));
    p.drawRect(QRectF(-2, -11, 4, 16));
    p.setBrush(kInk);
    QPainterPath tip;
    tip.moveTo(-2, 5);
    tip.lineTo(2, 5);
    tip.lineTo(0, 11);
    tip.closeSubpath();
    p.drawPath(tip);
    p.restore();
    return pm;
}

QPixmap kigoBook()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 90, 40), 1));
    p.setBrush(QColor(250, 248, 235));
    // The pages lie 2 right and 2 below the cover painted next, so just their right and bottom
    // edges show.
    p.drawRect(QRectF(9.5, 3.5, 16, 21));
    p.setBrush(QColor(70, 120, 60));
    p.drawRoundedRect(QRectF(7.5, 1.5, 16, 21), 1.5, 1.5);
    p.setPen(QPen(QColor(230, 210, 140), 1));
    p.drawRect(QRectF(9.5, 3.5, 12, 17));
    QFont f(mincho());
    // Pixels, not points, so the character fits the fixed canvas whatever the screen's resolution.
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(7.5, 1.5, 16, 21), Qt::AlignCenter, QStringLiteral(u"季"));
    return pm;
}

QPixmap search()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    magnifier(p, 13, 10, 7);
    return pm;
}

QPixmap showAll()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 2.5, 21, 21));
    p.setPen(QPen(QColor(130, 130, 150), 1));
    for (qreal y = 7.5; y < 22; y += 4) p.drawLine(QPointF(6, y), QPointF(26, y));
    p.drawLine(QPointF(10.5, 3), QPointF(10.5, 23));
    p.setPen(QPen(QColor(30, 90, 200), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Five strokes, at 5.5 to 21.5, each 2 away from the nearest of the four rulings at 7.5 to
    // 19.5.
    for (qreal y = 5.5; y < 22; y += 4) p.drawLine(QPointF(13, y), QPointF(23, y));
    return pm;
}

QPixmap previousSearch()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    magnifier(p, 17, 10, 6.5);
    p.setPen(QPen(QColor(200, 90, 20), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The magnifier leaves its pale blue brush set, and drawPath would fill even these open paths
    // with it.
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(10, 21);
    arrow.cubicTo(3, 21, 2, 13, 7, 11);
    p.drawPath(arrow);
    QPainterPath head;
    head.moveTo(4, 8);
    head.lineTo(8, 11);
    head.lineTo(4, 14);
    p.drawPath(head);
    return pm;
}

QPixmap help()
{
    QPixmap pm = canvas(32, 26);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 140), 1));
    // Centred 3 left of and 3 above the disc's middle, which gives the highlight its place.
    QRadialGradient g(QPointF(13, 9), 14);
    g.setColorAt(0, QColor(120, 170, 255));
    g.setColorAt(1, QColor(30, 80, 190));
    p.setBrush(g);
    p.drawEllipse(QRectF(5.5, 1.5, 21, 21));
    QFont f(gothic());
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(5.5, 1.5, 21, 21), Qt::AlignCenter, QStringLiteral("?"));
    return pm;
}

// All measures are fractions of the size, so one routine serves every size: at 32 the outline is 1
// wide and the character 19 pixels high (19.84 cut to an integer).
QPixmap seal(int size)
{
    QPixmap pm = canvas(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(120, 20, 10), s / 32.0));
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, QColor(232, 72, 40));
    g.setColorAt(1, QColor(176, 32, 20));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.16, s * 0.16);
    p.setPen(QPen(QColor(255, 235, 220), s / 24.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76), s * 0.1, s * 0.1);
    QFont f(mincho());
    f.setPixelSize(static_cast<int>(s * 0.62));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(255, 245, 235));
    p.drawText(QRectF(0, -s * 0.02, s, s), Qt::AlignCenter, QStringLiteral(u"句"));
    return pm;
}

}  // namespace

QIcon MakeApplicationIcon()
{
    QIcon icon;
    // Each size is painted on its own rather than scaled, which keeps the small ones crisp.
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(seal(size));
    return icon;
}

QIcon ToolBarIcon(int id)
{
    switch (id) {
    case ID_NOTEBOOK_OPEN: return QIcon(openBook());
    case ID_PRINT: return QIcon(printer());
    case ID_HAIKU_NEW: return QIcon(newHaiku());
    case ID_HAIKU_REVISE: return QIcon(reviseHaiku());
    case ID_KIGO: return QIcon(kigoBook());
    case ID_SEARCH: return QIcon(search());
    case ID_SHOW_ALL: return QIcon(showAll());
    case ID_SEARCH_PREVIOUS: return QIcon(previousSearch());
    case ID_HELP_FINDER: return QIcon(help());
    // Also the answer for 0, so a new tool-bar command needs a case above to get a picture.
    default: return QIcon();
    }
}
