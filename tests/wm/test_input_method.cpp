// Keys typed through an input method under a real X server (Xvfb with
// openbox, see scripts/with-openbox.sh), through the server itself (XTest):
// in Kestrin's 俳句の追加, after its 追加(A) has opened the entry dialog and
// its 中止(E) closed it again, every key typed at 30 ms into 俳句, 作者 and
// 場所 (200 in all, each field's text first chosen with Ctrl+A) reaches its
// field and is stored whole by 登録 pressed with Enter; the お知らせ box
// that follows is answered by Enter, and Enter pressed again on 登録 (for a
// second haiku, its keys in before the focus moves) acts at once. Run under
// scripts/with-input-method.sh (fcitx5 with anthy, ibus with ibus-anthy;
// KESTRIN_INPUT_METHOD names it), the row first makes sure that Qt hands the
// keys to that input method: with it switched on for 俳句 (and read back
// from the input method), k a Enter gives か there. Text still being
// composed in 場所 is what Alt+S on 登録 stores. Without the script it runs
// with no input method (and the composing row is skipped).
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/KestrinAppTest.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/SyousaiDlg.h"
#include "app/ToukuInfoInpDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "childdlg/msgdlg.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/SD_honbun.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTest.h"
#include "wm/InputMethodSwitch.h"
#include "wm/ServerKeyboard.h"
#include "wm/WmTestSupport.h"

namespace {

using testsupport::kLoadedWaitMs;
using testsupport::pumpEvents;

using wmtest::ServerKeyboard;

constexpr xcb_keysym_t kReturn = 0xff0d, kControl = 0xffe3, kAlt = 0xffe9;

using wmtest::InputMethodName;

// Waits for what keys typed do: they pass the input method's round trip.
bool WaitForKeys(const std::function<bool()>& done) { return testsupport::waitFor(done, wmtest::KeysRoundTripMs()); }

// The Qt input context the input method needs.
const char* QtModuleOf(const std::string& im) { return im == "fcitx5" ? "fcitx" : "ibus"; }

// Switches the input method on (anthy) or off (the plain keyboard) for the
// focused field (see wmtest::InputMethodSwitch); false, with the failure,
// when it did not switch.
bool SwitchInputMethod(wmtest::InputMethodSwitch& im, bool on)
{
    const bool done = im.Switch(on);
    if (!done) ADD_FAILURE() << "switching the input method " << (on ? "on" : "off") << " failed: " << im.Why();
    return done;
}

// The keys of a field's text: letters and digits as a writer runs them
// together, doubled letters among them.
std::string KeysFor(int count, unsigned seed)
{
    static const char keys[] = "kigonatsuhrmeyw0123456789";
    std::string text;
    while (static_cast<int>(text.size()) < count) {
        seed = seed * 1103515245u + 12345u;
        const char c = keys[(seed >> 16) % (sizeof keys - 1)];
        text += c;
        if ((seed >> 8) % 7 == 0 && static_cast<int>(text.size()) < count) text += c;
    }
    return text;
}

// Brings the main window up framed, active, with the keyboard.
bool ReadyForKeys(QWidget* window)
{
    if (!wmtest::WaitFramed(window)) return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The text as 俳句 stores it: letters and digits full width (CP932).
std::string FullWidth(const std::string& text)
{
    std::string wide;
    for (const char c : text) {
        wide += '\x82';
        wide += static_cast<char>(c >= 'a' && c <= 'z' ? 0x81 + (c - 'a') : 0x4f + (c - '0'));
    }
    return wide;
}

// The text of a column of the notebook's haiku `back` rows from its end
// (-1 the last).
std::string HaikuColumn(int32_t back, int32_t code)
{
    CHaikuTable* table = SD_honbun_table();
    if (!table || table->Count() + back < 0) return {};
    CHaikuRecord record(table);
    if (record.Move(table->Count() + back) != 0) return {};
    char text[1024] = {};
    record.GetColumnText(text, sizeof text, code);
    return text;
}

// The text being composed in a field, as the input method last showed it
// there.
class PreeditWatch : public QObject {
public:
    explicit PreeditWatch(QWidget* field) : field_(field) { field->installEventFilter(this); }
    ~PreeditWatch() override { field_->removeEventFilter(this); }
    QString text;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::InputMethod) text = static_cast<QInputMethodEvent*>(event)->preeditString();
        return false;
    }

private:
    QWidget* field_;
};

class KestrinInputMethodTest : public apptest::KestrinAppTest {};

TEST_F(KestrinInputMethodTest, EveryKeyTypedReachesTheFieldsOfTheHaikuInput)
{
    const std::string im = InputMethodName();
    if (!im.empty()) {
        ASSERT_TRUE(im == "fcitx5" || im == "ibus") << "unknown input method " << im;
        ASSERT_EQ(qgetenv("QT_IM_MODULE").toStdString(), QtModuleOf(im)) << "Qt is not set to the input method";
    }
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr) << "Kestrin did not start";
    ASSERT_TRUE(ReadyForKeys(frame)) << "no window manager framed and activated the window";
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok()) << "no X server";
    auto code = [&](xcb_keysym_t symbol) {
        const xcb_keycode_t c = keyboard.Code(symbol);
        EXPECT_NE(c, 0) << "no key for symbol " << symbol;
        return c;
    };
    const xcb_keycode_t enter = code(kReturn), control = code(kControl), alt = code(kAlt);
    ASSERT_FALSE(HasFailure());
    const int grace = testsupport::modalGraceMs();
    testsupport::setModalGraceMs(6 * kLoadedWaitMs);  // the dialog is up while the keys are typed
    SetMessageSink(nullptr);                          // the real boxes
    const int32_t before = SD_honbun_table()->Count();

    struct Field {
        const char* name;
        std::function<QWidget*(CSyousaiDlg*)> edit;
        std::function<std::string(CSyousaiDlg*)> text;
        int32_t column;
        int keys;
        std::string typed;
        std::string stored;  // its column of the first haiku stored
    };
    std::vector<Field> fields = {
        {"haiku", [](CSyousaiDlg* d) { return d->TextEdit()->EditWidget(); },
         [](CSyousaiDlg* d) { return d->TextEdit()->GetWindowText(); }, kColumnText, 30, {}},
        {"author", [](CSyousaiDlg* d) { return static_cast<QWidget*>(d->AuthorCombo()->lineEdit()); },
         [](CSyousaiDlg* d) { return d->AuthorCombo()->GetWindowText(); }, kColumnAuthor, 85, {}},
        {"place", [](CSyousaiDlg* d) { return d->PlaceEdit()->EditWidget(); },
         [](CSyousaiDlg* d) { return d->PlaceEdit()->GetWindowText(); }, kColumnPlace, 85, {}},
    };
    int boxes = 0;
    std::string second, storedSecond;
    bool ran = false;
    wmtest::InputMethodSwitch imSwitch;  // before the dialog opens
    testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
        ran = true;
        if (!QTest::qWaitForWindowActive(dlg)) {
            ADD_FAILURE() << "the haiku input did not get the keyboard";
            dlg->reject();
            return;
        }
        QWidget* haiku = fields[0].edit(dlg);
        haiku->setFocus();
        if (!im.empty()) {
            // The keys go through the input method: switched on for the
            // field, k a Enter is か.
            if (SwitchInputMethod(imSwitch, true)) {
                for (xcb_keysym_t s : {xcb_keysym_t{'k'}, xcb_keysym_t{'a'}}) keyboard.Type(code(s), 60);
                keyboard.Type(enter, 60);
                EXPECT_TRUE(WaitForKeys([&] { return fields[0].text(dlg) == "か"; }))
                    << im << " was on for the field, and k a Enter did not give か (the haiku field reads \""
                    << qFromCp932(fields[0].text(dlg).c_str()).toStdString() << "\")";
                SwitchInputMethod(imSwitch, false);
            }
            dlg->TextEdit()->SetWindowText("");
        }

        // 追加(A) opens the entry dialog, its 中止(E) closes it again.
        bool entryShown = false, entryClosed = false;
        testsupport::onNextModal<CToukuInfoInpDlg>([&](CToukuInfoInpDlg* entry) {
            entryShown = true;
            if (!QTest::qWaitForWindowActive(entry)) ADD_FAILURE() << "the entry dialog did not get the keyboard";
            pumpEvents(100);
            keyboard.Tap(code('e'), alt);
            if (!WaitForKeys([&] { return !entry->isVisible(); })) {
                ADD_FAILURE() << "Cancel (E) did not close the entry dialog";
                entry->reject();
            }
            entryClosed = true;
        });
        haiku->setFocus();
        pumpEvents(100);
        keyboard.Tap(code('a'), alt);
        EXPECT_TRUE(WaitForKeys([&] { return entryClosed; })) << "Add (A) opened no entry dialog";
        EXPECT_TRUE(entryShown);
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg)) << "the haiku input did not get the keyboard back";

        unsigned seed = 75;
        for (Field& f : fields) {
            f.typed = KeysFor(f.keys, seed++);
            QWidget* edit = f.edit(dlg);
            edit->setFocus();
            pumpEvents(100);
            keyboard.Type(code('a'), 30, control);  // the field's text chosen, then typed over
            for (const char c : f.typed) keyboard.Type(code(static_cast<xcb_keysym_t>(c)), 30);
            WaitForKeys([&] { return f.text(dlg) == f.typed; });
            EXPECT_EQ(f.text(dlg), f.typed) << f.name << ": keys lost or out of place";
        }

        // 登録 by Enter, お知らせ answered by Enter; a second haiku, and
        // Enter on 登録 again acts at once. Each box's watch ends when its
        // step is over: a box that did not come must not answer the
        // close's question.
        auto answerByEnter = [&] {
            testsupport::onNextModal<CMsgDlg>([&](CMsgDlg* box) {
                ++boxes;
                if (!QTest::qWaitForWindowActive(box)) ADD_FAILURE() << "the box did not get the keyboard";
                pumpEvents(100);
                keyboard.Tap(enter);
                if (!WaitForKeys([&] { return !box->isVisible(); })) {
                    ADD_FAILURE() << "Enter did not answer the box";
                    box->reject();
                }
            });
        };
        {
            const testsupport::ModalWatchScope notice;
            answerByEnter();
            dlg->RegisterButton()->setFocus();
            pumpEvents(100);
            keyboard.Tap(enter);
            EXPECT_TRUE(WaitForKeys([&] { return boxes == 1 && QApplication::activeModalWidget() == dlg; }))
                << "Enter on register showed no notice";
        }
        EXPECT_EQ(SD_honbun_table()->Count(), before + 1) << "nothing was stored";
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg)) << "the haiku input did not get the keyboard back";
        second = "kigo";
        haiku->setFocus();
        pumpEvents(100);
        for (const char c : second) keyboard.Type(code(static_cast<xcb_keysym_t>(c)), 30);
        // The focus moves on once the keys are in (they may still be in
        // the input method's round trip): before that, 登録 is disabled.
        WaitForKeys([&] { return fields[0].text(dlg) == second; });
        EXPECT_EQ(fields[0].text(dlg), second) << "the second haiku: keys lost or out of place";
        {
            const testsupport::ModalWatchScope notice;
            answerByEnter();
            dlg->RegisterButton()->setFocus();
            pumpEvents(100);
            keyboard.Tap(enter);
            EXPECT_TRUE(WaitForKeys([&] { return boxes == 2; })) << "Enter pressed again did not act";
        }
        EXPECT_EQ(SD_honbun_table()->Count(), before + 2) << "the second haiku was not stored";
        WaitForKeys([&] { return QApplication::activeModalWidget() == dlg; });
        // What the two 登録 stored, read before the close: a haiku left
        // changed makes the close ask whether to store it, answered いいえ.
        storedSecond = HaikuColumn(-1, kColumnText);
        for (Field& f : fields) f.stored = HaikuColumn(-2, f.column);
        SetMessageSink(&sink);
        sink.answers = {1};
        dlg->reject();
    });
    frame->View()->OnCommand(ID_HAIKU_NEW);
    EXPECT_TRUE(ran) << "the haiku input did not open";
    EXPECT_EQ(storedSecond, FullWidth(second)) << "the second haiku was not stored whole";
    for (const Field& f : fields)
        EXPECT_EQ(f.stored, f.column == kColumnText ? FullWidth(f.typed) : f.typed)
            << f.name << " was not stored whole";
    sink.answers.clear();
    testsupport::setModalGraceMs(grace);
}

// Text still being composed in 場所 is what 登録 (Alt+S) stores: つき typed
// through anthy, not yet committed, then Alt+S. fcitx5 keeps Alt+S for
// itself while it composes: nothing happens, and Enter commits the text for
// Alt+S to store; ibus hands Alt+S on.
TEST_F(KestrinInputMethodTest, TextBeingComposedIsWhatAltSStores)
{
    const std::string im = InputMethodName();
    if (im.empty()) GTEST_SKIP() << "composing needs an input method";
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr) << "Kestrin did not start";
    ASSERT_TRUE(ReadyForKeys(frame)) << "no window manager framed and activated the window";
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok()) << "no X server";
    const xcb_keycode_t enter = keyboard.Code(kReturn), alt = keyboard.Code(kAlt), s = keyboard.Code('s');
    ASSERT_TRUE(enter && alt && s);
    const int grace = testsupport::modalGraceMs();
    testsupport::setModalGraceMs(6 * kLoadedWaitMs);
    const int32_t before = SD_honbun_table()->Count();
    bool ran = false;
    std::string stored;
    wmtest::InputMethodSwitch imSwitch;  // before the dialog opens
    testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
        ran = true;
        if (!QTest::qWaitForWindowActive(dlg)) {
            ADD_FAILURE() << "the haiku input did not get the keyboard";
            dlg->reject();
            return;
        }
        dlg->TextEdit()->SetWindowText("名月や池をめぐりて夜もすがら");
        QWidget* place = dlg->PlaceEdit()->EditWidget();
        place->setFocus();
        if (SwitchInputMethod(imSwitch, true)) {
            const PreeditWatch preedit(place);
            for (const char c : std::string("tuki")) keyboard.Type(keyboard.Code(static_cast<xcb_keysym_t>(c)), 60);
            EXPECT_TRUE(WaitForKeys([&] { return preedit.text == QStringLiteral("つき"); }))
                << "つき was not composed: the field's text being composed reads \"" << preedit.text.toStdString()
                << "\"";
            EXPECT_EQ(dlg->PlaceEdit()->GetWindowText(), "") << "the text was committed before Alt+S";
            keyboard.Tap(s, alt);
            if (im == "fcitx5") {
                // fcitx5 reads the Enter after Alt+S: once the Enter has
                // committed the text, Alt+S has done all it would.
                keyboard.Tap(enter);
                EXPECT_TRUE(WaitForKeys([&] { return dlg->PlaceEdit()->GetWindowText() == "つき"; }))
                    << "Enter did not commit the text";
                EXPECT_EQ(SD_honbun_table()->Count(), before) << "Alt+S acted while fcitx5 composed";
                keyboard.Tap(s, alt);
            }
            EXPECT_TRUE(WaitForKeys([&] { return SD_honbun_table()->Count() == before + 1; }))
                << "Alt+S stored nothing";
            SwitchInputMethod(imSwitch, false);
        }
        WaitForKeys([&] { return QApplication::activeModalWidget() == dlg; });
        // What Alt+S stored, read before the close; a haiku left changed
        // makes the close ask whether to store it, answered いいえ.
        stored = HaikuColumn(-1, kColumnPlace);
        sink.answers = {1};
        dlg->reject();
    });
    frame->View()->OnCommand(ID_HAIKU_NEW);
    EXPECT_TRUE(ran) << "the haiku input did not open";
    EXPECT_EQ(stored, "つき") << "場所 was not stored as composed";
    sink.answers.clear();
    testsupport::setModalGraceMs(grace);
}

// 推敲 of the first haiku with nothing changed but かわず being composed at
// the end of 俳句: Alt+S (登録) stores the haiku with it, once, and types no
// s. ibus hands Alt+S on, and the key commits the text, which enables 登録;
// fcitx5 keeps Alt+S while it composes, and Enter commits for Alt+S.
TEST_F(KestrinInputMethodTest, AltSInAnUnchangedRevisionStoresTheComposedTextOnce)
{
    const std::string im = InputMethodName();
    if (im.empty()) GTEST_SKIP() << "composing needs an input method";
    CMainFrame* frame = Start();
    ASSERT_NE(frame, nullptr) << "Kestrin did not start";
    ASSERT_TRUE(ReadyForKeys(frame)) << "no window manager framed and activated the window";
    ServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ok()) << "no X server";
    const xcb_keycode_t enter = keyboard.Code(kReturn), alt = keyboard.Code(kAlt), s = keyboard.Code('s');
    ASSERT_TRUE(enter && alt && s);
    const int grace = testsupport::modalGraceMs();
    testsupport::setModalGraceMs(6 * kLoadedWaitMs);
    const int32_t rows = SD_honbun_table()->Count();
    const auto notices = [&] {
        return std::count_if(sink.seen.begin(), sink.seen.end(),
                             [](const MsgRequest& r) { return r.text == "俳句を変更しました。"; });
    };
    sink.answers = {1};  // 上書, where 推敲 asks how to store the changed 俳句
    int row = -1;
    std::string text;
    wmtest::InputMethodSwitch imSwitch;  // before the dialog opens
    testsupport::onNextModal<CSyousaiDlg>([&](CSyousaiDlg* dlg) {
        row = dlg->CurrentRow();
        text = dlg->TextEdit()->GetWindowText();
        if (!QTest::qWaitForWindowActive(dlg)) {
            ADD_FAILURE() << "推敲 did not get the keyboard";
            dlg->reject();
            return;
        }
        QWidget* haiku = dlg->TextEdit()->EditWidget();
        haiku->setFocus();
        dlg->TextEdit()->LineEdit()->end(false);
        if (SwitchInputMethod(imSwitch, true)) {
            const PreeditWatch preedit(haiku);
            for (const char c : std::string("kawazu")) keyboard.Type(keyboard.Code(static_cast<xcb_keysym_t>(c)), 60);
            EXPECT_TRUE(WaitForKeys([&] { return preedit.text == QStringLiteral("かわず"); }))
                << "かわず was not composed: the field's text being composed reads \"" << preedit.text.toStdString()
                << "\"";
            EXPECT_EQ(dlg->TextEdit()->GetWindowText(), text) << "the text was committed before Alt+S";
            keyboard.Tap(s, alt);
            if (im == "fcitx5") {
                // fcitx5 reads the Enter after Alt+S: once the Enter has
                // committed the text, Alt+S has done all it would.
                keyboard.Tap(enter);
                EXPECT_TRUE(WaitForKeys([&] { return dlg->TextEdit()->GetWindowText() == text + "かわず"; }))
                    << "Enter did not commit the text";
                EXPECT_EQ(notices(), 0) << "Alt+S acted while fcitx5 composed";
                keyboard.Tap(s, alt);
            }
            EXPECT_TRUE(WaitForKeys([&] { return notices() > 0; })) << "Alt+S stored nothing";
            SwitchInputMethod(imSwitch, false);
        }
        WaitForKeys([&] { return QApplication::activeModalWidget() == dlg; });
        dlg->reject();
    });
    CSpreadList* grid = frame->View()->List()->Grid();
    grid->SetItemState(-1, 0, kSpreadSelected);
    grid->SetItemState(0, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    frame->View()->OnCommand(ID_HAIKU_REVISE);
    ASSERT_GE(row, 0) << "推敲 did not open";
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(SD_honbun_table()->Count(), rows);
    CHaikuRecord record(SD_honbun_table());
    char stored[256] = {};
    if (record.Move(row) == 0) record.GetColumnText(stored, sizeof stored, kColumnText);
    EXPECT_EQ(std::string(stored), text + "かわず") << "俳句 was not stored as composed";
    testsupport::setModalGraceMs(grace);
}

}  // namespace
