// The notebook manager: the button states per mode and row, the list with
// the open notebook's colour and the system notebooks' background, the
// new-notebook and rename loops with their refusals, the delete with its
// refusals and a folder that cannot be removed whole, the sort by column,
// the pick by OK and by a double-click (posted, and refused on rows that
// cannot be targets), the save question before a switch, and a grab.
#include <gtest/gtest.h>

#include <QPushButton>

#include "base/color/ColorButton.h"
#include "base/color/SpreadList.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/dbcontdlg.h"
#include "data/ListFilter.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"
#include "NotebookDlgTestUtil.h"

using apptest::Cp;
using testsupport::processEvents;

namespace {

// DbcontButtonStates takes everything it needs as arguments, so the table runs without a dialog, a
// folder or the fixture below. Each row gives mode, selection, number and count, then the expected
// flags.
TEST(DbcontButtonStates, PerModeAndRow)
{
    // Rows with number 3 stand for the open notebook. In mode 0 that takes away the delete alone;
    // in modes 1 and 2 it takes away OK.
    const int32_t open = 3;
    const struct {
        int mode;
        bool selected;
        int32_t number, count;
        bool ok, rename, remove, collection, exportNotebook, import, shown;
    } cases[] = {
        // mode 0: a user notebook with haiku, the open one, an empty one, a system one, none
        {0, true, 1, 5, true, true, true, true, true, true, true},
        {0, true, open, 5, true, true, false, true, true, true, true},
        {0, true, 1, 0, true, true, true, false, false, true, true},
        {0, true, 90001, 5, true, true, false, true, false, true, true},
        {0, false, -1, 0, false, false, false, false, false, true, true},
        // modes 1 and 2: only other user notebooks are targets
        {1, true, 1, 5, true, false, false, false, false, false, false},
        {1, true, open, 5, false, false, false, false, false, false, false},
        {2, true, 90001, 5, false, false, false, false, false, false, false},
        {2, true, 89999, 0, true, false, false, false, false, false, false},
        {2, false, -1, 0, false, false, false, false, false, false, false},
    };
    // The numbers 89999 and 90001 lie on either side of the border between user and system
    // notebooks. In mode 2 the first may be picked even with a count of 0, while the second is
    // refused although it holds 5 haiku.
    for (const auto& c : cases) {
        const DbcontButtons b = DbcontButtonStates(c.mode, c.selected, c.number, c.count, open);
        // All rows share the same checks, so the trace tells which one failed.
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " number " << c.number << " count " << c.count);
        EXPECT_EQ(b.ok, c.ok);
        EXPECT_EQ(b.rename, c.rename);
        EXPECT_EQ(b.remove, c.remove);
        EXPECT_EQ(b.collection, c.collection);
        EXPECT_EQ(b.exportNotebook, c.exportNotebook);
        EXPECT_EQ(b.importNotebook, c.import);
        // Creating a notebook is possible in every row of the table, even with nothing selected,
        // so it has no column of its own.
        EXPECT_TRUE(b.create);
        EXPECT_EQ(b.toolsShown, c.shown);
    }
}

// Notebooks 0 "折々の句" (open, 3 haiku), 1 "旅の句" (2), 2 "空の句帳" (none)
// and the system notebook 90000 "見本" (1).
class DbcontDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        const auto& classic = apptest::ClassicHaiku();
        apptest::MakeNotebook(0, "折々の句", {classic[0], classic[1], classic[3]});
        apptest::MakeNotebook(1, "旅の句", {classic[4], classic[5]});
        apptest::MakeNotebook(2, "空の句帳", {});
        apptest::MakeNotebook(90000, "見本", {classic[7]});
        // The notebooks have to exist on disk before one of them can be loaded.
        Open(0);
        // Sort key and direction live in the settings and column clicks change them, so both are
        // set here to give every test the same start. Direction 0 is ascending, 1 descending.
        SetSettingInt(kSetNotebookSortKey, kNotebookSortDate);
        SetSettingInt(kSetNotebookSortDirection, 0);
    }
    // Loads the notebook as the main window holds it.
    void Open(int32_t number)
    {
        // SD_honbun_load takes no number, so the setting must name the notebook before the call.
        SetSettingInt(kSetCurrentNotebook, number);
        // A failing ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(SD_honbun_load(), 0);
        ShowAllHaiku();
        RefreshDisplaySet();
    }
    // The messages shown (CP932).
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const MsgRequest& r : messages.seen) out.push_back(r.text);
        return out;
    }
    // The empty case is handled apart because back() on an empty vector is undefined; a test then
    // fails on the comparison with "".
    std::string LastShown() const { return messages.seen.empty() ? "" : messages.seen.back().text; }
    int RowOf(CDbcontDlg& d, int32_t number)
    {
        // Goes from notebook number to index in the notebook list and from there to the grid row.
        // Rows move with the sort, so tests ask again after a sort or a delete and do not keep old
        // row numbers.
        return d.Grid()->FindRecordRow(IndexOfNotebook(number));
    }
    void Select(CDbcontDlg& d, int row)
    {
        // Row -1 addresses all rows. Without this the old selection would remain beside the new
        // one, and GetNextSelected(-1) could return the wrong row.
        d.Grid()->SetItemState(-1, 0, kSpreadSelected);
        d.Grid()->SetItemState(row, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        // Gives the dialog the chance to handle the selection change before a test reads the
        // buttons.
        processEvents();
    }
    std::string Name(CDbcontDlg& d, int row) { return d.Grid()->GetCellText(0, row); }
    std::vector<std::string> Names(CDbcontDlg& d)
    {
        // Read from top to bottom, so the result shows the current sort order.
        std::vector<std::string> out;
        for (int r = 0; r < d.Grid()->GetItemCount(); ++r) out.push_back(Name(d, r));
        return out;
    }

    // Members are destroyed in reverse order, so the folder declared first goes last, after the
    // sinks and the frame.
    apptest::ProgramFolder folder;
    // Records each message in seen and replies to questions from answers: 1 is yes, 2 is no.
    apptest::ScriptedSink messages;
    // Takes the place of the one-line input dialog: answers holds the texts it returns, and shown
    // keeps a pair of mode and preset text for each time it was opened.
    dlgtest::ScriptedLines lines;
    // Plays the main window for the save question: saveResult is the code it returns, and saves
    // logs the calls.
    dlgtest::FakeFrame frame;
};

TEST_F(DbcontDlgTest, OpensOnTheOpenNotebookWithItsColours)
{
    // SetUp opened notebook 0. Opening another one proves that the selection and the colour follow
    // the setting and not a fixed notebook.
    Open(1);
    CDbcontDlg d;
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(" - 俳句帳の選択"));
    ASSERT_EQ(d.Grid()->GetItemCount(), 4);
    const int open = RowOf(d, 1);
    EXPECT_EQ(d.Grid()->GetNextSelected(-1), open);
    EXPECT_EQ(Name(d, open), Cp("旅の句"));
    EXPECT_STREQ(d.Grid()->GetCellText(1, open), "2");
    showAt(&d, d.width(), d.height());
    ColorRef text = 0, back = 0;
    d.Grid()->GetCellColors(0, open, &text, &back);
    EXPECT_EQ(text, GetSettingColor(kSetCurrentRowColor));
    // Overwrites both colours with those of the system row, so the text colour compared below is
    // no longer that of the open notebook.
    d.Grid()->GetCellColors(0, RowOf(d, 90000), &text, &back);
    EXPECT_EQ(back, GetSettingColor(kSetSystemRowColor));
    EXPECT_NE(text, GetSettingColor(kSetCurrentRowColor));
    // The open notebook cannot be deleted; its neighbours can.
    EXPECT_TRUE(d.Button(1)->isEnabled());
    EXPECT_FALSE(d.Button(1006)->isEnabled());
    // Notebook 2 is neither open nor a system one, so it can be deleted, but it has no haiku for
    // the buttons that work on the contents.
    Select(d, RowOf(d, 2));
    EXPECT_TRUE(d.Button(1006)->isEnabled());
    EXPECT_FALSE(d.Button(1201)->isEnabled()) << "no collection of an empty notebook";
    EXPECT_FALSE(d.Button(1203)->isEnabled());
}

TEST_F(DbcontDlgTest, TargetModesHideTheToolsAndRefuseTheOpenAndSystemRows)
{
    for (int mode : {1, 2}) {
        CDbcontDlg d;
        d.SetMode(mode);
        d.OnInitDialog();
        // Qt reports children of a hidden window as not visible, so the check on isVisible below
        // would pass for any button if the dialog were not shown first.
        showAt(&d, d.width(), d.height());
        for (int id : {1005, 1006, 1201, 1202, 1203}) {
            EXPECT_FALSE(d.Button(id)->isVisible()) << id;
            EXPECT_FALSE(d.Button(id)->isEnabled()) << id;
        }
        EXPECT_TRUE(d.Button(1004)->isEnabled());
        EXPECT_FALSE(d.Button(1)->isEnabled()) << "the open notebook is selected";
        // Notebook 0 is the open one and 90000 a system one. The events are processed before the
        // check, so a pick posted by mistake would have taken effect by then.
        for (int32_t refused : {0, 90000}) {
            d.OnDoubleClick(RowOf(d, refused));
            processEvents();
            EXPECT_EQ(d.result(), 0) << "double-click on " << refused;
        }
        // The row is a valid target, but the double-click merely posts the pick. The result stays
        // 0 until the events run, so the dialog does not end while the grid is still inside its
        // own notification.
        d.OnDoubleClick(RowOf(d, 2));
        EXPECT_EQ(d.result(), 0) << "posted, not ended inside the notification";
        processEvents();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.ChosenNumber(), 2);
        EXPECT_TRUE(frame.saves.empty()) << "no save question for a target";
    }
}

// "#" alone is allowed in a notebook name; "#!" is refused and named so.
TEST(NotebookNameRefusal, NamesWhatIsRefused)
{
    const struct {
        const char* name;
        const char* refusal;
    } kCases[] = {
        {"冬#帳", ""},
        {"冬#!帳", "名称に [#!] の文字は使用できません。\n別の名称で再入力して下さい。"},
        {"#!", "名称に [#!] の文字は使用できません。\n別の名称で再入力して下さい。"},
        {"冬:#!帳", "名称に [:] の文字は使用できません。\n別の名称で再入力して下さい。"},
        {"春の句", ""},
    };
    // An empty refusal means the name is accepted. Where a name holds both [:] and [#!], as in the
    // fourth case, the message names [:] alone.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotebookNameRefusal("名称", c.name), c.refusal);
    }
    // The first argument is the subject of the message, so callers can word it to suit their own
    // field.
    EXPECT_EQ(NotebookNameRefusal("俳句帳の名称", "冬#!帳"),
              "俳句帳の名称に [#!] の文字は使用できません。\n別の名称で再入力して下さい。");
}

TEST_F(DbcontDlgTest, NewNotebookLoopAndAPickAtOnce)
{
    CDbcontDlg d;
    d.SetMode(1);
    d.OnInitDialog();
    // The loop asks until a name is accepted. The first answer is taken, the second holds "#!" and
    // the third ":", so four rounds give three messages, one for each refusal.
    lines.answers = {Cp("旅の句"), Cp("春#!夏"), Cp("冬:の句"), Cp("新しい句帳")};
    d.OnNewNotebook();
    ASSERT_EQ(lines.shown.size(), 4u);
    // Mode 0 of the input dialog is the one for new notebooks, and the first round starts with an
    // empty field.
    EXPECT_EQ(lines.shown[0].first, 0);
    EXPECT_EQ(lines.shown[0].second, "");
    EXPECT_EQ(lines.shown[1].second, Cp("旅の句")) << "shown again with the rejected text";
    const std::vector<std::string> texts = Shown();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "同名称の俳句帳がすでに存在しています。\n別の名称で再入力して下さい。");
    EXPECT_EQ(texts[1], "名称に [#!] の文字は使用できません。\n別の名称で再入力して下さい。");
    EXPECT_EQ(texts[2], "名称に [:] の文字は使用できません。\n別の名称で再入力して下さい。");
    ASSERT_EQ(d.Grid()->GetItemCount(), 5);
    // Row 4 is the last of five. The new notebook goes there without being sorted in.
    EXPECT_EQ(Name(d, 4), Cp("新しい句帳")) << "appended at the end";
    EXPECT_EQ(d.Grid()->GetNextSelected(-1), 4);
    EXPECT_TRUE(d.Buttons().ok) << "a new notebook can be picked at once";
    int32_t number = -1;
    ASSERT_EQ(FindNotebookByName(Cp("新しい句帳").c_str(), &number, nullptr), 1);
    // 0, 1 and 2 are in use, so the new notebook gets 3. The system notebook 90000 does not push
    // the number up.
    EXPECT_EQ(number, 3);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0) << "not opened";
}

TEST_F(DbcontDlgTest, RenameKeepsItsOwnNameAndRefusesAnothers)
{
    CDbcontDlg d;
    d.OnInitDialog();
    const int row = RowOf(d, 1);
    Select(d, row);
    // The first answer belongs to notebook 2 and is refused. The second is the notebook's own
    // name, which must not count as a duplicate of itself.
    lines.answers = {Cp("空の句帳"), Cp("旅の句")};
    d.OnRename();
    ASSERT_EQ(lines.shown.size(), 2u);
    // Renaming opens the input dialog in mode 1 with the current name preset.
    EXPECT_EQ(lines.shown[0], std::make_pair(1, Cp("旅の句")));
    EXPECT_EQ(Shown(), std::vector<std::string>{"同名称の俳句帳がすでに存在しています。\n別の名称で再入力して下さい。"});
    EXPECT_EQ(Name(d, row), Cp("旅の句"));
    lines.answers = {Cp("旅の句（改）")};
    d.OnRename();
    EXPECT_EQ(Name(d, row), Cp("旅の句（改）"));
    char title[200] = {};
    GetNotebookAttr(title, IndexOfNotebook(1), kNotebookAttrTitleFile, sizeof title);
    // The title file starts with the name followed by "#!", the very pair that names may not
    // contain. The rest of the file is left out of the comparison.
    EXPECT_EQ(testsupport::readFile(title).substr(0, Cp("旅の句（改）#!").size()), Cp("旅の句（改）#!"));
}

TEST_F(DbcontDlgTest, DeleteRefusalsQuestionAndAFolderLeftPartly)
{
    CDbcontDlg d;
    d.OnInitDialog();
    // Called directly, past the disabled button: the handler makes its own check and refuses with
    // a message.
    d.OnDelete();  // the open notebook is selected
    EXPECT_EQ(LastShown(), "この俳句帳は一覧表示中なので、削除する\nことができません。");
    EXPECT_EQ(messages.seen.back().kind, kMsgInformation);

    Select(d, RowOf(d, 1));
    messages.answers = {2};  // いいえ
    d.OnDelete();
    EXPECT_EQ(LastShown(),
              "現在選択中の俳句帳を削除します。\nいったん削除した俳句帳は復元できません。\nこの俳句帳を削除してもよろしいでしょうか。");
    EXPECT_EQ(IndexOfNotebook(1) >= 0, true);

    {
        // The fault lasts as long as this block, so the last delete further down runs against the
        // normal file system.
        pfs::fault::Scope seam;
        // One remove fails with EIO, so the notebook's folder cannot be cleared completely.
        pfs::fault::failAt(pfs::fault::Op::Remove, 1, EIO);
        messages.answers = {1};  // はい
        Select(d, RowOf(d, 1));
        d.OnDelete();
    }
    EXPECT_GE(IndexOfNotebook(1), 0) << "a partly removed notebook stays listed";
    EXPECT_NE(LastShown().find("削除しきれませんでした"), std::string::npos);

    // A notebook left over from a failed delete can be deleted again, this time with its folder
    // and its list entry.
    messages.answers = {1};  // はい
    Select(d, RowOf(d, 1));
    d.OnDelete();
    EXPECT_EQ(IndexOfNotebook(1), -1);
    // The folder name is the number padded to five digits: notebook 1 lies in 00001.
    EXPECT_FALSE(pfs::exists((std::string(GetSettingText(kSetDataFolder)) + "/00001").c_str()));
    EXPECT_EQ(d.Grid()->GetItemCount(), 3);
    EXPECT_EQ(d.Grid()->GetNextSelected(-1), RowOf(d, 0)) << "the open notebook selected again";
}

TEST_F(DbcontDlgTest, SortTwiceReversesAnotherColumnKeepsTheDirection)
{
    CDbcontDlg d;
    d.OnInitDialog();
    // The counts 0, 1, 2 and 3 all differ, so there is one correct order in each direction and
    // ties play no part.
    d.OnColumnClick(1);  // count, ascending
    EXPECT_EQ(Names(d), (std::vector<std::string>{Cp("空の句帳"), Cp("見本"), Cp("旅の句"), Cp("折々の句")}));
    d.OnColumnClick(1);
    EXPECT_EQ(Names(d), (std::vector<std::string>{Cp("折々の句"), Cp("旅の句"), Cp("見本"), Cp("空の句帳")}));
    // A click on a different column changes the key but not the direction: the second click above
    // set it to 1, and it stays there.
    d.OnColumnClick(0);  // name, still descending
    EXPECT_EQ(GetSettingInt(kSetNotebookSortDirection), 1);
    EXPECT_EQ(GetSettingInt(kSetNotebookSortKey), kNotebookSortName);
    // The buttons follow the notebook now in the selected row.
    Select(d, RowOf(d, 2));
    // Notebook 2 is empty, so the collection has to be off wherever the sort has put its row.
    EXPECT_FALSE(d.Buttons().collection);
}

TEST_F(DbcontDlgTest, PickAsksTheSaveQuestionFirst)
{
    CDbcontDlg d;
    d.OnInitDialog();
    Select(d, RowOf(d, 1));
    // Result 8 calls the switch off: the dialog says so and stays open with nothing picked.
    frame.saveResult = 8;
    d.OnPick();
    EXPECT_EQ(LastShown(), "俳句帳の選択を中止しました。");
    EXPECT_EQ(d.result(), 0);
    frame.saveResult = 4;  // a failed save: the frame told the user
    // Cleared so that the empty list after the next pick proves that no second message was added
    // to the frame's own.
    messages.seen.clear();
    d.OnPick();
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_EQ(d.result(), 0);
    // Result 9 lets the switch go on. The changed flag is set first, to show that the pick itself
    // resets it.
    frame.saveResult = 9;
    SD_honbun_setchanged(1);
    d.OnPick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.ChosenNumber(), 1);
    EXPECT_EQ(SD_honbun_changed(), 0);
    // The two picks that came to nothing asked as well, which makes three questions for three
    // attempts.
    ASSERT_EQ(frame.saves.size(), 3u);
    EXPECT_EQ(frame.saves[0], std::make_pair(1, 3));
}

TEST_F(DbcontDlgTest, CloseCancelsAndHelpByMode)
{
    CDbcontDlg d;
    d.SetMode(2);
    d.OnInitDialog();
    EXPECT_EQ(d.HelpContext(), 0x204cfu);
    d.reject();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(DbcontDlgTest, Grab)
{
    CDbcontDlg d;
    d.OnInitDialog();
    showAt(&d, d.width(), d.height());
    EXPECT_FALSE(testsupport::saveGrab(&d, "dbcontdlg-mode0").empty());
    // A second dialog, since the mode is set before OnInitDialog. The grabs have different names,
    // so both are kept.
    CDbcontDlg t;
    t.SetMode(1);
    t.OnInitDialog();
    showAt(&t, t.width(), t.height());
    EXPECT_FALSE(testsupport::saveGrab(&t, "dbcontdlg-mode1").empty());
}

}  // namespace
