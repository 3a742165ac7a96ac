#include "collection/AboutDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTransform>

#include "collection/PlenarWidgets.h"
#include "platform/text/qt/QtText.h"

namespace {

struct ProgramTexts {
    const char* menu;
    const char* caption;
    const char* title;
    const char* description;
};

const ProgramTexts& Texts(PlenarProgram program)
{
    static const ProgramTexts editor{
        "Plenar_E のﾊﾞｰｼﾞｮﾝ情報(&A)...", "Plenar_E のﾊﾞｰｼﾞｮﾝ情報",
        "俳句集エディタ Plenar_E バージョン 1.0", "俳句集ファイル（.pld）を見開きで編集し、保存します。"};
    static const ProgramTexts viewer{
        "Plenar_V のﾊﾞｰｼﾞｮﾝ情報(&A)...", "Plenar_V のﾊﾞｰｼﾞｮﾝ情報",
        "俳句集ビューア Plenar_V バージョン 1.0", "俳句集ファイル（.pld）を見開きで表示し、印刷します。"};
    return program == PlenarProgram::Editor ? editor : viewer;
}

// One size of the icon, drawn on a grid of 32 units: a book lying open,
// its two pages joined at the spine, each with columns of ink read from
// the right, over a cover of deep indigo (the viewer) or of deep green
// with a writing brush laid across the left page (the editor).
QPixmap DrawIcon(PlenarProgram program, int size)
{
    const bool editor = program == PlenarProgram::Editor;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // The cover, showing a little round the pages.
    p.setPen(Qt::NoPen);
    p.setBrush(editor ? QColor(28, 84, 62) : QColor(38, 52, 110));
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
    // The left page is the right one mirrored about the spine.
    const QPainterPath left = QTransform(-1, 0, 0, 1, 32, 0).map(right);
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
    for (size_t k = 0; k < 2; ++k) {
        // The editor's left page is still being written: its last column
        // is left for the brush.
        const int count = editor && k == 1 ? 2 : 3;
        for (int i = 0; i < count; ++i)
            p.drawLine(QPointF(columns[k][i], 9.5), QPointF(columns[k][i], 9.5 + lengths[i]));
    }
    // A red seal on the right page.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 30));
    p.drawRect(QRectF(25.3, 21, 2.6, 2.6));
    if (editor) {
        // The brush: a lacquered shaft from the top left corner down to a
        // black tip resting where the next column starts.
        p.setPen(QPen(QColor(120, 60, 20), size <= 16 ? 2.4 : 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 2), QPointF(5.2, 13));
        p.setPen(QPen(QColor(230, 200, 120), size <= 16 ? 2.4 : 2.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(4.6, 11.2), QPointF(5.2, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 25));
        QPainterPath tip;
        tip.moveTo(4.1, 13.2);
        tip.lineTo(6.4, 12.5);
        tip.quadTo(6.6, 15.5, 6.2, 17.5);
        tip.quadTo(4.9, 15.6, 4.1, 13.2);
        tip.closeSubpath();
        p.drawPath(tip);
    }
    return pm;
}

}  // namespace

const QIcon& PlenarIcon(PlenarProgram program)
{
    auto make = [](PlenarProgram p) {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64, 128}) i.addPixmap(DrawIcon(p, size));
        return i;
    };
    static const QIcon editor = make(PlenarProgram::Editor);
    static const QIcon viewer = make(PlenarProgram::Viewer);
    return program == PlenarProgram::Editor ? editor : viewer;
}

const char* AboutMenuText(PlenarProgram program)
{
    return Texts(program).menu;
}

CAboutDlg::CAboutDlg(PlenarProgram program, QWidget* parent) : QDialog(parent)
{
    const ProgramTexts& texts = Texts(program);
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932(texts.caption));
    setWindowIcon(PlenarIcon(program));
    setFont(PlenarDialogFont());
    const ui::DialogUnits du(font());
    setFixedSize(du.x(250), du.y(55));
    auto* icon = new QLabel(this);
    icon->setPixmap(PlenarIcon(program).pixmap(32, 32));
    icon->setGeometry(du.x(11), du.y(14), 32, 32);
    QLabel* title = MakeLabel(this, texts.title, du, 40, 10, 204, 10);
    title->setObjectName(QStringLiteral("title"));
    MakeLabel(this, texts.description, du, 40, 24, 204, 10);
    QPushButton* ok = MakeButton(this, "OK", du, 193, 36, 50, 14);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
