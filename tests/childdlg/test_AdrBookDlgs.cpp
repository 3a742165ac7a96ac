// The address-book picker and the entry dialog over a store the test owns:
// adding (half-width, domain and duplicate checks), changing, deleting and
// sorting as the store then holds it and writes it, picking, the button
// rules, the entry dialog without the information service, and pictures.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "MailDlgTestSupport.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/ColorStatic.h"
#include "base/color/SpreadList.h"
#include "childdlg/AdrBookInfoInpDlg.h"
#include "childdlg/AdrBookListDlg.h"
#include "data/SD_AdrBook.h"
#include "platform/text/qt/QtText.h"

using maildlgtest::MailDlgTest;

namespace {

// Each test starts from three entries that SetUp puts into one store, writes to the configured
// address-book file and reads back. The dialogs work on that store through a pointer, so a test
// can check the result in memory with Entries and on disk with Saved. Message boxes are recorded
// in the fixture's sink, which also supplies the answers, so an answer has to be queued before the
// call that asks. An entry dialog opened by the picker is driven by a callback registered before
// the call that opens it.
constexpr int kYes = 1;  // the middle button: the first of two

// The two fields the tests compare, held as the bytes the store hands out, without conversion.
struct Entry {
    std::string name;
    std::string mail;
    // Lets EXPECT_EQ compare single entries and whole vectors. The comparison is by bytes, so a
    // difference in letter case or character width counts.
    bool operator==(const Entry& o) const { return name == o.name && mail == o.mail; }
};

// Reads the records by number from 0 up, so comparing the result with a literal vector checks the
// order as well as the contents. An empty store gives an empty vector.
std::vector<Entry> Entries(CSD_AdrBook& book)
{
    std::vector<Entry> out;
    const int n = static_cast<int>(book.info(kAdrInfoCount));
    for (int r = 0; r < n; ++r) {
        Entry e;
        book.clear2();
        // EXPECT rather than ASSERT, because ASSERT macros cannot be used in a function that
        // returns a value. A failed read is reported and the loop goes on.
        EXPECT_EQ(book.get2(r), 0);
        book.naiyo2(e.name, kAdrName);
        book.naiyo2(e.mail, kAdrMail);
        out.push_back(e);
    }
    return out;
}

// Owns the store the dialogs are given. GoogleTest builds a new fixture object for each test, so
// no test sees the entries another one added or removed.
class AdrBookTest : public MailDlgTest {
protected:
    void SetUp() override
    {
        MailDlgTest::SetUp();
        // The tests count on this order as records 0, 1 and 2. By address the entries are already
        // ascending (hanako, ichiro, saburo), while by name they are descending, so a first sort
        // by name has to turn the list round.
        for (const Entry& e : std::vector<Entry>{{"山田花子", "hanako@example.jp"},
                                                 {"佐藤一郎", "ichiro@docomo.ne.jp"},
                                                 {"阿部三郎", "saburo@example.jp"}}) {
            book.clear();
            // A fatal failure in SetUp keeps the test body from running, so no test works on a
            // store that is only partly filled.
            ASSERT_EQ(book.set(kAdrName, e.name.c_str()), 0);
            ASSERT_EQ(book.set(kAdrMail, e.mail.c_str()), 0);
            ASSERT_EQ(book.put(1, nullptr), 0);
        }
        // After this round trip the store holds what came from the file, not just what put() left
        // in memory.
        ASSERT_EQ(book.save(GetSettingText(kSetAddressBookFile)), 0);
        ASSERT_EQ(book.load(GetSettingText(kSetAddressBookFile)), 0);
    }
    // The entries of the address-book file as the store writes it now.
    std::vector<Entry> Saved()
    {
        // Overwrites the file SetUp wrote, so calling Saved() has a lasting effect on disk.
        EXPECT_EQ(book.save(GetSettingText(kSetAddressBookFile)), 0);
        // A second store, so that the entries returned can only have come from the file.
        CSD_AdrBook again;
        EXPECT_EQ(again.load(GetSettingText(kSetAddressBookFile)), 0);
        return Entries(again);
    }
    // Row -1 in the first call stands for all rows, which drops the old selection. A negative row
    // argument therefore leaves nothing selected. Events are processed before returning, so that
    // anything queued by the change has run when the test goes on.
    static void Select(CAdrBookListDlg& dlg, int row)
    {
        dlg.List()->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        if (row >= 0) dlg.List()->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        testsupport::processEvents();
    }
    // Searching from -1 starts at the top row. The result is -1 when no row is selected.
    static int SelectedRow(CAdrBookListDlg& dlg) { return dlg.List()->GetNextSelected(-1); }

    // Dialogs keep working on this object by address. They are locals of the test bodies and so
    // are gone before the fixture is destroyed.
    CSD_AdrBook book;
};

// The cases run in order on the same store, so each one builds on those before it. The five
// refused cases leave it at three entries; the two accepted ones become records 3 and 4, which
// gives the five entries checked at the end.
TEST_F(AdrBookTest, EntryDialogAddsHalfWidthAndRefusesBadAddresses)
{
    struct Case {
        const char* name;
        const char* mail;
        const char* message;  // empty: stored
    } cases[] = {
        {"  ", "x@example.jp", "氏名が入力されていません。"},
        {"名前", " \t", "メールアドレスが入力されていません。"},
        {"名前", "nobody@example.com",
         "メールアドレスの形式が異常です。\n\n対象外のドメイン名('@'以降)です。\n対象のドメインは\n@example.jp,@docomo.ne.jp\nです。"},
        {"名前", "a@b@example.jp", "メールアドレスの形式が異常です。\n\n'@'が２つ以上あります。"},
        {"別人", "hanako@example.jp", "メールアドレス hanako@example.jp は既に存在します。"},
        // Only letter case differs: not the same address.
        {"花子（仕事）", "Hanako@example.jp", ""},
        // Full-width input is stored half-width, trimmed; a full-width blank in the name stays.
        {" 鈴木　四郎 ", "ｓｈｉｒｏ＠ｅｘａｍｐｌｅ．ｊｐ", ""},
    };
    for (const Case& c : cases) {
        // Clears the messages of the case before, so that the count below belongs to this case
        // alone.
        sink.seen.clear();
        // The number of entries is also the number the next appended record gets, since records
        // count from 0.
        const size_t before = Entries(book).size();
        CAdrBookInfoInpDlg dlg;
        // Mode 0 adds an entry, and -1 stands for no existing record.
        ASSERT_TRUE(dlg.Prepare(&book, 0, -1));
        EXPECT_FALSE(dlg.OkButton()->isEnabled());
        dlg.NameEdit()->SetWindowText(c.name);
        dlg.AddressEdit()->SetWindowText(c.mail);
        // Called directly instead of clicking OK, so the dialog's own checks run whatever state
        // the button is in.
        dlg.accept();
        if (*c.message) {
            // Fatal, because the next lines index the first message.
            ASSERT_EQ(sink.seen.size(), 1u) << c.mail;
            EXPECT_EQ(sink.seen[0].text, c.message);
            EXPECT_EQ(sink.seen[0].captions[2], "確認(&X)");
            EXPECT_EQ(dlg.Result(), 0);
            EXPECT_EQ(Entries(book).size(), before);
        } else {
            EXPECT_TRUE(sink.seen.empty()) << Last();
            EXPECT_EQ(dlg.Result(), 1);
            EXPECT_EQ(dlg.ResultRecord(), static_cast<int32_t>(before)) << "appended at the end";
        }
    }
    // Checked ahead of Saved(), so the flag is as the dialogs left it, with no save in between.
    EXPECT_EQ(book.info(kAdrInfoChanged), 1);
    const std::vector<Entry> saved = Saved();
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[3], (Entry{"花子（仕事）", "Hanako@example.jp"}));
    EXPECT_EQ(saved[4], (Entry{"鈴木　四郎", "shiro@example.jp"}));
}

// Mode 1 loads an existing record into the fields and writes it back under the same number. The
// duplicate check has to leave out the record being edited, or changing only a name would be
// refused.
TEST_F(AdrBookTest, EntryDialogChangesTheRecordInPlace)
{
    CAdrBookInfoInpDlg dlg;
    ASSERT_TRUE(dlg.Prepare(&book, 1, 1));
    EXPECT_EQ(dlg.NameEdit()->GetWindowText(), "佐藤一郎");
    EXPECT_EQ(dlg.AddressEdit()->GetWindowText(), "ichiro@docomo.ne.jp");
    EXPECT_FALSE(dlg.OkButton()->isEnabled()) << "nothing typed yet";
    EXPECT_EQ(dlg.windowTitle(), qFromCp932(std::string(GetSettingText(kSetTitle)) + " - アドレス帳情報の変更"));
    EXPECT_TRUE(dlg.DetailButton()->isEnabled());
    EXPECT_EQ(dlg.Label()->GetWindowText(), "送信できるのは次のドメインだけです。\n@example.jp と @docomo.ne.jp");
    // The address stays: its only match is the record itself.
    dlg.NameEdit()->SetWindowText("佐藤一朗");
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    dlg.accept();
    EXPECT_TRUE(sink.seen.empty()) << Last();
    EXPECT_EQ(dlg.Result(), 1);
    // The record number is the one passed to Prepare: a change does not append.
    EXPECT_EQ(dlg.ResultRecord(), 1);
    EXPECT_EQ(Saved(), (std::vector<Entry>{{"山田花子", "hanako@example.jp"},
                                           {"佐藤一朗", "ichiro@docomo.ne.jp"},
                                           {"阿部三郎", "saburo@example.jp"}}));

    // Another entry's address is refused.
    CAdrBookInfoInpDlg again;
    // Record 2 is saburo, and the address typed next belongs to record 0, so the match is a
    // different record.
    ASSERT_TRUE(again.Prepare(&book, 1, 2));
    again.AddressEdit()->SetWindowText("hanako@example.jp");
    again.accept();
    EXPECT_EQ(Last(), "メールアドレス hanako@example.jp は既に存在します。");
    EXPECT_EQ(again.Result(), 0);
}

TEST_F(AdrBookTest, EntryDialogRefusesBadRunsAndNeedsTheService)
{
    CAdrBookInfoInpDlg bad;
    int32_t out = 7;
    // Only modes 0 (add) and 1 (change) are used elsewhere; mode 2 gives an error message and the
    // result 0.
    EXPECT_EQ(bad.Run(&book, 2, 0, &out), 0);
    EXPECT_EQ(Last(), "CAdrBookInfoInpDlg.Run RunMode=2 error");
    // The store has records 0 to 2, so reading record 9 fails with -2 and Run returns 0.
    EXPECT_EQ(bad.Run(&book, 1, 9, &out), 0);
    EXPECT_EQ(Last(), "指定のアドレス帳情報を取得できませんでした。\nCSD_AdrBook.get( 9 ) error=-2");
    // The caller's variable receives the requested record number even though the run failed.
    EXPECT_EQ(out, 9);

    // The information service is down: the dialog does not open.
    sink.seen.clear();
    info->stop();
    CAdrBookInfoInpDlg down;
    EXPECT_FALSE(down.Prepare(&book, 0, -1));
    ASSERT_EQ(sink.seen.size(), 1u);
    // rfind with position 0 tests for a prefix: the message has to begin with this text, and
    // whatever follows it is left open.
    EXPECT_EQ(sink.seen[0].text.rfind("インターネットの接続に失敗しました。", 0), 0u) << Last();
    EXPECT_EQ(Entries(book).size(), 3u);
}

// Three pickers in turn: one opened with an address that is in the store, one with an address that
// matches nothing, and one run modally and closed by a double-click.
TEST_F(AdrBookTest, PickerSelectsTheCurrentAddressAndPicks)
{
    {
        CAdrBookListDlg dlg;
        dlg.Prepare(&book, "ichiro@docomo.ne.jp");
        EXPECT_EQ(dlg.List()->GetItemCount(), 3);
        EXPECT_EQ(SelectedRow(dlg), 1);
        // The column comes first and the row second: (0, 1) is the name in row 1 and (1, 1) the
        // address in the same row.
        EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(0, 1)), QStringLiteral(u"佐藤一郎"));
        EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(1, 1)), QStringLiteral(u"ichiro@docomo.ne.jp"));
        EXPECT_TRUE(dlg.PickButton()->isEnabled());
        dlg.accept();
        EXPECT_EQ(dlg.Chosen(), 1);
        EXPECT_EQ(dlg.ChosenRecord(), 1);
    }
    {
        // Letter case differs: nothing selected, nothing to pick.
        CAdrBookListDlg dlg;
        dlg.Prepare(&book, "ICHIRO@docomo.ne.jp");
        EXPECT_EQ(SelectedRow(dlg), -1);
        EXPECT_FALSE(dlg.PickButton()->isEnabled());
        EXPECT_FALSE(dlg.ChangeButton()->isEnabled());
        EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
        EXPECT_TRUE(dlg.AddButton()->isEnabled());
        // Bypasses the disabled button, which shows that accept() itself also refuses when no row
        // is selected.
        dlg.accept();
        EXPECT_EQ(Last(), "アドレス帳情報を選択して下さい。");
        EXPECT_EQ(dlg.Chosen(), 0);
    }
    {
        // A double-click picks the row and closes the dialog.
        CAdrBookListDlg dlg;
        int32_t record = -1;
        // Queued before Run, because Run does not return until the dialog closes. The timer fires
        // once the dialog's event loop is running.
        QTimer::singleShot(0, [&] {
            CSpreadList* list = dlg.List();
            SpreadRect r{};
            list->GetCellRect(0, 2, 0, &r);
            // Sent to the viewport, the child widget that receives the mouse events of a Qt scroll
            // area. The small offset puts the click inside the cell.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left + 5, r.top + 3));
            // If the double-click did not close the dialog, this does, so the test fails on the
            // result below instead of waiting forever.
            if (dlg.isVisible()) dlg.reject();
        });
        EXPECT_EQ(dlg.Run(&book, "", &record), 1);
        EXPECT_EQ(record, 2);
    }
}

// Follows one store through a sequence: three entries, four after adding, still four after a
// change and a declined deletion, three after a confirmed one, and none at the end. Each step
// depends on the rows left by the one before.
TEST_F(AdrBookTest, PickerAddsChangesAndDeletes)
{
    CAdrBookListDlg dlg;
    dlg.Prepare(&book, "");
    // Registered first, because OnAdd runs the entry dialog modally and returns only after it
    // closes. The real OK button is clicked, which works only if typing has enabled it.
    WhenModal<CAdrBookInfoInpDlg>([](CAdrBookInfoInpDlg* entry) {
        entry->NameEdit()->SetWindowText("伊藤五郎");
        entry->AddressEdit()->SetWindowText("goro@example.jp");
        QTest::mouseClick(entry->OkButton(), Qt::LeftButton);
    });
    dlg.OnAdd();
    EXPECT_EQ(dlg.List()->GetItemCount(), 4);
    EXPECT_EQ(SelectedRow(dlg), 3) << "the new entry is selected";

    Select(dlg, 0);
    WhenModal<CAdrBookInfoInpDlg>([](CAdrBookInfoInpDlg* entry) {
        EXPECT_FALSE(entry->OkButton()->isEnabled());
        entry->AddressEdit()->SetWindowText("hanako@docomo.ne.jp");
        QTest::mouseClick(entry->OkButton(), Qt::LeftButton);
    });
    dlg.OnChange();
    // The changed entry keeps its row and stays selected.
    EXPECT_EQ(SelectedRow(dlg), 0);
    EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(1, 0)), QStringLiteral(u"hanako@docomo.ne.jp"));

    // Deleting asks first; "いいえ" keeps the entry.
    Select(dlg, 1);
    // Answer 2 is the second button, "いいえ".
    sink.answers = {2};
    dlg.OnDelete();
    EXPECT_EQ(Last(), "指定のアドレス帳情報を削除します。\nいったん削除したアドレス帳情報は復元できません。\nよろしいですか？");
    // Captions are indexed like the answers: "はい" is caption 1 and answer 1.
    EXPECT_EQ(sink.seen.back().captions[1], "はい(&Y)");
    EXPECT_EQ(dlg.List()->GetItemCount(), 4);
    sink.answers = {kYes};
    dlg.OnDelete();
    EXPECT_EQ(dlg.List()->GetItemCount(), 3);

    // Removing row 1 closes the gap without reordering, so the added entry moves from row 3 to row
    // 2.
    EXPECT_EQ(Saved(), (std::vector<Entry>{{"山田花子", "hanako@docomo.ne.jp"},
                                           {"阿部三郎", "saburo@example.jp"},
                                           {"伊藤五郎", "goro@example.jp"}}));

    // Without a selection the buttons say so.
    Select(dlg, -1);
    // From here exactly two messages are expected, one from OnChange and one from OnDelete.
    sink.seen.clear();
    dlg.OnChange();
    dlg.OnDelete();
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[1].text, "アドレス帳情報を選択して下さい。");

    // Deleting every entry leaves only "追加(&A)" enabled.
    for (int i = 0; i < 3; ++i) {
        // The rows move up after each deletion, so row 0 is the next entry every time. It is
        // selected anew on each pass.
        Select(dlg, 0);
        sink.answers = {kYes};
        dlg.OnDelete();
    }
    EXPECT_EQ(dlg.List()->GetItemCount(), 0);
    EXPECT_FALSE(dlg.ChangeButton()->isEnabled());
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    EXPECT_FALSE(dlg.PickButton()->isEnabled());
    EXPECT_TRUE(dlg.AddButton()->isEnabled());
    // Also shows that a store without entries can be saved and loaded again, since Saved() expects
    // both calls to return 0.
    EXPECT_TRUE(Saved().empty());
}

// A click on a header reorders the records themselves, not just the rows shown. The first click on
// the name column sorts ascending and the second turns the direction round.
TEST_F(AdrBookTest, HeaderClicksSortTheStore)
{
    CAdrBookListDlg dlg;
    dlg.Prepare(&book, "ichiro@docomo.ne.jp");
    // Reads the store rather than the list, so the expected orders below are those of the records.
    auto mails = [&] {
        std::vector<std::string> out;
        for (const Entry& e : Entries(book)) out.push_back(e.mail);
        return out;
    };
    // Names in byte order (CP932): 阿部 < 佐藤 < 山田.
    dlg.OnColumnClick(0);
    EXPECT_EQ(mails(), (std::vector<std::string>{"saburo@example.jp", "ichiro@docomo.ne.jp", "hanako@example.jp"}));
    EXPECT_EQ(SelectedRow(dlg), 1) << "the selected entry stays selected";
    dlg.OnColumnClick(0);
    EXPECT_EQ(mails(), (std::vector<std::string>{"hanako@example.jp", "ichiro@docomo.ne.jp", "saburo@example.jp"}));
    // The other column keeps the direction: descending by address.
    dlg.OnColumnClick(1);
    // The second click left the direction descending, so by address saburo comes before ichiro and
    // ichiro before hanako.
    EXPECT_EQ(mails(), (std::vector<std::string>{"saburo@example.jp", "ichiro@docomo.ne.jp", "hanako@example.jp"}));
    // Goes through the selected row to the address, so it checks which entry is selected and not
    // only a row number.
    EXPECT_EQ(qFromCp932(dlg.List()->GetCellText(1, SelectedRow(dlg))), QStringLiteral(u"ichiro@docomo.ne.jp"));
    EXPECT_EQ(book.info(kAdrInfoChanged), 1);
    std::vector<std::string> saved;
    for (const Entry& e : Saved()) saved.push_back(e.mail);
    // The file keeps the sorted order too, so it survives a reload.
    EXPECT_EQ(saved, mails());
}

// Saves an image of each dialog and checks only that saveGrab returned something; the picture
// itself is not compared. The dialogs are shown and events processed first, so that layout and
// painting are done before the grab.
TEST_F(AdrBookTest, Pictures)
{
    CAdrBookListDlg list;
    list.Prepare(&book, "hanako@example.jp");
    list.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&list, "adrbook_list").empty());

    CAdrBookInfoInpDlg entry;
    ASSERT_TRUE(entry.Prepare(&book, 1, 0));
    entry.show();
    testsupport::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(&entry, "adrbook_entry").empty());
}

}  // namespace
