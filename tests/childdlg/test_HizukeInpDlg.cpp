// The date input dialog: what it shows for the date given, when "決定(&X)"
// is enabled, the messages of a date that does not read, confirming and
// cancelling, the keys the dialog ignores, and a picture of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "childdlg/HizukeInpDlg.h"
#include "childdlg/msgdlg.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ImeState.h"
#include "support/qt/GuiTestBase.h"

namespace {

// Drives the date dialog through its own controls and checks the return code, the date handed back
// and the messages sent. The fixture installs a recording sink in place of the current message
// sink, so a message is stored and answered with 2 at once instead of waiting for a user. Tests
// that need the modal loop go through RunWith, which queues the user's actions before Run blocks;
// the others call Prepare and read the controls directly. Expected texts are compared as the
// dialog's own byte strings, and converted with qFromCp932 where Qt needs a QString.
struct RecordingSink : MsgSink {
    std::vector<MsgRequest> seen;
    int Answer(const MsgRequest& r) override
    {
        seen.push_back(r);
        return 2;
    }
};

class HizukeInpDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        previous = SetMessageSink(&sink);
    }
    // Puts the earlier sink back before the fixture, which owns the recording one, is destroyed;
    // otherwise the global pointer would dangle.
    void TearDown() override { SetMessageSink(previous); }

    // Runs the dialog with act() done once it is up; act must close it.
    int RunWith(CHizukeInpDlg& dlg, const CDateTime& in, CDateTime* out,
                const std::function<void(CHizukeInpDlg&)>& act)
    {
        // Queued before Run, so it fires inside the dialog's event loop. The captures are
        // references to this call's arguments, so Run must not return before it has fired.
        QTimer::singleShot(0, [&] {
            act(dlg);
            // Ends the loop when act leaves the dialog open, for instance after a failed ASSERT,
            // which returns from the lambda alone.
            if (dlg.isVisible()) dlg.reject();
        });
        return dlg.Run("メール送信履歴削除日付入力", "この日付以前の履歴を削除します。", in, out);
    }
    static void Type(CColorEdit* edit, const char* text)
    {
        // Cleared first, as the key clicks add to whatever text is there.
        edit->SetWindowText("");
        edit->EditWidget()->setFocus();
        QTest::keyClicks(edit->EditWidget(), qFromCp932(text));
    }
    static void Pick(CColorCombo* combo, const char* name)
    {
        combo->SetCurSel(combo->FindStringExact(-1, name));
        // Emitted by hand so that the dialog reacts as it would to a user's choice.
        emit combo->selChange();
    }

    RecordingSink sink;
    MsgSink* previous = nullptr;
};

TEST_F(HizukeInpDlgTest, ConfirmsAValidDateAndReportsBadOnes)
{
    CHizukeInpDlg dlg;
    CDateTime out;
    bool stayedOpen = false;
    const int rc = RunWith(dlg, CDateTime(), &out, [&](CHizukeInpDlg& d) {
        const DateControls& c = d.Controls();
        // 令和 6 is 2018 + 6 = 2024, a leap year, so February ends on the 29th: day 30 is refused
        // and day 29 accepted.
        Pick(c.calendar, "令和");
        Type(c.year, "6");
        Type(c.month, "2");
        Type(c.day, "30");
        ASSERT_TRUE(d.OkButton()->isEnabled());
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        // Read between the two clicks, since the second one closes the dialog.
        stayedOpen = d.isVisible();
        Type(c.day, "29");
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text, "日が１～２９の範囲外です。");
    EXPECT_EQ(sink.seen[0].kind, kMsgInformation);
    EXPECT_EQ(sink.seen[0].captions[2], "確認(&X)");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, CDateTime(2024, 2, 29));
}

TEST_F(HizukeInpDlgTest, BlankCalendarEnablesOkButIsRefused)
{
    CHizukeInpDlg dlg;
    CDateTime out;
    const CDateTime given(2020, 3, 4);
    const int rc = RunWith(dlg, given, &out, [&](CHizukeInpDlg& d) {
        const DateControls& c = d.Controls();
        Pick(c.calendar, "");
        // A blank entry counts as a selection here, unlike the index -1 in OkNeedsEveryField, so
        // the refusal comes from the click.
        EXPECT_TRUE(d.OkButton()->isEnabled());
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
    });
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text, "暦タイプが選択されていません。");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, given) << "cancelling gives back the date passed in";
}

TEST_F(HizukeInpDlgTest, OkNeedsEveryField)
{
    CHizukeInpDlg dlg;
    dlg.Prepare("日付", "", CDateTime(2024, 5, 6));
    const DateControls& c = dlg.Controls();
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    for (CColorEdit* e : {c.year, c.month, c.day}) {
        const std::string keep = e->GetWindowText();
        e->SetWindowText("");
        EXPECT_FALSE(dlg.OkButton()->isEnabled());
        // Restored each time, so that just one field is empty at each check.
        e->SetWindowText(keep);
        EXPECT_TRUE(dlg.OkButton()->isEnabled());
    }
    c.calendar->SetCurSel(-1);
    // The year is written after the selection is dropped, and the button is checked only then.
    c.year->SetWindowText("2024");
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
}

TEST_F(HizukeInpDlgTest, EnterAndEscDoNothingTheCloseBoxCancels)
{
    CHizukeInpDlg dlg;
    CDateTime out;
    bool openAfterKeys = false;
    const int rc = RunWith(dlg, CDateTime(2024, 1, 2), &out, [&](CHizukeInpDlg& d) {
        d.Controls().day->EditWidget()->setFocus();
        QTest::keyClick(d.Controls().day->EditWidget(), Qt::Key_Return);
        QTest::keyClick(d.Controls().day->EditWidget(), Qt::Key_Escape);
        // Lets any queued close take effect before visibility is read.
        testsupport::processEvents();
        openAfterKeys = d.isVisible();
        d.close();
    });
    EXPECT_TRUE(openAfterKeys);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, CDateTime(2024, 1, 2));
    EXPECT_TRUE(sink.seen.empty());
}

TEST_F(HizukeInpDlgTest, CaptionFieldsAndPicture)
{
    CHizukeInpDlg dlg;
    dlg.Prepare("メール送信履歴削除日付入力", "指定した日付までの送信履歴を削除します。\n削除する日付を入力してください。",
                CDateTime(2024, 2, 29));
    EXPECT_TRUE(dlg.windowTitle().endsWith(qFromCp932(" - メール送信履歴削除日付入力")));
    const DateControls& c = dlg.Controls();
    // The casts give the combo and the edits one common type, which the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(c.calendar), static_cast<QWidget*>(c.year),
                       static_cast<QWidget*>(c.month), static_cast<QWidget*>(c.day)})
        EXPECT_FALSE(ime::IsOpen(w)) << w->objectName().toStdString();
    showAt(&dlg, dlg.width(), dlg.height());
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "HizukeInpDlg").empty());
}

}  // namespace
