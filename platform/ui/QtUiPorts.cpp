/*
 * Implements the user-interface ports with Qt and publishes them as pointers in the process-wide
 * table that uiport::ports() returns. InstallQtUiPorts fills the table from one lazily built set
 * of objects, and RemoveQtUiPorts only clears the pointers, so a later install stores the same
 * objects again. Ticks, waits and questions first ask OnUiThread, which is also false while no
 * application object exists. Ticks and the wait on that thread depend on a running event loop, and
 * the wait brings its own.
 */
#include "platform/ui/QtUiPorts.h"

#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ProgressDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <thread>
#include <vector>

namespace ui {

namespace {

bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

class QtTickSource final : public uiport::TickSource {
public:
    ~QtTickSource() override
    {
        // The source may be dropped from inside its own tick: the timer
        // goes once control is back in the event loop.
        if (timer_) {
            timer_->stop();
            // The connected lambda holds this, so it is cut off before the members go; the timer
            // itself may still be emitting timeout.
            timer_->disconnect();
            timer_->deleteLater();
        }
    }

    bool start(int intervalMs, std::function<void()> tick) override
    {
        if (!OnUiThread() || intervalMs <= 0) return false;
        if (!timer_) timer_ = new QTimer();
        // Without this a second start would leave the earlier connection in place and tick twice
        // per timeout.
        timer_->disconnect();
        tick_ = std::move(tick);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
            if (tick_) tick_();
        });
        timer_->start(intervalMs);
        return timer_->isActive();
    }

    void stop() override
    {
        if (timer_) timer_->stop();
    }

private:
    QTimer* timer_ = nullptr;
    std::function<void()> tick_;
};

}  // namespace

std::unique_ptr<uiport::TickSource> QtTickSourceFactory::create()
{
    return std::make_unique<QtTickSource>();
}

void QtWaitPump::wait(uiport::WindowHandle owner, int intervalMs, const std::function<bool()>& poll)
{
    if (!OnUiThread()) {
        // Sleeps before asking, so poll runs at least once: with 50 ms and answers true, true,
        // false it returns after three sleeps, at least 150 ms.
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        } while (poll());
        return;
    }
    // Closed to input: every enabled top-level window is disabled for the
    // wait (the owner first among them) and enabled again afterwards.
    std::vector<QPointer<QWidget>> disabled;
    // Windows already disabled are not recorded, so they stay disabled afterwards, and the owner
    // is not taken twice when the top-level list names it again. QPointer turns null for a window
    // destroyed during the wait.
    auto disable = [&disabled](QWidget* w) {
        if (w && w->isEnabled()) {
            w->setEnabled(false);
            disabled.emplace_back(w);
        }
    };
    QWidget* ownerWidget = static_cast<QWidget*>(owner);
    if (!ownerWidget) ownerWidget = QApplication::activeWindow();
    if (ownerWidget) disable(ownerWidget->window());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) disable(w);

    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (!poll()) {
            // Stopped along with the loop, so poll is not called again once it has returned false.
            timer.stop();
            loop.quit();
        }
    });
    timer.start(intervalMs);
    loop.exec();

    for (QPointer<QWidget>& w : disabled)
        if (w) w->setEnabled(true);
}

bool QtDesktopOpener::openPath(const std::string& cp932Path)
{
    std::string native;
    if (!pfs::toNative(cp932Path, native)) return false;
    const QUrl url = QUrl::fromLocalFile(QString::fromUtf8(native.data(), qsizetype(native.size())));
    return QDesktopServices::openUrl(url);
}

bool QtDesktopOpener::openUrl(const std::string& text)
{
    const QUrl url(qFromCp932(text), QUrl::TolerantMode);
    // Other schemes, such as file or mailto, and text without a scheme are refused before the
    // desktop sees them.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

bool QtQuestion::askOkCancel(uiport::WindowHandle owner, const std::string& caption,
                             const std::string& text)
{
    if (!OnUiThread()) return false;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(static_cast<QWidget*>(owner), qFromCp932(caption), qFromCp932(text),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    return answer == QMessageBox::Ok;
}

namespace {

struct QtPorts {
    QtProgressWindow progress;
    QtTickSourceFactory ticks;
    QtWaitPump wait;
    QtDesktopOpener opener;
    QtQuestion question;
};

QtPorts& Instances()
{
    // Held by pointer so that no destructor runs at exit and the addresses stored in the ports
    // stay valid.
    static QtPorts* ports = new QtPorts();  // lives until the process ends
    return *ports;
}

}  // namespace

void InstallQtUiPorts()
{
    QtPorts& q = Instances();
    uiport::Ports& p = uiport::ports();
    p.progress.store(&q.progress);
    p.ticks.store(&q.ticks);
    p.wait.store(&q.wait);
    p.opener.store(&q.opener);
    p.question.store(&q.question);
}

void RemoveQtUiPorts()
{
    uiport::Ports& p = uiport::ports();
    p.progress.store(nullptr);
    p.ticks.store(nullptr);
    p.wait.store(nullptr);
    p.opener.store(nullptr);
    p.question.store(nullptr);
}

}  // namespace ui
