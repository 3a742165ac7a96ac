/*
 * Shows a read-only text in a resizable window and rearranges its controls as the window grows.
 * CDialogAnchors keeps each control's starting rectangle and the client size that belongs to it;
 * Apply derives every new position from these. CLogView registers its two controls on the first
 * Prepare, and resizeEvent then calls Apply.
 */
#include "childdlg/LogView.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

#include "childdlg/DlgCommon.h"
#include "platform/text/qt/QtText.h"

// ---- CDialogAnchors ---------------------------------------------------------------

bool CDialogAnchors::Add(QWidget* control, int kind)
{
    if (!control || static_cast<int>(entries_.size()) >= kMaxEntries) return false;
    // The geometry at this moment becomes the reference, so the control must already be placed for
    // the size later given to SetBase.
    entries_.push_back({kind, control->geometry(), control});
    return true;
}

void CDialogAnchors::SetBase(const QSize& client)
{
    base_ = client;
    // Until this is set Apply does nothing, so resize events that arrive before Prepare leave the
    // controls alone.
    ready_ = true;
}

// For growth of 20 by 10, a rectangle at (5, 5) of 100x80 becomes 120x90 with kAnchorGrowBoth, or
// moves to (25, 15) with kAnchorMoveRightDown. An unknown kind returns it unchanged.
QRect CDialogAnchors::Place(const QRect& r, int kind, int dx, int dy)
{
    int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (kind) {
    case kAnchorMoveDown: y += dy; break;
    case kAnchorMoveRight: x += dx; break;
    case kAnchorMoveRightDown: x += dx; y += dy; break;
    case kAnchorGrowHeight: h += dy; break;
    case kAnchorGrowWidth: w += dx; break;
    case kAnchorGrowBoth: w += dx; h += dy; break;
    case kAnchorDownGrowWidth: y += dy; w += dx; break;
    case kAnchorRightGrowHeight: x += dx; h += dy; break;
    default: break;
    }
    return QRect(x, y, w, h);
}

void CDialogAnchors::Apply(const QSize& client) const
{
    if (!ready_) return;
    // A client smaller than the base counts as no growth: base width 400 and client width 380 give
    // dx 0.
    const int dx = std::max(0, client.width() - base_.width());
    const int dy = std::max(0, client.height() - base_.height());
    // Always computed from the stored rectangle, not the current one, so repeated resizing does
    // not add up.
    for (const Entry& e : entries_) e.control->setGeometry(Place(e.rect, e.kind, dx, dy));
}

// ---- CLogView --------------------------------------------------------------------

CLogView::CLogView(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LogView"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    const QFont font = DialogFont("ＭＳ Ｐゴシック");
    setFont(font);
    const DialogUnits du(font);
    resize(du.x(260), du.y(197));

    textBox_ = new QPlainTextEdit(this);
    textBox_->setObjectName(QStringLiteral("text"));
    textBox_->setReadOnly(true);
    textBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textBox_->setGeometry(du.rect(5, 5, 250, 165));
    textBox_->setFont(DialogFont("ＭＳ ゴシック"));

    close_ = new QPushButton(qFromCp932("確認(&X)"), this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setGeometry(du.rect(205, 175, 50, 14));
    // Push buttons in a QDialog are auto-default unless this is switched off.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

CLogView::~CLogView() = default;

// Brings mixed line ends to CR LF: "a\r\nb\nc" becomes "a\r\nb\r\nc". A lone CR is kept, and null
// gives an empty string. Going byte by byte is sound because CR and LF never occur as the second
// byte of a CP932 character.
std::string CLogView::NormaliseLineEnds(const char* text)
{
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\r' && p[1] == '\n') continue;  // the LF that follows writes both
        if (*p == '\n') {
            out += "\r\n";
            continue;
        }
        out += *p;
    }
    return out;
}

void CLogView::Prepare(const char* caption, const char* text, int noWrap)
{
    text_ = NormaliseLineEnds(text);
    // The box takes lines as LF; a CR LF pair is one line end.
    std::string shown;
    shown.reserve(text_.size());
    for (size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') continue;
        shown += text_[i];
    }
    textBox_->setPlainText(qFromCp932(shown));
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    if (noWrap) {
        textBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
        textBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        textBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        textBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    setWindowTitle(DialogCaption(caption));
    initialSize_ = size();
    setMinimumSize(initialSize_);
    // SetBase makes Ready() true, so a second Prepare does not register the controls twice.
    if (!anchors_.Ready()) {
        anchors_.Add(close_, kAnchorMoveRightDown);
        anchors_.Add(textBox_, kAnchorGrowBoth);
        anchors_.SetBase(initialSize_);
    }
    anchors_.Apply(size());
    close_->setFocus();
}

// Prepare has to come first because it sets initialSize_, the lower limit for the requested size:
// with 500x400 initially, a request for 300x600 opens at 500x600. A null position or size leaves
// that part as it is.
int CLogView::Show(const char* caption, const char* text, int noWrap, const QPoint* position,
                   const QSize* size)
{
    Prepare(caption, text, noWrap);
    if (position) move(*position);
    if (size) resize(size->expandedTo(initialSize_));
    return exec() == QDialog::Rejected ? 2 : 1;
}

void CLogView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The size reported while minimised is not a usable layout size, so the controls keep their
    // places.
    if (!isMinimized()) anchors_.Apply(event->size());
}

void CLogView::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Esc closes the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QDialog::keyPressEvent(event); return;
    }
}
