// The season-word dialog over a small dictionary: the filters by season,
// head character and text, the buttons they enable, the column sort, and
// the search of a notebook's haiku that hold the word or its reading (as
// plain text), with its notices.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/AppTestSupport.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "childdlg/kigodlg.h"
#include "data/HaikuTable.h"
#include "data/KigoDictionary.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"

using apptest::ClassicHaiku;
using apptest::FixtureHaiku;

namespace {

// What the last search handed to the result hook. Heads are appended and calls counted, so tests
// put in a fresh Found before a new search they want to judge alone.
struct Found {
    int calls = 0;
    std::vector<std::string> heads;  // first two characters, CP932
    std::string caption, line1, line2;
};
// Global because the hook is a plain function, which has no fixture object to write to.
Found g_found;

// Receives the search result through SetResultHook. The table and the bit set belong together: bit
// r tells whether row r of the table was found. The texts are copied into strings, so they can be
// compared after the call.
void recordResult(CHaikuTable* table, const CBitSet* rows, const char* caption, const char* line1,
                  const char* line2)
{
    ++g_found.calls;
    g_found.caption = caption;
    g_found.line1 = line1;
    g_found.line2 = line2;
    CHaikuRecord cursor(table);
    for (int r = 0; r < table->Count(); ++r) {
        // Skips rows that were not found, and rows the cursor cannot move to; Move gives 0 on
        // success.
        if (!rows->Test(r) || cursor.Move(r) != 0) continue;
        char text[256];
        cursor.GetColumnText(text, sizeof text, kColumnText);
        // Cut after the conversion to QString, so left(2) counts characters. On the CP932 bytes it
        // would keep just one kanji.
        g_found.heads.push_back(qToCp932(qFromCp932(text).left(2)));
    }
}

class KigoDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<apptest::ProgramFolder>();
        // Each line holds a season number from 0 to 4, the word and one or more readings. 蛙 has
        // two readings, and 雪* is there to show that the star is no wildcard.
        folder->dir.write("kigo.dat",
                          "0,新年,しんねん\r\n1,蛙,かわず,かえる\r\n1,春の海,はるのうみ\r\n2,蝉,せみ\r\n"
                          "3,柿,かき\r\n4,雪,ゆき\r\n4,枯野,かれの\r\n4,雪*,ゆきぼし\r\n");
        // The dictionary has to be read before a test constructs the dialog, which fills its grid
        // from it.
        ASSERT_EQ(ReadKigoFile(folder->Path("kigo.dat").c_str()), 1);
        apptest::MakeNotebook(0, "名句の手帖", ClassicHaiku());
        // A small notebook of two haiku, so that the search for 雪 has a result that is easy to
        // check.
        const std::vector<FixtureHaiku> few = {ClassicHaiku()[11], ClassicHaiku()[13]};
        apptest::MakeNotebook(99998, "季語の例句", few);
        ASSERT_EQ(LoadNotebookList(-1, 0), 1);
        // The global outlives the fixture, so results of the previous test would otherwise still
        // be in it.
        g_found = Found{};
        CKigoDlg::SetResultHook(recordResult);
    }
    void TearDown() override
    {
        // The hook is static and would stay set for later tests. It is removed before the folder
        // goes.
        CKigoDlg::SetResultHook(nullptr);
        folder.reset();
    }
    // The shown season words (CP932).
    static std::vector<std::string> Words(CKigoDlg& dlg)
    {
        // Column 0 shows the season, 1 the word and 2 the reading.
        std::vector<std::string> out;
        for (int r = 0; r < dlg.Grid()->GetItemCount(); ++r) out.push_back(dlg.Grid()->GetCellText(1, r));
        return out;
    }
    static void SelectWord(CKigoDlg& dlg, const char* word)
    {
        // Clears every row first, so that the chosen word is the sole selection when the search
        // reads it.
        dlg.Grid()->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        for (int r = 0; r < dlg.Grid()->GetItemCount(); ++r) {
            if (std::string(dlg.Grid()->GetCellText(1, r)) == word) {
                dlg.Grid()->SetItemState(r, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
                return;
            }
        }
        // Reached when no row matched; it marks the test as failed but does not stop it.
        ADD_FAILURE() << "no such word";
    }
    // The combo box lists the notebooks in the order of the notebook list, so the list index
    // serves as the combo index.
    static void SelectNotebook(CKigoDlg& dlg, int32_t number) { dlg.NotebookCombo()->setCurrentIndex(IndexOfNotebook(number)); }

    apptest::ScriptedSink sink;
    std::unique_ptr<apptest::ProgramFolder> folder;
};

using V = std::vector<std::string>;

TEST_F(KigoDlgTest, FiltersBySeasonHeadAndText)
{
    CKigoDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(" - 季語辞書の参照"));
    EXPECT_EQ(dlg.Grid()->GetItemCount(), 8);
    EXPECT_EQ(qFromCp932(dlg.Grid()->GetCellText(0, 1)), qFromCp932("春"));
    // 蛙 has the readings かわず and かえる; the grid shows the first.
    EXPECT_EQ(qFromCp932(dlg.Grid()->GetCellText(2, 1)), qFromCp932("かわず"));
    EXPECT_FALSE(dlg.FilterButton()->isEnabled());
    EXPECT_FALSE(dlg.ShowAllButton()->isEnabled());

    // The season filters at once.
    dlg.SeasonCombo()->setCurrentIndex(2);
    // Qt sends activated for a choice by the user, not for setCurrentIndex, so the signal is sent
    // by hand. Index 0 means all seasons, and the others are the season number plus one: index 2
    // is season 1, spring.
    emit dlg.SeasonCombo()->activated(2);
    EXPECT_EQ(Words(dlg), (V{"蛙", "春の海"}));
    EXPECT_TRUE(dlg.ShowAllButton()->isEnabled());

    // Head and text are both tried on the reading: 雪 is found under ゆ, and 枯野 has its の in かれの.
    // With both fields filled both must match: of the words read with か at the start, only 柿 also
    // has a き.
    const struct {
        const char* head;
        const char* text;
        V words;
    } cases[] = {
        {"ゆ", "", {"雪", "雪*"}},
        {"", "の", {"春の海", "枯野"}},
        {"か", "き", {"柿"}},
    };
    // No activated signal follows here, so the season goes back to all with the next click on the
    // filter button.
    dlg.SeasonCombo()->setCurrentIndex(0);
    for (const auto& c : cases) {
        dlg.HeadEdit()->SetWindowText(c.head);
        dlg.TextEdit()->SetWindowText(c.text);
        EXPECT_TRUE(dlg.FilterButton()->isEnabled());
        dlg.FilterButton()->click();
        EXPECT_EQ(Words(dlg), c.words) << c.head << c.text;
    }
    EXPECT_TRUE(sink.seen.empty());

    // Nothing matches: the notice and an empty list.
    dlg.HeadEdit()->SetWindowText("");
    dlg.TextEdit()->SetWindowText("ぬ");
    // Enter in the text field starts the filter just as the button does.
    QTest::keyClick(dlg.TextEdit()->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(dlg.Grid()->GetItemCount(), 0);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text,
              "この文字を含む季語は見つかりませんでした。\n文字を変えて、再度検索をお試し下さい。\n"
              "なお、「全件表示」ボタンを押すと、全季語を表示します。");
    EXPECT_TRUE(dlg.ShowAllButton()->isEnabled());

    // Drops all conditions at once: the text is emptied, all eight words return and both buttons
    // go off.
    dlg.ShowAllButton()->click();
    EXPECT_EQ(dlg.Grid()->GetItemCount(), 8);
    EXPECT_TRUE(dlg.TextEdit()->GetWindowText().empty());
    EXPECT_FALSE(dlg.FilterButton()->isEnabled());
    EXPECT_FALSE(dlg.ShowAllButton()->isEnabled());
    // Esc hides the dialog.
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(KigoDlgTest, ColumnClicksSortAndFlip)
{
    CKigoDlg dlg;
    dlg.OnColumnClick(2);
    // Sorted by reading, not by word: かき, かれの, かわず, しんねん, せみ, はるのうみ, ゆき, ゆきぼし.
    EXPECT_EQ(Words(dlg), (V{"柿", "枯野", "蛙", "新年", "蝉", "春の海", "雪", "雪*"}));
    dlg.OnColumnClick(2);
    EXPECT_EQ(Words(dlg).front(), "雪*");
    // Another column keeps the direction last used.
    dlg.OnColumnClick(0);
    EXPECT_EQ(dlg.SortDescending(), 1);
    // Descending by season puts number 4, winter, at the top.
    EXPECT_EQ(qFromCp932(dlg.Grid()->GetCellText(0, 0)), qFromCp932("冬"));
    // A filter survives the sort.
    dlg.TextEdit()->SetWindowText("の");
    // の leaves 春の海 and 枯野, and the two rows must still be the only ones after sorting.
    dlg.OnFilter();
    dlg.OnColumnClick(1);
    EXPECT_EQ(dlg.Grid()->GetItemCount(), 2);
}

TEST_F(KigoDlgTest, FindsTheHaikuOfTheChosenNotebook)
{
    CKigoDlg dlg;
    // Notebook 99998 is chosen first; the search waits for a selected word.
    EXPECT_EQ(dlg.NotebookCombo()->currentIndex(), IndexOfNotebook(99998));
    EXPECT_FALSE(dlg.FindButton()->isEnabled());
    SelectWord(dlg, "雪");
    EXPECT_TRUE(dlg.FindButton()->isEnabled());
    EXPECT_TRUE(dlg.NotebookCombo()->isEnabled());
    dlg.FindButton()->click();
    ASSERT_EQ(g_found.calls, 1);
    EXPECT_EQ(g_found.heads, (V{"いく", "雪と"}));
    // The line names the notebook and then the word with its reading, separated by a slash.
    EXPECT_EQ(g_found.line1, "俳句帳:季語の例句  季語:雪/ゆき");
    EXPECT_EQ(g_found.line2, "2件の俳句が見つかりました。");
    EXPECT_EQ(g_found.caption, std::string(GetSettingText(kSetTitle)) + " - 該当句の検索結果");

    // The reading is searched too; another notebook.
    g_found = Found{};
    SelectNotebook(dlg, 0);
    SelectWord(dlg, "蛙");
    dlg.OnFindHaiku();
    EXPECT_EQ(g_found.heads, (V{"古池", "痩蛙"}));

    // "*" in a word is a character: 雪* is in no haiku.
    g_found = Found{};
    SelectWord(dlg, "雪*");
    dlg.OnFindHaiku();
    EXPECT_EQ(g_found.calls, 0);
    const char* notFound =
        "この季語を含む俳句は見つかりませんでした。\n季語を変えるか、別の俳句帳を対象にして、再度検索をお試し下さい。";
    // This is the first message of the test: the two successful searches reported through the hook
    // alone.
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen.back().text, notFound);

    // A notebook without a search index yet finds nothing either.
    char index[kSettingPathBytes];
    ASSERT_EQ(GetNotebookAttr(index, IndexOfNotebook(0), kNotebookAttrIndexFolder, sizeof index), 1);
    // Removed and made again empty, so the folder is there but holds no index.
    std::filesystem::remove_all(index);
    std::filesystem::create_directories(index);
    // The same word found two haiku in this notebook above, so the empty result now comes from the
    // absent index.
    SelectWord(dlg, "蛙");
    dlg.OnFindHaiku();
    EXPECT_EQ(g_found.calls, 0);
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen.back().text, notFound);
}

}  // namespace
