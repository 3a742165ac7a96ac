#include "platform/ui/WindowPlacement.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ui {

namespace {

QMargins FrameOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Sizes the client from the outer size once the window manager has framed
// the window, then goes. The frame may arrive with a move, an activation or
// with no event of the window at all, so it is also looked for now and then
// for a while after the show; a window that gets no frame in that time has
// none, and its client already has the outer size.
class FrameWatcher : public QObject {
public:
    FrameWatcher(QWidget* window, QSize outer, QSize minimum)
        : QObject(window), window_(window), outer_(outer), minimum_(minimum)
    {
        window->installEventFilter(this);
        timer_.setInterval(kPollMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!Check() && ++polls_ >= kPolls) deleteLater();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
                polls_ = 0;
                timer_.start();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Expose:
            case QEvent::WindowActivate:
                Check();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kPollMs = 20;
    static constexpr int kPolls = 150;

    bool Check()
    {
        if (done_ || !window_->isVisible()) return done_;
        const QMargins frame = FrameOf(window_);
        if (frame.isNull()) return false;
        done_ = true;
        timer_.stop();
        window_->removeEventFilter(this);
        window_->resize(std::max(minimum_.width(), outer_.width() - frame.left() - frame.right()),
                        std::max(minimum_.height(), outer_.height() - frame.top() - frame.bottom()));
        deleteLater();
        return true;
    }

    QWidget* window_;
    QSize outer_;
    QSize minimum_;
    QTimer timer_;
    int polls_ = 0;
    bool done_ = false;
};

}  // namespace

QRect OuterRect(const QWidget* window)
{
    if (!window->isMinimized()) return window->frameGeometry();
    const QRect normal = window->normalGeometry();
    if (!normal.isValid()) return window->frameGeometry();
    return normal.marginsAdded(FrameOf(window));
}

void PlaceOuter(QWidget* window, const QRect& outer, QSize minimum, bool place)
{
    window->resize(std::max(minimum.width(), outer.width()), std::max(minimum.height(), outer.height()));
    if (place) window->move(outer.topLeft());
    // A copy: deleting a child takes it out of the window's own list.
    const QObjectList children = window->children();
    for (QObject* child : children)
        if (auto* old = dynamic_cast<FrameWatcher*>(child)) delete old;
    new FrameWatcher(window, outer.size(), minimum);
}

}  // namespace ui
