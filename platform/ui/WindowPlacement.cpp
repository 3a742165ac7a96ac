#include "platform/ui/WindowPlacement.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

QMargins FrameOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// The outer rectangle from what the platform window reports now: the
// client's rectangle and the frame around it (not the widget's own copy of
// the frame, which a window shown again may keep from before its frame).
QRect CurrentOuter(const QWidget* window)
{
    const QMargins frame = FrameOf(window);
    if (window->isMinimized()) {
        const QRect normal = window->normalGeometry();
        if (normal.isValid()) return normal.marginsAdded(frame);
    }
    return window->geometry().marginsAdded(frame);
}

bool Spread(const QWidget* window) { return window->isMaximized() || window->isFullScreen(); }

// The keeper of one window (see the header). After a show it waits for the
// frame; the frame may arrive with a move, a resize or with no event of the
// window at all, so it is also looked for now and then for a while. Then the
// window is given the rectangle it is to have, and its rectangle counts once
// the window manager has put it there (or did not within that while).
class OuterKeeper : public QObject {
public:
    explicit OuterKeeper(QWidget* window) : QObject(window), window_(window)
    {
        window->installEventFilter(this);
        timer_.setInterval(kPollMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!Check() && ++polls_ >= kPolls) Count();
        });
        if (window->isVisible()) Shown();
    }

    static OuterKeeper* Of(const QWidget* window)
    {
        for (QObject* child : window->children())
            if (auto* keeper = dynamic_cast<OuterKeeper*>(child)) return keeper;
        return nullptr;
    }
    // The window's keeper, made on first use.
    static OuterKeeper* For(QWidget* window)
    {
        OuterKeeper* keeper = Of(window);
        return keeper ? keeper : new OuterKeeper(window);
    }

    // The rectangle the window gets once it is framed.
    void Want(const QRect& outer, QSize minimum, bool place)
    {
        want_ = outer;
        minimum_ = minimum;
        place_ = place;
        standing_ = place ? outer : QRect(window_->frameGeometry().topLeft(), outer.size());
        if (window_->isVisible()) Shown();
    }

    bool Counts() const { return counts_; }
    // What stands for the window's rectangle while it does not count.
    QRect Standing() const { return standing_; }

    std::function<void()> framed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_) return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::Show:
            // A minimised window coming back gets a spontaneous show: it
            // kept its frame.
            if (!event->spontaneous()) Shown();
            break;
        case QEvent::Hide:
            if (!event->spontaneous()) Hidden();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (counts_)
                Track();
            else
                Check();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kPollMs = 20;
    static constexpr int kPolls = 150;

    void Shown()
    {
        counts_ = false;
        settling_ = false;
        polls_ = 0;
        timer_.start();
    }

    // A window hidden after its rectangle counted comes back where it was.
    void Hidden()
    {
        if (counts_ && kept_.isValid()) {
            want_ = kept_;
            minimum_ = QSize();
            place_ = true;
            standing_ = kept_;
        }
        counts_ = false;
        settling_ = false;
        timer_.stop();
    }

    void Track()
    {
        if (!Spread(window_)) kept_ = CurrentOuter(window_);
    }

    // true once the rectangle counts.
    bool Check()
    {
        if (counts_ || !window_->isVisible()) return counts_;
        const QMargins frame = FrameOf(window_);
        if (frame.isNull()) return false;
        if (!settling_ && want_.isValid() && !Spread(window_)) {
            const QSize client(std::max(minimum_.width(), want_.width() - frame.left() - frame.right()),
                               std::max(minimum_.height(), want_.height() - frame.top() - frame.bottom()));
            target_ = QRect(place_ ? want_.topLeft() : CurrentOuter(window_).topLeft(),
                            client.grownBy(frame));
            want_ = QRect();
            standing_ = target_;
            settling_ = true;
            polls_ = 0;
            // The client's own rectangle: the frame is known now.
            if (place_)
                window_->setGeometry(QRect(target_.topLeft() + QPoint(frame.left(), frame.top()), client));
            else
                window_->resize(client);
        }
        // Until the window manager has carried out the move.
        if (settling_ && CurrentOuter(window_) != target_) return false;
        Count();
        return true;
    }

    void Count()
    {
        timer_.stop();
        counts_ = true;
        settling_ = false;
        want_ = QRect();
        Track();
        if (framed) framed();
    }

    QWidget* window_;
    QTimer timer_;
    int polls_ = 0;
    bool counts_ = false;
    bool settling_ = false;
    QRect want_;      // given once framed; null for none
    QSize minimum_;   // of want_'s client
    bool place_ = false;
    QRect target_;    // what want_ came to with the frame
    QRect kept_;      // the last outer rectangle that counted
    QRect standing_;  // stands for the rectangle while it does not count
};

}  // namespace

void KeepOuterRect(QWidget* window, std::function<void()> framed)
{
    OuterKeeper::For(window)->framed = std::move(framed);
}

QRect OuterRect(const QWidget* window)
{
    if (const OuterKeeper* keeper = OuterKeeper::Of(window); keeper && !keeper->Counts()) {
        const QRect standing = keeper->Standing();
        if (standing.isValid()) return standing;
    }
    return CurrentOuter(window);
}

void PlaceOuter(QWidget* window, const QRect& outer, QSize minimum, bool place)
{
    window->resize(std::max(minimum.width(), outer.width()), std::max(minimum.height(), outer.height()));
    if (place) window->move(outer.topLeft());
    OuterKeeper::For(window)->Want(outer, minimum, place);
}

}  // namespace ui
