// The search condition dialog on a small notebook: what it opens with, what
// each choice enables, the clear button against the defaults, its two
// search buttons and their checks as a table, the keys, and a picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "childdlg/FramePort.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/SearchInpDlg.h"
#include "childdlg/msgdlg.h"
#include "data/ListFilter.h"
#include "data/HaikuTestUtil.h"
#include "data/NotebookTestUtil.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTestBase.h"

using notebooktest::Haiku;

namespace {

// Drives the search condition dialog as a user would and checks its controls, the messages it
// raises, the search level and the haiku shown. The fixture fills a notebook with six haiku whose
// words, seasons, dates and entries are chosen so that each search has a known result, and swaps
// in this sink so that a message is recorded and answered without a box. The current condition,
// the search level and the display set are shared by the whole program, so a dialog opens on what
// the last applied search left there.
struct RecordingSink : MsgSink {
    std::vector<std::string> texts;
    int Answer(const MsgRequest& r) override
    {
        texts.push_back(r.text);
        return 2;
    }
};

class SearchInpDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder_ = std::make_unique<notebooktest::NotebookFolder>();
        folder_->Make(0);
        notebooktest::NotebookFolder::Open(0);
        OptionParams o{};
        LoadOptionParams(&o);
        // With this flag at 0 the dates open on "西暦", so a typed "2001" is a western year; Picture
        // sets it to 1 and gets era years.
        o.eraFlag = 0;
        SaveOptionParams(&o);
        std::vector<Haiku> haiku(6);
        const char* texts[6] = {"古池や蛙飛び込む水の音", "閑さや岩にしみ入る蝉の声", "古池の春の日永や",
                                "菜の花や月は東に日は西に", "柿くへば鐘が鳴るなり法隆寺", "秋深き隣は何をする人ぞ"};
        // Haiku 0, 2 and 3 share the code that the combo's "春" stands for.
        const int seasons[6] = {1, 2, 1, 1, 3, 3};
        for (int i = 0; i < 6; ++i) {
            haiku[size_t(i)].text = texts[i];
            haiku[size_t(i)].season = seasons[i];
            // Haiku i is dated 1 April of 2000 + i, so the years 2001 to 2003 select haiku 1, 2
            // and 3.
            haiku[size_t(i)].date = CDateTime(2000 + i, 4, 1);
        }
        // Only haiku 2 has an entry with the last field true, so narrowing {0, 2} to published
        // ones leaves {2}. The entry of haiku 3 has it false.
        haiku[2].entries.push_back({"句会", "特選", true});
        haiku[3].entries.push_back({"俳壇", "", false});
        notebooktest::Fill(*SD_honbun_table(), haiku);
        // The table must be filled before this: the index is reset and then updated so that
        // searches find these six texts.
        ASSERT_EQ(ResetSearchIndex(), 0);
        ShowAllHaiku();
        ASSERT_EQ(UpdateSearchIndex(), 0);
        ShowAllHaiku();
        InstallMsgDlgPorts();
        // The old sink is kept because sink_ dies with the fixture; TearDown must put the old one
        // back first.
        previous_ = SetMessageSink(&sink_);
    }
    void TearDown() override
    {
        SetMessageSink(previous_);
        RemoveMsgDlgPorts();
        SD_honbun_table()->Create();
        ResetSearchIndex();
        ShowAllHaiku();
        folder_.reset();
    }
    static std::vector<int32_t> Shown() { return haikutest::Bits(*GetDisplaySet()); }
    static void Type(CColorEdit* edit, const char* text) { edit->SetWindowText(text); }
    // Selects by exact text and emits selChange itself, so the dialog reacts as to a user's
    // choice. A missing entry fails the test without stopping it, and the selection stays as it
    // was.
    static void Pick(CColorCombo* combo, const char* text)
    {
        for (int i = 0; i < combo->GetCount(); ++i)
            if (combo->GetLBText(i) == text) {
                combo->SetCurSel(i);
                emit combo->selChange();
                return;
            }
        ADD_FAILURE() << "no entry " << qFromCp932(text).toStdString();
    }

    std::unique_ptr<notebooktest::NotebookFolder> folder_;
    RecordingSink sink_;
    MsgSink* previous_ = nullptr;
};

TEST_F(SearchInpDlgTest, OpensOnTheDefaultsAndEnablesByChoice)
{
    CSearchInpDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.windowTitle().endsWith(qFromCp932(" - 検索条件入力")));
    // Word search on, all six targets, AND, everything else off.
    EXPECT_EQ(dlg.ChoiceValue(CSearchInpDlg::kWord), 1);
    EXPECT_EQ(dlg.ChoiceValue(CSearchInpDlg::kWordMode), 0);
    for (int c : {CSearchInpDlg::kSeason, CSearchInpDlg::kEntries, CSearchInpDlg::kDate})
        EXPECT_EQ(dlg.ChoiceValue(c), 0) << c;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(dlg.Target(i)->isChecked()) << i;
    EXPECT_EQ(dlg.SeasonCombo()->GetCount(), 6);
    EXPECT_EQ(dlg.SeasonCombo()->GetLBText(0), "なし");
    // The item data is a season code and not the list position: the entry at position 0 carries 9.
    EXPECT_EQ(dlg.SeasonCombo()->GetItemData(0), 9);
    EXPECT_EQ(dlg.SeasonCombo()->GetCurSel(), -1);
    EXPECT_EQ(dlg.FromDate().calendar->GetWindowText(), "西暦");
    EXPECT_FALSE(dlg.NarrowButton()->isVisible());  // level 0
    EXPECT_TRUE(dlg.SearchButton()->isEnabled());
    EXPECT_FALSE(dlg.ClearButton()->isEnabled());
    // The season and the date fields take no input while their parts are off.
    EXPECT_EQ(dlg.SeasonCombo()->IsSelectable(), 0);
    EXPECT_EQ(dlg.FromDate().year->IsEditable(), 0);
    EXPECT_FALSE(dlg.EntriesLabel()->isEnabled());

    // Every part off: neither search button.
    dlg.Radio(CSearchInpDlg::kWord, 0)->click();
    EXPECT_FALSE(dlg.SearchButton()->isEnabled());
    EXPECT_FALSE(dlg.TargetBox()->isEnabled());
    EXPECT_FALSE(dlg.Target(3)->isEnabled());
    EXPECT_FALSE(dlg.WordLabel(1)->isEnabled());
    EXPECT_EQ(dlg.Word(0)->IsEditable(), 0);
    EXPECT_TRUE(dlg.ClearButton()->isEnabled());

    // The entries part: "掲載" follows "あり" of the entries row.
    dlg.Radio(CSearchInpDlg::kEntries, 1)->click();
    EXPECT_TRUE(dlg.SearchButton()->isEnabled());
    EXPECT_TRUE(dlg.EntriesLabel()->isEnabled());
    // Nothing has clicked the entries row yet, so this also shows that its default is "あり".
    EXPECT_TRUE(dlg.PublishedLabel()->isEnabled());
    // The choice made here must outlast being disabled: "あり" goes off and on again, and the value
    // is still 1 at the end.
    dlg.Radio(CSearchInpDlg::kPublished, 1)->click();
    dlg.Radio(CSearchInpDlg::kHasEntries, 0)->click();
    EXPECT_FALSE(dlg.PublishedLabel()->isEnabled());
    EXPECT_FALSE(dlg.Radio(CSearchInpDlg::kPublished, 1)->isEnabled());
    dlg.Radio(CSearchInpDlg::kHasEntries, 1)->click();
    EXPECT_TRUE(dlg.Radio(CSearchInpDlg::kPublished, 1)->isEnabled());
    EXPECT_EQ(dlg.ChoiceValue(CSearchInpDlg::kPublished), 1);

    dlg.Radio(CSearchInpDlg::kDate, 1)->click();
    EXPECT_EQ(dlg.ToDate().day->IsEditable(), 1);
    EXPECT_EQ(dlg.ToDate().calendar->IsSelectable(), 1);

    // "条件消去(&C)" puts the defaults back and disables itself; a word
    // typed enables it again.
    dlg.ClearButton()->click();
    EXPECT_EQ(dlg.ChoiceValue(CSearchInpDlg::kWord), 1);
    EXPECT_EQ(dlg.ChoiceValue(CSearchInpDlg::kEntries), 0);
    EXPECT_FALSE(dlg.ClearButton()->isEnabled());
    // Qt ignores a click on a disabled button, so this second one must change nothing.
    dlg.ClearButton()->click();
    EXPECT_FALSE(dlg.ClearButton()->isEnabled());
    Type(dlg.Word(2), "古池");
    EXPECT_TRUE(dlg.ClearButton()->isEnabled());
    // The word is emptied first so that the year is the only difference from the defaults. It
    // counts although the date part is off.
    Type(dlg.Word(2), "");
    Type(dlg.FromDate().year, "2001");
    EXPECT_TRUE(dlg.ClearButton()->isEnabled());
    EXPECT_TRUE(sink_.texts.empty());
}

// The two search buttons over forms, in sequence: each row edits a fresh
// dialog (opened on the current condition) and presses one button.
TEST_F(SearchInpDlgTest, SearchButtons)
{
    // The rows depend on their order, since condition, level and shown haiku carry over. An
    // applied narrowing adds one to the level (1, 2, 3), a new search sets it to 1, and a refused
    // or empty one leaves level and haiku as the row before had them.
    const struct {
        const char* name;
        std::function<void(CSearchInpDlg&)> edit;
        int narrow;
        const char* message;  // null: the search is applied
        int level;
        std::vector<int32_t> shown;
    } steps[] = {
        {"word", [](CSearchInpDlg& d) { Type(d.Word(0), "  古池 "); }, 0, nullptr, 1, {0, 2}},
        {"opens on it and narrows by season",
         [](CSearchInpDlg& d) {
             // The row before typed the word with spaces around it; the stored condition has them
             // trimmed.
             EXPECT_EQ(d.Word(0)->GetWindowText(), "古池");
             EXPECT_TRUE(d.NarrowButton()->isVisible());
             // With the word part off only the season is tested, yet haiku 3, also of spring,
             // stays out because narrowing looks only within {0, 2}.
             d.Radio(CSearchInpDlg::kWord, 0)->click();
             d.Radio(CSearchInpDlg::kSeason, 1)->click();
             Pick(d.SeasonCombo(), "春");
         },
         1, nullptr, 2, {0, 2}},
        {"no season chosen",
         [](CSearchInpDlg& d) { d.SeasonCombo()->SetCurSel(-1); }, 1, "季節が選択されていません。", 2, {0, 2}},
        {"narrowing to published",
         [](CSearchInpDlg& d) {
             // The season part is still on from the last applied search, so it is turned off to
             // test the entries alone.
             d.Radio(CSearchInpDlg::kSeason, 0)->click();
             d.Radio(CSearchInpDlg::kEntries, 1)->click();
             d.Radio(CSearchInpDlg::kPublished, 1)->click();
         },
         1, nullptr, 3, {2}},
        {"a bad month while the date part is on",
         [](CSearchInpDlg& d) {
             d.Radio(CSearchInpDlg::kEntries, 0)->click();
             d.Radio(CSearchInpDlg::kDate, 1)->click();
             Type(d.FromDate().year, "2001");
             Type(d.FromDate().month, "13");
         },
         0, "詠んだ日の範囲開始日の月が１～１２の範囲外です。", 3, {2}},
        {"no calendar for the end",
         [](CSearchInpDlg& d) {
             // A refused form is not stored, so the date part has to be turned on again here. The
             // "no range" row below relies on the same: the years typed in refused rows are gone.
             d.Radio(CSearchInpDlg::kDate, 1)->click();
             Pick(d.ToDate().calendar, "");
             Type(d.ToDate().year, "2003");
         },
         0, "詠んだ日の範囲終了日の暦タイプが選択されていません。", 3, {2}},
        {"no range", [](CSearchInpDlg& d) { d.Radio(CSearchInpDlg::kDate, 1)->click(); }, 0,
         "詠んだ日の範囲が設定されていません。", 3, {2}},
        {"a year range, new search",
         [](CSearchInpDlg& d) {
             // Entries are still on from the narrowing to {2}. The new search covers the whole
             // notebook again, and a bare end year takes in dates within it, such as 1 April 2003.
             d.Radio(CSearchInpDlg::kEntries, 0)->click();
             d.Radio(CSearchInpDlg::kDate, 1)->click();
             Type(d.FromDate().year, "2001");
             Type(d.ToDate().year, "2003");
         },
         0, nullptr, 1, {1, 2, 3}},
        {"the date part off keeps a bad date out of the checks",
         [](CSearchInpDlg& d) {
             d.Radio(CSearchInpDlg::kDate, 0)->click();
             Type(d.FromDate().month, "13");
             // The word part has been off since the season row, so typing a word alone would not
             // search for it. Haiku 0 to 3 contain "や", 4 and 5 do not.
             d.Radio(CSearchInpDlg::kWord, 1)->click();
             Type(d.Word(0), "や");
         },
         0, nullptr, 1, {0, 1, 2, 3}},
        {"no hits", [](CSearchInpDlg& d) { Type(d.Word(0), "鰐"); }, 1, "該当データが見つかりませんでした。", 1,
         {0, 1, 2, 3}},
        {"a pattern the index refuses", [](CSearchInpDlg& d) { Type(d.Word(0), "*"); }, 0,
         "俳句の検索に失敗しました。(1307)\nプログラムをいったん終了して下さい。", 1, {0, 1, 2, 3}},
    };
    for (const auto& s : steps) {
        CSearchInpDlg dlg;
        dlg.show();
        s.edit(dlg);
        // Cleared after the edit, so that only messages raised by the button are compared.
        sink_.texts.clear();
        (s.narrow ? dlg.NarrowButton() : dlg.SearchButton())->click();
        // A refusal must give exactly this one message and keep the dialog open for correction; an
        // applied search gives none and accepts.
        if (s.message) {
            EXPECT_EQ(sink_.texts, std::vector<std::string>{s.message}) << s.name;
            EXPECT_TRUE(dlg.isVisible()) << s.name;
        } else {
            EXPECT_TRUE(sink_.texts.empty()) << s.name << " " << (sink_.texts.empty() ? "" : qFromCp932(sink_.texts[0].c_str()).toStdString());
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << s.name;
        }
        EXPECT_EQ(GetSearchLevel(), s.level) << s.name;
        EXPECT_EQ(Shown(), s.shown) << s.name;
    }

    // After "全句表示(&Z)" the dialog shows the defaults again.
    ShowAllHaiku();
    // The last applied row left the word "や" in the condition, so an empty field here means that
    // it was reset.
    CSearchInpDlg dlg;
    EXPECT_EQ(dlg.Word(0)->GetWindowText(), "");
    EXPECT_EQ(dlg.ChoiceValue(CSearchInpDlg::kDate), 0);
    EXPECT_FALSE(dlg.ClearButton()->isEnabled());
}

TEST_F(SearchInpDlgTest, EnterSearchesEscCancelsF1Helps)
{
    unsigned context = 0;
    FramePort port;
    port.winHelp = [&](unsigned c) { context = c; };
    SetFramePort(port);
    {
        CSearchInpDlg dlg;
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_F1);
        EXPECT_EQ(context, 0x20000u + 139);
        EXPECT_TRUE(dlg.isVisible());
    }
    // The port's callback refers to the local context, so it must be removed before this test
    // returns.
    ClearFramePort();
    {
        CSearchInpDlg dlg;
        dlg.show();
        Type(dlg.Word(0), "古池");
        // The key goes to the inner edit widget, so Enter has to work from within a field and not
        // just on the dialog itself.
        dlg.Word(0)->EditWidget()->setFocus();
        QTest::keyClick(dlg.Word(0)->EditWidget(), Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(GetSearchLevel(), 1);
    }
    CSearchInpDlg dlg;
    dlg.show();
    dlg.Radio(CSearchInpDlg::kSeason, 1)->click();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Choices reach the shared condition only through a search; Esc drops the season click.
    EXPECT_EQ(CurrentSearchCondition.seasonOn, 0);
}

TEST_F(SearchInpDlgTest, Picture)
{
    // A condition of every part, shown with era years.
    OptionParams o{};
    LoadOptionParams(&o);
    o.eraFlag = 1;
    SaveOptionParams(&o);
    SearchCondition c;
    ResetSearchCondition(&c);
    std::strcpy(c.word1, "古池");
    std::strcpy(c.word2, "春の*");
    c.targetEvaluation = 0;
    c.seasonOn = 1;
    c.seasonCode = 1;
    c.entriesOn = 1;
    c.dateOn = 1;
    // The first and last days of 平成, so 1989 must show as year 1 of that era. The end runs to the
    // last second of its day.
    c.dateFrom = CDateTime(1989, 1, 8);
    c.dateTo = CDateTime(2019, 4, 30, 23, 59, 59);
    // The condition and level are set directly, without a search. Level 1 is enough to make the
    // narrowing button visible.
    CurrentSearchCondition = c;
    SearchLevel = 1;
    CSearchInpDlg dlg;
    dlg.show();
    testsupport::processEvents();
    EXPECT_TRUE(dlg.NarrowButton()->isVisible());
    EXPECT_EQ(dlg.FromDate().calendar->GetWindowText(), "平成");
    EXPECT_EQ(dlg.FromDate().year->GetWindowText(), "1");
    testsupport::saveGrab(&dlg, "search_dialog");
    // The full condition is put in place again so that the reset has something to clear before the
    // second dialog opens on the defaults.
    CurrentSearchCondition = c;
    ResetCurrentSearch();
    CSearchInpDlg plain;
    plain.show();
    testsupport::processEvents();
    testsupport::saveGrab(&plain, "search_dialog_defaults");
}

}  // namespace
