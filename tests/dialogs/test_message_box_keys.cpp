// The letters of the message boxes' buttons typed without Alt: Kestrin's
// box and the collection programs' box take a plain (or shifted) letter for
// the shown button whose mnemonic it is; an auto-repeated key, a letter
// with Ctrl or Meta, a letter two shown buttons share, a hidden or disabled
// button's letter, and a letter without a button that has the focus answer
// nothing, and the box then still answers the writer's next key. The
// page-number dialog, whose field takes the letters, is left as it is.
// A key already down when a box shows answers nothing until it has been
// released (a letter, Alt with a letter, Enter, Esc and Space alike, in
// Kestrin's box, the collection box and Qt's box), whether the repeats come
// flagged, as plain presses or as a release and a press, and whether the
// program saw the key go down; after the release the key answers as ever.
// A key down when the box closes, seen going down or down since the box
// showed, types nothing into the window beneath until it has been released;
// a key down when a menu closes still reaches the menus open after it, and
// no window once none is. A release the program reads only after the key
// went down again is a release still.
// Keys handed on by an input method (fcitx5: no time, some presses without
// the scan code; ibus: late) all reach a field, and a release pairs with
// the press of its own key alone. The rows that need a filter that has seen
// no key before them make it forget what it followed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "base/color/ColorButton.h"
#include "childdlg/msgdlg.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PageNumberDlg.h"
#include "collection/PlenarUi.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ButtonLetters.h"
#include "platform/ui/HeldKeys.h"
#include "platform/ui/QtUiPorts.h"
#include "support/qt/GuiTestBase.h"

namespace {

// The boxes as their callers show them.
enum class Box {
    Notice,        // Kestrin, one button 確認(&X)
    YesNoAbort,    // Kestrin, はい(&Y) / いいえ(&N) / 中止(&E), はい focused
    OkCancel,      // Kestrin, OK / キャンセル (no letters), OK focused
    SharedLetter,  // Kestrin, 続行(&E) / 終了する(&E) / 中止(&X): E is shared
    YesNo,         // Plenar, flags 292: はい(&Y) / いいえ(&N), いいえ focused
    WarnClose,     // Plenar, flags 48: 閉じる, いいえ(&N) hidden
    PageNumber,    // Plenar's page-number dialog, its field focused
};

const char* BoxName(Box box)
{
    switch (box) {
    case Box::Notice: return "kestrin_notice";
    case Box::YesNoAbort: return "kestrin_yes_no_abort";
    case Box::OkCancel: return "kestrin_ok_cancel";
    case Box::SharedLetter: return "kestrin_shared_letter";
    case Box::YesNo: return "plenar_yes_no";
    case Box::WarnClose: return "plenar_warn_close";
    case Box::PageNumber: return "plenar_page_number";
    }
    return "";
}

struct Row {
    const char* what;
    Box box;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    const char* pressed;  // the button the key presses; null: none, the box stays open
    int result;           // what the call returns in the end
    int then = 0;         // the writer's next key when the box stayed open (0: it is closed)
    const char* disabled = nullptr;  // a button disabled before the key
    const char* focus = nullptr;     // the button given the focus before the key
    bool noFocus = false;            // no control has the focus
    const char* field = nullptr;     // the page-number field's text after the key
};

QAbstractButton* ButtonOf(QDialog& box, const char* caption)
{
    for (QAbstractButton* b : box.findChildren<QAbstractButton*>())
        if (b->text() == qFromCp932(caption)) return b;
    ADD_FAILURE() << "no button " << caption;
    return nullptr;
}

QString KeyText(int key, Qt::KeyboardModifiers modifiers)
{
    if (key < Qt::Key_A || key > Qt::Key_Z || (modifiers & ~Qt::KeyboardModifiers(Qt::ShiftModifier)))
        return {};
    const QChar c(key);
    return (modifiers & Qt::ShiftModifier) ? c : c.toLower();
}

// A key pressed and released on the focused control, as the keyboard types it:
// the release comes also when the press has closed the box.
void Type(QDialog& box, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
    const QString text = KeyText(key, modifiers);
    QTest::simulateEvent(target, true, key, modifiers, text, autoRepeat);
    QTest::simulateEvent(target, false, key, modifiers, text, autoRepeat);
}

class MessageBoxKeysTest : public testsupport::GuiTestBase {};

TEST_F(MessageBoxKeysTest, ButtonLettersAnswerWithoutAlt)
{
    const auto none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
               meta = Qt::MetaModifier;
    const Row rows[] = {
        {"notice: X is 確認", Box::Notice, Qt::Key_X, none, false, "確認(&X)", 2},
        {"Y is はい", Box::YesNoAbort, Qt::Key_Y, none, false, "はい(&Y)", 6},
        {"N is いいえ", Box::YesNoAbort, Qt::Key_N, none, false, "いいえ(&N)", 7},
        {"E is 中止", Box::YesNoAbort, Qt::Key_E, none, false, "中止(&E)", 2},
        {"Shift+Y is はい", Box::YesNoAbort, Qt::Key_Y, shift, false, "はい(&Y)", 6},
        {"an auto-repeated Y answers nothing; a fresh N does", Box::YesNoAbort, Qt::Key_Y, none,
         true, nullptr, 7, Qt::Key_N},
        {"Ctrl+Y answers nothing", Box::YesNoAbort, Qt::Key_Y, ctrl, false, nullptr, 7, Qt::Key_N},
        {"Meta+N answers nothing", Box::YesNoAbort, Qt::Key_N, meta, false, nullptr, 6, Qt::Key_Y},
        {"guard: a disabled はい answers nothing", Box::YesNoAbort, Qt::Key_Y, none, false, nullptr,
         7, Qt::Key_Return, "はい(&Y)"},
        {"without a focused button Y answers nothing", Box::YesNoAbort, Qt::Key_Y, none, false,
         nullptr, 2, 0, nullptr, nullptr, true},
        {"guard: OK has no letter", Box::OkCancel, Qt::Key_O, none, false, nullptr, 1,
         Qt::Key_Return},
        {"guard: キャンセル has no letter", Box::OkCancel, Qt::Key_C, none, false, nullptr, 1,
         Qt::Key_Return},
        {"a shared E presses neither", Box::SharedLetter, Qt::Key_E, none, false, nullptr, 2,
         Qt::Key_X},
        {"beside a shared letter X is 中止", Box::SharedLetter, Qt::Key_X, none, false, "中止(&X)",
         2},
        {"Y is はい", Box::YesNo, Qt::Key_Y, none, false, "はい(&Y)", 1},
        {"N is いいえ", Box::YesNo, Qt::Key_N, none, false, "いいえ(&N)", 2},
        {"Shift+Y is はい", Box::YesNo, Qt::Key_Y, shift, false, "はい(&Y)", 1},
        {"an auto-repeated Y answers nothing; a fresh Y does", Box::YesNo, Qt::Key_Y, none, true,
         nullptr, 1, Qt::Key_Y},
        {"Ctrl+Y answers nothing", Box::YesNo, Qt::Key_Y, ctrl, false, nullptr, 1, Qt::Key_Y},
        {"guard: a disabled はい answers nothing", Box::YesNo, Qt::Key_Y, none, false, nullptr, 2,
         Qt::Key_Return, "はい(&Y)"},
        {"the hidden いいえ(&N) answers nothing", Box::WarnClose, Qt::Key_N, none, false, nullptr, 1,
         Qt::Key_Return},
        {"guard: 閉じる has no letter", Box::WarnClose, Qt::Key_Y, none, false, nullptr, 1,
         Qt::Key_Return},
        {"guard: V types into the page-number field", Box::PageNumber, Qt::Key_V, none, false,
         nullptr, 0, 0, nullptr, nullptr, false, "v"},
        {"guard: E on 中止 leaves the page-number dialog open", Box::PageNumber, Qt::Key_E, none,
         false, nullptr, 0, 0, nullptr, "中止(&E)", false, "5"},
    };

    std::set<Box> grabbed;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(BoxName(row.box)) + ": " + qFromCp932(row.what).toStdString());
        QString pressed, pressedByKey;
        bool open = false;
        QString field;
        auto act = [&](QDialog& box) {
            for (QAbstractButton* b : box.findChildren<QAbstractButton*>())
                QObject::connect(b, &QAbstractButton::clicked, &box, [&pressed, b] {
                    if (pressed.isEmpty()) pressed = b->text();
                });
            if (grabbed.insert(row.box).second)
                testsupport::saveGrab(&box, std::string("message_box_keys_") + BoxName(row.box));
            if (row.disabled) ButtonOf(box, row.disabled)->setEnabled(false);
            if (row.focus) ButtonOf(box, row.focus)->setFocus();
            if (row.noFocus && box.focusWidget()) box.focusWidget()->clearFocus();
            Type(box, row.key, row.modifiers, row.autoRepeat);
            pressedByKey = pressed;
            open = box.isVisible();
            if (auto* edit = box.findChild<QLineEdit*>()) field = edit->text();
            if (!open) return;
            if (row.then) Type(box, row.then, Qt::NoModifier, false);
            if (box.isVisible()) box.reject();
        };

        int result = -1;
        auto run = [&](QDialog& box, auto show) {
            QTimer::singleShot(0, &box, [&] { act(box); });
            result = show();
        };
        switch (row.box) {
        case Box::Notice: {
            CMsgDlg box;
            run(box, [&] { return box.ShowMessage1(kMsgInformation, "確認(&X)", "登録しました。"); });
            break;
        }
        case Box::YesNoAbort: {
            CMsgDlg box;
            run(box, [&] {
                return box.ShowMessage3(kMsgInformation, "はい(&Y)", "いいえ(&N)", "中止(&E)",
                                        "変更を登録しますか？");
            });
            break;
        }
        case Box::OkCancel: {
            CMsgDlg box;
            run(box, [&] { return box.ShowMessage2(kMsgQuestion, "OK", "キャンセル", "続けますか？"); });
            break;
        }
        case Box::SharedLetter: {
            CMsgDlg box;
            run(box, [&] {
                return box.ShowMessage3(kMsgQuestion, "続行(&E)", "終了する(&E)", "中止(&X)",
                                        "どうしますか？");
            });
            break;
        }
        case Box::YesNo: {
            CMessageBoxDlg box;
            run(box, [&] { return box.Show("俳句集を閉じますか？", kMbAskDefaultNo); });
            break;
        }
        case Box::WarnClose: {
            CMessageBoxDlg box;
            run(box, [&] { return box.Show("ファイルがオープンできません", kMbWarnClose); });
            break;
        }
        case Box::PageNumber: {
            CPageNumberDlg box;
            box.count = 10;
            box.number = 5;
            run(box, [&] { return box.exec(); });
            break;
        }
        }
        EXPECT_EQ(pressedByKey, row.pressed ? qFromCp932(row.pressed) : QString());
        EXPECT_EQ(open, row.pressed == nullptr);
        EXPECT_EQ(result, row.result);
        if (row.field) {
            EXPECT_EQ(field, QString::fromLatin1(row.field));
        }
    }
}

// The keyboard of a held-key row, one token after the other:
//   +Y / -Y   Y is pressed / released: a key event as the platform delivers
//             it, to the main window before the box shows, to the box's
//             window after. Keys: Y, N, R (Return), E (Esc), S (Space)
//   +Y@0      ... at the time given in ms after the event before (else 40)
//   +%Y / -%Y Alt+Y pressed / released through Qt's own key path, which
//             offers it to the shortcuts first (Qt keys alone)
//   |         the box shows
//   ^Y / vY   the server's keymap: Y goes down / up (without an event)
//   *         the application becomes active
//   ~         the box's window gets the keyboard
//   !         after a key: this event answers the box (it stays open up to
//             there, and to the end when no event is marked)
struct HeldRow {
    const char* what;
    bool keymap;  // an X server: scan codes and a keymap; else Qt keys alone
    const char* keys;
    bool pressesAlone = false;  // the server granted repeats as presses alone
};

// The server's answer to the request for repeats as presses alone, while
// this lives: granted or refused (as it is offscreen).
class RepeatsReported {
public:
    explicit RepeatsReported(bool pressesAlone)
        : previous_(ui::SetRepeatReport([pressesAlone](bool on) { return on && pressesAlone; }))
    {
        ui::ReportRepeatsAsPressesAlone(true);
    }
    ~RepeatsReported()
    {
        ui::SetRepeatReport(previous_);
        ui::ReportRepeatsAsPressesAlone(true);
    }
    RepeatsReported(const RepeatsReported&) = delete;
    RepeatsReported& operator=(const RepeatsReported&) = delete;

private:
    const ui::RepeatReport previous_;
};

int KeyOf(char c)
{
    switch (c) {
    case 'Y': return Qt::Key_Y;
    case 'N': return Qt::Key_N;
    case 'R': return Qt::Key_Return;
    case 'E': return Qt::Key_Escape;
    default: return Qt::Key_Space;
    }
}

// X key codes of the keys.
quint32 ScanCode(int key)
{
    switch (key) {
    case Qt::Key_Y: return 29;
    case Qt::Key_N: return 57;
    case Qt::Key_Return: return 36;
    case Qt::Key_Escape: return 9;
    default: return 65;
    }
}

QString TextOf(int key)
{
    switch (key) {
    case Qt::Key_Return: return QStringLiteral("\r");
    case Qt::Key_Escape: return QString(QChar(27));
    case Qt::Key_Space: return QStringLiteral(" ");
    default: return QString(QChar(key).toLower());
    }
}

// A row's keyboard as the platform shows it: the server's keymap (the keys
// down in it; none with Qt keys alone), which the held-key filter reads
// while this lives, the events' clock, and key events sent spontaneous, as
// the platform delivers them.
class RowKeyboard {
public:
    explicit RowKeyboard(bool keymap)
        : keymap_(keymap), previous_(ui::SetKeymapSource([this]() -> std::optional<QSet<quint32>> {
              return keymap_ ? std::optional(down_) : std::nullopt;
          }))
    {
    }
    ~RowKeyboard() { ui::SetKeymapSource(previous_); }
    RowKeyboard(const RowKeyboard&) = delete;
    RowKeyboard& operator=(const RowKeyboard&) = delete;

    // Plays the tokens the tables share (* H ^K vK); false for any other.
    bool PlayShared(const std::string& t)
    {
        if (t == "*") {
            QApplicationStateChangeEvent active(Qt::ApplicationActive);
            QCoreApplication::sendEvent(qApp, &active);
        } else if (t == "H") {
            ui::HoldKeysDownNow();
        } else if (t[0] == '^') {
            down_.insert(ScanCode(KeyOf(t[1])));
        } else if (t[0] == 'v') {
            down_.remove(ScanCode(KeyOf(t[1])));
        } else {
            return false;
        }
        return true;
    }
    // A key event of the key to `to`, `after` ms after the event before;
    // an offer to the shortcuts starts ignored. Whether it was accepted.
    bool Send(QEvent::Type type, int key, ulong after, QObject* to)
    {
        time += after;
        QKeyEvent event(type, key, Qt::NoModifier, keymap_ ? ScanCode(key) : 0, 0, 0, TextOf(key));
        event.setTimestamp(time);
        QSpontaneKeyEvent::setSpontaneous(&event);
        if (type == QEvent::ShortcutOverride) event.ignore();
        qApp->notify(to, &event);
        return event.isAccepted();
    }
    // A +K / -K token's event (+K@ms: ms after the event before, else 40).
    void SendToken(const std::string& t, QObject* to)
    {
        const size_t at = t.find('@');
        Send(t[0] == '+' ? QEvent::KeyPress : QEvent::KeyRelease, KeyOf(t[1]),
             at == std::string::npos ? 40 : static_cast<ulong>(std::stol(t.substr(at + 1))), to);
    }
    // Every key up again, for the rows after this one.
    void ReleaseAll(std::initializer_list<int> keys, QWindow* to)
    {
        down_.clear();
        for (int key : keys) {
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, keymap_ ? ScanCode(key) : 0, 0, 0, {});
            up.setTimestamp(time += 1000);
            QSpontaneKeyEvent::setSpontaneous(&up);
            qApp->notify(to, &up);
        }
    }

private:
    ulong time = 1000;
    const bool keymap_;
    QSet<quint32> down_;
    const ui::KeymapSource previous_;
};

// The held-key rows run on Kestrin's box, the collection programs' box and
// Qt's box of the OK/Cancel question (no letters).
enum class HeldBox { Kestrin, Plenar, QtOkCancel };

const char* HeldBoxName(HeldBox box)
{
    switch (box) {
    case HeldBox::Kestrin: return "kestrin_yes_no_abort";
    case HeldBox::Plenar: return "plenar_yes_no";
    case HeldBox::QtOkCancel: return "qt_ok_cancel";
    }
    return "";
}

// What the box gives when the key answers it (0: the box is left open and
// rejected at the end). Kestrin's box focuses はい, the collection box
// いいえ, Qt's box OK (1; Cancel 2).
int ResultOf(HeldBox box, int key)
{
    const bool cancel = key == Qt::Key_Escape || key == 0;
    switch (box) {
    case HeldBox::Kestrin: return cancel ? 2 : key == Qt::Key_N ? 7 : 6;
    case HeldBox::Plenar: return cancel || key != Qt::Key_Y ? 2 : 1;
    case HeldBox::QtOkCancel: return cancel ? 2 : 1;
    }
    return -1;
}

TEST_F(MessageBoxKeysTest, AKeyHeldWhenTheBoxShowsAnswersOnlyAfterItsRelease)
{
    const HeldRow rows[] = {
        {"held before the box, repeated as plain presses", false, "+Y | +Y +Y -Y +Y!"},
        {"guard: pressed while the box is up", false, "| +Y!"},
        {"guard: released before the box", false, "+Y -Y | +Y!"},
        {"guard: another key than the held one", false, "+Y | +Y +N!"},
        {"down in the keymap though never seen, repeated as releases and presses", true,
         "^Y | +Y -Y +Y@0 -Y +Y@0 vY -Y ^Y +Y!"},
        {"released and pressed again 60 ms later, the release read after the press", true,
         "^Y +Y | +Y -Y +Y@60!"},
        {"... 2 ms later", true, "^Y +Y | +Y -Y +Y@2!"},
        {"... Enter", true, "^R +R | +R -R +R@60!"},
        {"the key went up after the repeat was made, before its release came", true,
         "^Y +Y | +Y vY -Y +Y@0 -Y ^Y +Y!"},
        {"... its repeat 1 ms after the release", true, "^Y +Y | +Y vY -Y +Y@1 -Y ^Y +Y!"},
        {"... its repeat 1 ms before the release", true, "^Y +Y | +Y vY -Y +Y@-1 -Y ^Y +Y!"},
        {"a real release, then a fresh press 2 ms after it", true, "^Y +Y | +Y vY -Y ^Y +Y@2!"},
        {"a real release, then a fresh press stamped 2 ms before it", true, "^Y +Y | +Y vY -Y ^Y +Y@-2!"},
        {"pressed while another program had the keyboard", true, "| ^Y * +Y +Y vY -Y ^Y +Y!"},
        {"released while another program had the keyboard", true, "^Y +Y | vY * ^Y +Y!"},
        {"released before the box had the keyboard, the release lost", true, "^Y +Y | vY ~ ^Y +Y!"},
        {"guard: held across the box's taking the keyboard", true, "^Y +Y | ~ +Y -Y +Y@0 vY -Y ^Y +Y!"},
        {"guard: pressed while the box is up, repeated, through the keymap", true, "| ^Y +Y!"},
        {"Alt with the held letter", false, "+Y | +%Y +%Y -%Y +%Y!"},
        {"Enter held, repeated as plain presses", false, "+R | +R +R -R +R!"},
        {"Enter held, repeated as releases and presses", true, "^R +R | +R -R +R@0 -R +R@0 vR -R ^R +R!"},
        {"guard: two quick presses of Enter", true, "^R +R vR -R | ^R +R!"},
        {"Esc held", false, "+E | +E +E -E +E!"},
        {"Esc held, repeated as releases and presses", true, "^E +E | +E -E +E@0 vE -E ^E +E!"},
        {"Space held: neither its repeats nor its release answer", false, "+S | +S +S -S +S -S!"},
        {"Space held, repeated as releases and presses", true, "^S +S | -S +S@0 -S +S@0 vS -S ^S +S -S!"},
        // Where the server reports repeats as presses alone every release
        // is real, whatever the times say.
        {"repeats as presses alone: released, pressed again 1 ms later", true, "^Y +Y | +Y -Y +Y@1!", true},
        {"... at the release's moment (no times, as fcitx5)", true, "^Y +Y | +Y +Y -Y +Y@0!", true},
        {"... the release read after the press, 60 ms later", true, "^Y +Y | +Y -Y +Y@60!", true},
        {"... Enter, two quick presses", true, "^R +R vR -R | ^R +R!", true},
        {"... held, repeated as plain presses", true, "^Y +Y | +Y +Y +Y vY -Y ^Y +Y!", true},
    };
    for (const HeldBox kind : {HeldBox::Kestrin, HeldBox::Plenar, HeldBox::QtOkCancel}) {
        for (const HeldRow& row : rows) {
            if (kind == HeldBox::QtOkCancel && std::string(row.keys).find_first_of("YN") != std::string::npos)
                continue;
            SCOPED_TRACE(std::string(HeldBoxName(kind)) + ": " + row.what + ": " + row.keys);
            const RepeatsReported report(row.pressesAlone);
            RowKeyboard keyboard(row.keymap);
            QWidget main;
            main.winId();
            QWidget* box = nullptr;
            int answeredAt = -1, marked = -1, markedKey = 0, token = 0;

            std::vector<std::string> tokens;
            std::istringstream in(row.keys);
            for (std::string t; in >> t;) tokens.push_back(t);
            auto play = [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i, ++token) {
                    const std::string& t = tokens[i];
                    if (t == "~") {
                        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
                        QSpontaneKeyEvent::setSpontaneous(&in);
                        qApp->notify(box->windowHandle(), &in);
                        continue;
                    }
                    if (keyboard.PlayShared(t)) continue;
                    const bool alt = t[1] == '%';
                    const int key = KeyOf(t[alt ? 2 : 1]);
                    if (t.back() == '!') {
                        marked = token;
                        markedKey = key;
                    }
                    const bool press = t[0] == '+';
                    QWindow* window = box ? box->windowHandle() : main.windowHandle();
                    if (alt) {
                        if (press) QTest::keyPress(window, static_cast<Qt::Key>(key), Qt::AltModifier);
                        else QTest::keyRelease(window, static_cast<Qt::Key>(key), Qt::AltModifier);
                        QTest::qWait(200);  // a shortcut clicks its button a moment later
                    } else {
                        keyboard.SendToken(t, window);
                    }
                    if (box && answeredAt < 0 && !box->isVisible()) answeredAt = token;
                }
            };
            const size_t show = std::find(tokens.begin(), tokens.end(), "|") - tokens.begin();
            ASSERT_LT(show, tokens.size());
            play(0, show);
            QTimer::singleShot(0, qApp, [&] {
                box = QApplication::activeModalWidget();
                if (!box) {
                    ADD_FAILURE() << "no box";
                    return;
                }
                ++token;
                play(show + 1, tokens.size());
                if (box->isVisible()) static_cast<QDialog*>(box)->reject();
            });
            int result = -1;
            switch (kind) {
            case HeldBox::Kestrin: {
                CMsgDlg msg;
                result = msg.ShowMessage3(kMsgInformation, "はい(&Y)", "いいえ(&N)", "中止(&E)", "変更を登録しますか？");
                break;
            }
            case HeldBox::Plenar: {
                CMessageBoxDlg msg;
                result = msg.Show("俳句集を閉じますか？", kMbAskDefaultNo);
                break;
            }
            case HeldBox::QtOkCancel:
                result = ui::QtQuestion().askOkCancel(nullptr, "確認", "続けますか？") ? 1 : 2;
                break;
            }
            EXPECT_EQ(answeredAt, marked) << "token index of the event that answered the box";
            EXPECT_EQ(result, ResultOf(kind, markedKey));
            keyboard.ReleaseAll({Qt::Key_Y, Qt::Key_N, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space},
                                main.windowHandle());
        }
    }
}

// A held key is withheld from modal windows alone: a window that is not
// modal still gets its presses and is still offered its shortcuts.
TEST_F(MessageBoxKeysTest, AHeldKeyStillReachesAWindowThatIsNotModal)
{
    QSet<quint32> keymap{ScanCode(Qt::Key_Y)};
    const ui::KeymapSource previous = ui::SetKeymapSource([&]() -> std::optional<QSet<quint32>> { return keymap; });
    QWidget main;
    main.winId();
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &active);  // Y is held from now on

    int presses = 0, overrides = 0;
    class Count : public QObject {
    public:
        Count(int& presses, int& overrides) : presses_(presses), overrides_(overrides) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress) ++presses_;
            if (event->type() == QEvent::ShortcutOverride) ++overrides_;
            return false;
        }
        int& presses_;
        int& overrides_;
    } count(presses, overrides);
    main.installEventFilter(&count);

    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress}) {
        QKeyEvent event(type, Qt::Key_Y, Qt::NoModifier, ScanCode(Qt::Key_Y), 0, 0, QStringLiteral("y"));
        event.setTimestamp(5000);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(type == QEvent::KeyPress ? static_cast<QObject*>(main.windowHandle()) : &main, &event);
    }
    EXPECT_EQ(overrides, 1) << "the held key's shortcut was claimed";
    EXPECT_EQ(presses, 1) << "the held key's press was withheld";

    keymap.clear();
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Y, Qt::NoModifier, ScanCode(Qt::Key_Y), 0, 0, {});
    up.setTimestamp(6000);
    QSpontaneKeyEvent::setSpontaneous(&up);
    qApp->notify(main.windowHandle(), &up);
    ui::SetKeymapSource(previous);
}

// Before a press is offered to the shortcuts (Alt with a button's letter),
// the focus widget may claim it: in a modal window a held key's press is
// claimed, also the repeat press that comes with a release taken for real.
TEST_F(MessageBoxKeysTest, AHeldKeysShortcutIsClaimedInAModalWindow)
{
    struct ClaimRow {
        const char* what;
        bool releasedFirst;  // a release (the keymap has the key up) before the press
        int after;           // ms between that release and the press
        bool claimed;
    } const rows[] = {
        {"held", false, 0, true},
        {"the repeat press with its release", true, 0, true},
        {"a fresh press after a real release", true, 2, false},
    };
    for (const ClaimRow& row : rows) {
        SCOPED_TRACE(row.what);
        QSet<quint32> keymap{ScanCode(Qt::Key_Y)};
        const ui::KeymapSource previous =
            ui::SetKeymapSource([&]() -> std::optional<QSet<quint32>> { return keymap; });
        QDialog box;
        box.setModal(true);
        auto* button = new QPushButton(QStringLiteral("&Y"), &box);
        box.show();  // Y is held from now on
        button->setFocus();
        ulong time = 9000;
        auto send = [&](QEvent::Type type, QObject* to) {
            QKeyEvent event(type, Qt::Key_Y, type == QEvent::KeyRelease ? Qt::NoModifier : Qt::AltModifier,
                            ScanCode(Qt::Key_Y), 0, 0, QStringLiteral("y"));
            event.setTimestamp(time);
            QSpontaneKeyEvent::setSpontaneous(&event);
            if (type == QEvent::ShortcutOverride) event.ignore();
            qApp->notify(to, &event);
            return event.isAccepted();
        };
        if (row.releasedFirst) {
            keymap.clear();
            send(QEvent::KeyRelease, box.windowHandle());
            keymap.insert(ScanCode(Qt::Key_Y));
            time += row.after;
        }
        EXPECT_EQ(send(QEvent::ShortcutOverride, button), row.claimed);
        keymap.clear();
        time += 1000;
        send(QEvent::KeyRelease, box.windowHandle());
        box.hide();
        ui::SetKeymapSource(previous);
    }
}

// A key down when a box closes (the key that answered it, or one held
// across it) or when the window comes back after another program ended
// reaches no window until it has been released, as the repeats and the
// release come: the field beneath gets none of it. Any other key, and the
// key itself once released, types at once, also when the program reads the
// release only after the key went down again. The keys as in the rows
// above, and:
//   H   the window comes back after another program ended
struct AfterRow {
    const char* what;
    bool keymap;
    const char* keys;
    const char* typed;          // the field beneath in the end, a # for each Enter it took
    bool pressesAlone = false;  // the server granted repeats as presses alone
};

TEST_F(MessageBoxKeysTest, AKeyDownWhenTheBoxClosesReachesNoWindowUntilReleased)
{
    const AfterRow rows[] = {
        {"the answering key's repeats as plain presses", true, "| ^Y +Y! +Y +Y vY -Y ^Y +Y", "y"},
        {"... as releases and presses", true, "| ^Y +Y! -Y +Y@0 -Y +Y@0 vY -Y ^Y +Y", "y"},
        {"... a repeat's release taken for real, its press 1 ms after it", true,
         "| ^Y +Y! +Y vY -Y ^Y +Y@1 +Y vY -Y", ""},
        {"Qt keys alone", false, "| +Y! +Y +Y -Y +Y", "y"},
        {"a key held across the box, still down when it closes", true, "^N +N | +N ^Y +Y! +N +N vN -N ^N +N", "nn"},
        {"another key pressed while the answering key is down", true, "| ^Y +Y! +Y ^N +N vN -N +Y", "n"},
        {"a key pressed before the program read the answer", true, "| ^Y ^N +Y! +N vN -N vY -Y", "n"},
        {"a key down as the box showed, never seen pressed, still down as another key answers it", true,
         "^Y | ^N +N! vN -N +Y +Y vY -Y ^Y +Y", "y"},
        {"a key seen down whose release was lost, pressed again", true, "^N +N vN | ^Y +Y! vY -Y ^N +N", "nn"},
        {"the window came back with the key down", true, "^Y H +Y +Y vY -Y ^Y +Y", "y"},
        {"... then the application became active", true, "^Y H * +Y vY -Y ^Y +Y", "y"},
        {"the answering key released and pressed again, the release read after the press", true,
         "| ^Y +Y! -Y +Y@60 vY -Y", "y"},
        {"the answering Enter's repeats as releases and presses", true, "| ^R +R! -R +R@0 -R +R@0 vR -R ^R +R",
         "#"},
        {"the answering Enter released and pressed again, the release read after the press", true,
         "| ^R +R! -R +R@60 vR -R", "#"},
        {"repeats as presses alone: the answering key released, pressed again 1 ms later", true,
         "| ^Y +Y! +Y vY -Y ^Y +Y@1 vY -Y", "y", true},
    };
    for (const AfterRow& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + row.keys);
        const RepeatsReported report(row.pressesAlone);
        RowKeyboard keyboard(row.keymap);
        QWidget main;
        auto* field = new QLineEdit(&main);
        QObject::connect(field, &QLineEdit::returnPressed, field, [field] { field->insert(QStringLiteral("#")); });
        main.show();
        field->setFocus();
        QWidget* box = nullptr;
        bool answered = false;

        std::vector<std::string> tokens;
        std::istringstream in(row.keys);
        for (std::string t; in >> t;) tokens.push_back(t);
        auto play = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const std::string& t = tokens[i];
                if (keyboard.PlayShared(t)) continue;
                const bool toBox = box && box->isVisible();
                keyboard.SendToken(t, toBox ? box->windowHandle() : main.windowHandle());
                if (t.back() == '!') {
                    EXPECT_TRUE(toBox && !box->isVisible()) << "the key did not answer the box";
                    answered = true;
                }
            }
        };
        const size_t show = std::find(tokens.begin(), tokens.end(), "|") - tokens.begin();
        play(0, std::min(show, tokens.size()));
        if (show < tokens.size()) {
            QTimer::singleShot(0, qApp, [&] {
                box = QApplication::activeModalWidget();
                if (!box) {
                    ADD_FAILURE() << "no box";
                    return;
                }
                play(show + 1, tokens.size());
                if (box->isVisible()) static_cast<QDialog*>(box)->reject();
            });
            CMsgDlg msg;
            msg.ShowMessage3(kMsgInformation, "はい(&Y)", "いいえ(&N)", "中止(&E)", "変更を登録しますか？");
            EXPECT_TRUE(answered);
        }
        EXPECT_EQ(field->text().toStdString(), row.typed);
        keyboard.ReleaseAll({Qt::Key_Y, Qt::Key_N, Qt::Key_Return}, main.windowHandle());
    }
}

// A key down when a menu closes (moving along the menu bar or out of a
// submenu closes one while another stays open or opens) still reaches the
// menus open after it, its repeats as they come, and is not claimed before
// the shortcuts there; once no menu is open it reaches no window until it
// has been released, nor a menu opened after that. A key down when a modal
// window closes or the window comes back reaches no menu either. The keys
// as in the rows above (sent to the menu on top, else the modal window,
// else the window beneath), and:
//   m   a menu pops up over the others (as a submenu or the menu bar's next)
//   x   the menu on top closes
//   M X a modal window shows, closes
//   s   Y offered to the shortcuts at the menu on top or the field
struct MenuRow {
    const char* what;
    const char* keys;
    int menus;          // presses of Y that reached a menu
    const char* typed;  // the field beneath in the end
    int claimed = 0;    // offers of Y claimed (s)
};

TEST_F(MessageBoxKeysTest, AKeyDownWhenAMenuClosesStillWalksTheMenus)
{
    const MenuRow rows[] = {
        {"along the menu bar, then out of the last menu", "m ^Y +Y x m +Y +Y x +Y vY -Y ^Y +Y", 3, "y"},
        {"out of a submenu into its menu", "m m ^Y +Y x +Y +Y x +Y vY -Y ^Y +Y", 3, "y"},
        {"offered to the shortcuts in the menus and after them", "m ^Y +Y x m s +Y x s vY -Y ^Y +Y", 2, "y", 1},
        {"repeats as releases and presses", "m ^Y +Y x m -Y +Y@0 -Y +Y@0 x -Y +Y@0 vY -Y ^Y +Y", 3, "y"},
        {"a repeat's release taken for real, its press 1 ms after it", "m ^Y +Y x m vY -Y ^Y +Y@1 x +Y vY -Y ^Y +Y",
         2, "y"},
        {"the application became active meanwhile", "m ^Y +Y x * +Y vY -Y ^Y +Y", 1, "y"},
        {"released and pressed again, the release read after the press", "m ^Y +Y x -Y +Y@60 vY -Y", 1, "y"},
        {"a menu opened after the key reached no window", "m ^Y +Y x +Y m +Y x vY -Y ^Y +Y", 1, "y"},
        {"the key that closed a modal window", "M ^Y +Y X m +Y +Y x vY -Y ^Y +Y", 0, "y"},
        {"the window came back with the key down, a menu closed since", "^Y H m +Y x m +Y vY -Y ^Y +Y x", 1, ""},
    };
    for (const MenuRow& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": " + row.keys);
        RowKeyboard keyboard(true);
        QWidget main;
        auto* field = new QLineEdit(&main);
        main.show();
        field->setFocus();
        QDialog modal(&main);
        modal.setModal(true);
        std::vector<std::unique_ptr<QMenu>> menus;
        int reached = 0, claimed = 0;
        class Count : public QObject {
        public:
            explicit Count(int& reached) : reached_(reached) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Y)
                    ++reached_;
                return false;
            }
            int& reached_;
        } count(reached);
        auto top = [&]() -> QWidget* {
            for (auto it = menus.rbegin(); it != menus.rend(); ++it)
                if ((*it)->isVisible()) return it->get();
            return modal.isVisible() ? &modal : &main;
        };
        std::istringstream in(row.keys);
        for (std::string t; in >> t;) {
            if (keyboard.PlayShared(t)) continue;
            if (t == "m") {
                menus.push_back(std::make_unique<QMenu>());
                menus.back()->addAction(QStringLiteral("a"));
                menus.back()->installEventFilter(&count);
                menus.back()->popup(QPoint(10 + 30 * static_cast<int>(menus.size()), 10));
                ASSERT_EQ(QApplication::activePopupWidget(), menus.back().get());
            } else if (t == "x") {
                top()->hide();
            } else if (t == "M") {
                modal.show();
                ASSERT_EQ(QApplication::activeModalWidget(), &modal);
            } else if (t == "X") {
                modal.hide();
            } else if (t == "s") {
                QWidget* to = top() == &main ? static_cast<QWidget*>(field) : top();
                if (keyboard.Send(QEvent::ShortcutOverride, Qt::Key_Y, 40, to)) ++claimed;
            } else {
                keyboard.SendToken(t, top()->windowHandle());
            }
        }
        EXPECT_EQ(reached, row.menus) << "presses of Y that reached a menu";
        EXPECT_EQ(field->text().toStdString(), row.typed);
        EXPECT_EQ(claimed, row.claimed) << "offers of Y claimed";
        for (auto& menu : menus) menu->hide();
        keyboard.ReleaseAll({Qt::Key_Y}, main.windowHandle());
    }
}

// The keys as an input method hands them on to a field in a modal dialog
// (as 俳句の追加's): fcitx5 hands every event on with no time (0) and some
// presses without their scan code (their releases with it); ibus hands each
// event on with its scan code and its server time once it has answered it,
// later than the keyboard (the keymap) changed. A key the writer typed
// reaches the field however each event names the key; a key held as the
// program becomes active or a box shows is still withheld where its events
// tell it so. The keys, one token after the other:
//   +k / -k   k is pressed / released, with its scan code (any small
//             letter, a digit, / or '); A C V are Ctrl+A, Ctrl+C, Ctrl+V
//             (offered to the shortcuts first); ! @ # ? " are Shift with 1
//             2 3 / ' (the same scan code: +! -1 is Shift+1 released after
//             Shift, its release named 1); $ is the Shift key itself
//   +k? / -k? ... without its scan code
//   +k~ / -k~ ... flagged by Qt as an auto-repeat
//   +k@ms     ... ms after the event before (else 40); fcitx5: always 0
//   ^k / vk   the server's keymap: k goes down / up
//   *         the application becomes active
//   B         a modal box shows over the dialog and hides again
//   [ ]       ... shows (the keys go to it) / hides (back to the field)
//   F         the dialog's window gets the focus again
//   m         a menu pops up over the dialog and closes again
//   #         the platform has no keymap from here on
//   =         ... no keyboard mapping from here on
// The keyboard mapping gives each scan code its key and, for a digit, /
// and ', its shifted key; Shift's code gives no key. Each row starts with a
// filter that has followed no key (none down, no scan code seen).
enum class InputMethod { Fcitx5, IBus };

struct ImeRow {
    const char* what;
    InputMethod im;
    const char* keys;
    const char* field;                // the field's text in the end (it starts empty)
    const char* clipboard = nullptr;  // the clipboard in the end (it starts "xy"); null: not checked
    int shifts = -1;                  // presses of Shift that reached the field; -1: not counted
};

// The shifted keys of the rows and the key each is Shift with.
constexpr std::pair<char, char> kShifted[] = {{'!', '1'}, {'@', '2'}, {'#', '3'}, {'?', '/'}, {'"', '\''}};

char Unshifted(char c)
{
    for (const auto& [shifted, base] : kShifted)
        if (c == shifted) return base;
    return c;
}

class ImeKeyboard {
public:
    explicit ImeKeyboard(InputMethod im)
        : im_(im),
          previous_(ui::SetKeymapSource([this]() -> std::optional<QSet<quint32>> {
              return keymap_ ? std::optional(down_) : std::nullopt;
          })),
          previousMapping_(ui::SetKeyMappingSource([this](quint32 code) -> std::optional<QSet<int>> {
              if (!mapping_) return std::nullopt;
              for (char c = 'a'; c <= 'z'; ++c)
                  if (Code(c) == code) return QSet<int>{KeyOf(c)};
              for (const auto& [shifted, base] : kShifted)
                  if (Code(base) == code) return QSet<int>{KeyOf(base), KeyOf(shifted)};
              return QSet<int>{};
          }))
    {
    }
    ~ImeKeyboard()
    {
        ui::SetKeymapSource(previous_);
        ui::SetKeyMappingSource(previousMapping_);
    }
    ImeKeyboard(const ImeKeyboard&) = delete;
    ImeKeyboard& operator=(const ImeKeyboard&) = delete;

    // The scan code of a key's character: a letter's, else that of the key
    // it is Shift with.
    static quint32 Code(char c)
    {
        if (c == '$') return 50;
        c = Unshifted(c);
        if (std::isalpha(static_cast<unsigned char>(c))) return 100 + static_cast<quint32>(std::tolower(c) - 'a');
        if (std::isdigit(static_cast<unsigned char>(c))) return 10 + static_cast<quint32>(c - '1');
        return c == '/' ? 61 : 48;
    }
    // The Qt key of a key's character (a letter's as Qt names it).
    static int KeyOf(char c)
    {
        if (c == '$') return Qt::Key_Shift;
        return std::isalpha(static_cast<unsigned char>(c)) ? Qt::Key_A + (std::tolower(c) - 'a') : c;
    }
    void NoKeymap() { keymap_ = false; }
    void NoMapping() { mapping_ = false; }
    // The key event of a +k / -k token, to the window and, for a press,
    // first offered to the shortcuts at the focus widget.
    void Play(const std::string& t, QWindow* window, QWidget* focus)
    {
        if (t[0] == '^') {
            down_.insert(Code(t[1]));
            return;
        }
        if (t[0] == 'v') {
            down_.remove(Code(t[1]));
            return;
        }
        const bool press = t[0] == '+';
        const char c = t[1];
        const bool ctrl = std::isupper(static_cast<unsigned char>(c));
        const int key = KeyOf(c);
        played_.insert(Unshifted(std::tolower(c)));
        const size_t at = t.find('@', 2);
        time_ += at == std::string::npos ? 40 : std::stol(t.substr(at + 1));
        const quint32 code = t.find('?', 2) == std::string::npos ? Code(c) : 0;
        const bool autoRepeat = t.find('~', 2) != std::string::npos;
        const ulong stamp = im_ == InputMethod::Fcitx5 ? 0 : time_;
        Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        if (Unshifted(c) != c || (c == '$' && press)) modifiers |= Qt::ShiftModifier;
        const QString text = c == '$' ? QString() : ctrl ? QString(QChar(c - 'A' + 1)) : QString(QChar(c));
        if (press) {
            QKeyEvent offer(QEvent::ShortcutOverride, key, modifiers, code, 0, 0, text, autoRepeat);
            offer.setTimestamp(stamp);
            offer.ignore();
            qApp->notify(focus, &offer);
        }
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, code, 0, 0, text, autoRepeat);
        event.setTimestamp(stamp);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(window, &event);
    }
    // Every key up again, for the rows after this one.
    void ReleaseAll(QWindow* to)
    {
        down_.clear();
        for (const char c : played_) Play(std::string("-") + c + "@1000", to, nullptr);
    }

private:
    const InputMethod im_;
    ulong time_ = 1000;
    bool keymap_ = true;
    bool mapping_ = true;
    QSet<quint32> down_;
    std::set<char> played_;
    const ui::KeymapSource previous_;
    const ui::KeyMappingSource previousMapping_;
};

TEST_F(MessageBoxKeysTest, KeysAnInputMethodHandsOnReachTheField)
{
    const auto fcitx = InputMethod::Fcitx5, ibus = InputMethod::IBus;
    const ImeRow rows[] = {
        {"a press without its scan code, released, the program activated, pressed again", fcitx,
         "+q? -q * +q? -q", "qq"},
        {"... Ctrl+A", fcitx, "+k -k +A? -A +k -k * +A? -A +k -k", "k"},
        {"... Ctrl+C", fcitx, "+k -k +A -A +C? -C +V -V +V -V * +A -A +C? -C", "kk", "kk"},
        {"... Ctrl+V", fcitx, "+V? -V * +V? -V", "xyxy"},
        {"a press without its scan code, released, a box shown and hidden, pressed again", fcitx,
         "+w? -w B +w? -w", "ww"},
        {"... Ctrl+A", fcitx, "+k -k +A? -A +k -k B +A? -A +k -k", "k"},
        {"... Ctrl+C", fcitx, "+k -k +A -A +C? -C +V -V +V -V B +A -A +C? -C", "kk", "kk"},
        {"... Ctrl+V", fcitx, "+V? -V B +V? -V", "xyxy"},
        {"... a menu shown and closed", fcitx, "+e? -e m +e? -e", "ee"},
        {"a press without its scan code whose release never came, the program activated", fcitx,
         "+r? * +r? -r", "rr"},
        {"... a box shown and hidden", fcitx, "+t? B +t? -t", "tt"},
        {"... a menu shown and closed", fcitx, "+y? m +y? -y", "yy"},
        {"... a box shown and hidden while another key is held", fcitx, "+g -g ^g +g +h? B +h? -h vg -g", "gghh"},
        {"a new key's first press without its scan code, down as its box closes: its repeats withheld", fcitx,
         "[ ^u +u? ] +u +u? vu -u ^u +u -u", "u"},
        {"... its release never came, the window focused again: pressed again", fcitx, "[ ^j +j? ] vj F +j? -j", "j"},
        {"a new key's first press without its scan code, held as the program is activated: its repeats withheld",
         fcitx, "^i +i? * +i? vi -i ^i +i -i", "ii"},
        {"held as the program is activated: a repeat's press without its scan code", fcitx,
         "+k -k ^k * +k? +k? vk -k ^k +k? -k", "kk"},
        {"... Ctrl+A", fcitx, "+k -k +A -A +k -k ^A * +A? +k -k vA -A", "kk"},
        {"held across a box: a repeat's press without its scan code", fcitx,
         "+k -k ^k +k B +k? +k? vk -k ^k +k? -k", "kkk"},
        {"held, released and pressed again", fcitx, "^k * +k -k +k -k", "k"},
        {"held, released and pressed again after a box", fcitx, "^k +k B +k -k +k -k", "kk"},
        {"a press, released, the program activated, pressed again", ibus, "+k -k * +k -k", "kk"},
        {"... a box shown and hidden", ibus, "+k -k B +k -k", "kk"},
        {"... Ctrl+A", ibus, "+k -k +A -A +k -k B +A -A +k -k", "k"},
        {"held as the program is activated, its repeats handed on late", ibus, "^k * +k vk +k -k ^k +k -k",
         "k"},
        {"held, released and pressed again, the release handed on after the press", ibus,
         "^k * +k vk ^k -k +k@60 -k", "k"},
        {"held: a repeat's release and press with one server time", ibus, "^k * +k -k +k@0 vk -k ^k +k -k",
         "k"},
        {"held across a box: a repeat's release and press with one server time", ibus,
         "^k +k B -k +k@0 vk -k ^k +k -k", "kk"},
        {"held across a box: its repeats flagged by Qt, as releases and presses with no time", fcitx,
         "^k +k B -k~ +k~ -k~ +k~ vk -k ^k +k -k", "kk"},
        // A press and its release that carry different Qt keys are one key.
        {"Shift+1 pressed as ! without its scan code, released as 1 with it, a box shown while an unseen key "
         "is held",
         fcitx, "+!? -1 ^z B vz +!? -1 +!? -1 +!? -1 +!? -1", "!!!!!"},
        {"... ? as Shift+/", fcitx, "+?? -/ ^z B vz +?? -/ +?? -/", "???"},
        {"... \" as Shift+'", fcitx, "+\"? -' ^z B vz +\"? -' +\"? -'", "\"\"\""},
        {"... # as Shift+3, held across the box", fcitx, "+#? ^z B vz -3 +#? -3 +#? -3", "###"},
        {"the other way round: pressed as @ with its scan code, released as 2 without it, no keymap", fcitx,
         "# +@ -2? B +@ -2? +@ -2? +@ -2? +@ -2?", "@@@@@"},
        {"guard: Shift+1 released as 1, both with their scan code", ibus, "+! -1 ^z B vz +! -1 +! -1", "!!!"},
        {"a release whose press was never seen leaves a key pressed without its scan code down", fcitx,
         "^p +p? ^o -o vo [ +p? ] +p? vp -p +p -p", "pp"},
        // A release of a key not down, its press never seen (made while
        // another program had the keyboard), ends no key still held: the
        // held key's repeats stay out of the field after the box.
        {"a release with its scan code ends no key down under another scan code, with no mapping", fcitx,
         "= ^k +k B -j +k +k vk -k ^k +k -k", "kk"},
        {"a release without its scan code ends no key that the keymap still has down", fcitx,
         "^2 +@ B -2? +@ +@ v2 -2? ^2 +@ -2?", "@@"},
        {"... nor, with no keymap, one whose scan code does not give the release's key", fcitx,
         "# +k B -j? +k +k -k +k -k", "kk"},
        {"Shift's release ends no key pressed without its scan code, with no mapping", fcitx,
         "= ^t +t? B -$ +t? +t? vt -t ^t +t? -t", "tt"},
        {"a release ends no Shift held, pressed without its scan code, with no mapping", fcitx,
         "= ^$ +$? B -j +$? +$? v$ -$ ^$ +$? -$", "", nullptr, 2},
    };
    for (const ImeRow& row : rows) {
        SCOPED_TRACE(std::string(row.im == fcitx ? "fcitx5: " : "ibus: ") + row.what + ": " + row.keys);
        ui::ForgetKeysForTests();
        ImeKeyboard keyboard(row.im);
        QApplication::clipboard()->setText(QStringLiteral("xy"));
        QDialog dialog;
        dialog.setModal(true);
        auto* field = new QLineEdit(&dialog);
        int shifts = 0;
        class CountShifts : public QObject {
        public:
            explicit CountShifts(int& shifts) : shifts_(shifts) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
                    ++shifts_;
                return false;
            }
            int& shifts_;
        } countShifts(shifts);
        field->installEventFilter(&countShifts);
        dialog.show();
        dialog.activateWindow();
        field->setFocus();
        QDialog box(&dialog);
        box.setModal(true);
        std::istringstream in(row.keys);
        for (std::string t; in >> t;) {
            if (t == "*") {
                QApplicationStateChangeEvent active(Qt::ApplicationActive);
                QCoreApplication::sendEvent(qApp, &active);
            } else if (t == "B") {
                box.show();
                ASSERT_EQ(QApplication::activeModalWidget(), &box);
                box.hide();
                dialog.activateWindow();
                field->setFocus();
            } else if (t == "[") {
                box.show();
                ASSERT_EQ(QApplication::activeModalWidget(), &box);
            } else if (t == "]") {
                box.hide();
                dialog.activateWindow();
                field->setFocus();
            } else if (t == "#") {
                keyboard.NoKeymap();
            } else if (t == "=") {
                keyboard.NoMapping();
            } else if (t == "F") {
                QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
                QCoreApplication::sendEvent(dialog.windowHandle(), &focusIn);
            } else if (t == "m") {
                QMenu menu;
                menu.addAction(QStringLiteral("a"));
                menu.popup(QPoint(10, 10));
                ASSERT_EQ(QApplication::activePopupWidget(), &menu);
                menu.hide();
            } else if (box.isVisible()) {
                keyboard.Play(t, box.windowHandle(), &box);
            } else {
                keyboard.Play(t, dialog.windowHandle(), field);
            }
        }
        EXPECT_EQ(field->text().toStdString(), row.field);
        if (row.clipboard) {
            EXPECT_EQ(QApplication::clipboard()->text().toStdString(), row.clipboard);
        }
        if (row.shifts >= 0) {
            EXPECT_EQ(shifts, row.shifts) << "presses of Shift that reached the field";
        }
        keyboard.ReleaseAll(dialog.windowHandle());
    }
}

// Alt with a letter that answers the box through its button's shortcut,
// handed on without its scan code (the shortcut takes the press, which never
// reaches the window): kept down, its repeats press no button of the window
// beneath until it has been released, whether or not the filter has seen
// the letter's scan code before (each row starts with a filter that has
// followed no key).
TEST_F(MessageBoxKeysTest, AnAltLetterThatAnsweredTheBoxPressesNothingBeneathUntilReleased)
{
    const struct {
        const char* what;
        bool learned;  // N typed before with its scan code (and an X server's keymap)
    } rows[] = {
        {"a letter never seen with its scan code", false},
        {"a letter seen with its scan code before", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ui::ForgetKeysForTests();
        RowKeyboard keyboard(row.learned);
        QWidget main;
        auto* next = new QPushButton(QStringLiteral("&N"), &main);
        int turns = 0;
        QObject::connect(next, &QAbstractButton::clicked, [&] { ++turns; });
        main.show();
        main.activateWindow();
        if (row.learned) {
            keyboard.PlayShared("^N");
            keyboard.SendToken("+N", main.windowHandle());
            keyboard.PlayShared("vN");
            keyboard.SendToken("-N", main.windowHandle());
        }
        const auto alt = [&](bool press, QWindow* window) {
            if (press) QTest::keyPress(window, Qt::Key_N, Qt::AltModifier);
            else QTest::keyRelease(window, Qt::Key_N, Qt::AltModifier);
            QTest::qWait(200);  // a shortcut clicks its button a moment later
        };
        QTimer::singleShot(0, qApp, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return ADD_FAILURE() << "no box";
            keyboard.PlayShared("^N");
            alt(true, box->windowHandle());
            if (box->isVisible()) static_cast<QDialog*>(box)->reject();
        });
        CMsgDlg msg;
        EXPECT_EQ(msg.ShowMessage3(kMsgInformation, "はい(&Y)", "いいえ(&N)", "中止(&E)", "変更を登録しますか？"), 7);
        main.activateWindow();
        alt(true, main.windowHandle());  // repeats, as plain presses
        alt(true, main.windowHandle());
        EXPECT_EQ(turns, 0) << "the held Alt+N pressed the button beneath";
        keyboard.PlayShared("vN");
        alt(false, main.windowHandle());
        alt(true, main.windowHandle());
        alt(false, main.windowHandle());
        EXPECT_EQ(turns, 1) << "a fresh Alt+N";
    }
}

// A press of a key the filter has down already is a repeat, however Qt
// flags it (where the server reports repeats as presses alone it flags
// none): it presses no button by its letter and no colour button by Enter a
// second time; released and pressed again the key acts. A press offered to
// the shortcuts first is one press. The keys to the box's window, as above.
TEST_F(MessageBoxKeysTest, APressOfAKeyAlreadyDownIsARepeat)
{
    const struct {
        const char* what;
        bool offered;  // each press offered to the shortcuts first, as Qt does
    } rows[] = {
        {"presses alone", false},
        {"presses offered to the shortcuts first", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RowKeyboard keyboard(true);
        QDialog dialog;
        auto* button = new CColorButton(&dialog);
        button->SetWindowText("次の句(&N)");
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        dialog.show();
        button->setFocus();
        const auto key = [&](const char* t, QWidget* focus) {
            if (row.offered && t[0] == '+') keyboard.Send(QEvent::ShortcutOverride, KeyOf(t[1]), 0, focus);
            keyboard.SendToken(t, focus->window()->windowHandle());
            QCoreApplication::processEvents();  // the colour button clicks after the key
        };
        keyboard.PlayShared("^R");
        key("+R", button);
        EXPECT_EQ(clicks, 1) << "Enter on the colour button";
        key("+R", button);
        key("+R", button);
        EXPECT_EQ(clicks, 1) << "Enter's repeats";
        keyboard.PlayShared("vR");
        key("-R", button);
        keyboard.PlayShared("^R");
        key("+R", button);
        EXPECT_EQ(clicks, 2) << "Enter pressed again";
        keyboard.PlayShared("vR");
        key("-R", button);

        bool repeatAnswered = false;
        QTimer::singleShot(0, qApp, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return ADD_FAILURE() << "no box";
            box->focusWidget()->clearFocus();
            keyboard.PlayShared("^Y");
            key("+Y", box);  // no button has the focus: answers nothing
            ButtonOf(*static_cast<QDialog*>(box), "はい(&Y)")->setFocus();
            key("+Y", box);
            repeatAnswered = !box->isVisible();
            keyboard.PlayShared("vY");
            key("-Y", box);
            keyboard.PlayShared("^Y");
            key("+Y", box);
            keyboard.PlayShared("vY");
            if (box->isVisible()) static_cast<QDialog*>(box)->reject();
        });
        CMsgDlg msg;
        EXPECT_EQ(msg.ShowMessage3(kMsgInformation, "はい(&Y)", "いいえ(&N)", "中止(&E)", "変更を登録しますか？"), 6);
        EXPECT_FALSE(repeatAnswered) << "Y's repeat answered the box";
        keyboard.ReleaseAll({Qt::Key_Y, Qt::Key_Return}, dialog.windowHandle());
    }
}

}  // namespace
