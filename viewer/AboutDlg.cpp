#include "viewer/AboutDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

namespace {

// One size of the icon, drawn on a grid of 32 units: a book lying open,
// its two pages joined at the spine, each with columns of ink read from
// the right, over a cover of deep indigo.
QPixmap DrawIcon(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // The cover, showing a little round the pages.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 52, 110));
    QPainterPath cover;
    cover.moveTo(1, 8);
    cover.quadTo(8, 5.5, 16, 8.5);
    cover.quadTo(24, 5.5, 31, 8);
    cover.lineTo(31, 28);
    cover.quadTo(24, 25.5, 16, 28.5);
    cover.quadTo(8, 25.5, 1, 28);
    cover.closeSubpath();
    p.drawPath(cover);

    // The pages.
    p.setPen(QPen(QColor(150, 135, 100), 0.6));
    p.setBrush(QColor(255, 251, 236));
    QPainterPath right;
    right.moveTo(16, 7);
    right.quadTo(23, 4, 29.5, 6);
    right.lineTo(29.5, 25.5);
    right.quadTo(23, 23.5, 16, 26.5);
    right.closeSubpath();
    QPainterPath left;
    left.moveTo(16, 7);
    left.quadTo(9, 4, 2.5, 6);
    left.lineTo(2.5, 25.5);
    left.quadTo(9, 23.5, 16, 26.5);
    left.closeSubpath();
    p.drawPath(right);
    p.drawPath(left);
    p.setPen(QPen(QColor(120, 100, 70), 0.8));
    p.drawLine(QPointF(16, 7), QPointF(16, 26.5));

    // Columns of text: three on each page, the first one near the spine's
    // far side, as a Japanese book is read.
    const qreal pen = size <= 16 ? 1.6 : 1.2;
    p.setPen(QPen(QColor(30, 30, 40), pen, Qt::SolidLine, Qt::RoundCap));
    const qreal columns[2][3] = {{26.5, 23, 19.5}, {12.5, 9, 5.5}};
    const qreal lengths[3] = {14, 10, 12};
    for (const auto& page : columns)
        for (int i = 0; i < 3; ++i) p.drawLine(QPointF(page[i], 9.5), QPointF(page[i], 9.5 + lengths[i]));
    // A red seal on the right page.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 30));
    p.drawRect(QRectF(25.3, 21, 2.6, 2.6));
    return pm;
}

}  // namespace

const QIcon& PlenarVIcon()
{
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64, 128}) i.addPixmap(DrawIcon(size));
        return i;
    }();
    return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("Plenar_V のﾊﾞｰｼﾞｮﾝ情報"));
    setWindowIcon(PlenarVIcon());
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(250), du.y(55));
    auto* icon = new QLabel(this);
    icon->setPixmap(PlenarVIcon().pixmap(32, 32));
    icon->setGeometry(du.x(11), du.y(14), 32, 32);
    QLabel* title = MakeLabel(this, "俳句集ビューア Plenar_V バージョン 1.0", du, 40, 10, 204, 10);
    title->setObjectName(QStringLiteral("title"));
    MakeLabel(this, "俳句集ファイル（.pld）を見開きで表示し、印刷します。", du, 40, 24, 204, 10);
    QPushButton* ok = MakeButton(this, "OK", du, 193, 36, 50, 14);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
