// The one-line input dialog: captions and prompts by mode, when OK is
// enabled (only after a change, never for blanks), the text returned as
// typed, the 127-byte limit, the input method by mode, Enter and Esc.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "base/color/ColorEdit.h"
#include "childdlg/dbcontcld.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ImeState.h"
#include "support/qt/GuiTestBase.h"
#include "NotebookDlgTestUtil.h"

using apptest::Cp;
using testsupport::processEvents;

namespace {

// The tests make their own dialog as a local and set mode and text before OnInitDialog, because
// caption, prompt and preset text are checked straight after that call.
class DbcontCldTest : public testsupport::GuiTestBase {
protected:
    // googletest builds a new fixture object for each test, so this folder is fresh every time and
    // outlives the dialogs in the test bodies.
    apptest::ProgramFolder folder;
    // The lookup goes by object name, so the dialog has to keep "ok" on this button. findChild
    // gives null for an unknown name, and the callers use the result directly.
    QPushButton* Ok(CDbcontCld& d) { return d.findChild<QPushButton*>(QStringLiteral("ok")); }
    // Typed behind the text (the focus selects it all).
    void Type(CDbcontCld& d, const QString& text)
    {
        // Without End the first key would replace the selection: 折々の句 would turn into x and not
        // into 折々の句x.
        QTest::keyClick(d.Edit()->LineEdit(), Qt::Key_End);
        QTest::keyClicks(d.Edit()->LineEdit(), text);
    }
};

TEST_F(DbcontCldTest, CaptionAndPromptByMode)
{
    const struct {
        int mode;
        const char* caption;
        const char* prompt;
    } cases[] = {
        {0, " - 俳句帳の新規作成", "新しい俳句帳のタイトルを入力して下さい。"},
        {1, " - 俳句帳の名称変更", "俳句帳のタイトルを修正して下さい。"},
        {2, " - 任意の行に移動", "移動先の行番号を入力して下さい。"},
    };
    for (const auto& c : cases) {
        CDbcontCld d;
        d.SetMode(c.mode);
        d.OnInitDialog();
        EXPECT_EQ(d.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(c.caption)) << c.mode;
        EXPECT_EQ(d.Prompt()->text(), qFromCp932(c.prompt));
        // The help contexts are consecutive: mode 0 gives 0x204ca, mode 1 gives 0x204cb and mode 2
        // gives 0x204cc.
        EXPECT_EQ(d.HelpContext(), 0x204cau + unsigned(c.mode));
    }
}

TEST_F(DbcontCldTest, OkOnlyAfterAChangeAndNeverForBlanks)
{
    CDbcontCld d;
    d.SetMode(1);
    d.SetText(Cp("折々の句"));
    d.OnInitDialog();
    showAt(&d, d.width(), d.height());
    EXPECT_FALSE(Ok(d)->isEnabled()) << "the preset text alone";
    Type(d, QStringLiteral("x"));
    EXPECT_TRUE(Ok(d)->isEnabled());
    // The backspace restores the exact preset text, yet OK stays enabled: what counts is that an
    // edit took place, not whether the text differs.
    QTest::keyClick(d.Edit()->LineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(d.Edit()->GetWindowText(), Cp("折々の句"));
    EXPECT_TRUE(Ok(d)->isEnabled()) << "changed back to the preset text";
    // Text set by code passes through the same check as typed text, so OK follows it at once.
    d.Edit()->SetWindowText("   ");
    EXPECT_FALSE(Ok(d)->isEnabled()) << "blanks only";
    d.Edit()->SetWindowText("  句帳 ");
    EXPECT_TRUE(Ok(d)->isEnabled());
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Text(), "  句帳 ") << "returned with its blanks";
}

TEST_F(DbcontCldTest, EditTakesAtMost127Bytes)
{
    CDbcontCld d;
    d.SetMode(0);
    // 130 is three bytes over the limit, so the preset loses its last three letters.
    d.SetText(std::string(130, 'a'));
    d.OnInitDialog();
    EXPECT_EQ(d.Edit()->GetWindowText(), std::string(127, 'a')) << "a preset text is cut";
    d.Edit()->SetWindowText("");
    // 64 characters need 128 bytes, one too many. The insert is not refused as a whole: 63
    // characters or 126 bytes go in, and no character is split to fill byte 127.
    d.Edit()->LineEdit()->insert(QString(64, QChar(0x53E5)));  // 句, two bytes each
    EXPECT_EQ(d.Edit()->GetWindowText().size(), 126u) << "of 128 bytes the 63 characters that fit";
    // One byte is free now and each character needs two, so nothing is added.
    d.Edit()->LineEdit()->insert(QString(63, QChar(0x53E5)));
    EXPECT_EQ(d.Edit()->GetWindowText().size(), 126u) << "a character no longer fits";
    // The a fills byte 127 and the b would be byte 128.
    Type(d, QStringLiteral("ab"));
    std::string expected;
    for (int i = 0; i < 63; ++i) expected += Cp("句");
    EXPECT_EQ(d.Edit()->GetWindowText(), expected + "a") << "the second letter is one byte too many";
}

TEST_F(DbcontCldTest, InputMethodOnlyForNames)
{
    for (int mode : {0, 1, 2}) {
        CDbcontCld d;
        d.SetMode(mode);
        d.OnInitDialog();
        QWidget* field = d.Edit()->EditWidget();
        // Closed before the dialog is shown, so that an open state further down comes from the
        // field gaining the focus.
        ime::SetOpen(field, false);
        showAt(&d, d.width(), d.height());
        field->setFocus();
        processEvents();
        EXPECT_EQ(ime::IsOpen(field), mode != 2) << "on with the focus in modes 0 and 1 " << mode;
        // Moving the focus to another widget of the same dialog is enough to close the input
        // method again.
        d.findChild<QPushButton*>(QStringLiteral("cancel"))->setFocus();
        processEvents();
        EXPECT_FALSE(ime::IsOpen(field)) << "off after the focus left " << mode;
    }
}

TEST_F(DbcontCldTest, EnterPressesOkAndEscCancels)
{
    CDbcontCld d;
    d.SetMode(2);
    d.SetText("5");
    // DoModal blocks, so the keys are queued first and arrive from its own event loop. The
    // captured dialog is still alive then, since DoModal returns before the test ends.
    QTimer::singleShot(0, [&] {
        QTest::keyClick(d.Edit()->LineEdit(), Qt::Key_End);
        QTest::keyClicks(d.Edit()->LineEdit(), QStringLiteral("12"));
        QTest::keyClick(d.Edit()->LineEdit(), Qt::Key_Return);
    });
    // DoModal returns 1 for OK and 2 for cancel. The 5 with 12 typed behind it gives 512.
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(d.Text(), "512");
    // The same dialog object runs a second time. Its 9 is typed into the field but never reaches
    // Text(), because Esc ends the run.
    QTimer::singleShot(0, [&] {
        QTest::keyClicks(d.Edit()->LineEdit(), QStringLiteral("9"));
        QTest::keyClick(d.Edit()->LineEdit(), Qt::Key_Escape);
    });
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(d.Text(), "512") << "cancel leaves the text";
}

TEST_F(DbcontCldTest, Grab)
{
    CDbcontCld d;
    d.SetMode(0);
    d.SetText(Cp("春の句帳"));
    d.OnInitDialog();
    showAt(&d, d.width(), d.height());
    // A non-empty result is all that is asked for; the picture itself is not compared with
    // anything.
    EXPECT_FALSE(testsupport::saveGrab(&d, "dbcontcld").empty());
}

}  // namespace
