// A key pressed with Alt is a command, never a character, in every field of
// the three programs: where no button takes it the field is left as it was
// (Alt+S on 推敲 with nothing changed, whose 登録 is disabled; Alt+Q, which
// no button has, in 俳句の追加, in the editor's text and path fields and in
// the page-number dialog both collection programs show). AltGr, which X11
// reports as GroupSwitch without Alt, types its character as ever. The
// field still gets the key itself: its key forward, Alt+Backspace, Alt+Left
// and a combo box's Alt+Down keep their work. Keys come as the platform
// delivers them: to the window, offered to the shortcuts, then to the focus.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorShared.h"
#include "collection/PageNumberDlg.h"
#include "editor/NewTextDlg.h"
#include "editor/PasteFileDlg.h"
#include "platform/ui/AltKeys.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using namespace Qt::Literals::StringLiterals;

namespace {

// The key pressed and released at the dialog's window, with the text the
// platform gives it (for Alt with a letter X11 gives the letter).
void Type(QWidget* dialog, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QWindow* window = dialog->window()->windowHandle();
    ASSERT_NE(window, nullptr) << "the dialog is not shown";
    QTest::sendKeyEvent(QTest::Press, window, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, window, key, text, modifiers);
}

void ShowActive(QWidget* dialog)
{
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
}

// A field's text, whatever field it is.
QString TextOf(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(field)) return text->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(field)) return combo->currentText();
    return u"(no field)"_s;
}

// Focuses the field with its cursor at the end of its text.
void FocusAtEnd(QWidget* field)
{
    field->setFocus();
    QApplication::processEvents();
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->end(false);
    if (auto* text = qobject_cast<QPlainTextEdit*>(field)) text->moveCursor(QTextCursor::End);
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit()) combo->lineEdit()->end(false);
}

class AltKeysTest : public testsupport::GuiTestBase {
public:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        notebook = std::make_unique<OpenClassicNotebook>();
        ASSERT_FALSE(HasFailure()) << "the notebook did not open";
    }
    void TearDown() override { notebook.reset(); }

    // A dialog shown and the field in it that gets the keys.
    struct Shown {
        std::unique_ptr<QDialog> dialog;
        QWidget* field = nullptr;
    };
    // The haiku input, 0 俳句の追加 (its 俳句 filled: 登録 enabled), 1 推敲
    // of the first haiku with nothing changed (登録 disabled), with the
    // field that `pick` gives focused.
    Shown HaikuInput(int mode, std::function<QWidget*(CSyousaiDlg*)> pick)
    {
        auto dlg = std::make_unique<CSyousaiDlg>();
        if (!dlg->Prepare(mode, [](bool) { return 1; }, nullptr, mode == 0 ? -1 : 0)) return {};
        if (mode == 0) dlg->TextEdit()->SetWindowText("鎌倉の海の青さや夏来る");
        QWidget* field = pick(dlg.get());
        return {std::move(dlg), field};
    }

    std::unique_ptr<OpenClassicNotebook> notebook;
    ScriptedSink sink;
};

// Every kind of field the programs' dialogs have: a line field and a memo
// of Kestrin's, its editable combo box, the editor's page text and path
// field, the page-number field of both collection programs.
struct FieldCase {
    const char* name;
    Qt::Key key;  // a letter no enabled button of the dialog has
    std::function<AltKeysTest::Shown(AltKeysTest&)> show;
};

std::vector<FieldCase> FieldCases()
{
    return {
        {"推敲 unchanged, 俳句 (登録 disabled)", Qt::Key_S,
         [](AltKeysTest& t) { return t.HaikuInput(1, [](CSyousaiDlg* d) { return d->TextEdit()->EditWidget(); }); }},
        {"推敲 unchanged, メモ", Qt::Key_S,
         [](AltKeysTest& t) { return t.HaikuInput(1, [](CSyousaiDlg* d) { return d->MemoEdit()->EditWidget(); }); }},
        {"俳句の追加, 場所", Qt::Key_Q,
         [](AltKeysTest& t) { return t.HaikuInput(0, [](CSyousaiDlg* d) { return d->PlaceEdit()->EditWidget(); }); }},
        {"俳句の追加, 作者 (an editable combo box)", Qt::Key_Q,
         [](AltKeysTest& t) { return t.HaikuInput(0, [](CSyousaiDlg* d) { return d->AuthorCombo(); }); }},
        {"Plenar_E 文章の新規作成, the page text", Qt::Key_Q,
         [](AltKeysTest&) {
             auto d = std::make_unique<CNewTextDlg>();
             d->side = 0;
             d->OnInitDialog();
             d->TextEdit()->setPlainText(u"古池や\n蛙飛びこむ"_s);
             QWidget* field = d->TextEdit();
             return AltKeysTest::Shown{std::move(d), field};
         }},
        {"Plenar_E ファイル貼付, the path", Qt::Key_Q,
         [](AltKeysTest&) {
             auto d = std::make_unique<CPasteFileDlg>();
             d->side = 0;
             d->path = "a.bmp";
             d->OnInitDialog();
             QWidget* field = d->PathEdit();
             return AltKeysTest::Shown{std::move(d), field};
         }},
        {"Plenar_E and Plenar_V, the page number", Qt::Key_Q,
         [](AltKeysTest&) {
             auto d = std::make_unique<CPageNumberDlg>();
             d->Edit()->setText(u"12"_s);
             QWidget* field = d->Edit();
             return AltKeysTest::Shown{std::move(d), field};
         }},
    };
}

TEST_F(AltKeysTest, AnAltKeyNoButtonTakesTypesNothing)
{
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.name);
        Shown shown = c.show(*this);
        ASSERT_TRUE(shown.dialog && shown.field);
        const int rows = SD_honbun_table()->Count();
        ShowActive(shown.dialog.get());
        FocusAtEnd(shown.field);
        const QString before = TextOf(shown.field);
        const int beeps = ui::AltKeyBeeps();
        Type(shown.dialog.get(), c.key, Qt::AltModifier, QString(QChar(c.key).toLower()));
        QApplication::processEvents();
        EXPECT_EQ(TextOf(shown.field), before);
        EXPECT_EQ(ui::AltKeyBeeps() - beeps, 1) << "no beep";
        EXPECT_EQ(QApplication::focusWidget(), shown.field);
        EXPECT_EQ(SD_honbun_table()->Count(), rows);
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    }
}

// AltGr+Q on a German keyboard: X11 gives @ with GroupSwitch, without Alt.
TEST_F(AltKeysTest, AltGrTypesItsCharacter)
{
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.name);
        Shown shown = c.show(*this);
        ASSERT_TRUE(shown.dialog && shown.field);
        ShowActive(shown.dialog.get());
        FocusAtEnd(shown.field);
        const QString before = TextOf(shown.field);
        const int beeps = ui::AltKeyBeeps();
        Type(shown.dialog.get(), Qt::Key_At, Qt::GroupSwitchModifier, u"@"_s);
        EXPECT_EQ(TextOf(shown.field), before + u"@"_s);
        EXPECT_EQ(ui::AltKeyBeeps(), beeps);
    }
}

// The keys with Alt that insert nothing do what they did: Alt+Backspace
// undoes the last typing (Qt's key for undo here), Alt+Left reaches each
// field as itself (Qt's fields do nothing with it), Alt+Down opens a combo
// box's list and Alt+Up chooses the entry above. None of them beeps.
TEST_F(AltKeysTest, AltKeysThatInsertNothingKeepTheirWork)
{
    const int beeps = ui::AltKeyBeeps();
    {
        SCOPED_TRACE("Alt+Backspace in 場所");
        Shown shown = HaikuInput(0, [](CSyousaiDlg* d) { return d->PlaceEdit()->EditWidget(); });
        ASSERT_TRUE(shown.dialog);
        ShowActive(shown.dialog.get());
        FocusAtEnd(shown.field);
        Type(shown.dialog.get(), Qt::Key_K, Qt::NoModifier, u"k"_s);
        ASSERT_EQ(TextOf(shown.field), u"k"_s);
        Type(shown.dialog.get(), Qt::Key_Backspace, Qt::AltModifier, u"\b"_s);
        EXPECT_EQ(TextOf(shown.field), QString());
    }
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(std::string("Alt+Left in ") + c.name);
        struct Seen : QObject {
            int keys = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Left &&
                    static_cast<QKeyEvent*>(e)->modifiers() == Qt::AltModifier)
                    ++keys;
                return false;
            }
        } seen;
        Shown shown = c.show(*this);
        ASSERT_TRUE(shown.dialog && shown.field);
        ShowActive(shown.dialog.get());
        FocusAtEnd(shown.field);
        const QString before = TextOf(shown.field);
        shown.field->installEventFilter(&seen);
        Type(shown.dialog.get(), Qt::Key_Left, Qt::AltModifier, QString());
        shown.field->removeEventFilter(&seen);
        EXPECT_EQ(seen.keys, 1);
        EXPECT_EQ(TextOf(shown.field), before);
    }
    {
        SCOPED_TRACE("Alt+Down and Alt+Up on 季節");
        Shown shown = HaikuInput(0, [](CSyousaiDlg* d) { return d->SeasonCombo(); });
        ASSERT_TRUE(shown.dialog);
        ShowActive(shown.dialog.get());
        auto* combo = static_cast<QComboBox*>(shown.field);
        combo->setFocus();
        combo->setCurrentIndex(2);
        Type(shown.dialog.get(), Qt::Key_Up, Qt::AltModifier, QString());
        EXPECT_EQ(combo->currentIndex(), 1);
        Type(shown.dialog.get(), Qt::Key_Down, Qt::AltModifier, QString());
        EXPECT_TRUE(testsupport::waitFor([&] { return combo->view()->isVisible(); })) << "no list opened";
        combo->hidePopup();
    }
    EXPECT_EQ(ui::AltKeyBeeps(), beeps);
}

// A field whose key forward takes Alt+Q hands it on as ever, with the Alt
// flag, and types nothing.
TEST_F(AltKeysTest, AFieldsKeyForwardStillGetsTheAltKey)
{
    struct Receiver : QObject {
        std::vector<std::uintptr_t> got;
        void customEvent(QEvent* e) override
        {
            if (e->type() == CControlMessage::messageType()) got.push_back(static_cast<CControlMessage*>(e)->wParam);
        }
    } receiver;
    QDialog dialog;
    auto* edit = new CColorEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    edit->SetWindowText("古池");
    const std::uint8_t keys[] = {'Q'};
    edit->SetKeyForward(keys, 1, &receiver, 1);
    ShowActive(&dialog);
    FocusAtEnd(edit->EditWidget());
    const int beeps = ui::AltKeyBeeps();
    Type(&dialog, Qt::Key_Q, Qt::AltModifier, u"q"_s);
    testsupport::processEvents();
    EXPECT_EQ(receiver.got, std::vector<std::uintptr_t>{'Q' | 0x80000000u});
    EXPECT_EQ(edit->GetWindowText(), "古池");
    EXPECT_EQ(ui::AltKeyBeeps(), beeps);
}

// Outside the fields Alt with a letter is left as it comes: an open menu,
// opened by Alt+F with Alt still held, takes Alt+S for its item 保存(&S).
TEST_F(AltKeysTest, AnOpenMenuStillTakesAltWithItsItemsLetter)
{
    QMainWindow window;
    auto* field = new QLineEdit(&window);
    window.setCentralWidget(field);
    QMenu* menu = window.menuBar()->addMenu(u"ファイル(&F)"_s);
    int chosen = 0;
    QObject::connect(menu->addAction(u"保存(&S)"_s), &QAction::triggered, [&] { ++chosen; });
    ShowActive(&window);
    field->setFocus();
    Type(&window, Qt::Key_F, Qt::AltModifier, u"f"_s);
    ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::activePopupWidget() == menu; })) << "no menu opened";
    Type(menu, Qt::Key_S, Qt::AltModifier, u"s"_s);
    EXPECT_TRUE(testsupport::waitFor([&] { return chosen == 1; })) << "the item was not chosen";
    EXPECT_EQ(field->text(), QString());
}

}  // namespace
