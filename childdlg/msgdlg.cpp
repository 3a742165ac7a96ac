/*
 * Shows a message with one to three buttons and reports which was pressed. The ShowMessage
 * functions fill a MsgRequest and pass it to run, which asks the gate first, then the sink, and
 * only if neither answers lays the box out with Prepare and runs it modally. Buttons are numbered
 * 0 to 2 from the left and filled from the right, so a single button is number 2. That number is
 * also the result of every cancel, from Esc to a closed window.
 */
#include "childdlg/msgdlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/core/FieldSplitter.h"
#include "childdlg/DlgCommon.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ButtonLetters.h"

namespace {

// Process-wide and atomic, so either can be exchanged while another thread reads it. The sink is
// only pointed to, never deleted here, and must outlive its registration.
std::atomic<MsgSink*> g_sink{nullptr};
std::atomic<MsgGate> g_gate{nullptr};

// Template of the box in dialog units.
constexpr int kBoxWidth = 204, kBoxHeight = 94;
constexpr int kTextLeft = 24, kTextTop = 4, kTextWidth = 172, kTextHeight = 60;
constexpr int kButtonLeft[3] = {32, 88, 144};
constexpr int kButtonTop = 72, kButtonWidth = 52, kButtonHeight = 16;
constexpr int kIconLeft = 4, kIconTop = 4;
constexpr int kIconPixels = 32;

const char* const kButtonNames[3] = {"left", "middle", "right"};

int byteLength(const std::string& s) { return static_cast<int>(s.size()); }

}  // namespace

// Returns the sink that was set before, so a caller can put it back afterwards.
MsgSink* SetMessageSink(MsgSink* sink) { return g_sink.exchange(sink); }

void SetMessageGate(MsgGate gate) { g_gate.store(gate); }

QPixmap MsgDlgIcon(int kind)
{
    QPixmap pm(kIconPixels, kIconPixels);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor disc, outline, mark;
    switch (kind) {
    case kMsgQuestion: disc = QColor(0, 128, 128); outline = QColor(0, 72, 72); mark = QColor(255, 255, 0); break;
    case kMsgInformation: disc = QColor(0, 64, 200); outline = QColor(0, 32, 120); mark = Qt::white; break;
    default: disc = QColor(255, 220, 0); outline = QColor(160, 120, 0); mark = QColor(220, 0, 0); break;
    }
    // The 1.5 wide pen is centred on the circle's edge, so the disc spans 0.75 to 31.25 and stays
    // inside the 32 pixel picture.
    p.setPen(QPen(outline, 1.5));
    p.setBrush(disc);
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    if (kind == kMsgQuestion) {
        QPainterPath path;
        path.moveTo(10.5, 12.5);
        path.cubicTo(10.5, 6.0, 21.5, 6.0, 21.5, 12.0);
        path.cubicTo(21.5, 16.0, 16.0, 16.5, 16.0, 20.0);
        // The hook of the question mark is an open stroke; with a brush set, drawPath would fill
        // the area it encloses. Pen and brush are swapped back for the dot.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(mark, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(QRectF(13.8, 22.6, 4.4, 4.4));
    } else if (kind == kMsgInformation) {
        p.drawEllipse(QRectF(13.5, 6.5, 5, 5));
        p.drawRoundedRect(QRectF(13.8, 13.5, 4.4, 13), 1.5, 1.5);
    } else {
        p.drawRoundedRect(QRectF(13.6, 6.0, 4.8, 14.5), 2.0, 2.0);
        p.drawEllipse(QRectF(13.6, 22.2, 4.8, 4.8));
    }
    return pm;
}

// Without a parent the box attaches itself to the active window, so that it still opens over the
// window in use.
CMsgDlg::CMsgDlg(QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow(),
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CMsgDlg"));
    setModal(true);
    setFont(DialogFont("ＭＳ ゴシック"));
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    // Follows setFont, because all template sizes are computed from the dialog's own font.
    const DialogUnits du(font());

    for (int i = 0; i < 3; ++i) {
        icons_[i] = new QLabel(this);
        icons_[i]->setObjectName(QStringLiteral("icon%1").arg(i));
        icons_[i]->setPixmap(MsgDlgIcon(i));
        // The position scales with the font, but the size stays in pixels because the picture is
        // drawn at a fixed size.
        icons_[i]->setGeometry(du.x(kIconLeft), du.y(kIconTop), kIconPixels, kIconPixels);
        icons_[i]->hide();
    }
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(false);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setGeometry(TemplateTextRect());
    // Tab order left, middle, right; none is the default button, so Enter
    // presses the focused one.
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new QPushButton(this);
        buttons_[i]->setObjectName(QString::fromLatin1(kButtonNames[i]));
        buttons_[i]->setAutoDefault(true);
        buttons_[i]->setDefault(false);
        buttons_[i]->setGeometry(TemplateButtonRect(i));
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { press(i); });
    }
    setFixedSize(TemplateSize());
}

CMsgDlg::~CMsgDlg() = default;

QRect CMsgDlg::TemplateTextRect() const
{
    const DialogUnits du(font());
    return du.rect(kTextLeft, kTextTop, kTextWidth, kTextHeight);
}

QRect CMsgDlg::TemplateButtonRect(int index) const
{
    const DialogUnits du(font());
    return du.rect(kButtonLeft[index], kButtonTop, kButtonWidth, kButtonHeight);
}

QSize CMsgDlg::TemplateSize() const
{
    const DialogUnits du(font());
    return QSize(du.x(kBoxWidth), du.y(kBoxHeight));
}

// At least 1, so the size calculations in Prepare never work with a zero line height.
int CMsgDlg::LineHeight() const { return std::max(1, QFontMetrics(text_->font()).lineSpacing()); }

// Fits the box to the request. Everything is computed from the template rectangles, not from the
// current geometry, so repeated calls do not add up.
void CMsgDlg::Prepare(const MsgRequest& request)
{
    request_ = request;
    const int count = std::clamp(request.buttons, 1, 3);

    // Lines and the longest one, in bytes.
    CFieldSplitter splitter;
    const int lines = std::max(1, static_cast<int>(splitter.Split(request.text.c_str(), '\n', '\0', 9, 0)));
    int longest = 0;
    for (int i = 0; i < lines; ++i) {
        longest = std::max(longest, static_cast<int>(std::strlen(splitter.GetFields().Get(i))));
    }
    // Width is counted in cells of one byte each, a double-byte character taking two. The buttons
    // set a minimum of 22, 34 or 46 cells for one, two or three, so a 40-byte line with three
    // buttons is laid out for 46.
    const int cells = std::max(longest, 12 * count + 10);
    const int h = LineHeight();
    // A cell is taken as half the line height, rounded up: a height of 15 gives 8 pixels.
    const int c = (h + 1) / 2;

    const QRect t0 = TemplateTextRect();
    // May be negative: a message with few lines makes the box lower than the template. The width
    // below only ever grows.
    const int dH = lines * h - t0.height();
    const int dW = std::max(0, cells * c - t0.width());

    text_->setText(qFromCp932(request.text));
    text_->setGeometry(t0.x(), t0.y(), t0.width() + dW, t0.height() + dH);
    const QSize box = TemplateSize();
    setFixedSize(box.width() + dW, box.height() + dH);

    // Buttons from right to left, one template gap apart.
    const QRect middle = TemplateButtonRect(1);
    const QRect right = TemplateButtonRect(2);
    const int gap = right.left() - (middle.left() + middle.width());
    const int bw = right.width(), bh = right.height();
    int edge = right.left() + right.width() + dW;  // right edge, exclusive
    for (int i = 2; i >= 0; --i) {
        buttons_[i]->setText(qFromCp932(request.captions[i]));
        // A caption gets its bytes times the cell width plus 20 pixels. With 8-pixel cells and an
        // 80-pixel template button, 8 bytes need 84, so the button grows by 4 and those to its
        // left move over by as much.
        const int extra = std::max(0, byteLength(request.captions[i]) * c + 20 - bw);
        const int width = bw + extra;
        buttons_[i]->setGeometry(edge - width, right.top() + dH, width, bh);
        edge = edge - width - gap;
    }

    // A kind out of range falls back to 0, so exactly one icon is shown.
    const int kind = (request.kind >= 0 && request.kind <= 2) ? request.kind : 0;
    setWindowTitle(qFromCp932(kind == kMsgQuestion ? "お問い合わせ" : "お知らせ"));
    for (int i = 0; i < 3; ++i) icons_[i]->setVisible(i == kind);

    buttons_[0]->setVisible(count == 3);
    buttons_[1]->setVisible(count >= 2);
    buttons_[2]->setVisible(true);
    // The focus goes to the leftmost visible button: index 2 for one button, 1 for two, 0 for
    // three.
    buttons_[3 - count]->setFocus();
}

int CMsgDlg::run(const MsgRequest& request)
{
    // An open gate answers with cancel before the sink is asked and without showing anything.
    if (MsgGate gate = g_gate.load(); gate && gate()) {
        result_ = 2;
        return result_;
    }
    if (MsgSink* sink = g_sink.load()) {
        const int answer = sink->Answer(request);
        // Only a button the request really has is accepted. With two buttons first is 1, so an
        // answer of 0 turns into 2.
        const int first = 3 - std::clamp(request.buttons, 1, 3);
        result_ = (answer >= first && answer <= 2) ? answer : 2;
        return result_;
    }
    // Preset to cancel, so the result holds even if the box ends without a button press.
    result_ = 2;
    Prepare(request);
    exec();
    return result_;
}

void CMsgDlg::press(int index)
{
    result_ = index;
    if (index == 2) {
        // Calls the base class by name, because this class's reject() leads back to press(2) and
        // would recurse without end.
        QDialog::reject();
    } else {
        accept();
    }
}

void CMsgDlg::reject() { press(2); }

void CMsgDlg::keyPressEvent(QKeyEvent* event)
{
    // Button letters come first; only a key that presses no button is left to QDialog, where Esc
    // leads to reject().
    if (!ui::PressButtonOfLetter(this, event)) QDialog::keyPressEvent(event);
}

// The result of run is not needed, since a single button allows no answer but 2. A null caption or
// text becomes an empty string.
int CMsgDlg::ShowMessage1(int kind, const char* caption, const char* text)
{
    MsgRequest r;
    r.kind = kind;
    r.buttons = 1;
    r.captions[2] = caption ? caption : "";
    r.text = text ? text : "";
    run(r);
    return 2;
}

// The captions go to the middle and right buttons, so the first gives 1 and the second, like any
// cancel, 2.
int CMsgDlg::ShowMessage2(int kind, const char* caption1, const char* caption2, const char* text)
{
    MsgRequest r;
    r.kind = kind;
    r.buttons = 2;
    r.captions[1] = caption1 ? caption1 : "";
    r.captions[2] = caption2 ? caption2 : "";
    r.text = text ? text : "";
    return run(r) == 1 ? 1 : 2;
}

int CMsgDlg::ShowMessage3(int kind, const char* caption1, const char* caption2, const char* caption3,
                          const char* text)
{
    MsgRequest r;
    r.kind = kind;
    r.buttons = 3;
    r.captions[0] = caption1 ? caption1 : "";
    r.captions[1] = caption2 ? caption2 : "";
    r.captions[2] = caption3 ? caption3 : "";
    r.text = text ? text : "";
    // Button indexes become the codes callers see: left 6, middle 7, right or cancel 2.
    switch (run(r)) {
    case 0: return 6;
    case 1: return 7;
    default: return 2;
    }
}

// Blocks until the message is answered; a null owner falls back to the active window.
void msgdlg::Notice(QWidget* owner, const std::string& text)
{
    CMsgDlg msg(owner);
    msg.ShowMessage1(kMsgInformation, "確認(&X)", text.c_str());
}
