#include "platform/ui/ButtonLetters.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <QWindow>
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
// which of them were down when a modal window last showed (held). A held key
// reaches no modal window until it has been released: neither its buttons
// (Enter or Space on the focused one, a letter, Alt with a letter) nor the
// window's own keys (Enter for the default button, Esc for the cancel).
// Other windows get the key as ever.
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
        case QEvent::KeyRelease: {
            // Qt gives each key event of the platform to its window first,
            // then forwards the same event to the focus widget and on to its
            // parents: the state changes at the window's delivery alone, and
            // a held key's event withheld there reaches no widget.
            auto* window = qobject_cast<QWindow*>(watched);
            if (!window || !event->spontaneous()) break;
            auto* key = static_cast<QKeyEvent*>(event);
            const bool held = event->type() == QEvent::KeyPress ? Pressed(key) : Released(key);
            return held && window->modality() != Qt::NonModal;
        }
        case QEvent::ShortcutOverride:
            // Before a press is offered to the shortcuts (Alt with a
            // button's letter), the focus object may claim it as its own
            // key: a held key is claimed, and its press is then withheld.
            if (InModalWindow(watched) && HeldPress(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::Show:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow() && widget->isModal())
                Seed();
            break;
        case QEvent::FocusIn:
            // Events sent to a window that a modal one blocks never reach
            // the program, as a release just after the modal window showed,
            // before the window manager gave it the keyboard.
            if (qobject_cast<QWindow*>(watched)) DropReleased();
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

    static bool InModalWindow(const QObject* object)
    {
        if (auto* window = qobject_cast<const QWindow*>(object)) return window->modality() != Qt::NonModal;
        if (auto* widget = qobject_cast<const QWidget*>(object)) return widget->window()->isModal();
        return false;
    }

    // A release taken for real whose repeat press comes at the same moment
    // was a repeat's release after all (the key went up just after the
    // server made the pair).
    bool PartnerOfHeldRelease(quint64 id, const QKeyEvent* press) const
    {
        const qint64 since = static_cast<qint64>(press->timestamp()) - static_cast<qint64>(lastRelease_.time);
        return IsScanCode(id) && lastRelease_.held && lastRelease_.id == id && since >= -1 && since <= 1;
    }

    // Whether the press would be held, without taking it.
    bool HeldPress(const QKeyEvent* press) const
    {
        const quint64 id = KeyId(press);
        return held_.contains(id) || PartnerOfHeldRelease(id, press);
    }

    // Returns whether the press is of a held key.
    bool Pressed(const QKeyEvent* event)
    {
        const quint64 id = KeyId(event);
        down_.insert(id);
        if (PartnerOfHeldRelease(id, event)) held_.insert(id);
        return held_.contains(id);
    }

    // Returns whether the key was held up to this release.
    bool Released(const QKeyEvent* event)
    {
        const quint64 id = KeyId(event);
        const bool wasHeld = held_.contains(id);
        if (event->isAutoRepeat()) return wasHeld;
        if (wasHeld && IsScanCode(id)) {
            // The server reports many repeats as a release and a press: the
            // key is up only when the keymap says so.
            if (const auto keymap = Keymap()(); keymap && keymap->contains(static_cast<quint32>(id))) return true;
        }
        down_.remove(id);
        held_.remove(id);
        lastRelease_ = {id, event->timestamp(), wasHeld};
        return wasHeld;
    }

    // The keys the keymap has up are up, whatever events were lost.
    void DropReleased()
    {
        const auto keymap = Keymap()();
        if (!keymap) return;
        const auto up = [&](quint64 id) { return IsScanCode(id) && !keymap->contains(static_cast<quint32>(id)); };
        held_.removeIf(up);
        down_.removeIf(up);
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

}  // namespace

bool ui::PressButtonOfLetter(QWidget* dialog, const QKeyEvent* event)
{
    if (!dialog || !event || event->isAutoRepeat()) return false;
    if (event->modifiers() & ~Qt::KeyboardModifiers(Qt::ShiftModifier)) return false;
    if (!qobject_cast<QAbstractButton*>(dialog->focusWidget())) return false;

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

ui::KeymapSource ui::SetKeymapSource(KeymapSource source) { return std::exchange(Keymap(), std::move(source)); }
