#include "platform/ui/ButtonLetters.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <utility>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// The keys down now as the X server's keymap has them, by key code (the
// native scan code of Qt's key events on X11).
std::optional<QSet<quint32>> ServerKeymap()
{
#if QT_CONFIG(xcb)
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return std::nullopt;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!reply) return std::nullopt;
    QSet<quint32> down;
    for (quint32 code = 0; code < 256; ++code)
        if (reply->keys[code / 8] & (1u << (code % 8))) down.insert(code);
    std::free(reply);
    return down;
#else
    return std::nullopt;
#endif
}

ui::KeymapSource& Keymap()
{
    static ui::KeymapSource source = ServerKeymap;
    return source;
}

// Native scan codes as they are; the Qt key above them where the event has
// no scan code (synthesised events, platforms without one).
quint64 KeyId(const QKeyEvent* event)
{
    if (event->nativeScanCode()) return event->nativeScanCode();
    return (quint64{1} << 32) | static_cast<quint32>(event->key());
}

bool IsScanCode(quint64 id) { return id < (quint64{1} << 32); }

// Follows the keyboard for the whole application: which keys are down, and
// which of them were down when a box last showed (held: they answer
// nothing until released).
class HeldKeys : public QObject {
public:
    static HeldKeys& Instance()
    {
        static QPointer<HeldKeys> keys;
        if (!keys) {
            keys = new HeldKeys(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(keys);
        }
        return *keys;
    }

    bool Held(const QKeyEvent* event) const { return held_.contains(KeyId(event)); }

    // The keys down now become the held ones. The keymap knows the keys
    // pressed before this program saw them and those released while another
    // program had the keyboard; without one the keys seen down are taken.
    void Seed()
    {
        held_ = down_;
        if (const auto keymap = Keymap()()) {
            held_.removeIf(IsScanCode);
            for (quint32 code : *keymap) held_.insert(code);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (event->spontaneous()) Pressed(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::KeyRelease:
            if (event->spontaneous()) Released(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::ApplicationStateChange:
            if (watched == QCoreApplication::instance() &&
                static_cast<QApplicationStateChangeEvent*>(event)->applicationState() == Qt::ApplicationActive)
                Seed();
            break;
        default: break;
        }
        return false;
    }

private:
    explicit HeldKeys(QObject* parent) : QObject(parent) {}

    void Pressed(const QKeyEvent* event)
    {
        const quint64 id = KeyId(event);
        down_.insert(id);
        // A release taken for real whose repeat press comes at the same
        // moment was a repeat's release after all (the key went up just
        // after the server made the pair).
        const qint64 since = static_cast<qint64>(event->timestamp()) - static_cast<qint64>(lastRelease_.time);
        if (IsScanCode(id) && lastRelease_.held && lastRelease_.id == id && since >= -1 && since <= 1)
            held_.insert(id);
    }

    void Released(const QKeyEvent* event)
    {
        if (event->isAutoRepeat()) return;
        const quint64 id = KeyId(event);
        const bool wasHeld = held_.contains(id);
        if (wasHeld && IsScanCode(id)) {
            // The server reports many repeats as a release and a press: the
            // key is up only when the keymap says so.
            if (const auto keymap = Keymap()(); keymap && keymap->contains(static_cast<quint32>(id))) return;
        }
        down_.remove(id);
        held_.remove(id);
        lastRelease_ = {id, event->timestamp(), wasHeld};
    }

    QSet<quint64> down_;
    QSet<quint64> held_;
    struct {
        quint64 id = 0;
        quint64 time = 0;
        bool held = false;
    } lastRelease_;
};

// Makes the filter follow the keyboard from the start of every application
// that has message boxes, so that keys pressed before the first box count.
void StartHeldKeys() { HeldKeys::Instance(); }
Q_COREAPP_STARTUP_FUNCTION(StartHeldKeys)

class ShowWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) HeldKeys::Instance().Seed();
        return false;
    }
};

}  // namespace

bool ui::PressButtonOfLetter(QWidget* dialog, const QKeyEvent* event)
{
    if (!dialog || !event || event->isAutoRepeat()) return false;
    if (event->modifiers() & ~Qt::KeyboardModifiers(Qt::ShiftModifier)) return false;
    if (!qobject_cast<QAbstractButton*>(dialog->focusWidget())) return false;
    if (HeldKeys::Instance().Held(event)) return false;

    QAbstractButton* match = nullptr;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(dialog)) continue;
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        if (mnemonic.isEmpty() || static_cast<int>(mnemonic[0].key()) != event->key()) continue;
        if (match) return false;  // shared by two buttons: which one is meant is unclear
        match = button;
    }
    if (!match) return false;
    match->click();  // does nothing when the button is disabled
    return true;
}

void ui::WatchHeldKeys(QWidget* box)
{
    HeldKeys::Instance();
    box->installEventFilter(new ShowWatch(box));
}

ui::KeymapSource ui::SetKeymapSource(KeymapSource source) { return std::exchange(Keymap(), std::move(source)); }
