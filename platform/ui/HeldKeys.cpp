// The application-wide held-key filter; the rule it keeps is in HeldKeys.h.
#include "platform/ui/HeldKeys.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <utility>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
// xkb.h names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#endif

#include "platform/ui/AltKeys.h"
#include "platform/ui/ComposingCommit.h"
#include "platform/ui/ModalFocus.h"

namespace {

#if QT_CONFIG(xcb)
// The program's own connection to the X server.
xcb_connection_t* ServerConnection()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
#endif

// The keys down now as the X server's keymap has them, by key code (the
// native scan code of Qt's key events on X11).
std::optional<QSet<quint32>> ServerKeymap()
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = ServerConnection();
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

#if QT_CONFIG(xcb)
// The Qt key of a key symbol where it names a character (Latin-1 or a
// Unicode symbol), as Qt names such keys: the capital letter; 0 otherwise.
int QtKeyOfSymbol(xcb_keysym_t symbol)
{
    char32_t c = 0;
    if ((symbol >= 0x20 && symbol <= 0x7e) || (symbol >= 0xa0 && symbol <= 0xff)) c = symbol;
    else if ((symbol & 0xff000000) == 0x01000000) c = symbol & 0x00ffffff;
    if (!c || c > 0xffff) return 0;
    const char16_t upper = QChar(static_cast<char16_t>(c)).toUpper().unicode();
    return c <= 0xff && upper > 0xff ? static_cast<int>(c) : upper;
}
#endif

// The keyboard mapping of the X server: the Qt keys the scan code gives at
// its levels.
std::optional<QSet<int>> ServerKeyMapping(quint32 code)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = ServerConnection();
    if (!connection || code > 255) return std::nullopt;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(code), 1), nullptr);
    if (!map) return std::nullopt;
    QSet<int> keys;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map); ++i)
        if (const int key = QtKeyOfSymbol(symbols[i])) keys.insert(key);
    std::free(map);
    return keys;
#else
    return std::nullopt;
#endif
}

// Asks for XKB's detectable auto-repeat on the program's own connection (on)
// or for the server's default (off); whether repeats now come as presses
// alone.
bool ServerRepeatReport(bool on)
{
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = ServerConnection();
    if (!connection) return false;
    // The request needs the extension taken up on this connection (Qt has,
    // asking once more costs nothing).
    std::free(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t* reply = xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, on ? flag : 0, 0, 0, 0),
        nullptr);
    const bool pressesAlone = reply && (reply->supported & flag) && (reply->value & flag);
    std::free(reply);
    return pressesAlone;
#else
    return false;
#endif
}

ui::KeymapSource& Keymap()
{
    static ui::KeymapSource source = ServerKeymap;
    return source;
}

ui::KeyMappingSource& KeyMapping()
{
    static ui::KeyMappingSource source = ServerKeyMapping;
    return source;
}

ui::RepeatReport& RepeatReportOfServer()
{
    static ui::RepeatReport report = ServerRepeatReport;
    return report;
}

// A key's id: its native scan code, or its Qt key above 32 bits where no
// scan code is known for it (synthesised events, platforms without one, an
// input method that hands a press on without it before the key was ever
// seen with one).
quint64 QtKeyId(int key) { return (quint64{1} << 32) | static_cast<quint32>(key); }

bool IsScanCode(quint64 id) { return id < (quint64{1} << 32); }

// An event's time, where it has one: an input method may hand events on
// with none (0), and such an event is compared with no other.
bool Timed(quint64 timestamp) { return timestamp != 0; }

// Where a held key is withheld. The kinds are ordered: a later mark never
// makes a key's hold weaker.
enum class Hold { ModalWindows, OutsideMenus, Everywhere };
using HeldAs = std::optional<Hold>;

// The modifier keys, which a release of another key never pairs with.
bool IsModifier(int key)
{
    return (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock) || (key >= Qt::Key_Super_L && key <= Qt::Key_Hyper_R) ||
           key == Qt::Key_AltGr || key == Qt::Key_Mode_switch;
}

bool MenuOpen() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }

bool Withheld(HeldAs held, bool modalWindow)
{
    if (!held) return false;
    switch (*held) {
    case Hold::ModalWindows: return modalWindow;
    case Hold::OutsideMenus: return !MenuOpen();
    case Hold::Everywhere: return true;
    }
    return true;
}

// Follows the keyboard for the whole application: which keys are down, and
// which of them are held, and how. A held key's events are withheld: its
// presses (Enter or Space on a focused button, a letter, Alt with a letter
// through the shortcuts, the window's own Enter and Esc), its repeats and
// its release.
class HeldKeys : public QObject, public QAbstractNativeEventFilter {
public:
    static HeldKeys& Instance()
    {
        static QPointer<HeldKeys> keys;
        if (!keys) {
            keys = new HeldKeys(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(keys);
            QCoreApplication::instance()->installNativeEventFilter(keys);
            keys->repeatsAsPressesAlone_ = RepeatReportOfServer()(true);
        }
        return *keys;
    }

    // The keys down now become held from modal windows; a key already held
    // more widely stays so. The keymap knows the keys pressed before
    // this program saw them and those released while another program had
    // the keyboard; without one the keys seen down are taken. A key the
    // keymap has up is up, also for the test of a repeat.
    void Seed()
    {
        DropReleased();
        QHash<quint64, Hold> now;
        for (quint64 id : DownNow()) now.insert(id, held_.value(id, Hold::ModalWindows));
        held_ = std::move(now);
    }

    // The keys down now become held from every window.
    void HoldEverywhere()
    {
        for (quint64 id : DownNow()) held_.insert(id, Hold::Everywhere);
    }

    void SetRepeatsAsPressesAlone(bool pressesAlone) { repeatsAsPressesAlone_ = pressesAlone; }

    // Every key followed so far forgotten, as at the start (for tests).
    void Forget()
    {
        down_.clear();
        downs_ = 0;
        held_.clear();
        codeOfKey_.clear();
        offer_.reset();
        delivering_.reset();
        releasedAtWindow_ = nullptr;
        lastRelease_ = {};
    }

    // Whether the press being delivered is of a key that was down before it.
    bool IsRepeat(const QKeyEvent* event) const
    {
        if (event->isAutoRepeat()) return true;
        return event->type() == QEvent::KeyPress && delivering_ && delivering_->id == IdOf(event) &&
               delivering_->repeat;
    }

    // The X server's key events, before Qt hands them to the input method:
    // one that takes a held key's repeats for a field with the input method
    // on (composing them) never hands them back to be withheld. Where every
    // release is real (repeats as presses alone), a held key's presses and
    // its release are withheld here already, the release ending the key.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
#if QT_CONFIG(xcb)
        if (!repeatsAsPressesAlone_ || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        const quint64 id = reinterpret_cast<const xcb_key_press_event_t*>(event)->detail;
        const QWindow* focus = QGuiApplication::focusWindow();
        const HeldAs held = HeldAsNow(id);
        if (!Withhold(id, held, focus && focus->modality() != Qt::NonModal)) return false;
        if (kind == XCB_KEY_RELEASE) EndKey(id, down_.value(id).key);
        return true;
#else
        Q_UNUSED(type);
        Q_UNUSED(message);
        return false;
#endif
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
            auto* key = static_cast<QKeyEvent*>(event);
            if (!window) {
                // A release sent to a widget alone (a test's key, which
                // offered its press to the shortcuts at the window) still
                // ends its key.
                if (event->type() == QEvent::KeyRelease && event != releasedAtWindow_ && !key->isAutoRepeat())
                    EndKey(IdOf(key), key->key());
                break;
            }
            if (!event->spontaneous()) break;
            if (event->type() == QEvent::KeyRelease) releasedAtWindow_ = event;
            Learn(key);
            const quint64 id = IdOf(key);
            const HeldAs held = event->type() == QEvent::KeyPress ? Pressed(id, key) : Released(id, key);
            return Withhold(id, held, window->modality() != Qt::NonModal);
        }
        case QEvent::ShortcutOverride: {
            // Before a press is offered to the shortcuts (Alt with a
            // button's letter), the focus object may claim it as its own
            // key: a held key is claimed, and its press is then withheld.
            // A press a shortcut takes never reaches the window: the key is
            // seen down here, under whichever id it has, as its release
            // ends it. Qt offers the press to the window first, then to the
            // focus widget and its parents: a new offer at the window, or
            // the first one of its key elsewhere.
            auto* key = static_cast<QKeyEvent*>(event);
            Learn(key);
            const quint64 id = IdOf(key);
            if (qobject_cast<QWindow*>(watched) || !offer_ || offer_->id != id)
                offer_ = Press{id, down_.contains(id)};
            if (Withhold(id, HeldPress(id, key), InModalWindow(watched))) {
                event->accept();
                return true;
            }
            PutDown(id, key->key());
            break;
        }
        case QEvent::Show:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow() && widget->isModal())
                Seed();
            break;
        case QEvent::Hide:
            // A box answered by a press hides within that press's delivery
            // (while it is still modal), a menu within the press that chose
            // its item, moved on to the next menu or left a submenu.
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
                if (widget->isModal()) HoldSeenDown(Hold::Everywhere, true);
                else if (qobject_cast<QMenu*>(widget)) HoldSeenDown(Hold::OutsideMenus, false);
            }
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

    // A key down: the Qt key its press carried, and when it went down.
    struct Down {
        int key = 0;
        quint64 order = 0;
    };
    // A press: its key's id, and whether the key was down before it.
    struct Press {
        quint64 id = 0;
        bool repeat = false;
    };

    static bool InModalWindow(const QObject* object)
    {
        if (auto* window = qobject_cast<const QWindow*>(object)) return window->modality() != Qt::NonModal;
        if (auto* widget = qobject_cast<const QWidget*>(object)) return widget->window()->isModal();
        return false;
    }

    void PutDown(quint64 id, int key)
    {
        if (!down_.contains(id)) down_.insert(id, {key, ++downs_});
    }

    // The scan code last seen with each Qt key: an input method may hand a
    // key's press on without its scan code and its release with it. A key
    // held by its Qt key until now is held by its scan code from here on, as
    // it was (the event that brings the code, a press or a release, puts it
    // down or ends it under both ids).
    void Learn(const QKeyEvent* event)
    {
        const quint32 code = event->nativeScanCode();
        if (!code || !event->key() || event->key() == Qt::Key_unknown) return;
        Teach(event->key(), code);
    }

    void Teach(int key, quint32 code)
    {
        codeOfKey_.insert(key, code);
        const quint64 byKey = QtKeyId(key);
        if (const auto it = held_.constFind(byKey); it != held_.constEnd()) {
            const Hold hold = *it;
            held_.erase(it);
            held_.insert(code, std::max(hold, held_.value(code, hold)));
        }
    }

    // Whether the keymap has a key down that a key known only by its Qt key
    // may be: one that is no other key's scan code seen so far. Where it has
    // none, such a key is up, whatever events were lost.
    bool MayHaveKeyByQtKeyDown(const QSet<quint32>& keymap) const
    {
        QSet<quint32> known;
        for (quint32 code : codeOfKey_) known.insert(code);
        return std::any_of(keymap.cbegin(), keymap.cend(), [&](quint32 code) { return !known.contains(code); });
    }

    // The event's key: its scan code, else the scan code last seen with its
    // Qt key, else its Qt key.
    quint64 IdOf(const QKeyEvent* event) const
    {
        if (event->nativeScanCode()) return event->nativeScanCode();
        const auto code = codeOfKey_.constFind(event->key());
        return code != codeOfKey_.constEnd() ? quint64{*code} : QtKeyId(event->key());
    }

    // The keys down now by the keymap, the keys seen down without one. The
    // keymap has scan codes alone: a key seen down that is known only by its
    // Qt key counts where the keymap may have it down.
    QSet<quint64> DownNow() const
    {
        if (const auto keymap = Keymap()()) {
            QSet<quint64> down;
            if (MayHaveKeyByQtKeyDown(*keymap))
                for (auto it = down_.cbegin(); it != down_.cend(); ++it)
                    if (!IsScanCode(it.key())) down.insert(it.key());
            for (quint32 code : *keymap) down.insert(code);
            return down;
        }
        QSet<quint64> down;
        for (auto it = down_.cbegin(); it != down_.cend(); ++it) down.insert(it.key());
        return down;
    }

    // The keys this program saw go down, and with `andHeld` the keys held
    // already (down as a modal window showed, also those the program never
    // saw go down), that the keymap has down still become held as `hold`
    // says, or stay held as they were where that is wider. Not the keymap's
    // keys alone: it also has the presses still waiting in the queue, which
    // are new keys. A key known only by its Qt key counts where the keymap
    // may have it down (see DownNow).
    void HoldSeenDown(Hold hold, bool andHeld)
    {
        const auto keymap = Keymap()();
        const bool byQtKeyMayBeDown = !keymap || MayHaveKeyByQtKeyDown(*keymap);
        QSet<quint64> ids;
        for (auto it = down_.cbegin(); it != down_.cend(); ++it) ids.insert(it.key());
        if (andHeld)
            for (auto it = held_.cbegin(); it != held_.cend(); ++it) ids.insert(it.key());
        for (const quint64 id : std::as_const(ids))
            if (IsScanCode(id) ? !keymap || keymap->contains(static_cast<quint32>(id)) : byQtKeyMayBeDown)
                held_.insert(id, std::max(hold, held_.value(id, hold)));
    }

    // Withholds the key's event where its hold says so (true then). A key
    // held for a menu that is withheld because no menu is open any more has
    // left the menus: its hold is widened to every window, also to a menu
    // opened later.
    bool Withhold(quint64 id, HeldAs held, bool modalWindow)
    {
        if (!Withheld(held, modalWindow)) return false;
        if (held == Hold::OutsideMenus && held_.contains(id)) held_.insert(id, Hold::Everywhere);
        return true;
    }

    // Where the server reports repeats as a release and a press: a release
    // taken for real whose press comes at the same moment was a repeat's
    // release after all (Qt had not read the press with it yet), and the
    // key is held again as it was. Only where both events carry a time:
    // without one a repeat cannot be told from the writer's fresh press, and
    // the fresh press wins.
    HeldAs PartnerOfHeldRelease(quint64 id, const QKeyEvent* press) const
    {
        if (repeatsAsPressesAlone_) return std::nullopt;
        if (!Timed(press->timestamp()) || !Timed(lastRelease_.time)) return std::nullopt;
        const qint64 since = static_cast<qint64>(press->timestamp()) - static_cast<qint64>(lastRelease_.time);
        if (IsScanCode(id) && lastRelease_.held && lastRelease_.id == id && since >= -1 && since <= 1)
            return lastRelease_.held;
        return std::nullopt;
    }

    HeldAs HeldAsNow(quint64 id) const
    {
        const auto it = held_.constFind(id);
        return it == held_.constEnd() ? HeldAs{} : HeldAs{*it};
    }

    // How the press would be held, without taking it.
    HeldAs HeldPress(quint64 id, const QKeyEvent* press) const
    {
        if (const HeldAs held = HeldAsNow(id)) return held;
        return PartnerOfHeldRelease(id, press);
    }

    // Returns how the pressed key is held. The press is a repeat where the
    // key was down before it (before its offer to the shortcuts, where it
    // had one).
    HeldAs Pressed(quint64 id, const QKeyEvent* event)
    {
        const bool repeat = offer_ && offer_->id == id ? offer_->repeat : down_.contains(id);
        offer_.reset();
        delivering_ = Press{id, repeat};
        PutDown(id, event->key());
        if (const HeldAs partner = PartnerOfHeldRelease(id, event); partner && !held_.contains(id))
            held_.insert(id, *partner);
        return HeldAsNow(id);
    }

    // The key a release ends where neither its id nor its Qt key is down:
    // the last key down whose press it pairs with (HeldKeys.h), or none.
    std::optional<quint64> PressOfRelease(quint64 id, const QKeyEvent* release) const
    {
        if (IsModifier(release->key())) return std::nullopt;
        const bool withCode = IsScanCode(id) && release->nativeScanCode();
        std::optional<QSet<int>> mapping;
        if (withCode) mapping = KeyMapping()(static_cast<quint32>(id));
        std::optional<QSet<quint32>> keymap;
        if (!withCode) keymap = Keymap()();
        std::optional<quint64> last;
        quint64 lastOrder = 0;
        for (auto it = down_.cbegin(); it != down_.cend(); ++it) {
            const quint64 other = it.key();
            if (IsModifier(it->key) || it->key == release->key() || it->order < lastOrder) continue;
            if (withCode) {
                if (IsScanCode(other) || (mapping && !mapping->contains(it->key))) continue;
            } else {
                if (!IsScanCode(other)) continue;
                if (keymap && keymap->contains(static_cast<quint32>(other))) continue;
                if (const auto keys = KeyMapping()(static_cast<quint32>(other)); keys && !keys->contains(release->key()))
                    continue;
            }
            last = other;
            lastOrder = it->order;
        }
        return last;
    }

    // Returns how the key was held up to this release. The release ends
    // the key under each id it may have had: its press may have come
    // without the scan code and been taken by its Qt key, or with another
    // Qt key (the release then teaches the filter the code).
    HeldAs Released(quint64 id, const QKeyEvent* event)
    {
        const quint64 byKey = QtKeyId(event->key());
        std::optional<quint64> paired;
        if (!down_.contains(id) && !down_.contains(byKey)) paired = PressOfRelease(id, event);
        HeldAs wasHeld;
        for (const std::optional<quint64> each : {std::optional(id), std::optional(byKey), paired})
            if (const HeldAs held = each ? HeldAsNow(*each) : HeldAs{}; held && (!wasHeld || *held > *wasHeld))
                wasHeld = held;
        // A repeat's release whose press Qt had not read yet is taken for
        // real here; that press, made at the same moment, holds the key
        // again (PartnerOfHeldRelease).
        if (event->isAutoRepeat()) return wasHeld;
        if (paired) {
            if (IsScanCode(*paired)) codeOfKey_.insert(event->key(), static_cast<quint32>(*paired));
            else Teach(down_.value(*paired).key, static_cast<quint32>(id));
        }
        EndKey(id, event->key());
        if (paired) EndKey(*paired, 0);
        lastRelease_ = {id, event->timestamp(), wasHeld};
        return wasHeld;
    }

    // The key is up: under its id and, where given, its Qt key.
    void EndKey(quint64 id, int key)
    {
        for (const quint64 each : {id, key ? QtKeyId(key) : id}) {
            down_.remove(each);
            held_.remove(each);
            if (delivering_ && delivering_->id == each) delivering_.reset();
            if (offer_ && offer_->id == each) offer_.reset();
        }
    }

    // The keys the keymap has up are up, whatever events were lost; so are
    // the keys known only by their Qt key where it has down no key that
    // they may be.
    void DropReleased()
    {
        const auto keymap = Keymap()();
        if (!keymap) return;
        const bool byQtKeyMayBeDown = MayHaveKeyByQtKeyDown(*keymap);
        const auto up = [&](quint64 id) {
            return IsScanCode(id) ? !keymap->contains(static_cast<quint32>(id)) : !byQtKeyMayBeDown;
        };
        held_.removeIf([&](const std::pair<const quint64&, Hold&>& key) { return up(key.first); });
        down_.removeIf([&](const std::pair<const quint64&, Down&>& key) { return up(key.first); });
    }

    QHash<quint64, Down> down_;
    quint64 downs_ = 0;
    QHash<quint64, Hold> held_;
    QHash<int, quint32> codeOfKey_;
    std::optional<Press> offer_;       // the press last offered to the shortcuts
    std::optional<Press> delivering_;  // the press last given to a window
    const QEvent* releasedAtWindow_ = nullptr;  // the release last seen at its window
    bool repeatsAsPressesAlone_ = false;
    struct {
        quint64 id = 0;
        quint64 time = 0;
        HeldAs held;
    } lastRelease_;
};

}  // namespace

void ui::FollowHeldKeys() { HeldKeys::Instance(); }

namespace {

// The keyboard's filters of every program, from the application object's
// start, so that keys pressed before the first modal window count. Filters
// see events in the reverse order of their start: the hand-over as modal
// windows close sees a hide after the held keys do; the composing text's
// commit at a key's command sees a key's offer to the shortcuts only once
// the held keys have let it through (a held key commits nothing); the Alt
// keys' text is kept out of the fields.
void StartWithTheApplication()
{
    ui::FollowModalWindows();
    ui::CommitComposingAtKeyCommands();
    ui::FollowHeldKeys();
    ui::TypeNothingWithAlt();
}
Q_COREAPP_STARTUP_FUNCTION(StartWithTheApplication)

}  // namespace

void ui::HoldKeysDownNow()
{
    if (QCoreApplication::instance()) HeldKeys::Instance().HoldEverywhere();
}

bool ui::IsKeyRepeat(const QKeyEvent* event)
{
    if (!event) return false;
    if (!QCoreApplication::instance()) return event->isAutoRepeat();
    return HeldKeys::Instance().IsRepeat(event);
}

void ui::ForgetKeysForTests()
{
    if (QCoreApplication::instance()) HeldKeys::Instance().Forget();
}

bool ui::ReportRepeatsAsPressesAlone(bool on)
{
    if (!QCoreApplication::instance()) return false;
    HeldKeys& keys = HeldKeys::Instance();
    const bool pressesAlone = RepeatReportOfServer()(on);
    keys.SetRepeatsAsPressesAlone(pressesAlone);
    return pressesAlone;
}

ui::KeymapSource ui::SetKeymapSource(KeymapSource source) { return std::exchange(Keymap(), std::move(source)); }

ui::KeyMappingSource ui::SetKeyMappingSource(KeyMappingSource source)
{
    return std::exchange(KeyMapping(), std::move(source));
}

ui::RepeatReport ui::SetRepeatReport(RepeatReport report) { return std::exchange(RepeatReportOfServer(), std::move(report)); }
