/*
 * Shows a progress session as a modal dialog and lets the session decide when it ends. The
 * constructor builds the widgets from a copy of the session's state, and the first show attaches
 * the dialog as the session's view. Updates come in through post(), are queued to the dialog's
 * thread and applied from a fresh copy of the state. The button, Escape, a window close and the
 * session's own close and stop updates all pass through deliver(), where a non-zero answer ends
 * the dialog with that code.
 */
#include "platform/ui/ProgressDialog.h"

#include "platform/ui/DialogUnits.h"

#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>

namespace ui {

namespace {

QIcon IconFor(int icon, QStyle* style)
{
    switch (icon) {
    case uiport::kIconApplication: return QApplication::windowIcon();
    case uiport::kIconInformation: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case uiport::kIconWarning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case uiport::kIconError: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case uiport::kIconQuestion: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    default: return QIcon();
    }
}

}  // namespace

ProgressDialog::ProgressDialog(QWidget* parent, uiport::ProgressSession& session)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      session_(session),
      state_(session.state())
{
    setObjectName(QStringLiteral("ProgressDialog"));
    setModal(true);
    build();
}

ProgressDialog::~ProgressDialog()
{
    // Once deliver() has ended the dialog attached_ is false, so the session is not detached a
    // second time.
    if (attached_) session_.detach();
}

void ProgressDialog::build()
{
    QFont font(textqt::resolveFace(std::string_view("ＭＳ ゴシック")).family);
    font.setPointSize(state_.fontPoints > 0 ? state_.fontPoints : 9);
    setFont(font);
    const DialogUnits du(font);

    setWindowTitle(qFromCp932(state_.title));

    abort_ = new QPushButton(qFromCp932("中断(&X)"), this);
    abort_->setObjectName(QStringLiteral("abort"));
    abort_->setGeometry(du.rect(70, 74, 60, 16));
    abort_->setAutoDefault(false);
    abort_->setDefault(false);
    // Mode 0 hides the button, 1 shows it greyed, and another value leaves it usable.
    if (state_.abortMode == 0) {
        abort_->hide();
        abort_->setEnabled(false);
    } else if (state_.abortMode == 1) {
        abort_->setEnabled(false);
    }
    connect(abort_, &QPushButton::clicked, this, [this] { deliver(uiport::ProgressEvent::AbortButton); });

    static const struct { const char* name; int l, t, w, h; } kLines[3] = {
        {"line1", 36, 8, 160, 8}, {"line2", 36, 20, 160, 8}, {"line3", 4, 40, 192, 8}};
    for (int i = 0; i < 3; ++i) {
        lines_[i] = new QLabel(this);
        lines_[i]->setObjectName(QString::fromLatin1(kLines[i].name));
        lines_[i]->setTextFormat(Qt::PlainText);
        lines_[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lines_[i]->setGeometry(du.rect(kLines[i].l, kLines[i].t, kLines[i].w, kLines[i].h));
        lines_[i]->setText(qFromCp932(state_.line[i]));
    }

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setGeometry(du.rect(4, 52, 192, 14));

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setGeometry(du.x(8), du.y(8), 32, 32);
    setIcon(state_.icon);

    if (state_.visible) {
        setFixedSize(du.x(200), du.y(95));
    } else {
        // The window exists but shows nothing.
        setWindowFlag(Qt::FramelessWindowHint, true);
        // The window is still shown, fully transparent, because the session is attached in
        // showEvent().
        setWindowOpacity(0.0);
        setFixedSize(0, 0);
        move(0, 0);
    }
}

void ProgressDialog::setIcon(int icon)
{
    const QIcon qicon = IconFor(icon, style());
    icon_->setPixmap(qicon.isNull() ? QPixmap() : qicon.pixmap(32, 32));
}

void ProgressDialog::post(uiport::ProgressUpdate what)
{
    // Queued, so a call from another thread touches no widget there, and Qt drops the call if the
    // dialog is destroyed first. The state is read on delivery: if the position goes from 10 to 40
    // before the first of two updates runs, both set 40.
    QMetaObject::invokeMethod(this, [this, what] { apply(what); }, Qt::QueuedConnection);
}

void ProgressDialog::apply(uiport::ProgressUpdate what)
{
    // An update queued before the dialog ended can still arrive afterwards; it is dropped.
    if (!attached_) return;
    state_ = session_.state();
    using U = uiport::ProgressUpdate;
    switch (what) {
    case U::Title: setWindowTitle(qFromCp932(state_.title)); break;
    case U::Line1: lines_[0]->setText(qFromCp932(state_.line[0])); break;
    case U::Line2: lines_[1]->setText(qFromCp932(state_.line[1])); break;
    case U::Line3: lines_[2]->setText(qFromCp932(state_.line[2])); break;
    // QProgressBar ignores a value outside its range, so 130 would leave the bar where it was;
    // clamped, it shows 100.
    case U::Position: bar_->setValue(std::clamp(state_.position, 0, 100)); break;
    case U::Icon: setIcon(state_.icon); break;
    case U::Close: deliver(uiport::ProgressEvent::CloseRequest); break;
    case U::Stop: deliver(uiport::ProgressEvent::Stop); break;
    }
}

void ProgressDialog::deliver(uiport::ProgressEvent event)
{
    if (!attached_) return;
    const int code = session_.handle(event);
    if (code == 0) return;
    // Cleared before done(), so an event raised while the dialog closes does not reach the session
    // again.
    attached_ = false;  // the session has detached the view
    endCode_ = code;
    done(code);
}

// The window, frame included, in the middle of the work area of its
// parent's screen (or of its own), not over the parent.
void ProgressDialog::centreOnScreen()
{
    if (!state_.visible) return;
    QScreen* s = parentWidget() ? parentWidget()->screen() : screen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    // Half the spare space goes on each side: a 400-wide frame in a 1920-wide area at x 0 lands at
    // x 760.
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void ProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Again once shown: the frame may only now be known.
    centreOnScreen();
    // A dialog can be shown more than once; it attaches on the first show only, and not after it
    // has ended.
    if (!attached_ && endCode_ == 0) {
        attached_ = true;
        session_.attach(this);
    }
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    // Ignored so that Qt does not close the window itself; it stays open when the session answers
    // 0.
    event->ignore();
    deliver(uiport::ProgressEvent::WindowClose);
}

void ProgressDialog::reject() { deliver(uiport::ProgressEvent::EscapeKey); }

void ProgressDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        deliver(uiport::ProgressEvent::EscapeKey);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Swallowed here, as QDialog would otherwise look for a default button to click.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

int QtProgressWindow::exec(uiport::WindowHandle parent, uiport::ProgressSession& session)
{
    // Returns -1 without showing anything when there is no QApplication or the caller is not on
    // its thread, since widgets need both.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return -1;
    ProgressDialog dialog(static_cast<QWidget*>(parent), session);
    dialog.centreOnScreen();  // placed before it shows, so it opens there
    dialog.exec();
    const int code = dialog.endCode();
    // Ended some other way (the application is quitting): a close.
    return code != 0 ? code : 1;
}

}  // namespace ui
