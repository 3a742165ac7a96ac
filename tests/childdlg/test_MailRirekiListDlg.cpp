// The send history dialog over the history file: what the list shows, the
// button rules, showing one mail, deleting one, all, or up to a date and the
// sorts, each checked against the file written when the dialog closes; a
// missing and a damaged file; a picture.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "MailDlgTestSupport.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "childdlg/HizukeInpDlg.h"
#include "childdlg/LogView.h"
#include "childdlg/MailRirekiListDlg.h"
#include "childdlg/SessionEndWrites.h"
#include "data/SD_MailRireki.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"

using maildlgtest::MailDlgTest;

namespace {

constexpr int kYes = 1;  // the middle button: the first of two
constexpr int kNo = 2;

struct Sent {
    CDateTime date;
    const char* name;
    const char* subject;
};

// Oldest first, each with its own subject, so a list of subjects identifies both the mails and
// their order; the name 山田花子 occurs twice and could not. The first two share a day, 9:30 and
// 21:05, which the deletion up to a date has to take together.
const Sent kSent[] = {
    {CDateTime(2024, 5, 3, 9, 30), "山田花子", "初夏の句"},
    {CDateTime(2024, 5, 3, 21, 5), "佐藤一郎", "夜の句"},
    {CDateTime(2024, 7, 14, 12, 0), "阿部三郎", "風鈴"},
    {CDateTime(2025, 1, 2, 8, 45), "山田花子", "新年"},
};

// Each test starts from a history file of the four mails above. The dialog reads that file itself,
// and the helpers read it back apart from the dialog, so the tests compare what was written and
// not what the dialog holds in memory.
class MailRirekiTest : public MailDlgTest {
protected:
    void SetUp() override
    {
        MailDlgTest::SetUp();
        // The expected dates have Western years, such as 2024年05月03日, so the era setting is fixed
        // here.
        SetSettingInt(kSetEraDisplay, 0);
        CSD_MailRireki store;
        for (const Sent& s : kSent) {
            // One store takes all the mails. clear() empties the record being filled, not the
            // mails already put: all four reach the file.
            store.clear();
            ASSERT_EQ(store.set(kMailDate, &s.date), 0);
            ASSERT_EQ(store.set(kMailToName, s.name), 0);
            ASSERT_EQ(store.set(kMailToAddress, "to@example.jp"), 0);
            ASSERT_EQ(store.set(kMailFrom, "me@example.com"), 0);
            ASSERT_EQ(store.set(kMailSubject, s.subject), 0);
            ASSERT_EQ(store.set(kMailBody, "古池や蛙飛びこむ水の音\n"), 0);
            ASSERT_EQ(store.set(kMailNotebook, "名句の手帖"), 0);
            ASSERT_EQ(store.put(1, nullptr), 0);
        }
        ASSERT_EQ(store.save(File()), 0);
    }
    static const char* File() { return GetSettingText(kSetMailHistoryFile); }
    static std::string FileBytes()
    {
        std::string bytes;
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so does not
        // compile in a function that returns one. SavedSubjects is bound by the same rule.
        EXPECT_TRUE(pfs::readFile(File(), bytes));
        return bytes;
    }
    // The subjects of the history file, in its order.
    static std::vector<std::string> SavedSubjects()
    {
        CSD_MailRireki again;
        EXPECT_EQ(again.load(File()), 0);
        std::vector<std::string> out;
        // info(5) serves as the number of records; get(r) makes record r the current one, from
        // which naiyo then reads the subject.
        for (int r = 0; r < static_cast<int>(again.info(5)); ++r) {
            std::string s;
            again.clear();
            EXPECT_EQ(again.get(r), 0);
            again.naiyo(s, kMailSubject);
            out.push_back(s);
        }
        return out;
    }
    static void Select(CMailRirekiListDlg& dlg, int row)
    {
        // Row -1 addresses the whole list: state 0 under this mask takes selection and focus off
        // every row. After that one row is selected, or none when row is negative.
        dlg.List()->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        if (row >= 0) dlg.List()->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        testsupport::processEvents();
    }
    // Opens the dialog on the file as Run does, without the modal loop.
    void Open(CMailRirekiListDlg& dlg)
    {
        // A failed ASSERT leaves only this helper: Prepare is skipped, but the calling test runs
        // on.
        ASSERT_TRUE(dlg.Load());
        dlg.Prepare();
    }
    // Enters a date in the date dialog and confirms it.
    static void EnterDate(CHizukeInpDlg* d, const char* year, const char* month, const char* day)
    {
        const DateControls& c = d->Controls();
        // The calendar is chosen first and its change signal emitted by hand, as a user's choice
        // would, so that the year entered after it is a Western one.
        c.calendar->SetCurSel(c.calendar->FindStringExact(-1, "西暦"));
        emit c.calendar->selChange();
        c.year->SetWindowText(year);
        c.month->SetWindowText(month);
        c.day->SetWindowText(day);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    }
};

TEST_F(MailRirekiTest, ListsTheMailsInSendingOrder)
{
    CMailRirekiListDlg dlg;
    Open(dlg);
    EXPECT_EQ(dlg.windowTitle(), qFromCp932(std::string(GetSettingText(kSetTitle)) + " - Briselメール送信履歴"));
    ASSERT_EQ(dlg.List()->GetItemCount(), 4);
    // GetCellText takes the column first, then the row: (0, 1) is the date of the second mail,
    // with month, day and minute padded to two digits.
    EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(0, 1)), QStringLiteral(u"2024年05月03日21時05分"));
    EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(1, 1)), QStringLiteral(u"佐藤一郎"));
    EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(2, 1)), QStringLiteral(u"夜の句"));

    // Buttons: nothing selected.
    Select(dlg, -1);
    EXPECT_FALSE(dlg.ShowButton()->isEnabled());
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    EXPECT_TRUE(dlg.DeleteAllButton()->isEnabled());
    EXPECT_TRUE(dlg.DeleteUpToButton()->isEnabled());
    EXPECT_TRUE(dlg.BackButton()->isEnabled());
    // The handlers are called directly, past the disabled buttons, to reach their own checks for a
    // missing selection.
    dlg.OnShow();
    EXPECT_EQ(Last(), "表示するデータを選択して下さい。");
    dlg.OnDelete();
    EXPECT_EQ(Last(), "メール送信履歴報を選択して下さい。");
    Select(dlg, 2);
    EXPECT_TRUE(dlg.ShowButton()->isEnabled());
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());

    // One mail in full.
    std::string shown;
    // Registered before OnShow, which does not return while the viewer is up; the callback copies
    // the text out while the viewer exists.
    WhenModal<CLogView>([&](CLogView* view) { shown = view->Text(); });
    dlg.OnShow();
    EXPECT_EQ(shown,
              CLogView::NormaliseLineEnds("<送信日時> 2024年07月14日12時00分\n<送 信 者> me@example.com\n<送 信 先> 阿部三郎\n"
                                          "<題    名> 風鈴\n\n古池や蛙飛びこむ水の音\n"));
    // Enter on the list does the same.
    shown.clear();
    WhenModal<CLogView>([&](CLogView* view) { shown = view->Text(); });
    QTest::keyClick(dlg.List(), Qt::Key_Return);
    // The text was emptied before the key press, so the first viewing cannot satisfy this check.
    EXPECT_NE(shown.find("風鈴"), std::string::npos);

    // Looking changes nothing: the file is not written.
    const std::string before = FileBytes();
    dlg.Finish();
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(MailRirekiTest, DeletesOneOrAllAfterTheQuestion)
{
    {
        CMailRirekiListDlg dlg;
        Open(dlg);
        Select(dlg, 1);
        // The answer has to be queued before the call, since OnDelete asks its question before it
        // returns. With No all four rows stay.
        sink.answers = {kNo};
        dlg.OnDelete();
        EXPECT_EQ(Last(),
                  "指定のメール送信履歴情報を削除します。\nいったん削除したメール送信履歴情報は復元できません。\nよろしいですか？");
        EXPECT_EQ(dlg.List()->GetItemCount(), 4);
        sink.answers = {kYes};
        dlg.OnDelete();
        EXPECT_EQ(dlg.List()->GetItemCount(), 3);
        dlg.Finish();
    }
    EXPECT_EQ(SavedSubjects(), (std::vector<std::string>{"初夏の句", "風鈴", "新年"}));
    {
        CMailRirekiListDlg dlg;
        Open(dlg);
        sink.answers = {kYes};
        dlg.OnDeleteAll();
        EXPECT_EQ(dlg.List()->GetItemCount(), 0);
        EXPECT_FALSE(dlg.DeleteAllButton()->isEnabled());
        EXPECT_FALSE(dlg.DeleteUpToButton()->isEnabled());
        // The question of the deletion above is dropped from the record, so the count below covers
        // only the two calls on the empty list: one message each, with no question and no date
        // dialog.
        sink.seen.clear();
        dlg.OnDeleteAll();
        dlg.OnDeleteUpTo();
        ASSERT_EQ(sink.seen.size(), 2u);
        EXPECT_EQ(sink.seen[0].text, "削除するデータがありません。");
        EXPECT_EQ(sink.seen[1].text, "削除するデータがありません。");
        dlg.Finish();
    }
    // SavedSubjects also expects the load to return 0, so an emptied history must still be a
    // readable file.
    EXPECT_TRUE(SavedSubjects().empty());
}

TEST_F(MailRirekiTest, DeletesUpToADayThatDayIncluded)
{
    CMailRirekiListDlg dlg;
    Open(dlg);
    // A day before the oldest mail: told, and the date dialog comes back
    // with that day; then the day of the second mail.
    std::string secondStart;
    // The second handler is registered inside the first, after its OK click, so it meets the date
    // dialog that opens again and not the one just confirmed.
    WhenModal<CHizukeInpDlg>([&](CHizukeInpDlg* d) {
        EXPECT_NE(d->windowTitle().indexOf(QStringLiteral(u"メール送信履歴削除日付入力")), -1);
        EnterDate(d, "2024", "5", "2");
        WhenModal<CHizukeInpDlg>([&](CHizukeInpDlg* again) {
            // Read before EnterDate overwrites the field.
            secondStart = again->Controls().day->GetWindowText();
            EnterDate(again, "2024", "5", "3");
        });
    });
    // The 2 answers the notice that no mail is that old; kYes answers the question after the
    // second date.
    sink.answers = {2, kYes};
    dlg.OnDeleteUpTo();
    ASSERT_GE(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[0].text, "指定日以前のメール送信履歴はありません。");
    EXPECT_EQ(sink.seen[1].text,
              "指定のメール送信履歴情報を削除します。\nいったん削除したメール送信履歴情報は復元できません。\nよろしいですか？");
    EXPECT_EQ(secondStart, "2") << "the date dialog opens again with the date entered";
    // The comparison is by day, not by time: 2024-05-03 takes the mail of 21:05 as well as that of
    // 9:30, and leaves the two later ones.
    EXPECT_EQ(dlg.List()->GetItemCount(), 2);

    // Cancelling the date dialog deletes nothing.
    WhenModal<CHizukeInpDlg>([](CHizukeInpDlg* d) { QTest::mouseClick(d->CancelButton(), Qt::LeftButton); });
    dlg.OnDeleteUpTo();
    EXPECT_EQ(dlg.List()->GetItemCount(), 2);
    dlg.Finish();
    EXPECT_EQ(SavedSubjects(), (std::vector<std::string>{"風鈴", "新年"}));
}

TEST_F(MailRirekiTest, HeaderClicksSortAndTheOrderIsSaved)
{
    CMailRirekiListDlg dlg;
    Open(dlg);
    auto subjects = [&] {
        std::vector<std::string> out;
        for (int row = 0; row < dlg.List()->GetItemCount(); ++row) out.push_back(dlg.List()->GetCellText(2, row));
        return out;
    };
    // Subjects in byte order (CP932): 初夏 < 新年 < 風鈴 < 夜.
    dlg.OnColumnClick(2);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"初夏の句", "新年", "風鈴", "夜の句"}));
    // A second click on the same column reverses its order.
    dlg.OnColumnClick(2);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"夜の句", "風鈴", "新年", "初夏の句"}));
    // Another column keeps the direction: newest first.
    dlg.OnColumnClick(0);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"新年", "風鈴", "夜の句", "初夏の句"}));
    dlg.Finish();
    // No mail was deleted here, so a sort alone is enough for Finish to write the file, in the
    // order shown.
    EXPECT_EQ(SavedSubjects(), (std::vector<std::string>{"新年", "風鈴", "夜の句", "初夏の句"}));
}

// The session's end writes the history as the close would, while the
// dialog is open: a deletion, and nothing when nothing changed or once the
// dialog has closed.
TEST_F(MailRirekiTest, TheSessionsEndWritesWhatTheCloseWouldWhileTheDialogIsOpen)
{
    const struct Case {
        const char* what;
        bool deleteOne;
        bool closeFirst;  // Finish, then the file removed
        int saved;        // mails in the file afterwards, -1 no file
    } cases[] = {
        {"open, one deleted", true, false, 3},
        {"open, nothing changed", false, false, -1},
        {"closed after a deletion", true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = FileBytes();
        {
            CMailRirekiListDlg dlg;
            Open(dlg);
            if (c.deleteOne) {
                // Deleting through the store leaves out the selection and the question; the change
                // must still count as one to be written.
                ASSERT_EQ(dlg.Store().del(0), 1);
            }
            if (c.closeFirst) dlg.Finish();
            if (c.closeFirst || !c.deleteOne) {
                // With the file gone, any write shows as a file that exists again. The case with a
                // deletion in an open dialog keeps its file, which must go from four mails to
                // three.
                ASSERT_TRUE(pfs::removeFile(File()));
            }
            // The dialog object is still alive here, so the third case shows that Finish, not the
            // destructor, ends its part in the session's end.
            RunSessionEndWrites();
            if (c.saved < 0) {
                EXPECT_FALSE(pfs::exists(File()));
            } else {
                EXPECT_EQ(SavedSubjects().size(), static_cast<size_t>(c.saved));
            }
        }
        // Puts the four mails back, so each case starts from the same file.
        ASSERT_TRUE(pfs::writeFile(File(), original));
    }
}

TEST_F(MailRirekiTest, MissingAndDamagedFiles)
{
    ASSERT_TRUE(pfs::removeFile(File()));
    {
        CMailRirekiListDlg dlg;
        ASSERT_TRUE(dlg.Load()) << "no file yet: an empty history";
        dlg.Prepare();
        EXPECT_EQ(dlg.List()->GetItemCount(), 0);
        for (CColorButton* b : {dlg.ShowButton(), dlg.DeleteButton(), dlg.DeleteAllButton(), dlg.DeleteUpToButton()})
            EXPECT_FALSE(b->isEnabled());
        EXPECT_TRUE(dlg.BackButton()->isEnabled());
        // A missing file is no error and raises no message, unlike the damaged one below.
        EXPECT_TRUE(sink.seen.empty());
    }
    ASSERT_TRUE(pfs::writeFile(File(), "zfv2 this is not a record table"));
    CMailRirekiListDlg dlg;
    EXPECT_FALSE(dlg.Load());
    ASSERT_EQ(sink.seen.size(), 1u);
    // rfind from position 0 compared with 0 tests for a prefix, so the message may go on after the
    // error number.
    EXPECT_EQ(sink.seen[0].text.rfind("Briselメール送信履歴データの読み込みに失敗しました。error=-50", 0), 0u) << Last();
    // A failed load must leave the damaged file as it was, byte for byte.
    EXPECT_EQ(FileBytes(), "zfv2 this is not a record table");
}

TEST_F(MailRirekiTest, Picture)
{
    CMailRirekiListDlg dlg;
    Open(dlg);
    Select(dlg, 1);
    dlg.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&dlg, "mail_history").empty());
}

}  // namespace
