// Text the input method is still composing, when the writer gives a command
// by a key, is what the command reads: Alt+S on 登録 in 俳句の追加, Alt+S on
// 登録 with 上書 answered and Alt+N on 次の句 in 推敲, Enter and Alt+V on
// 表示 in the collection programs' page-number dialog, a menu item's key,
// a menu opened by the menu bar's letter, by Alt alone, and a field's menu
// opened by its key, and Alt+S on 推敲 where the composed text is the only
// change (登録 enabled by its commit). An Alt+letter that gives no command,
// and a held one, leave the text being composed. The input method is the
// suites' own (tests/inputcontext), since the offscreen platform has none.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethod>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppTestSupport.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "collection/PageNumberDlg.h"
#include "collection/PlenarUi.h"
#include "data/HaikuRecord.h"
#include "data/SD_honbun.h"
#include "data/sd_sakusya.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/HeldKeys.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Before the application object: the input method is chosen as it starts.
const bool kInputMethodChosen = [] {
    setenv("QT_IM_MODULE", "composing", 1);
    setenv("QT_PLUGIN_PATH", KESTRIN_TEST_PLUGIN_DIR, 1);
    return true;
}();

QObject* InputMethod() { return qApp->property("composingInputContext").value<QObject*>(); }

// Composes text into the focused field, not yet committed.
void Compose(const QString& text)
{
    bool done = false;
    ASSERT_NE(InputMethod(), nullptr) << "the test input method did not load";
    QMetaObject::invokeMethod(InputMethod(), "compose", Q_RETURN_ARG(bool, done), Q_ARG(QString, text));
    ASSERT_TRUE(done) << "no focused field";
}

QString Composing()
{
    QString text;
    if (InputMethod()) QMetaObject::invokeMethod(InputMethod(), "composing", Q_RETURN_ARG(QString, text));
    return text;
}

int Commits()
{
    int commits = -1;
    if (InputMethod()) QMetaObject::invokeMethod(InputMethod(), "commits", Q_RETURN_ARG(int, commits));
    return commits;
}

void Focus(QWidget* field)
{
    field->setFocus();
    QApplication::processEvents();
}

void ShowActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// A button pressed by its letter clicks a moment later (its pressed look).
void LetButtonsClick() { QTest::qWait(300); }

std::string Column(int row, int column)
{
    CHaikuRecord cursor(SD_honbun_table());
    if (cursor.Move(row) != 0) return "(no row)";
    char buffer[512] = {};
    cursor.GetColumnText(buffer, sizeof buffer, column);
    return buffer;
}

class ComposingKeysTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        ASSERT_NE(InputMethod(), nullptr) << "the test input method did not load";
    }
};

// ---- 俳句の追加 and 推敲 --------------------------------------------------------

class HaikuDialogKeysTest : public ComposingKeysTest {
protected:
    void SetUp() override
    {
        ComposingKeysTest::SetUp();
        notebook = std::make_unique<OpenClassicNotebook>();
        ASSERT_FALSE(HasFailure()) << "the notebook did not open";
        dlg = std::make_unique<CSyousaiDlg>();
    }
    void TearDown() override
    {
        dlg.reset();
        notebook.reset();
    }

    std::unique_ptr<OpenClassicNotebook> notebook;
    std::unique_ptr<CSyousaiDlg> dlg;
    ScriptedSink sink;
};

TEST_F(HaikuDialogKeysTest, TheCommandReadsTheComposedText)
{
    constexpr int kLeft = 0, kMiddle = 1;
    enum Field { Text, Place };
    const struct Case {
        const char* name;
        int mode;           // 0 俳句の追加, 1 推敲 of the first haiku
        Field field;        // composed into, after its text is set
        const char* before;
        Qt::Key key;        // with Alt
        std::vector<int> answers;
        int column;         // of the stored haiku
        const char* stored;
    } cases[] = {
        {"登録 in 俳句の追加", 0, Place, "", Qt::Key_S, {}, kColumnPlace, "つき"},
        {"登録 in 推敲, 上書", 1, Text, "古池や", Qt::Key_S, {kMiddle}, kColumnText, "古池やかわず"},
        {"次の句 in 推敲, はい", 1, Place, "", Qt::Key_N, {kLeft}, kColumnPlace, "つき"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg = std::make_unique<CSyousaiDlg>();
        const int rows = SD_honbun_table()->Count();
        ASSERT_TRUE(dlg->Prepare(c.mode, [](bool) { return 1; }, nullptr, c.mode == 0 ? -1 : 0));
        if (c.mode == 0) dlg->TextEdit()->SetWindowText("鎌倉の海の青さや夏来る");
        CColorEdit* field = c.field == Text ? dlg->TextEdit() : dlg->PlaceEdit();
        field->SetWindowText(c.before);
        ShowActive(dlg.get());
        Focus(field->EditWidget());
        if (field->LineEdit()) field->LineEdit()->end(false);
        if (field->TextEdit()) field->TextEdit()->moveCursor(QTextCursor::End);
        Compose(c.field == Text ? u"かわず"_s : u"つき"_s);
        sink.answers.assign(c.answers.begin(), c.answers.end());
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
        LetButtonsClick();
        EXPECT_TRUE(Composing().isEmpty());
        const int row = c.mode == 0 ? rows : 0;
        ASSERT_EQ(SD_honbun_table()->Count(), c.mode == 0 ? rows + 1 : rows);
        EXPECT_EQ(Column(row, c.column), c.stored);
        dlg->hide();
    }
}

// A command given by a key where the focused field shows nothing being
// composed asks the input method for nothing: nothing composed at all, or
// the composition already committed, by a move of the focus or in the field
// itself (as fcitx5 commits at Enter). (A commit asks the input method to
// reset, which under fcitx5 let a held key's repeats through to the window
// beneath a box it answered.)
TEST_F(HaikuDialogKeysTest, ACommandWithNothingComposedAsksTheInputMethodNothing)
{
    enum Before { Nothing, CommittedByAFocusMove, CommittedInTheField };
    const struct Case {
        const char* name;
        Before before;
        const char* text;
        const char* place;  // stored
    } cases[] = {
        {"nothing composed", Nothing, "鎌倉の海の青さや夏来る", ""},
        {"composed in 場所, then the focus moved", CommittedByAFocusMove, "目には青葉山ほととぎす初鰹", "つき"},
        {"composed in 場所 and committed there", CommittedInTheField, "冬の夜の灯りひとつや旅の宿", "つき"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg = std::make_unique<CSyousaiDlg>();
        const int rows = SD_honbun_table()->Count();
        ASSERT_TRUE(dlg->Prepare(0, [](bool) { return 1; }, nullptr, -1));
        dlg->TextEdit()->SetWindowText(c.text);
        ShowActive(dlg.get());
        Focus(dlg->PlaceEdit()->EditWidget());
        if (c.before != Nothing) Compose(u"つき"_s);
        if (c.before == CommittedByAFocusMove) Focus(dlg->TextEdit()->EditWidget());
        if (c.before == CommittedInTheField) QGuiApplication::inputMethod()->commit();
        ASSERT_TRUE(Composing().isEmpty());
        const int before = Commits();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        LetButtonsClick();
        EXPECT_EQ(Commits(), before);
        ASSERT_EQ(SD_honbun_table()->Count(), rows + 1);
        EXPECT_EQ(Column(rows, kColumnPlace), c.place);
        dlg->hide();
    }
}

// Alt with a letter no button has gives no command: the text stays composed.
TEST_F(HaikuDialogKeysTest, AnAltLetterWithoutAButtonLeavesTheComposition)
{
    ASSERT_TRUE(dlg->Prepare(0, nullptr, nullptr, -1));
    ShowActive(dlg.get());
    Focus(dlg->PlaceEdit()->EditWidget());
    Compose(u"つき"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier);
    LetButtonsClick();
    EXPECT_EQ(Composing(), u"つき"_s);
    dlg->hide();
}

// A button's key where the composed text is the only change: the key commits
// it before Qt looks for the key's shortcut, and the button acts when the
// text, now in, enabled it (登録 of 推敲, enabled by any change), once, with
// the text as it was seen; a button the text leaves disabled acts not
// (登録 of 俳句の追加 while 俳句 is empty), and a letter no button has
// and a hidden button's commit nothing. No key types its letter. The key comes as the
// platform delivers it: to the window, offered to the shortcuts, then to
// the focus.
TEST_F(HaikuDialogKeysTest, AButtonsKeyCommitsFirstAndActsWhenThatEnabledIt)
{
    constexpr int kMiddle = 1;
    enum Field { Text, Place };
    const struct Case {
        const char* name;
        int mode;  // 0 俳句の追加 with 俳句 empty, 1 推敲 of the first haiku, unchanged
        Field field;
        Qt::Key key;  // with Alt
        const char16_t* composing;  // left after the key
        const char16_t* shown;      // the field's text after the key
        bool acts;                  // the button stores the haiku
        const char* stored;         // 俳句 of the first haiku after the key
    } cases[] = {  // the haiku changed last
        {"俳句の追加 with 俳句 empty, Alt+S: 登録 stays disabled", 0, Place, Qt::Key_S, u"", u"かわず", false,
         "古池や蛙飛びこむ水の音"},
        {"俳句の追加, Alt+N: 次の句 hidden", 0, Place, Qt::Key_N, u"かわず", u"", false, "古池や蛙飛びこむ水の音"},
        {"推敲, Alt+Q: no button", 1, Text, Qt::Key_Q, u"かわず", u"古池や蛙飛びこむ水の音", false,
         "古池や蛙飛びこむ水の音"},
        {"推敲, Alt+S: 登録 enabled by the commit", 1, Text, Qt::Key_S, u"", u"古池や蛙飛びこむ水の音かわず",
         true, "古池や蛙飛びこむ水の音かわず"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg = std::make_unique<CSyousaiDlg>();
        sink.seen.clear();
        const int rows = SD_honbun_table()->Count();
        ASSERT_TRUE(dlg->Prepare(c.mode, [](bool) { return 1; }, nullptr, c.mode == 0 ? -1 : 0));
        CColorEdit* field = c.field == Text ? dlg->TextEdit() : dlg->PlaceEdit();
        ShowActive(dlg.get());
        Focus(field->EditWidget());
        field->LineEdit()->end(false);
        Compose(u"かわず"_s);
        ASSERT_FALSE(dlg->RegisterButton()->isEnabled());
        sink.answers = {kMiddle};  // 上書, where 推敲 asks how to store the changed 俳句
        QTest::keyClick(dlg->windowHandle(), c.key, Qt::AltModifier);
        // The notices shown: the button's, when it acts, once.
        const auto notices = [&] {
            return std::count_if(sink.seen.begin(), sink.seen.end(),
                                 [](const MsgRequest& r) { return r.text == "俳句を変更しました。"; });
        };
        if (c.acts) EXPECT_TRUE(testsupport::waitFor([&] { return notices() > 0; })) << "the button did not act";
        QApplication::processEvents();
        if (c.acts) EXPECT_EQ(notices(), 1);
        else EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
        EXPECT_EQ(Composing(), QString::fromUtf16(c.composing));
        EXPECT_EQ(field->LineEdit()->text(), QString::fromUtf16(c.shown));
        EXPECT_EQ(SD_honbun_table()->Count(), rows);
        EXPECT_EQ(Column(0, kColumnText), c.stored);
        dlg->hide();
    }
}

// A button's key held down from before the modal dialog showed acts not
// (HeldKeys.h), and commits nothing either: its offer to the shortcuts is
// withheld before the commit sees it.
TEST_F(HaikuDialogKeysTest, AHeldButtonsKeyCommitsNothing)
{
    constexpr quint32 kScanS = 39, kScanAlt = 64;  // X's key codes
    QSet<quint32> keymap = {kScanAlt, kScanS};
    const ui::KeymapSource previous = ui::SetKeymapSource([&]() -> std::optional<QSet<quint32>> { return keymap; });
    ASSERT_TRUE(dlg->Prepare(1, [](bool) { return 1; }, nullptr, 0));
    dlg->setWindowModality(Qt::ApplicationModal);
    ShowActive(dlg.get());  // the keys down now are held from it
    Focus(dlg->TextEdit()->EditWidget());
    dlg->TextEdit()->LineEdit()->end(false);
    Compose(u"かわず"_s);
    // The held key's repeat, as the platform hands it on: offered to the
    // shortcuts at the window, then pressed there.
    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress}) {
        QKeyEvent repeat(type, Qt::Key_S, Qt::AltModifier, kScanS, 0, 0, u"s"_s);
        QSpontaneKeyEvent::setSpontaneous(&repeat);
        qApp->notify(dlg->windowHandle(), &repeat);
    }
    EXPECT_EQ(Composing(), u"かわず"_s);
    EXPECT_EQ(dlg->TextEdit()->LineEdit()->text(), u"古池や蛙飛びこむ水の音"_s);
    EXPECT_FALSE(dlg->RegisterButton()->isEnabled());
    keymap.clear();
    for (const quint32 code : {kScanS, kScanAlt}) {
        QKeyEvent up(QEvent::KeyRelease, code == kScanS ? Qt::Key_S : Qt::Key_Alt, Qt::AltModifier, code, 0, 0, {});
        QSpontaneKeyEvent::setSpontaneous(&up);
        qApp->notify(dlg->windowHandle(), &up);
    }
    ui::SetKeymapSource(previous);
    dlg->hide();
}

// ---- the collection programs' page-number dialog -----------------------------

class QuietUi : public PlenarUi {
public:
    int Show(const std::string& text, int) override
    {
        shown.push_back(text);
        return 1;
    }
    std::vector<std::string> shown;
};

TEST_F(ComposingKeysTest, PageNumberDialogShowsTheComposedPage)
{
    const struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Enter on the default button 表示", Qt::Key_Return, Qt::NoModifier},
        {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier},
        {"Alt+V on 表示", Qt::Key_V, Qt::AltModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuietUi ui;
        CPageNumberDlg box(nullptr, &ui);
        box.count = 10;
        box.number = 1;
        box.setModal(false);
        ShowActive(&box);
        box.Edit()->clear();
        Focus(box.Edit());
        Compose(u"7"_s);
        QTest::keyClick(box.Edit(), c.key, c.modifiers);
        LetButtonsClick();
        EXPECT_TRUE(ui.shown.empty()) << (ui.shown.empty() ? "" : ui.shown.front());
        EXPECT_EQ(box.result(), QDialog::Accepted);
        EXPECT_EQ(box.number, 7);
    }
}

// ---- menus ---------------------------------------------------------------------

// A window with a field and a menu whose item reads the field.
struct MenuWindow {
    MenuWindow()
    {
        field = new QLineEdit(&window);
        window.setCentralWidget(field);
        QMenu* menu = window.menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
        QAction* save = menu->addAction(QStringLiteral("保存(&S)"));
        save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        QObject::connect(save, &QAction::triggered, [this] { read = field->text(); });
    }
    QMainWindow window;
    QLineEdit* field = nullptr;
    QString read = QStringLiteral("(not chosen)");
};

TEST_F(ComposingKeysTest, AMenuReadsTheComposedText)
{
    const struct Case {
        const char* name;
        std::function<void(MenuWindow&)> choose;
    } cases[] = {
        {"the item's key", [](MenuWindow& w) { QTest::keyClick(w.field, Qt::Key_S, Qt::ControlModifier); }},
        {"the menu opened by its letter, the item by its own",
         [](MenuWindow& w) {
             QTest::keyClick(w.field, Qt::Key_F, Qt::AltModifier);
             QTRY_VERIFY(QApplication::activePopupWidget());
             QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S);
         }},
        {"the menu bar taken by Alt alone, the menu opened by its letter",
         [](MenuWindow& w) {
             QTest::keyPress(w.field, Qt::Key_Alt);
             QTest::keyRelease(w.field, Qt::Key_Alt);
             ASSERT_TRUE(w.window.menuBar()->hasFocus()) << "Alt alone took no menu bar";
             QTest::keyClick(w.window.menuBar(), Qt::Key_F);
             QTRY_VERIFY(QApplication::activePopupWidget());
             QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuWindow w;
        ShowActive(&w.window);
        Focus(w.field);
        w.field->setText(QStringLiteral("名月や"));
        Compose(u"つき"_s);
        c.choose(w);
        QApplication::processEvents();
        EXPECT_EQ(w.read, u"名月やつき"_s);
        EXPECT_TRUE(Composing().isEmpty());
    }
}

// The field's own menu opened by its key (Menu, Shift+F10) holds what the
// writer sees, composed text and all, for its copy and cut.
TEST_F(ComposingKeysTest, AFieldsMenuOpenedByItsKeyCommitsFirst)
{
    const struct Case {
        const char* name;
        QContextMenuEvent::Reason reason;
        const char16_t* composing;  // after the menu opened
        const char16_t* text;
    } cases[] = {
        {"by its key", QContextMenuEvent::Keyboard, u"", u"名月やつき"},
        {"by the mouse: the click commits, not the menu", QContextMenuEvent::Mouse, u"つき", u"名月や"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* field = new QLineEdit(&window);
        ShowActive(&window);
        Focus(field);
        field->setText(QStringLiteral("名月や"));
        Compose(u"つき"_s);
        QContextMenuEvent menu(c.reason, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(field, &menu);
        EXPECT_EQ(Composing(), QString::fromUtf16(c.composing));
        EXPECT_EQ(field->text(), QString::fromUtf16(c.text));
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QApplication::processEvents();
    }
}

}  // namespace
