// The keyboard after a modal window closes, under a real X server with
// openbox (scripts/with-openbox.sh), typed at through the server (XTest).
//
// When a box is answered and the dialog that showed it closes within the
// answer, openbox handles the box's close by giving the keyboard to the
// dialog; when the dialog's own close has already reached the server by
// then, openbox finds the dialog about to go, the window beneath still
// blocked by it, and leaves the keyboard on a window of its own. Which comes
// first is a race; the rows here make the dialog's close come first every
// time by holding the server (on the program's own connection) from the
// box's hide to the dialog's. The window beneath, the one that opened the
// dialog, must then have the keyboard: in a small fixture, and after
// Kestrin's export and manual backup, whose last box closes their dialog.
// A window of another program that has the keyboard keeps it when a dialog
// of the program closes.
//
// Whether the window manager would have given the keyboard beneath on its
// own anyway depends on more than the order of the two closes; the rows
// therefore also check the window the program asks to activate
// (ModalFocus's activation seam, which passes the request on).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/KestrinAppTest.h"
#include "app/KestrinView.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "childdlg/BackupDlg.h"
#include "childdlg/ExportDlg.h"
#include "childdlg/msgdlg.h"
#include "platform/ui/HeldKeys.h"
#include "platform/ui/ModalFocus.h"
#include "platform/ui/QtUiPorts.h"
#include "support/qt/GuiTest.h"
#include "wm/ServerKeyboard.h"
#include "wm/WmTestSupport.h"

namespace {

using testsupport::pumpEvents;

constexpr xcb_keysym_t kReturn = 0xff0d, kAlt = 0xffe9;

// Another client of the X server: the keyboard as a person types on it
// (XTest), the server's input focus, and a window of another program.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient()
    {
        CloseWindow();
        xcb_disconnect(c_);
    }
    bool Ok() const { return !xcb_connection_has_error(c_); }

    // Presses the keys in turn and releases them in the opposite order.
    void Type(const std::vector<xcb_keysym_t>& keys)
    {
        for (xcb_keysym_t key : keys) Send(XCB_KEY_PRESS, Code(key));
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) Send(XCB_KEY_RELEASE, Code(*key));
    }

    xcb_window_t Focus()
    {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }

    // Maps a window of this client, as another program's, and has the
    // window manager give it the keyboard as a click on it would; false
    // when it did not get it.
    bool MoveToOwnWindow()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t background = screen->white_pixel;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 1500, 50, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
        const xcb_atom_t active = Atom("_NET_ACTIVE_WINDOW");
        for (int i = 0; i < 30 && Focus() != window_; ++i) {
            xcb_client_message_event_t event = {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window_;
            event.type = active;
            event.data.data32[0] = 2;  // a request of the user's
            xcb_send_event(c_, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(c_);
            pumpEvents(100);
        }
        return Focus() == window_;
    }
    xcb_window_t Window() const { return window_; }

    // Whether the window manager has handled all that reached the server
    // before the call, the program's requests included: asked for a new
    // window's frame (_NET_REQUEST_FRAME_EXTENTS), it answers in its turn.
    bool WindowManagerCaughtUp()
    {
        xcb_connection_t* program = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        std::free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t probe = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = probe;
        event.type = Atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
        const xcb_atom_t extents = Atom("_NET_FRAME_EXTENTS");
        const bool answered = testsupport::waitFor([&] {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            const bool set = reply && reply->value_len == 4;
            std::free(reply);
            return set;
        });
        xcb_destroy_window(c_, probe);
        xcb_flush(c_);
        return answered;
    }
    void CloseWindow()
    {
        if (!window_) return;
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        window_ = 0;
    }

private:
    xcb_keycode_t Code(xcb_keysym_t symbol) const { return wmtest::KeyCodeOf(c_, symbol); }
    // Sends the event and waits until the server has taken it.
    void Send(uint8_t type, xcb_keycode_t code)
    {
        EXPECT_NE(code, 0) << "a key the keyboard does not have";
        xcb_test_fake_input(c_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Focus();
    }
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

// Makes the window manager meet the box's close only after the owner's: the
// server is held for the program's own connection from the box's hide to
// the owner's (at most 2 s), so that both closes have reached the server
// before the window manager handles the first.
class OwnerClosesBeforeTheWmActs : public QObject {
public:
    OwnerClosesBeforeTheWmActs(QWidget* box, QWidget* owner) : box_(box), owner_(owner)
    {
        qApp->installEventFilter(this);
    }
    ~OwnerClosesBeforeTheWmActs() override { Release(); }
    bool held = false;  // the server was held from the box's hide

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Hide) return false;
        if (watched == box_ && !grabbed_) {
            xcb_grab_server(Connection());
            xcb_flush(Connection());
            grabbed_ = held = true;
            QTimer::singleShot(2000, this, [this] { Release(); });
        } else if (watched == owner_) {
            Release();
        }
        return false;
    }

private:
    static xcb_connection_t* Connection()
    {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }
    void Release()
    {
        if (!grabbed_) return;
        grabbed_ = false;
        xcb_ungrab_server(Connection());
        xcb_flush(Connection());
    }

    QPointer<QWidget> box_, owner_;
    bool grabbed_ = false;
};

// The window has the keyboard: the server's input focus is on it and the
// program has seen it come.
bool HasKeyboard(OtherClient& x, const QWidget* window)
{
    return testsupport::waitFor([&] { return x.Focus() == window->winId() && window->isActiveWindow(); });
}

// The window has the keyboard, for the server and for the program, and the
// requests of its showing have all been handled: false when it did not get
// the keyboard.
bool Settled(OtherClient& x, QWidget* window)
{
    const bool active =
        testsupport::waitFor([&] { return x.Focus() == window->winId() && window->isActiveWindow(); });
    EXPECT_TRUE(x.WindowManagerCaughtUp()) << "the window manager did not answer";
    return active;
}

// Brings the window up framed, active, with the keyboard.
bool ReadyForKeys(OtherClient& x, QWidget* window)
{
    if (!wmtest::WaitFramed(window)) return false;
    window->activateWindow();
    return Settled(x, window);
}

// Answers the next boxes in turn, each with its keys once it has the
// keyboard; beforeLast runs with the last box just before its keys.
void AnswerBoxes(OtherClient& x, std::vector<std::vector<xcb_keysym_t>> answers,
                 std::function<void(CMsgDlg*)> beforeLast = {})
{
    if (answers.empty()) return;
    testsupport::watchModal([&x, answers = std::move(answers), beforeLast](QWidget* modal) mutable {
        auto* box = qobject_cast<CMsgDlg*>(modal);
        if (!box || box->property("answeredByKeys").toBool()) return false;
        box->setProperty("answeredByKeys", true);
        if (!Settled(x, box)) ADD_FAILURE() << "the box did not get the keyboard";
        const std::vector<xcb_keysym_t> keys = answers.front();
        answers.erase(answers.begin());
        if (answers.empty() && beforeLast) beforeLast(box);
        x.Type(keys);
        AnswerBoxes(x, std::move(answers), beforeLast);
        return true;
    });
}

// Records each window the program asks to activate as a modal window
// closes, and asks for it.
class AskedWindows {
public:
    AskedWindows()
    {
        ui::SetModalFocusActivation([this](QWindow* window) {
            windows.push_back(window);
            window->requestActivate();
        });
    }
    ~AskedWindows() { ui::SetModalFocusActivation({}); }
    // Their titles.
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (QWindow* window : windows) titles.push_back(window->title().toStdString());
        return titles;
    }
    std::vector<QWindow*> windows;
};

std::string KeyName(xcb_keysym_t key) { return key == kReturn ? "Enter" : std::string(1, static_cast<char>(key)); }

class ModalFocusTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        ui::FollowHeldKeys();
        ASSERT_TRUE(x.Ok()) << "no X server";
        main = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(main.get());
        field = new QLineEdit(main.get());
        layout->addWidget(field);
        main->setWindowTitle(QStringLiteral("beneath"));
        main->setGeometry(100, 100, 500, 300);
        main->show();
        ASSERT_TRUE(ReadyForKeys(x, main.get())) << "no window manager framed and activated the window";
        SetMessageSink(nullptr);  // the real box
    }
    void TearDown() override { main.reset(); }

    // The main window has the keyboard: the server's focus, and a letter
    // typed goes into its field.
    void ExpectTheKeyboardBeneath()
    {
        EXPECT_TRUE(HasKeyboard(x, main.get())) << "the input focus is on 0x" << std::hex << x.Focus();
        field->setFocus();
        field->clear();
        x.Type({'k'});
        EXPECT_TRUE(testsupport::waitFor([&] { return field->text() == QStringLiteral("k"); }))
            << "k typed: \"" << field->text().toStdString() << "\"";
    }

    OtherClient x;
    std::unique_ptr<QWidget> main;
    QLineEdit* field = nullptr;
    AskedWindows asked;
};

// A dialog that closes within the answer to its box (x), as the export and
// the backup do: the main window beneath has the keyboard whichever close
// the window manager meets first.
TEST_F(ModalFocusTest, TheWindowBeneathHasTheKeyboardAfterADialogClosesWithinItsBoxsAnswer)
{
    const struct {
        const char* what;
        bool ownerFirst;  // both closes reach the server before the window manager acts
    } rows[] = {
        {"the dialog's close before the window manager acts", true},
        {"the window manager acting between the two", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QDialog dialog(main.get());
        dialog.setWindowTitle(QStringLiteral("dialog"));
        dialog.resize(300, 200);
        std::unique_ptr<OwnerClosesBeforeTheWmActs> order;
        testsupport::onNextModal<QDialog>([&](QDialog* shown) {
            EXPECT_EQ(shown, &dialog);
            if (!Settled(x, &dialog)) ADD_FAILURE() << "the dialog did not get the keyboard";
            AnswerBoxes(x, {{'x'}}, [&](CMsgDlg* box) {
                if (row.ownerFirst) order = std::make_unique<OwnerClosesBeforeTheWmActs>(box, &dialog);
            });
            CMsgDlg(&dialog).ShowMessage1(kMsgInformation, "確認(&X)", "終わりました。");
            if (!row.ownerFirst && !Settled(x, &dialog)) ADD_FAILURE() << "the dialog did not get the keyboard back";
            dialog.accept();
        });
        asked.windows.clear();
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_TRUE(!order || order->held) << "the server was not held";
        order.reset();
        // The box's close asks for the dialog, the dialog's for the window
        // beneath.
        EXPECT_EQ(asked.Titles(), (std::vector<std::string>{"dialog", "beneath"}));
        ExpectTheKeyboardBeneath();
        ASSERT_TRUE(ReadyForKeys(x, main.get()));
    }
}

// The writer has moved to another program's window when a dialog of the
// program closes on its own: that window keeps the keyboard. Also when a
// box of the dialog was answered by a key before.
TEST_F(ModalFocusTest, AnotherProgramsWindowKeepsTheKeyboardWhenADialogCloses)
{
    const struct {
        const char* what;
        bool boxFirst;
    } rows[] = {
        {"a dialog that had the keyboard", false},
        {"a dialog whose box was answered first", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QDialog dialog(main.get());
        dialog.setWindowTitle(QStringLiteral("dialog"));
        dialog.resize(300, 200);
        testsupport::onNextModal<QDialog>([&](QDialog*) {
            if (!Settled(x, &dialog)) ADD_FAILURE() << "the dialog did not get the keyboard";
            if (row.boxFirst) {
                AnswerBoxes(x, {{'x'}});
                CMsgDlg(&dialog).ShowMessage1(kMsgInformation, "確認(&X)", "終わりました。");
                if (!Settled(x, &dialog)) ADD_FAILURE() << "the dialog did not get the keyboard back";
            }
            if (!x.MoveToOwnWindow()) ADD_FAILURE() << "the other window did not get the keyboard";
            if (!testsupport::waitFor([] { return !QGuiApplication::focusWindow(); }))
                ADD_FAILURE() << "the program did not see the keyboard go";
            asked.windows.clear();
            dialog.reject();
        });
        dialog.exec();
        EXPECT_EQ(asked.Titles(), std::vector<std::string>{}) << "the program asked for a window";
        // What the program asked of the server or the window manager at the
        // close has been done.
        EXPECT_TRUE(x.WindowManagerCaughtUp()) << "the window manager did not answer";
        EXPECT_EQ(x.Focus(), x.Window()) << "the input focus is on 0x" << std::hex << x.Focus();
        EXPECT_FALSE(main->isActiveWindow());
        x.CloseWindow();
        ASSERT_TRUE(ReadyForKeys(x, main.get()));
    }
}

// Kestrin with its real boxes and progress window.
class KestrinModalFocusTest : public apptest::KestrinAppTest {
protected:
    void SetUp() override
    {
        KestrinAppTest::SetUp();
        ui::InstallQtUiPorts();
    }
    void TearDown() override
    {
        ui::RemoveQtUiPorts();
        SetMessageSink(&sink);
        KestrinAppTest::TearDown();
    }
};

// The export and the manual backup close their dialog within the answer to
// their last box (「俳句帳の書出に成功しました。」,
// 「俳句データのバックアップが終了しました。」), that box answered by a key
// and the dialog's close reaching the server before the window manager acts:
// the main window has the keyboard, and Alt+F opens the ﾌｧｲﾙ menu.
TEST_F(KestrinModalFocusTest, TheMainWindowHasTheKeyboardAfterTheLastBoxOfTheExportAndTheBackup)
{
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    OtherClient x;
    ASSERT_TRUE(x.Ok()) << "no X server";
    ASSERT_TRUE(ReadyForKeys(x, frame)) << "no window manager framed and activated the window";
    QMenu* fileMenu = frame->menuBar()->actions().front()->menu();
    ASSERT_NE(fileMenu, nullptr);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    SetMessageSink(nullptr);  // the real boxes

    const struct {
        bool backup;  // else the export
        xcb_keysym_t key;
    } rows[] = {{false, 'x'}, {false, kReturn}, {true, 'x'}, {true, kReturn}};
    int run = 0;
    AskedWindows asked;
    for (const auto& row : rows) {
        asked.windows.clear();
        SCOPED_TRACE(std::string(row.backup ? "backup" : "export") + ", the last box answered by " + KeyName(row.key));
        const std::string target = out.filePath(QString::number(++run)).toStdString();
        std::unique_ptr<OwnerClosesBeforeTheWmActs> order;
        bool shown = false;
        const auto answer = [&](QDialog* dlg, QAbstractButton* go) {
            shown = true;
            if (!Settled(x, dlg)) ADD_FAILURE() << "the dialog did not get the keyboard";
            AnswerBoxes(x, {{'y'}, {row.key}},  // はい(&Y); the last box's 確認(&X)
                        [&order, dlg](CMsgDlg* box) {
                            order = std::make_unique<OwnerClosesBeforeTheWmActs>(box, dlg);
                        });
            QTimer::singleShot(0, go, [go] { go->click(); });
        };
        if (row.backup) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(target)));
            testsupport::onNextModal<CBackupDlg>([&](CBackupDlg* dlg) {
                dlg->DestinationEdit()->SetWindowText(target);
                answer(dlg, dlg->OkButton());
            });
            frame->View()->OnCommand(ID_BACKUP);
        } else {
            testsupport::onNextModal<CExportDlg>([&](CExportDlg* dlg) {
                dlg->SetFormat(0);
                dlg->SetFileName(target + ".kt");
                answer(dlg, dlg->OkButton());
            });
            frame->View()->OnCommand(ID_NOTEBOOK_EXPORT);
        }
        ASSERT_TRUE(shown) << "no dialog";
        ASSERT_TRUE(order && order->held) << "the last box was not answered";
        order.reset();
        ASSERT_FALSE(asked.windows.empty()) << "the program asked for no window";
        EXPECT_EQ(asked.windows.back(), frame->windowHandle()) << "the dialog's close did not ask for the main window";
        EXPECT_TRUE(HasKeyboard(x, frame)) << "the input focus is on 0x" << std::hex << x.Focus();
        x.Type({kAlt, 'f'});
        EXPECT_TRUE(testsupport::waitFor([&] { return fileMenu->isVisible(); })) << "Alt+F opened no menu";
        fileMenu->close();
        pumpEvents(100);
        ASSERT_TRUE(ReadyForKeys(x, frame));
    }
}

}  // namespace
