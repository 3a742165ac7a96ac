// The message boxes under a real X server (Xvfb with openbox, see
// scripts/with-openbox.sh), typed at through the server itself (XTest), so
// that a held key repeats as the server makes it: a letter key held down
// before the box opens and kept down while it repeats answers nothing, nor
// does its release; a fresh press after it answers the box. In Kestrin's
// delete question and in Plenar_E's question of its 閉じる button, with the
// repeats reported as the server does by default (a release and a press,
// which Qt mostly flags) and as presses alone (XKB's detectable auto-repeat,
// which Qt does not flag, and which the program asks for as it starts: a
// letter held in a field then comes as presses alone). A key that answered
// a box, chose a menu's item or was down when Kestrin's window came back
// acts in no window beneath while it is held (Kestrin's list, Plenar_E's
// default button and shortcuts, a field); a key pressed meanwhile acts at
// once, and a letter held in a field repeats on while a modeless window or another client's window (as the
// input method's candidates) comes and goes. An arrow held in Kestrin's
// menus walks on through them. The key that answered a box, let up and
// pressed again while the program is busy, acts at once. y held 1.5 s on
// 推敲's move question, the program's cores busy, types nothing into the
// next haiku, hold after hold, nor composes anything there with the input
// method on.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
// xkb.h names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <thread>
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <vector>

#include "app/Commands.h"
#include "app/KestrinAppTest.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/SyousaiDlg.h"
#include "base/color/SpreadList.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "childdlg/msgdlg.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PlenarTestSupport.h"
#include "collection/PlenarWindowTest.h"
#include "data/Settings.h"
#include "editor/EditorScript.h"
#include "editor/PlenarEApp.h"
#include "editor/PlenarEDlg.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/HeldKeys.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"
#include "wm/InputMethodSwitch.h"
#include "wm/ServerKeyboard.h"
#include "wm/WmTestSupport.h"

namespace {

using testsupport::kLoadedWaitMs;
using testsupport::pumpEvents;

// The server's keyboard, and a window of its own connection that takes no
// keyboard.
class ServerKeyboard : public wmtest::ServerKeyboard {
public:
    // Maps (or unmaps) a window of this client that takes no keyboard, as an
    // input method's candidate window does, over the given place.
    void ShowForeignWindow(bool shown, const QRect& place = {})
    {
        if (shown) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
            foreign_ = xcb_generate_id(connection_);
            const uint32_t values[] = {screen->white_pixel, 1};
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, foreign_, screen->root,
                              static_cast<int16_t>(place.x()), static_cast<int16_t>(place.y()),
                              static_cast<uint16_t>(place.width()), static_cast<uint16_t>(place.height()), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(connection_, foreign_);
        } else if (foreign_) {
            xcb_destroy_window(connection_, foreign_);
            foreign_ = 0;
        }
        Sync();
    }
    // The window that has the server's keyboard.
    xcb_window_t InputFocus()
    {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }

private:
    xcb_window_t foreign_ = 0;
};

// Whether the program has handled every key event the server made before
// the call: a key that no window acts on (XF86Launch5) is tapped while a
// window of the program has the server's keyboard, and its release awaited
// at a window of the program. The server's key events reach the program,
// and pass its input method, in the order they were made, so a key's
// repeats or release still on their way are handled by then: what a row
// checks after this call cannot still be late. A tap made as the keyboard
// moved between windows goes to none of the program's: the key is tapped
// again where the program has not read it half a second later.
bool AllKeysHandled()
{
    constexpr xcb_keysym_t kMarker = 0x1008ff45;  // XF86Launch5
    ServerKeyboard keyboard;
    const xcb_keycode_t code = keyboard.Ok() ? keyboard.Code(kMarker) : 0;
    if (!code) {
        ADD_FAILURE() << "no X server, or its keyboard has no XF86Launch5";
        return false;
    }
    // The tap's press as the program reads it, its release at a window.
    class Tap : public QObject, public QAbstractNativeEventFilter {
    public:
        explicit Tap(quint32 code) : code_(code)
        {
            qApp->installEventFilter(this);
            qApp->installNativeEventFilter(this);
        }
        ~Tap() override { qApp->removeNativeEventFilter(this); }
        bool read = false, handled = false;

        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_KEY_PRESS &&
                reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == code_)
                read = true;
            return false;
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::KeyRelease && qobject_cast<QWindow*>(watched) &&
                static_cast<QKeyEvent*>(event)->nativeScanCode() == code_)
                handled = true;
            return false;
        }

    private:
        quint32 code_;
    } tap(code);
    const auto programHasTheKeyboard = [&] {
        const xcb_window_t focus = keyboard.InputFocus();
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && w->winId() == focus) return true;
        return false;
    };
    QElapsedTimer sinceTap;
    const bool handled = testsupport::waitFor(
        [&] {
            if (tap.handled) return true;
            if ((!sinceTap.isValid() || (!tap.read && sinceTap.elapsed() >= 500)) && programHasTheKeyboard()) {
                keyboard.Tap(code);
                sinceTap.start();
            }
            return false;
        },
        wmtest::KeysRoundTripMs());
    if (!handled)
        ADD_FAILURE() << (!sinceTap.isValid() ? "no window of the program had the keyboard"
                          : tap.read          ? "a key tapped after the others did not come back from the input method"
                                              : "a key tapped after the others did not reach the program");
    return handled;
}

// Makes the server report this program's repeats as presses alone (on, what
// the program asks for as it starts) or as a release and a press (off, as a
// server that refuses), through the program's own request, which the
// held-key filter follows; false when it did not.
bool RepeatsAsPressesAlone(bool on)
{
    return ui::ReportRepeatsAsPressesAlone(on) == on;
}

// Whether the server reports repeats as presses alone on the program's own
// connection (XKB's per-client flags, read without a change); nullopt when
// it does not answer.
std::optional<bool> ServerReportsRepeatsAsPressesAlone()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return std::nullopt;
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t* reply =
        xcb_xkb_per_client_flags_reply(c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0), nullptr);
    if (!reply) return std::nullopt;
    const bool on = (reply->value & flag) != 0;
    std::free(reply);
    return on;
}

// What the box saw of the keyboard and which of its buttons answered when.
struct HeldRun {
    int pressesHeld = 0;      // presses of the held key that reached the box while it was held
    int flaggedHeld = 0;      // ... of them flagged as repeats
    QString answeredHeld;     // the button pressed while the key was held or at its release
    QString answeredFresh;    // the button the fresh press pressed
};

// Counts the held key's presses that reach the program while the box is
// up, as the server sends them (the held-key filter withholds them from
// there on), and those of them that Qt flags as repeats at the box.
class PressCounter : public QObject, public QAbstractNativeEventFilter {
public:
    PressCounter(QWidget* box, xcb_keycode_t code, HeldRun& run) : box_(box), code_(code), run_(run)
    {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~PressCounter() override { qApp->removeNativeEventFilter(this); }
    bool counting = true;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (!counting || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == code_)
            ++run_.pressesHeld;
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (counting && event->type() == QEvent::KeyPress && watched == box_->windowHandle()) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->nativeScanCode() == code_ && key->isAutoRepeat()) ++run_.flaggedHeld;
        }
        return false;
    }

private:
    QWidget* box_;
    quint32 code_;
    HeldRun& run_;
};

// Key symbols of the keys other than letters.
constexpr xcb_keysym_t kReturn = 0xff0d, kEscape = 0xff1b, kSpace = 0x20, kAlt = 0xffe9, kLeft = 0xff51,
                       kRight = 0xff53;

// Holds `held` down over the active main window, opens the box with
// open() (which returns when the box has been answered), keeps the key down
// in the box for 1.5 s and until the program has read ten of its presses
// there, releases it, then, once the program has handled the release,
// types `fresh`. With heldOpens,
// open() only makes ready (a menu open, a focused control) and the press of
// the held key itself opens the box. T: the box's class.
template <typename T>
HeldRun HoldAcrossTheBox(xcb_keysym_t held, xcb_keysym_t fresh, const std::function<void()>& open,
                         bool heldOpens = false)
{
    // The watch below ends with this call when its box never came.
    const testsupport::ModalWatchScope watches;
    HeldRun run;
    ServerKeyboard keyboard;
    EXPECT_TRUE(keyboard.Ok()) << "no X server";
    const xcb_keycode_t heldCode = keyboard.Code(held), freshCode = keyboard.Code(fresh);
    EXPECT_NE(heldCode, 0);
    EXPECT_NE(freshCode, 0);
    if (!keyboard.Ok() || !heldCode || !freshCode) return run;

    if (!heldOpens) {
        keyboard.Press(heldCode);
        pumpEvents(100);
    }
    bool done = false;
    testsupport::onNextModal<T>([&](T* box) {
        QString pressed;
        for (QAbstractButton* b : box->template findChildren<QAbstractButton*>())
            QObject::connect(b, &QAbstractButton::clicked, box, [&pressed, b] {
                if (pressed.isEmpty()) pressed = b->text();
            });
        PressCounter counter(box, heldCode, run);
        if (!QTest::qWaitForWindowActive(box)) ADD_FAILURE() << "the box did not get the keyboard";
        QElapsedTimer held;
        held.start();
        testsupport::waitFor([&] { return held.elapsed() >= 1500 && run.pressesHeld >= 10; }, 1500 + kLoadedWaitMs);
        keyboard.Release(heldCode);
        AllKeysHandled();
        counter.counting = false;
        run.answeredHeld = pressed;
        if (box->isVisible() && pressed.isEmpty()) {
            keyboard.Press(freshCode);
            keyboard.Release(freshCode);
            testsupport::waitFor([&] { return !box->isVisible() || !pressed.isEmpty(); });
            run.answeredFresh = pressed;
        }
        if (box->isVisible()) box->reject();
        done = true;
    });
    open();
    if (heldOpens) {
        keyboard.Press(heldCode);
        EXPECT_TRUE(testsupport::waitFor([&] { return done; }, 15000)) << "the held key opened no box";
    }
    return run;
}

// After a box closed: the held key's presses that reach the program, as
// the server sends them (before the held-key filter withholds them), to
// tell that the row's key repeated at all.
class RepeatCounter : public QAbstractNativeEventFilter {
public:
    explicit RepeatCounter(xcb_keycode_t code) : code_(code) { qApp->installNativeEventFilter(this); }
    ~RepeatCounter() override { qApp->removeNativeEventFilter(this); }
    RepeatCounter(const RepeatCounter&) = delete;
    RepeatCounter& operator=(const RepeatCounter&) = delete;
    int Presses() const { return presses_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == code_)
            ++presses_;
        return false;
    }

private:
    quint32 code_;
    int presses_ = 0;
};

// Counts the windows of class T that show, and closes each dialog as it
// shows (a menu stays).
template <typename T>
class ShowCounter : public QObject {
public:
    ShowCounter() { qApp->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<T*>(watched)) {
                ++shown;
                if constexpr (requires { window->reject(); })
                    QTimer::singleShot(0, window, [window] { window->reject(); });
            }
        return false;
    }
};

// The server's two ways of reporting repeats, for the rows that run in both.
constexpr bool kRepeatModes[] = {false, true};

// Whether the key events carry their server time. fcitx5 hands every key
// event on with time 0 (with-input-method.sh names the input method): there
// a repeat that the server reports as a release and a press, and that Qt
// does not flag, cannot be told from the writer's release and fresh press,
// and the program lets the fresh press win, so a held key's repeats may act
// after a close. The rows that hold a key across a window's close run there
// only where the server reports repeats as presses alone.
bool EventsCarryTime()
{
    const char* im = std::getenv("KESTRIN_INPUT_METHOD");
    return !im || std::string(im) != "fcitx5";
}

// Whether a row in this way of reporting repeats tells something here.
bool RepeatModeApplies(bool pressesAlone)
{
    if (pressesAlone || EventsCarryTime()) return true;
    std::cout << "left out: repeats as releases and presses, the events carry no time\n";
    return false;
}

std::string ModeName(bool pressesAlone)
{
    return pressesAlone ? "repeats as presses alone" : "repeats as releases and presses";
}

// Keeps the key down for ms, and until the program has read five of its
// presses and until() holds (where given), then releases it and waits until
// the program has handled the release; the key must have repeated.
void HoldThenRelease(ServerKeyboard& keyboard, xcb_keycode_t code, int ms, const std::function<bool()>& until = {})
{
    RepeatCounter repeats(code);
    QElapsedTimer held;
    held.start();
    testsupport::waitFor([&] { return held.elapsed() >= ms && repeats.Presses() >= 5 && (!until || until()); },
                         ms + kLoadedWaitMs);
    keyboard.Release(code);
    AllKeysHandled();
    EXPECT_GE(repeats.Presses(), 5) << "the held key did not repeat after the close";
}

// The list's first row selected and focused, the list with the keyboard.
void FocusFirstRow(CMainFrame* frame)
{
    CSpreadList* grid = frame->View()->List()->Grid();
    grid->SetItemState(-1, 0, kSpreadSelected);
    grid->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    grid->setFocus();
    pumpEvents(100);
}

// A fresh Enter in the list opens the haiku dialog at once (the rows' guard:
// the list takes Enter).
void ExpectFreshEnterOpensTheHaiku(ServerKeyboard& keyboard, xcb_keycode_t enter,
                                   ShowCounter<CSyousaiDlg>& opened)
{
    const int before = opened.shown;
    keyboard.Press(enter);
    keyboard.Release(enter);
    EXPECT_TRUE(testsupport::waitFor([&] { return opened.shown > before; }))
        << "a fresh Enter opened no haiku";
    testsupport::waitFor([] { return !QApplication::activeModalWidget(); });
}

// Brings the main window up framed, active, with the keyboard.
bool ReadyForKeys(QWidget* window)
{
    if (!wmtest::WaitFramed(window)) return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

struct HeldRow {
    bool pressesAlone;  // how the server reports the repeats (RepeatsAsPressesAlone)
    xcb_keysym_t held, fresh;
    const char* answer;  // the button the fresh press answers
};

std::string KeyName(xcb_keysym_t symbol)
{
    switch (symbol) {
    case kReturn: return "Enter";
    case kEscape: return "Esc";
    case kSpace: return "Space";
    default: return std::string(1, static_cast<char>(symbol));
    }
}

std::string RowName(const HeldRow& row)
{
    return std::string(row.pressesAlone ? "repeats as presses alone" : "repeats as releases and presses") +
           ", held " + KeyName(row.held) + ", then " + KeyName(row.fresh);
}

// Repeats must have reached the box for the row to say anything.
void ExpectRepeated(const HeldRun& run)
{
    EXPECT_GE(run.pressesHeld, 10) << "the held key did not repeat in the box";
    std::cout << "held key: " << run.pressesHeld << " presses in the box, " << run.flaggedHeld
              << " flagged as repeats\n";
}

// The row's key held across the box that open() opens (see
// HoldAcrossTheBox), its repeats reported as the row says: neither the
// repeats nor the release answer the box, the fresh press answers it with
// the row's button. False when the server would not report the repeats so.
template <typename T>
bool HoldAndAnswerFresh(const HeldRow& row, const std::function<void()>& open, bool heldOpens = false)
{
    if (!RepeatsAsPressesAlone(row.pressesAlone)) {
        ADD_FAILURE() << "the server did not take how to report the repeats";
        return false;
    }
    const HeldRun run = HoldAcrossTheBox<T>(row.held, row.fresh, open, heldOpens);
    ExpectRepeated(run);
    EXPECT_EQ(run.answeredHeld, QString());
    EXPECT_EQ(run.answeredFresh, qFromCp932(row.answer));
    return true;
}

// The first row of the list alone selected; the number of rows.
int SelectFirst(CSpreadList* grid)
{
    grid->SetItemState(-1, 0, kSpreadSelected);
    grid->SetItemState(0, kSpreadSelected, kSpreadSelected);
    return grid->GetItemCount();
}

// Runs body once in each of the server's ways of reporting repeats, the
// window ready for keys before each, and puts back the program's own
// request after. Stops at a fatal failure, as the test would.
void InEachRepeatMode(QWidget* window, const std::function<void(bool pressesAlone)>& body)
{
    for (const bool pressesAlone : kRepeatModes) {
        if (!RepeatModeApplies(pressesAlone)) continue;
        SCOPED_TRACE(ModeName(pressesAlone));
        const bool taken = RepeatsAsPressesAlone(pressesAlone);
        EXPECT_TRUE(taken) << "the server did not take how to report the repeats";
        const bool ready = taken && ReadyForKeys(window);
        EXPECT_TRUE(!taken || ready) << "the window did not get the keyboard back";
        if (ready) body(pressesAlone);
        if (!ready || testing::Test::HasFatalFailure()) break;
    }
    RepeatsAsPressesAlone(true);
}

// When the next modal window of class T has the keyboard, presses the keys
// at it (they stay down); answered says that it came.
template <typename T>
void PressAtTheNextBox(ServerKeyboard& keyboard, std::vector<xcb_keycode_t> keys, bool& answered)
{
    testsupport::onNextModal<T>([&keyboard, keys, &answered](T* box) {
        if (!QTest::qWaitForWindowActive(box)) ADD_FAILURE() << "the question did not get the keyboard";
        for (xcb_keycode_t key : keys) keyboard.Press(key);
        answered = true;
    });
}

// Presses the keys fresh (released in the opposite order) and waits until
// count has gone one up; false when it did not in 3 s.
bool PressFreshAndCount(ServerKeyboard& keyboard, const std::vector<xcb_keycode_t>& keys, const int& count)
{
    const int before = count;
    for (xcb_keycode_t key : keys) keyboard.Press(key);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) keyboard.Release(*key);
    return testsupport::waitFor([&] { return count == before + 1; });
}

// The program busy (this thread held, as by the work of the answer that
// key gave) while the writer lets the key up and presses it again 60 ms
// later: the program reads the release only after the key went down again.
// The key goes up once the program has read the press, and the call returns
// once the program has handled the release.
void PressAgainWhileBusy(ServerKeyboard& keyboard, xcb_keycode_t code)
{
    RepeatCounter read(code);
    keyboard.Release(code);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    keyboard.Press(code);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(testsupport::waitFor([&] { return read.Presses() >= 1; })) << "the program read no press";
    keyboard.Release(code);
    AllKeysHandled();
}

// Enter, down since before, kept down a second: it opens no 推敲 (message:
// what failed), and a fresh Enter then does.
void ExpectTheHeldEnterOpensNoHaiku(ServerKeyboard& keyboard, xcb_keycode_t enter, ShowCounter<CSyousaiDlg>& opened,
                                    const char* message)
{
    HoldThenRelease(keyboard, enter, 1000);
    EXPECT_EQ(opened.shown, 0) << message;
    ExpectFreshEnterOpensTheHaiku(keyboard, enter, opened);
}

// The item of the menu bar's menus with that text (the last such), its
// menu in *menu; null when there is none.
QAction* MenuItem(QMenuBar* bar, const char* text, QMenu** menu = nullptr)
{
    QAction* item = nullptr;
    for (QAction* top : bar->actions())
        if (QMenu* m = top->menu())
            for (QAction* a : m->actions())
                if (a->text() == qFromCp932(text)) {
                    item = a;
                    if (menu) *menu = m;
                }
    return item;
}

// Opens the menu bar's menu with its item active; false when the menu did
// not show.
bool OpenMenuAt(QMenuBar* bar, QMenu* menu, QAction* item)
{
    bar->setActiveAction(menu->menuAction());
    if (!testsupport::waitFor([&] { return menu->isVisible(); })) return false;
    menu->setActiveAction(item);
    pumpEvents(100);
    return true;
}

class KestrinHeldKeyTest : public apptest::KestrinAppTest {
protected:
    // Kestrin started, its window framed, active, with the keyboard; null
    // (with the failure) when not.
    CMainFrame* StartForKeys()
    {
        CMainFrame* frame = Start();
        if (!frame) {
            ADD_FAILURE() << "Kestrin did not start";
        } else if (!ReadyForKeys(frame)) {
            ADD_FAILURE() << "no window manager framed and activated the window";
            return nullptr;
        }
        return frame;
    }
};

TEST_F(KestrinHeldKeyTest, AKeyHeldAcrossTheDeleteQuestionAnswersOnlyWhenPressedAgain)
{
    const HeldRow rows[] = {
        {false, 'e', 'e', "実行(&E)"},
        {true, 'e', 'e', "実行(&E)"},
        {true, 'e', 'x', "中止(&X)"},
        {false, kEscape, 'x', "中止(&X)"},
        {true, kEscape, 'x', "中止(&X)"},
        {false, kSpace, 'x', "中止(&X)"},
        {true, kSpace, 'x', "中止(&X)"},
    };
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    CSpreadList* grid = frame->View()->List()->Grid();
    SetMessageSink(nullptr);  // the real box
    for (const HeldRow& row : rows) {
        if (!RepeatModeApplies(row.pressesAlone)) continue;
        SCOPED_TRACE(RowName(row));
        const int before = SelectFirst(grid);
        if (!HoldAndAnswerFresh<CMsgDlg>(row, [&] { frame->View()->OnCommand(ID_HAIKU_DELETE); })) return;
        if (row.fresh != 'x') {
            EXPECT_LT(grid->GetItemCount(), before) << "nothing deleted";
        } else {
            EXPECT_EQ(grid->GetItemCount(), before);
        }
        pumpEvents(100);
    }
    SetMessageSink(&sink);
    RepeatsAsPressesAlone(true);
}

// The menu's 削除 chosen with Enter, the Enter kept down: the question
// shows while it is held, and its repeats press none of its buttons (the
// focused 実行 deletes only when Enter is pressed again).
TEST_F(KestrinHeldKeyTest, TheEnterThatChoseDeleteFromTheMenuAnswersOnlyWhenPressedAgain)
{
    const HeldRow rows[] = {
        {false, kReturn, 'x', "中止(&X)"},
        {true, kReturn, 'x', "中止(&X)"},
        {true, kReturn, kReturn, "実行(&E)"},
    };
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    CSpreadList* grid = frame->View()->List()->Grid();
    QMenu* editMenu = nullptr;
    QAction* remove = MenuItem(frame->menuBar(), "削除(&D)", &editMenu);
    ASSERT_NE(remove, nullptr) << "no 削除 in the menus";
    SetMessageSink(nullptr);  // the real box
    for (const HeldRow& row : rows) {
        if (!RepeatModeApplies(row.pressesAlone)) continue;
        SCOPED_TRACE(RowName(row));
        const int before = SelectFirst(grid);
        const bool held = HoldAndAnswerFresh<CMsgDlg>(
            row,
            [&] { ASSERT_TRUE(OpenMenuAt(frame->menuBar(), editMenu, remove)) << "no menu"; },
            true);
        if (!held) return;
        EXPECT_EQ(grid->GetItemCount(), row.fresh == 'x' ? before : before - 1);
        AllKeysHandled();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the held Enter opened a dialog";
    }
    SetMessageSink(&sink);
    RepeatsAsPressesAlone(true);
}

// Enter in the list opens the haiku dialog on the selected haiku, its
// focus on 次の句: the Enter kept down goes to no haiku until it is pressed
// again.
TEST_F(KestrinHeldKeyTest, TheEnterThatOpenedTheHaikuDialogStepsOnlyWhenPressedAgain)
{
    const HeldRow rows[] = {
        {false, kReturn, kReturn, "次の句(&N)"},
        {true, kReturn, kReturn, "次の句(&N)"},
    };
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    CSpreadList* grid = frame->View()->List()->Grid();
    for (const HeldRow& row : rows) {
        if (!RepeatModeApplies(row.pressesAlone)) continue;
        SCOPED_TRACE(RowName(row));
        const int before = grid->GetItemCount();
        const bool held = HoldAndAnswerFresh<CSyousaiDlg>(
            row,
            [&] {
                ASSERT_TRUE(ReadyForKeys(frame));
                FocusFirstRow(frame);
            },
            true);
        if (!held) return;
        EXPECT_EQ(grid->GetItemCount(), before);
        pumpEvents(300);
    }
    RepeatsAsPressesAlone(true);
}

// 推敲 with a changed memo, 一覧へ戻る, then Enter pressed and kept down:
// the press answers the question (はい, the change stored) and its repeats
// reach no window, so the list does not open 推敲 again; a fresh Enter does.
TEST_F(KestrinHeldKeyTest, TheEnterThatAnsweredBackToTheListOpensNoHaikuAgain)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    SetMessageSink(nullptr);  // the real box
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t enter = keyboard.Code(kReturn);
    InEachRepeatMode(frame, [&](bool pressesAlone) {
        FocusFirstRow(frame);
        bool answered = false;
        testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
            dlg->MemoEdit()->SetWindowText(pressesAlone ? "句碑あり" : "句碑なし");  // a change
            PressAtTheNextBox<CMsgDlg>(keyboard, {enter}, answered);  // on the focused はい
            dlg->CloseButton()->click();
        });
        frame->View()->OnCommand(ID_HAIKU_REVISE);
        ASSERT_TRUE(answered);
        ShowCounter<CSyousaiDlg> opened;
        ExpectTheHeldEnterOpensNoHaiku(keyboard, enter, opened, "the held Enter opened 推敲 again");
    });
    SetMessageSink(&sink);
}

// A move to the next haiku asks whether to store the change; y kept down
// answers it (はい) and types none of its repeats into the next haiku's
// memo, while a letter pressed meanwhile types at once.
TEST_F(KestrinHeldKeyTest, TheLetterThatAnsweredTheMoveTypesNothingIntoTheField)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    SetMessageSink(nullptr);  // the real box
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t y = keyboard.Code('y'), k = keyboard.Code('k');
    InEachRepeatMode(frame, [&](bool pressesAlone) {
        FocusFirstRow(frame);
        testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
            const int first = dlg->CurrentRow();
            dlg->MemoEdit()->SetWindowText(pressesAlone ? "句碑あり" : "句碑なし");  // a change
            bool answered = false;
            PressAtTheNextBox<CMsgDlg>(keyboard, {y}, answered);  // はい(&Y)
            QTimer::singleShot(0, dlg, [dlg] { dlg->NextButton()->click(); });
            EXPECT_TRUE(testsupport::waitFor(
                [&] { return answered && QApplication::activeModalWidget() == dlg; }));
            EXPECT_TRUE(answered);
            EXPECT_NE(dlg->CurrentRow(), first) << "no move";
            QWidget* memo = dlg->MemoEdit()->EditWidget();
            memo->setFocus();
            const std::string before = dlg->MemoEdit()->GetWindowText();
            const auto ks = [&] {
                const std::string text = dlg->MemoEdit()->GetWindowText();
                return std::count(text.begin(), text.end(), 'k');
            };
            const auto ksBefore = ks();
            // y held until the program has read five of its repeats, k
            // pressed and typed meanwhile; y let up once k is in.
            RepeatCounter repeats(y);
            testsupport::waitFor([&] { return repeats.Presses() >= 5; });
            keyboard.Press(k);
            keyboard.Release(k);
            testsupport::waitFor([&] { return ks() > ksBefore; }, wmtest::KeysRoundTripMs());
            keyboard.Release(y);
            AllKeysHandled();
            EXPECT_GE(repeats.Presses(), 5) << "y did not repeat after the close";
            const std::string after = dlg->MemoEdit()->GetWindowText();
            EXPECT_EQ(std::count(after.begin(), after.end(), 'y'), std::count(before.begin(), before.end(), 'y'))
                << "y typed: " << after;
            EXPECT_EQ(after.size(), before.size() + 1) << "k typed at once: " << after;
            dlg->MemoEdit()->SetWindowText(before.c_str());
            dlg->reject();
        });
        frame->View()->OnCommand(ID_HAIKU_REVISE);
    });
    SetMessageSink(&sink);
}

// The key that answered a box let up and pressed again while the program
// is still busy with the answer (PressAgainWhileBusy) acts at once in the
// window beneath: y that answered the move's question types into the next
// haiku's memo, Enter that answered 一覧へ戻る's question opens 推敲 from
// the list.
TEST_F(KestrinHeldKeyTest, TheKeyThatAnsweredABoxActsWhenPressedAgainWhileTheProgramIsBusy)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    SetMessageSink(nullptr);  // the real box
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t y = keyboard.Code('y'), enter = keyboard.Code(kReturn);
    InEachRepeatMode(frame, [&](bool pressesAlone) {
        {
            SCOPED_TRACE("y at the move's question");
            FocusFirstRow(frame);
            testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
                dlg->MemoEdit()->SetWindowText(pressesAlone ? "句碑あり" : "句碑なし");  // a change
                bool answered = false;
                PressAtTheNextBox<CMsgDlg>(keyboard, {y}, answered);  // はい(&Y)
                QTimer::singleShot(0, dlg, [dlg] { dlg->NextButton()->click(); });
                const bool back = testsupport::waitFor(
                    [&] { return answered && QApplication::activeModalWidget() == dlg; }, 5000);
                EXPECT_TRUE(back) << "the question was not answered";
                EXPECT_TRUE(QTest::qWaitForWindowActive(dlg)) << "the dialog did not get the keyboard back";
                dlg->MemoEdit()->EditWidget()->setFocus();
                const std::string before = dlg->MemoEdit()->GetWindowText();
                if (back) PressAgainWhileBusy(keyboard, y);
                const std::string after = dlg->MemoEdit()->GetWindowText();
                EXPECT_EQ(after.size(), before.size() + 1) << "typed: " << after;
                EXPECT_EQ(std::count(after.begin(), after.end(), 'y'), std::count(before.begin(), before.end(), 'y') + 1)
                    << "typed: " << after;
                dlg->MemoEdit()->SetWindowText(before.c_str());
                dlg->reject();
            });
            frame->View()->OnCommand(ID_HAIKU_REVISE);
        }
        {
            SCOPED_TRACE("Enter at 一覧へ戻る's question");
            ASSERT_TRUE(ReadyForKeys(frame));
            FocusFirstRow(frame);
            bool answered = false;
            testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
                dlg->MemoEdit()->SetWindowText(pressesAlone ? "句碑跡あり" : "句碑跡なし");  // a change
                PressAtTheNextBox<CMsgDlg>(keyboard, {enter}, answered);  // on the focused はい
                dlg->CloseButton()->click();
            });
            frame->View()->OnCommand(ID_HAIKU_REVISE);
            ASSERT_TRUE(answered);
            EXPECT_TRUE(QTest::qWaitForWindowActive(frame)) << "the window did not get the keyboard back";
            ShowCounter<CSyousaiDlg> opened;
            PressAgainWhileBusy(keyboard, enter);
            EXPECT_TRUE(testsupport::waitFor([&] { return opened.shown == 1; }))
                << "Enter pressed again opened 推敲 " << opened.shown << " times";
            testsupport::waitFor([] { return !QApplication::activeModalWidget(); });
        }
    });
    SetMessageSink(&sink);
}

// A menu's item (ステータスバー) chosen with Enter, the Enter kept down:
// its repeats do not reach the list, which would open 推敲.
TEST_F(KestrinHeldKeyTest, TheEnterThatChoseAMenuItemOpensNoHaiku)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    QMenu* menu = nullptr;
    QAction* item = MenuItem(frame->menuBar(), "ステータスバー(&S)", &menu);
    ASSERT_NE(item, nullptr) << "no ステータスバー in the menus";
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t enter = keyboard.Code(kReturn);
    InEachRepeatMode(frame, [&](bool) {
        FocusFirstRow(frame);
        ASSERT_TRUE(OpenMenuAt(frame->menuBar(), menu, item)) << "no menu";
        ShowCounter<CSyousaiDlg> opened;
        keyboard.Press(enter);
        ASSERT_TRUE(testsupport::waitFor([&] { return !menu->isVisible(); })) << "the menu stayed";
        ExpectTheHeldEnterOpensNoHaiku(keyboard, enter, opened, "the held Enter opened 推敲");
    });
}

// Right held with a menu of the menu bar open walks on along the bar, Left
// held in a submenu closes it and walks on along the bar: each move closes
// a menu while the key is down, and the repeats still act in the menus.
// After them a fresh Enter chooses an item (ステータスバー) at once.
TEST_F(KestrinHeldKeyTest, AnArrowHeldInTheMenusWalksOnThroughThem)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    QMenuBar* bar = frame->menuBar();
    QMenu *first = nullptr, *view = nullptr;
    for (QAction* top : bar->actions())
        if ((first = top->menu())) break;
    QAction* item = MenuItem(bar, "ステータスバー(&S)", &view);
    QAction* sortItem = MenuItem(bar, "整列(&R)");
    QMenu* sort = sortItem ? sortItem->menu() : nullptr;
    ASSERT_NE(item, nullptr) << "no ステータスバー in the menus";
    ASSERT_NE(sort, nullptr) << "no 整列 submenu in the menus";
    int chosen = 0;
    QObject::connect(item, &QAction::triggered, frame, [&] { ++chosen; });
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t right = keyboard.Code(kRight), left = keyboard.Code(kLeft), enter = keyboard.Code(kReturn);
    ASSERT_NE(right, 0);
    ASSERT_NE(left, 0);
    ShowCounter<QMenu> menus;
    InEachRepeatMode(frame, [&](bool) {
        bar->setActiveAction(first->menuAction());
        ASSERT_TRUE(testsupport::waitFor([&] { return first->isVisible(); })) << "no menu";
        menus.shown = 0;
        keyboard.Press(right);
        HoldThenRelease(keyboard, right, 1000, [&] { return menus.shown >= 3; });
        EXPECT_GE(menus.shown, 3) << "menus the held Right opened along the bar";

        ASSERT_TRUE(OpenMenuAt(bar, view, sort->menuAction())) << "no 表示 menu";
        ASSERT_TRUE(testsupport::waitFor([&] { return sort->isVisible(); })) << "no 整列 submenu";
        menus.shown = 0;
        keyboard.Press(left);
        HoldThenRelease(keyboard, left, 1000, [&] { return menus.shown >= 2; });
        EXPECT_FALSE(sort->isVisible()) << "the held Left left the submenu open";
        EXPECT_GE(menus.shown, 2) << "menus the held Left opened along the bar after the submenu";

        ASSERT_TRUE(OpenMenuAt(bar, view, item)) << "no 表示 menu";
        const int before = chosen;
        keyboard.Press(enter);
        keyboard.Release(enter);
        EXPECT_TRUE(testsupport::waitFor([&] { return chosen == before + 1 && !view->isVisible(); }))
            << "a fresh Enter chose no item";
        pumpEvents(100);
    });
}

// A collection program ends while Enter is down (as the Enter that ended
// it): Kestrin's window comes back and the held Enter's repeats do not
// reach its list. Both ways the window comes back: the collection made
// from the open notebook, and the collection editor opened alone.
TEST_F(KestrinHeldKeyTest, TheEnterDownWhenTheWindowCameBackOpensNoHaiku)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("editor.sh"));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nsleep 0.3\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::snprintf(reinterpret_cast<char*>(GetSetting(kSetEditorProgram)), kSettingPathBytes, "%s",
                  program.toLocal8Bit().constData());
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t enter = keyboard.Code(kReturn);
    const struct {
        const char* what;
        int command;
    } commands[] = {
        {"俳句集の作成", ID_COLLECTION_MAKE},
        {"俳句集の修正", ID_COLLECTION_EDIT},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        FocusFirstRow(frame);
        // Pressed while the window is hidden and the program runs (the wait
        // may keep this thread from events).
        std::thread presser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            keyboard.Press(enter);
        });
        frame->View()->OnCommand(c.command);
        presser.join();
        EXPECT_TRUE(sink.seen.empty()) << "the program did not start";
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame)) << "the window did not come back";
        ShowCounter<CSyousaiDlg> opened;
        ExpectTheHeldEnterOpensNoHaiku(keyboard, enter, opened, "the held Enter opened 推敲");
        pumpEvents(200);
    }
}

// What became of a held key's presses: read by the program from the server
// (before the input method and the held-key filter), reaching its windows
// (after them) and the field, and typed there; and at most how many the
// server has made since the key went down (Pressed()), from its repeat delay
// and interval (until Released()): a busy server makes fewer, never more.
// A press an input method hands on later comes as a key of its own, with
// no scan code, or as the letter committed at the field: each counts as the
// press reaching a window and the field.
class HeldKeyPath : public QObject, public QAbstractNativeEventFilter {
public:
    HeldKeyPath(xcb_keycode_t code, char letter, QWidget* field, std::function<int()> typed)
        : code_(code), letter_(QLatin1Char(letter)), field_(field), typed_(std::move(typed))
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (xcb_xkb_get_controls_reply_t* controls =
                c ? xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr)
                  : nullptr) {
            delay_ = controls->repeatDelay;
            interval_ = std::max<int>(1, controls->repeatInterval);
            std::free(controls);
        }
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~HeldKeyPath() override { qApp->removeNativeEventFilter(this); }
    HeldKeyPath(const HeldKeyPath&) = delete;
    HeldKeyPath& operator=(const HeldKeyPath&) = delete;

    bool Ok() const { return delay_ > 0; }
    // Called just before the key goes down, and as it goes up.
    void Pressed() { down_.start(); }
    void Released() { heldMs_ = down_.elapsed(); }
    int Made() const
    {
        const qint64 ms = heldMs_ >= 0 ? heldMs_ : down_.elapsed();
        return 1 + (ms < delay_ ? 0 : 1 + static_cast<int>((ms - delay_) / interval_));
    }
    int Typed() const { return typed_(); }
    std::string Describe() const
    {
        return "in " + std::to_string(heldMs_ >= 0 ? heldMs_ : down_.elapsed()) +
               " ms held the server made at most " + std::to_string(Made()) +
               " presses, the program read " + std::to_string(read) + ", its windows got " +
               std::to_string(atWindows) + ", the field " + std::to_string(atField) + ", " +
               std::to_string(Typed()) + " typed";
    }

    int read = 0, released = 0, atWindows = 0, atField = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if ((kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) &&
            reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == code_)
            ++(kind == XCB_KEY_PRESS ? read : released);
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->nativeScanCode() == code_ || (key->nativeScanCode() == 0 && key->text() == letter_)) {
                if (qobject_cast<QWindow*>(watched)) ++atWindows;
                if (watched == field_) ++atField;
            }
        } else if (event->type() == QEvent::InputMethod && watched == field_) {
            const QString committed = static_cast<QInputMethodEvent*>(event)->commitString();
            if (!committed.isEmpty() && committed.count(letter_) == committed.size()) {
                atWindows += static_cast<int>(committed.size());
                atField += static_cast<int>(committed.size());
            }
        }
        return false;
    }

private:
    quint32 code_;
    QString letter_;
    QWidget* field_;
    std::function<int()> typed_;
    int delay_ = 0, interval_ = 1;
    QElapsedTimer down_;
    qint64 heldMs_ = -1;
};

// A letter held in 推敲's memo types on while another client's window that
// takes no keyboard (as the input method's candidates) and a modeless
// window come and go: neither closes a modal window. Each step waits until
// the memo holds presses the server made after the window came or went, the
// presses still on their way then counted out; and every press the program
// read reaches a window, every one that reaches the memo types a k.
TEST_F(KestrinHeldKeyTest, ALetterHeldInAFieldRepeatsWhileOtherWindowsComeAndGo)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t k = keyboard.Code('k');
    InEachRepeatMode(frame, [&](bool) {
        FocusFirstRow(frame);
        testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
            CColorEdit* memo = dlg->MemoEdit();
            const std::string before = memo->GetWindowText();
            memo->EditWidget()->setFocus();
            HeldKeyPath path(k, 'k', memo->EditWidget(),
                             [&] { return static_cast<int>(memo->GetWindowText().size() - before.size()); });
            ASSERT_TRUE(path.Ok()) << "the server did not tell its repeat delay";
            // Waits until the memo holds `more` presses made from now on:
            // those made before and not yet at a window may still come.
            const int bound = wmtest::KeysRoundTripMs();
            const auto typesOn = [&](int more) {
                const int target = path.Typed() + std::max(0, path.Made() - path.atWindows) + more;
                return testsupport::waitFor([&] { return path.Typed() >= target; }, bound);
            };
            path.Pressed();
            keyboard.Press(k);
            EXPECT_TRUE(testsupport::waitFor([&] { return path.Typed() >= 2; }, bound))
                << "k did not repeat in the memo: " << path.Describe();

            keyboard.ShowForeignWindow(true, dlg->frameGeometry().adjusted(20, 20, -200, -200));
            EXPECT_TRUE(typesOn(3)) << "k stopped when the other client's window came: " << path.Describe();
            keyboard.ShowForeignWindow(false);
            EXPECT_TRUE(typesOn(5)) << "k stopped when the other client's window went: " << path.Describe();

            QDialog modeless(dlg);
            modeless.setWindowTitle(QStringLiteral("modeless"));
            modeless.resize(200, 100);
            modeless.show();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&modeless, kLoadedWaitMs))
                << "the window manager gave the modeless window no keyboard";
            modeless.hide();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
            memo->EditWidget()->setFocus();
            EXPECT_TRUE(typesOn(5)) << "k stopped after the modeless window: " << path.Describe();

            keyboard.Release(k);
            path.Released();
            EXPECT_TRUE(testsupport::waitFor(
                [&] { return path.released > 0 && path.atWindows == path.read && path.Typed() == path.atField; },
                bound));
            EXPECT_GT(path.released, 0) << "the program did not read the release";
            EXPECT_EQ(path.atWindows, path.read)
                << "presses of k the program read reached no window: " << path.Describe();
            EXPECT_EQ(path.Typed(), path.atField)
                << "presses of k reached the memo and typed nothing: " << path.Describe();
            memo->SetWindowText(before.c_str());
            dlg->reject();
        });
        frame->View()->OnCommand(ID_HAIKU_REVISE);
    });
}

// The program asks the server, on its own connection, to report a held
// key's repeats as presses alone, as it starts: a letter held in a field
// then comes as presses alone, and only its release as a release. Its own
// ctest entry (wm/test_held_key_start) runs it in a program where no row has
// made the request before it; the runs under an input method have it after
// the other rows.
class RepeatReportTest : public testsupport::GuiTestBase {};

TEST_F(RepeatReportTest, TheProgramAsksForRepeatsAsPressesAlone)
{
    EXPECT_EQ(ServerReportsRepeatsAsPressesAlone(), std::optional(true)) << "the program did not ask";
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.resize(300, 100);
    window.show();
    ASSERT_TRUE(ReadyForKeys(&window)) << "no window manager framed and activated the window";
    field->setFocus();
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t k = keyboard.Code('k');
    int presses = 0, releases = 0;
    class Count : public QObject {
    public:
        Count(xcb_keycode_t code, int& presses, int& releases) : code_(code), presses_(presses), releases_(releases)
        {
            qApp->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
                qobject_cast<QWindow*>(watched) && static_cast<QKeyEvent*>(event)->nativeScanCode() == code_)
                ++(event->type() == QEvent::KeyPress ? presses_ : releases_);
            return false;
        }
        quint32 code_;
        int& presses_;
        int& releases_;
    } count(k, presses, releases);
    keyboard.Press(k);
    EXPECT_TRUE(testsupport::waitFor([&] { return presses >= 5; })) << "k did not repeat: " << presses;
    EXPECT_EQ(releases, 0) << "repeats came as releases and presses";
    keyboard.Release(k);
    EXPECT_TRUE(testsupport::waitFor([&] { return releases == 1; })) << "releases: " << releases;
    EXPECT_EQ(field->text().size(), presses) << "a repeat did not type";
}

// Busy loops on the cores the calling thread runs on (at most two), the
// thread kept on them, while this lives: the program reads its events late.
class BusyCores {
public:
    BusyCores()
    {
        pthread_getaffinity_np(pthread_self(), sizeof(old_), &old_);
        CPU_ZERO(&mine_);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &mine_);
                ++taken;
            }
        pthread_setaffinity_np(pthread_self(), sizeof(mine_), &mine_);
        for (int i = 0; i < CPU_COUNT(&mine_); ++i)
            loops_.emplace_back([this] {
                pthread_setaffinity_np(pthread_self(), sizeof(mine_), &mine_);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& loop : loops_) loop.join();
        pthread_setaffinity_np(pthread_self(), sizeof(old_), &old_);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    cpu_set_t old_{}, mine_{};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

// What an input method composed or committed in the widgets of a window
// while this lives (an input method may drop the text it composes when it
// is reset, where Qt's commit asks it to commit that text).
class ComposedIn : public QObject {
public:
    explicit ComposedIn(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    QString text;  // the text composed and committed, in turn

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::InputMethod) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_) return false;
        const auto* im = static_cast<QInputMethodEvent*>(event);
        text += im->preeditString() + im->commitString();
        return false;
    }

private:
    QWidget* window_;
};

// 推敲 with 場所 changed, 次の句, and 移動しますか？ answered by y held
// 1.5 s, the machine busy on the program's cores: the next haiku's fields
// stay as they were (no y typed into its 場所, nor composed there by the
// input method switched on), hold after hold; under an input method 30
// holds with it off and 30 with it on, without one 10.
TEST_F(KestrinHeldKeyTest, AYHeldOnTheMoveQuestionLeavesTheNextHaikuAsItWas)
{
    CMainFrame* frame = StartForKeys();
    ASSERT_NE(frame, nullptr);
    SetMessageSink(nullptr);  // the real box
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t y = keyboard.Code('y');
    const std::string im = wmtest::InputMethodName();
    const int holds = im.empty() ? 10 : 30;
    // The input method off, then on (composing) for 場所.
    std::vector<bool> modes = {false};
    if (!im.empty()) modes.push_back(true);
    FocusFirstRow(frame);
    // The dialog is up for all the holds, between its boxes as long as the
    // input method's round trip of a hold's keys.
    const int grace = testsupport::modalGraceMs();
    testsupport::setModalGraceMs(6 * kLoadedWaitMs);
    wmtest::InputMethodSwitch imSwitch;  // before the dialog opens
    testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
        const BusyCores busy;
        for (const bool imOn : modes) {
            SCOPED_TRACE(imOn ? "the input method on" : "the input method off");
            if (imOn) {
                dlg->PlaceEdit()->EditWidget()->setFocus();
                if (!imSwitch.Switch(true)) {
                    ADD_FAILURE() << im << " did not switch on: " << imSwitch.Why();
                    break;
                }
            }
            int leaked = 0;
            for (int hold = 0; hold < holds; ++hold) {
                SCOPED_TRACE("hold " + std::to_string(hold + 1));
                const std::string changed = std::string(hold % 2 ? "金沢" : "浅野川") + std::to_string(hold);
                dlg->PlaceEdit()->SetWindowText(changed.c_str());  // a change, new at every hold
                dlg->PlaceEdit()->EditWidget()->setFocus();
                bool answered = false;
                std::chrono::steady_clock::time_point pressed;
                testsupport::onNextModal<CMsgDlg>([&](CMsgDlg* box) {
                    if (!QTest::qWaitForWindowActive(box)) ADD_FAILURE() << "the question did not get the keyboard";
                    // The row is about a key held as the box closes: it is
                    // pressed once the program's focus is in the box. A
                    // press before that is typed, or composed by the input
                    // method, for the field beneath.
                    if (!testsupport::waitFor([box] {
                            auto* focus = qobject_cast<QWidget*>(QGuiApplication::focusObject());
                            return focus && focus->window() == box;
                        }))
                        ADD_FAILURE() << "the program's focus did not reach the question";
                    keyboard.Press(y);  // はい(&Y)
                    pressed = std::chrono::steady_clock::now();
                    answered = true;
                });
                const int row = dlg->CurrentRow();
                QTimer::singleShot(0, dlg, [dlg] { dlg->NextButton()->click(); });
                const bool back = testsupport::waitFor(
                    [&] { return answered && QApplication::activeModalWidget() == dlg && dlg->CurrentRow() != row; });
                EXPECT_TRUE(back) << "the question was not answered, or no move";
                const std::string place = dlg->PlaceEdit()->GetWindowText();
                const ComposedIn composed(dlg);
                if (answered) {
                    const auto held = std::chrono::steady_clock::now() - pressed;
                    pumpEvents(std::max(0, 1500 - static_cast<int>(
                                                     std::chrono::duration_cast<std::chrono::milliseconds>(held).count())));
                    keyboard.Release(y);
                }
                // Every repeat and the release handled; what the input
                // method composed from them becomes text.
                AllKeysHandled();
                if (imOn) QGuiApplication::inputMethod()->commit();
                const std::string after = dlg->PlaceEdit()->GetWindowText();
                if (dlg->Changed() || after != place || after.find('y') != std::string::npos ||
                    !composed.text.isEmpty()) {
                    ++leaked;
                    ADD_FAILURE() << "the held y typed into the next haiku: 場所 \""
                                  << qFromCp932(after.c_str()).toStdString() << "\", composed \""
                                  << composed.text.toStdString() << "\"";
                }
                if (!back) break;
            }
            std::cout << holds << " holds of y" << (imOn ? " (" + im + " on), " : ", ") << leaked
                      << " typed into the next haiku\n";
            if (imOn && !imSwitch.Switch(false)) ADD_FAILURE() << im << " did not switch off: " << imSwitch.Why();
        }
        // A y typed into the last haiku leaves it changed: its question is
        // answered いいえ, so that the row ends.
        SetMessageSink(&sink);
        sink.answers = {1};
        dlg->reject();
    });
    frame->View()->OnCommand(ID_HAIKU_REVISE);
    testsupport::setModalGraceMs(grace);
    SetMessageSink(&sink);
}

// The editor answers its new-collection dialog from a script; its messages
// are the real boxes.
class EditorHeldKeyTest : public plenartest::PlenarWindowTest<CPlenarEApp, CPlenarEDlg, EditorScript> {
protected:
    void PrepareApp(CPlenarEApp& a) override
    {
        std::string error;
        ASSERT_TRUE(ui.Parse("new 10\n", &error)) << error;
        a.SetPrompts(&ui);
        a.SetUi(nullptr);
    }
    // The seven-page collection open, the editor ready for keys.
    void OpenForKeys()
    {
        dir.write("temp/work.csv", plenartest::FixtureBytes("csv/work_seven.csv"));
        Open(dir.path() + "/temp/work.csv");
        ASSERT_GT(app->Model().PageCount(), 0);
        ASSERT_TRUE(ReadyForKeys(dlg.get())) << "no window manager framed and activated the window";
    }
    // 閉じる asks the close question, the keys pressed at it (they stay
    // down) answer it; false when it did not close in 5 s.
    bool AnswerTheCloseQuestion(ServerKeyboard& keyboard, std::vector<xcb_keycode_t> keys)
    {
        const testsupport::ModalWatchScope watches;
        bool answered = false;
        PressAtTheNextBox<CMessageBoxDlg>(keyboard, std::move(keys), answered);
        QTimer::singleShot(0, dlg.get(), [this] { dlg->Button(CPlenarEDlg::kClose)->click(); });
        return testsupport::waitFor([&] { return answered && !QApplication::activeModalWidget(); });
    }
};

TEST_F(EditorHeldKeyTest, AKeyHeldAcrossTheCloseQuestionAnswersOnlyWhenPressedAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenForKeys());
    const HeldRow rows[] = {
        {false, 'n', 'n', "いいえ(&N)"},
        {true, 'n', 'n', "いいえ(&N)"},
        {true, 'y', 'n', "いいえ(&N)"},
        {false, kSpace, 'n', "いいえ(&N)"},
        {true, kSpace, 'n', "いいえ(&N)"},
    };
    for (const HeldRow& row : rows) {
        if (!RepeatModeApplies(row.pressesAlone)) continue;
        SCOPED_TRACE(RowName(row));
        if (!HoldAndAnswerFresh<CMessageBoxDlg>(row, [&] { dlg->Button(CPlenarEDlg::kClose)->click(); })) return;
        EXPECT_TRUE(dlg->isVisible()) << "the editor ended";
        pumpEvents(100);
    }
    RepeatsAsPressesAlone(true);
}

// Enter on the focused 閉じる, or Esc, kept down: the close question shows
// while it is held and its repeats answer nothing (its default いいえ and
// its Esc answer only a fresh press), so the question does not show again.
TEST_F(EditorHeldKeyTest, TheKeyThatAskedTheCloseQuestionAnswersItOnlyWhenPressedAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenForKeys());
    const HeldRow rows[] = {
        {false, kReturn, 'n', "いいえ(&N)"},
        {true, kReturn, 'n', "いいえ(&N)"},
        {true, kReturn, kReturn, "いいえ(&N)"},
        {false, kEscape, 'n', "いいえ(&N)"},
        {true, kEscape, 'n', "いいえ(&N)"},
    };
    for (const HeldRow& row : rows) {
        if (!RepeatModeApplies(row.pressesAlone)) continue;
        SCOPED_TRACE(RowName(row));
        const bool held = HoldAndAnswerFresh<CMessageBoxDlg>(
            row,
            [&] {
                ASSERT_TRUE(ReadyForKeys(dlg.get()));
                dlg->Button(CPlenarEDlg::kClose)->setFocus();
                pumpEvents(100);
            },
            true);
        if (!held) return;
        EXPECT_TRUE(dlg->isVisible()) << "the editor ended";
        AllKeysHandled();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the question showed again";
    }
    RepeatsAsPressesAlone(true);
}

// 閉じる asks; Enter kept down answers いいえ, and its repeats press neither
// the editor's default 保存 nor anything else; a fresh Enter presses 保存
// (its save dialog cancelled by the script).
TEST_F(EditorHeldKeyTest, TheEnterThatAnsweredTheCloseQuestionPressesNoSave)
{
    ASSERT_NO_FATAL_FAILURE(OpenForKeys());
    int saves = 0;
    QObject::connect(dlg->Button(CPlenarEDlg::kSave), &QAbstractButton::clicked, [&] { ++saves; });
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t enter = keyboard.Code(kReturn);
    InEachRepeatMode(dlg.get(), [&](bool) {
        saves = 0;
        ASSERT_TRUE(AnswerTheCloseQuestion(keyboard, {enter}));  // on the focused いいえ
        HoldThenRelease(keyboard, enter, 1200);
        EXPECT_EQ(saves, 0) << "the held Enter pressed 保存";
        EXPECT_TRUE(dlg->isVisible()) << "the editor ended";
        EXPECT_TRUE(PressFreshAndCount(keyboard, {enter}, saves)) << "a fresh Enter pressed no 保存";
        pumpEvents(200);
    });
}

// 閉じる asks; Enter answers いいえ, and let up and pressed again while the
// editor is still busy with the answer (PressAgainWhileBusy) it presses the
// default 保存 at once.
TEST_F(EditorHeldKeyTest, TheEnterThatAnsweredTheCloseQuestionPressesSaveWhenPressedAgainWhileBusy)
{
    ASSERT_NO_FATAL_FAILURE(OpenForKeys());
    int saves = 0;
    QObject::connect(dlg->Button(CPlenarEDlg::kSave), &QAbstractButton::clicked, [&] { ++saves; });
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t enter = keyboard.Code(kReturn);
    InEachRepeatMode(dlg.get(), [&](bool) {
        saves = 0;
        ASSERT_TRUE(AnswerTheCloseQuestion(keyboard, {enter}));  // on the focused いいえ
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get())) << "the editor did not get the keyboard back";
        PressAgainWhileBusy(keyboard, enter);
        EXPECT_TRUE(testsupport::waitFor([&] { return saves == 1; })) << "保存 pressed " << saves << " times";
        EXPECT_TRUE(dlg->isVisible()) << "the editor ended";
        testsupport::waitFor([] { return !QApplication::activeModalWidget(); });
        pumpEvents(200);
    });
}

// Alt+N answers the close question (いいえ(&N)); kept down, its repeats do
// not reach the editor's 次頁(&N); a fresh Alt+N does.
TEST_F(EditorHeldKeyTest, TheAltLetterThatAnsweredTheCloseQuestionTurnsNoPage)
{
    ASSERT_NO_FATAL_FAILURE(OpenForKeys());
    int turns = 0;
    QObject::connect(dlg->Button(CPlenarEDlg::kNext), &QAbstractButton::clicked, [&] { ++turns; });
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok());
    const xcb_keycode_t alt = keyboard.Code(kAlt), n = keyboard.Code('n');
    ASSERT_NE(alt, 0);
    InEachRepeatMode(dlg.get(), [&](bool) {
        turns = 0;
        ASSERT_TRUE(AnswerTheCloseQuestion(keyboard, {alt, n}));
        HoldThenRelease(keyboard, n, 1000);
        keyboard.Release(alt);
        AllKeysHandled();
        EXPECT_EQ(turns, 0) << "the held Alt+N pressed 次頁";
        EXPECT_TRUE(dlg->isVisible()) << "the editor ended";
        EXPECT_TRUE(PressFreshAndCount(keyboard, {alt, n}, turns)) << "a fresh Alt+N pressed no 次頁";
        pumpEvents(200);
    });
}

}  // namespace
