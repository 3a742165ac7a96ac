// The haiku input dialog against a fixture notebook: the store transaction
// (what counts as a change, each check and its message, the literal
// duplicate refusal, overwrite or derived haiku, the new author, a failed
// table write that leaves the table as it was) and the dialog's flows
// (register in add mode, stepping to the previous / next haiku, closing,
// read-only notebooks, the entry list's limit, the entry added or changed
// selected also in imported haiku and in haiku whose entries carry an
// earlier version's marker, the full-width conversion, text committed by
// an input method, Enter and Esc), with a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/SyousaiDlg.h"
#include "app/ToukuInfoInpDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "base/core/BitSet.h"
#include "base/core/MemPool.h"
#include "data/HaikuTestUtil.h"
#include "data/CalendarCaption.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SD_import.h"
#include "data/sd_sakusya.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/HeldKeys.h"
#include "ph/PH_TateCtl.h"
#include "support/qt/FieldUndo.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Button indexes of the message sink: 0 left, 1 middle, 2 right.
constexpr int kLeft = 0, kMiddle = 1, kRight = 2;

std::string RowText(int row)
{
    CZfvTable record;
    std::string out;
    CHaikuRecord cursor(SD_honbun_table());
    if (cursor.Move(row) != 0) return out;
    char buffer[512] = {};
    cursor.GetColumnText(buffer, sizeof buffer, kColumnText);
    return buffer;
}

int RowStatus(int row) { return SD_honbun_table()->RowInt(row, kHaikuStatus, kStatusIndexed); }
int Rows() { return SD_honbun_table()->Count(); }

struct EntryEdit;

class SyousaiDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        notebook = std::make_unique<OpenClassicNotebook>();
        ASSERT_FALSE(HasFailure()) << "the notebook did not open";
        dlg = std::make_unique<CSyousaiDlg>();
    }
    void TearDown() override
    {
        dlg.reset();
        SetSettingInt(kSetSystemNotebook, 0);
        SetSettingText(kSetUserName, "");
        notebook.reset();
    }
    void Revise(int row) { ASSERT_TRUE(dlg->Prepare(1, stepper, nullptr, row)); }
    void Add() { ASSERT_TRUE(dlg->Prepare(0, stepper, nullptr, -1)); }
    void SetText(const char* text) { dlg->TextEdit()->SetWindowText(text); }
    // 推敲 of the edit's haiku with the edit made: the entry edited is the
    // one selected; then 登録 and the notebook's save.
    void EditAndRegister(const EntryEdit& e);
    // The last message (CP932).
    std::string Last() const { return sink.seen.empty() ? std::string() : sink.seen.back().text; }

    std::unique_ptr<OpenClassicNotebook> notebook;
    std::unique_ptr<CSyousaiDlg> dlg;
    ScriptedSink sink;
    CSyousaiDlg::Stepper stepper;
};

// The checks of a store, each with its message and result; the table is
// left alone by every refusal.
TEST_F(SyousaiDlgTest, StoreChecksAndTheirMessages)
{
    const std::string ownText = Cp("古池や蛙飛びこむ水の音");
    const struct Case {
        const char* what;
        int mode;  // 0 add, 1 revise row 0
        std::string text;
        // The date composed, when given: calendar, year, month, day.
        std::array<const char*, 4> date;
        int rc;
        const char* message;  // UTF-8, "" none
    } kCases[] = {
        {"unchanged", 1, ownText, {}, 1, ""},
        {"empty text", 0, "", {}, 1, ""},
        {"blanks only", 1, Cp("　 "), {}, -3, "俳句が入力されていません。"},
        {"31 characters", 0, Cp("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほま"), {}, -3,
         "俳句が長すぎます。30文字以内にで入力してください。"},
        {"month without year", 1, ownText, {"西暦", "", "5", ""}, -3, "詠んだ日の年が入力されていません。"},
        {"era year 0", 1, ownText, {"令和", "0", "5", "1"}, -3,
         "詠んだ日の和暦年から西暦年の変換に失敗しました。"},
        {"indexed duplicate", 0, Cp("夏草や兵どもが夢の跡"), {}, -4, "この俳句は既に登録されています。"},
        {"trailing blanks do not hide a duplicate", 1, Cp("夏草や兵どもが夢の跡　 "), {}, -4,
         "この俳句は既に登録されています。"},
        {"own text is no duplicate", 1, ownText + Cp("　"), {}, 1, ""},
        {"wildcards are plain text", 0, Cp("夏草や*"), {}, 0, ""},
        {"a backslash and a bracket", 0, Cp("春の海\\x(のたり"), {}, 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        sink.seen.clear();
        const int before = Rows();
        if (c.mode == 0) Add(); else Revise(0);
        SetText(c.text.c_str());
        if (c.date[0]) {
            DateControls d = dlg->DateFields();
            d.calendar->SetCurSel(d.calendar->FindStringExact(-1, c.date[0]));
            d.year->SetWindowText(c.date[1]);
            d.month->SetWindowText(c.date[2]);
            d.day->SetWindowText(c.date[3]);
        }
        EXPECT_EQ(dlg->SaveHaiku(0, kRegisterOverwrite, nullptr), c.rc);
        EXPECT_EQ(Last(), c.message);
        EXPECT_EQ(Rows(), before + (c.rc == 0 && c.mode == 0 ? 1 : 0));
    }
    // A text stored as new (status 2) is a duplicate too, literally.
    sink.seen.clear();
    Add();
    SetText(Cp("夏草や*").c_str());
    EXPECT_EQ(dlg->SaveHaiku(0, kRegisterOverwrite, nullptr), -4);
    EXPECT_EQ(Last(), "この俳句は既に登録されています。");
}

TEST_F(SyousaiDlgTest, TextOfADeletedHaikuIsAccepted)
{
    const std::string text = RowText(3);
    CBitSet rows;
    ASSERT_TRUE(rows.Create(0x20000));
    rows.Set(3);
    ASSERT_GE(SD_honbun_del(&rows), 0);
    ASSERT_EQ(RowStatus(3), kStatusDeletePending);
    Add();
    SetText(text.c_str());
    EXPECT_EQ(dlg->SaveHaiku(0, kRegisterOverwrite, nullptr), 0) << Last();
}

TEST_F(SyousaiDlgTest, ChangesAndWhatTheyStore)
{
    // Only the memo: no question, the haiku is overwritten as changed.
    Revise(0);
    dlg->MemoEdit()->SetWindowText("句碑あり。\r\n二行目");
    int textChanged = -1;
    EXPECT_EQ(dlg->SaveHaiku(1, 0, &textChanged), 0);
    EXPECT_EQ(textChanged, 0);
    EXPECT_EQ(dlg->AskRegisterKind(textChanged), kRegisterOverwrite);
    EXPECT_TRUE(sink.seen.empty());
    const int rows = Rows();
    EXPECT_EQ(dlg->SaveHaiku(0, kRegisterOverwrite, nullptr), 0);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(RowStatus(0), kStatusChanged);
    EXPECT_EQ(dlg->SaveHaiku(1, 0, nullptr), 1) << "stored: nothing differs any more";

    // Each field alone counts as a change; blanks around place and subject do not.
    const struct {
        const char* what;
        std::function<void(CSyousaiDlg&)> edit;
        int differs;
    } kEdits[] = {
        {"author", [](CSyousaiDlg& d) { d.AuthorCombo()->SetWindowText("芭蕉"); }, 1},
        {"author blanks", [](CSyousaiDlg& d) { d.AuthorCombo()->SetWindowText(Cp("　松尾芭蕉 ")); }, 0},
        {"season", [](CSyousaiDlg& d) { d.SeasonCombo()->SetCurSel(0); }, 1},
        {"place blanks", [](CSyousaiDlg& d) { d.PlaceEdit()->SetWindowText(Cp(" 江戸深川\t")); }, 0},
        {"place full-width blank", [](CSyousaiDlg& d) { d.PlaceEdit()->SetWindowText(Cp("江戸深川　")); }, 1},
        {"subject", [](CSyousaiDlg& d) { d.SubjectEdit()->SetWindowText("蛙"); }, 1},
        {"day", [](CSyousaiDlg& d) { d.DateFields().day->SetWindowText("21"); }, 1},
        {"calendar blank", [](CSyousaiDlg& d) { d.DateFields().calendar->SetCurSel(0); }, 1},
    };
    for (const auto& e : kEdits) {
        SCOPED_TRACE(e.what);
        Revise(0);
        e.edit(*dlg);
        EXPECT_EQ(dlg->SaveHaiku(1, 0, nullptr), e.differs ? 0 : 1);
    }
}

TEST_F(SyousaiDlgTest, RevisedTextAsDerivedHaikuOrOverwritten)
{
    const std::string parent = RowText(0);
    const int rows = Rows();
    // "中止(&E)": nothing stored.
    Revise(0);
    SetText(Cp("古池や蛙飛び込む水の音").c_str());
    int textChanged = 0;
    ASSERT_EQ(dlg->SaveHaiku(1, 0, &textChanged), 0);
    EXPECT_EQ(textChanged, 1);
    sink.answers = {kRight};
    EXPECT_EQ(dlg->AskRegisterKind(textChanged), kRegisterCancel);
    EXPECT_EQ(Last(), "「俳句」が変更されています。\n\n登録方法を選択してください。");
    // A question: "お問い合わせ" with the question mark, the way out on the right.
    const MsgRequest asked = sink.seen.back();
    EXPECT_EQ(asked.kind, kMsgQuestion);
    ASSERT_EQ(asked.buttons, 3);
    EXPECT_EQ(asked.captions[0], "派生句として登録(&H)");
    EXPECT_EQ(asked.captions[1], "上書(&S)");
    EXPECT_EQ(asked.captions[2], "中止(&E)");
    {
        CMsgDlg box(dlg.get());
        box.Prepare(asked);
        box.show();
        testsupport::processEvents();
        EXPECT_EQ(box.windowTitle().toStdString(), qFromCp932("お問い合わせ").toStdString());
        EXPECT_TRUE(box.findChild<QLabel*>(u"icon1"_s)->isVisible());
        EXPECT_FALSE(testsupport::saveGrab(&box, "register_kind_question").empty());
        box.hide();
    }
    // "派生句として登録(&H)": the parent stays, the revision follows it.
    sink.answers = {kLeft};
    const int kind = dlg->AskRegisterKind(textChanged);
    ASSERT_EQ(kind, kRegisterDerived);
    ASSERT_EQ(dlg->SaveHaiku(0, kind, nullptr), 0);
    EXPECT_EQ(Rows(), rows + 1);
    EXPECT_EQ(RowText(0), parent);
    EXPECT_EQ(RowText(1), Cp("古池や蛙飛び込む水の音"));
    EXPECT_EQ(RowStatus(1), kStatusNew);
    EXPECT_EQ(dlg->CurrentRow(), 1);
    // The cursor stands on the derived haiku: a new text overwrites it
    // without a question.
    SetText(Cp("古池や蛙とびこむ水の音").c_str());
    ASSERT_EQ(dlg->SaveHaiku(1, 0, &textChanged), 0);
    sink.seen.clear();
    EXPECT_EQ(dlg->AskRegisterKind(textChanged), kRegisterOverwrite);
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(dlg->SaveHaiku(0, kRegisterOverwrite, nullptr), 0);
    EXPECT_EQ(Rows(), rows + 1);
    EXPECT_EQ(RowText(1), Cp("古池や蛙とびこむ水の音"));
}

TEST_F(SyousaiDlgTest, NewAuthorJoinsTheList)
{
    int32_t row = -1;
    ASSERT_NE(SD_sakusya_find(Cp("中村汀女").c_str(), &row), 0);
    Add();
    SetText(Cp("外にも出よ触るるばかりに春の月").c_str());
    dlg->AuthorCombo()->SetWindowText(Cp(" 中村汀女　").c_str());
    ASSERT_EQ(dlg->SaveHaiku(0, kRegisterOverwrite, nullptr), 0);
    EXPECT_EQ(SD_sakusya_find(Cp("中村汀女").c_str(), &row), 0);
    Add();
    EXPECT_GE(dlg->AuthorCombo()->FindStringExact(-1, Cp("中村汀女")), 0);
}

// Every failure of the store (a field into the cursor, the cursor into the
// table) is reported and leaves the table as it was; with enough memory the
// same store succeeds.
TEST_F(SyousaiDlgTest, FailedStoreLeavesTheTable)
{
    const int rows = Rows();
    const std::string before = RowText(0);
    const std::string memo(300000, 'm');
    int failures = 0;
    bool stored = false;
    for (int n = 1; n < 60 && !stored; ++n) {
        SCOPED_TRACE(n);
        Revise(0);
        SetText(Cp("古池や蛙飛び込む水の音").c_str());
        dlg->MemoEdit()->SetWindowText(memo);
        sink.seen.clear();
        int rc = 0;
        {
            haikutest::HeapFailure failing(n);
            rc = dlg->SaveHaiku(0, kRegisterOverwrite, nullptr);
        }
        if (rc == 0) {
            stored = true;
            EXPECT_EQ(RowText(0), Cp("古池や蛙飛び込む水の音"));
            continue;
        }
        ++failures;
        EXPECT_TRUE(rc == -1 || rc == -2) << rc;
        EXPECT_NE(Last().find("SD_honbun_"), std::string::npos) << sink.LastText();
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(RowText(0), before);
        EXPECT_EQ(RowStatus(0), kStatusIndexed);
    }
    EXPECT_TRUE(stored);
    EXPECT_GE(failures, 1);
}

TEST_F(SyousaiDlgTest, SeasonComboListsTheSeasonTable)
{
    Add();
    const struct {
        const char* text;
        int season;
    } kItems[] = {{"なし", 9}, {"新年", 0}, {"春", 1}, {"夏", 2}, {"秋", 3}, {"冬", 4}};
    ASSERT_EQ(dlg->SeasonCombo()->GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dlg->SeasonCombo()->GetLBText(i), kItems[i].text);
        EXPECT_EQ(dlg->SeasonCombo()->GetItemData(i), kItems[i].season);
    }
}

TEST_F(SyousaiDlgTest, RegisterInAddModeKeepsTheDetails)
{
    SetSettingText(kSetUserName, Cp("山田花子").c_str());
    Add();
    EXPECT_EQ(dlg->AuthorCombo()->GetWindowText(), Cp("山田花子"));
    EXPECT_EQ(dlg->Changed(), 0) << "the own name is no change";
    EXPECT_FALSE(dlg->RegisterButton()->isEnabled());
    EXPECT_FALSE(dlg->PrevButton()->isVisibleTo(dlg.get()));
    SetText(Cp("鎌倉の海の青さや夏来る").c_str());
    dlg->PlaceEdit()->SetWindowText(Cp("由比ヶ浜").c_str());
    dlg->SeasonCombo()->SetCurSel(3);
    EXPECT_TRUE(dlg->RegisterButton()->isEnabled());
    const int rows = Rows();
    dlg->OnRegister();
    EXPECT_EQ(Last(), "俳句を追加しました。");
    EXPECT_EQ(Rows(), rows + 1);
    EXPECT_EQ(dlg->Saved(), 1);
    EXPECT_EQ(dlg->TextEdit()->GetWindowText(), "");
    EXPECT_EQ(dlg->PlaceEdit()->GetWindowText(), Cp("由比ヶ浜"));
    EXPECT_EQ(dlg->AuthorCombo()->GetWindowText(), Cp("山田花子"));
    EXPECT_EQ(dlg->SeasonCombo()->GetCurSel(), 3);
    SetText(Cp("夏の海鎌倉彫の盆に似て").c_str());
    dlg->OnRegister();
    EXPECT_EQ(Rows(), rows + 2);
    EXPECT_EQ(RowText(rows + 1), Cp("夏の海鎌倉彫の盆に似て"));
    CHaikuRecord cursor(SD_honbun_table());
    ASSERT_EQ(cursor.Move(rows + 1), 0);
    char place[64] = {};
    cursor.GetColumnText(place, sizeof place, kColumnPlace);
    EXPECT_EQ(std::string(place), Cp("由比ヶ浜"));
}

TEST_F(SyousaiDlgTest, StepsThroughTheShownHaiku)
{
    int calls = 0;
    stepper = [&](bool next) {
        ++calls;
        const int row = static_cast<int>(SD_honbun_info(2));
        const int n = Rows();
        return next ? (row + 1) % n : (row + n - 1) % n;
    };
    Revise(Rows() - 1);
    dlg->MoveTo(true);
    EXPECT_EQ(dlg->CurrentRow(), 0) << "the last haiku wraps to the first";
    EXPECT_EQ(dlg->TextEdit()->GetWindowText(), RowText(0));
    dlg->MoveTo(false);
    EXPECT_EQ(dlg->CurrentRow(), Rows() - 1);

    // A changed haiku asks; "中止(&E)" stays, "いいえ(&N)" drops the edit,
    // "はい(&Y)" stores and moves.
    dlg->MemoEdit()->SetWindowText("追記");
    sink.answers = {kRight};
    dlg->MoveTo(true);
    EXPECT_EQ(dlg->CurrentRow(), Rows() - 1);
    EXPECT_EQ(Last().substr(0, 30), std::string("この俳句は変更されています。\n\n変更内容を保存して移動しますか").substr(0, 30));
    sink.answers = {kMiddle};
    dlg->MoveTo(true);
    EXPECT_EQ(dlg->CurrentRow(), 0);
    EXPECT_EQ(dlg->Saved(), 0);
    dlg->MemoEdit()->SetWindowText("追記");
    sink.answers = {kLeft};
    dlg->MoveTo(true);
    EXPECT_EQ(dlg->Saved(), 1);
    EXPECT_EQ(dlg->CurrentRow(), 1);

    // Nothing to step to: the changed fields are refilled from the cursor.
    stepper = nullptr;
    Revise(1);
    dlg->MemoEdit()->SetWindowText("捨てる");
    sink.answers = {kMiddle};
    dlg->MoveTo(true);
    EXPECT_EQ(Last(), "これ以上移動できません。");
    EXPECT_NE(dlg->MemoEdit()->GetWindowText(), "捨てる");
}

TEST_F(SyousaiDlgTest, ClosingAsksOnlyWhenChanged)
{
    Revise(0);
    dlg->show();
    dlg->reject();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(sink.seen.empty());

    Revise(0);
    dlg->show();
    dlg->SubjectEdit()->SetWindowText("池");
    sink.answers = {kRight};
    dlg->close();  // the close box is the cancel button
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(Last().find("変更内容を保存しますか？"), std::string::npos);
    sink.answers = {kLeft};
    dlg->reject();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->Saved(), 1);
}

TEST_F(SyousaiDlgTest, SpecialNotebookIsReadOnly)
{
    SetSettingInt(kSetSystemNotebook, 1);
    Revise(0);
    dlg->show();
    EXPECT_EQ(dlg->TextEdit()->IsEditable(), 0);
    EXPECT_EQ(dlg->AuthorCombo()->IsSelectable(), 0);
    for (CColorButton* b : {dlg->TodayButton(), dlg->AddButton(), dlg->ChangeButton(), dlg->DeleteButton(),
                            dlg->RegisterButton()})
        EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
    EXPECT_TRUE(dlg->NextButton()->isVisible());
    EXPECT_EQ(dlg->SaveHaiku(0, 0, nullptr), 1);
    dlg->reject();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(sink.seen.empty());
}

TEST_F(SyousaiDlgTest, EntryListStopsAtTen)
{
    Revise(0);
    for (int i = dlg->EntryList()->GetItemCount(); i < 10; ++i) {
        int index = -1;
        ASSERT_EQ(SD_honbun_to9add(-1, CDateTime(2024, 1, 1 + i), CDateTime(), "句会", "", "", &index), 0);
    }
    int32_t row = -1;
    ASSERT_EQ(SD_honbun_set(kWriteOverwrite, &row), 0);
    Revise(0);
    ASSERT_EQ(dlg->EntryList()->GetItemCount(), 10);
    dlg->OnAddSubEntry();
    EXPECT_EQ(Last(), "これ以上句会／投句情報を追加できません。");
    dlg->OnChangeSubEntry();
    EXPECT_EQ(Last(), "句会／投句情報を選択して下さい。");
    dlg->OnDeleteSubEntry();
    EXPECT_EQ(Last(), "句会／投句情報を選択して下さい。");
}

TEST_F(SyousaiDlgTest, DeletingAnEntry)
{
    Revise(0);
    ASSERT_EQ(dlg->EntryList()->GetItemCount(), 1);
    dlg->EntryList()->SetItemState(0, kSpreadSelected, kSpreadSelected);
    EXPECT_TRUE(dlg->DeleteButton()->isEnabled());
    sink.answers = {kRight};
    dlg->OnDeleteSubEntry();
    EXPECT_EQ(dlg->EntryList()->GetItemCount(), 1);
    sink.answers = {kMiddle};  // "はい(&Y)", the left one of two buttons
    dlg->OnDeleteSubEntry();
    EXPECT_EQ(dlg->EntryList()->GetItemCount(), 0);
    EXPECT_EQ(dlg->Changed(), 1);
}

// The entries of a table row: "name/evaluation" each (CP932).
std::vector<std::string> RowEntries(int row)
{
    std::vector<std::string> out;
    CHaikuRecord cursor(SD_honbun_table());
    if (cursor.Move(row) != 0) return out;
    for (int i = 0; i < cursor.Entries()->GetCount(); ++i) {
        char name[128] = {}, evaluation[128] = {};
        cursor.GetSubEntryText(name, sizeof name, i, kEntryColumnName);
        cursor.GetSubEntryText(evaluation, sizeof evaluation, i, kEntryColumnEvaluation);
        out.push_back(std::string(name) + "/" + evaluation);
    }
    return out;
}

// Fills the entry dialog that opens next: the destination unless empty, a
// submission date unless zero, the evaluation; then stores.
void FillNextEntryDialog(const char* destination, int year, const char* evaluation)
{
    QTimer::singleShot(0, [=] {
        auto* entry = qobject_cast<CToukuInfoInpDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(entry, nullptr);
        if (*destination) entry->DestinationEdit()->setText(qFromCp932(destination));
        if (year) {
            const DateControls& d = entry->Submitted();
            d.calendar->SetCurSel(d.calendar->FindStringExact(-1, "西暦"));
            d.year->SetWindowText(std::to_string(year));
        }
        entry->EvaluationEdit()->SetWindowText(evaluation);
        entry->accept();
    });
}

// A revision that changes nothing but the gathering / submission entries is
// stored by 登録, and asked about when stepping on or going back to the list
// like any other change.
TEST_F(SyousaiDlgTest, EntryOnlyRevisionsAreStoredOrAskedAbout)
{
    const std::vector<std::string> before = {"蛙合/第一番"};
    const struct Action {
        const char* what;
        std::function<void(CSyousaiDlg&, ScriptedSink&)> run;
        std::vector<std::string> after;
    } kActions[] = {
        {"add",
         [](CSyousaiDlg& d, ScriptedSink&) {
             FillNextEntryDialog("句会", 1687, "秀逸");
             d.OnAddSubEntry();
         },
         {"蛙合/第一番", "句会/秀逸"}},
        {"change",
         [](CSyousaiDlg& d, ScriptedSink&) {
             d.EntryList()->SetItemState(0, kSpreadSelected, kSpreadSelected);
             FillNextEntryDialog("", 0, "第二番");
             d.OnChangeSubEntry();
         },
         {"蛙合/第二番"}},
        {"delete",
         [](CSyousaiDlg& d, ScriptedSink& s) {
             d.EntryList()->SetItemState(0, kSpreadSelected, kSpreadSelected);
             s.answers = {kMiddle};  // "はい(&Y)"
             d.OnDeleteSubEntry();
         },
         {}},
    };
    const struct Flow {
        const char* what;
        std::function<void(CSyousaiDlg&, ScriptedSink&)> run;
        const char* question;  // null: none
        bool stored;
    } kFlows[] = {
        {"register", [](CSyousaiDlg& d, ScriptedSink&) { d.OnRegister(); }, nullptr, true},
        {"next, yes",
         [](CSyousaiDlg& d, ScriptedSink& s) {
             s.answers = {kLeft};
             d.MoveTo(true);
         },
         "変更内容を保存して移動しますか？", true},
        {"next, no",
         [](CSyousaiDlg& d, ScriptedSink& s) {
             s.answers = {kMiddle};
             d.MoveTo(true);
         },
         "変更内容を保存して移動しますか？", false},
        {"back to the list, yes",
         [](CSyousaiDlg& d, ScriptedSink& s) {
             s.answers = {kLeft};
             d.reject();
         },
         "変更内容を保存しますか？", true},
    };
    stepper = [](bool next) { return next ? 1 : Rows() - 1; };
    for (const Action& a : kActions) {
        for (const Flow& f : kFlows) {
            SCOPED_TRACE(std::string(a.what) + ", " + f.what);
            ASSERT_EQ(SD_honbun_load(), 0);
            ASSERT_EQ(RowEntries(0), before);
            dlg = std::make_unique<CSyousaiDlg>();
            Revise(0);
            dlg->show();
            a.run(*dlg, sink);
            ASSERT_EQ(dlg->Changed(), 1);
            sink.seen.clear();
            f.run(*dlg, sink);
            const std::string first = sink.seen.empty() ? std::string() : sink.seen[0].text;
            if (f.question) {
                EXPECT_NE(first.find(f.question), std::string::npos) << cp932::toUtf8Lossy(first);
            } else {
                EXPECT_EQ(first, "俳句を変更しました。");
            }
            EXPECT_EQ(dlg->Saved(), f.stored ? 1 : 0);
            EXPECT_EQ(RowEntries(0), f.stored ? a.after : before);
            EXPECT_EQ(RowStatus(0), f.stored ? kStatusChanged : kStatusIndexed);
            EXPECT_EQ(RowText(0), Cp("古池や蛙飛びこむ水の音"));
            // Stored or dropped, nothing is left to ask about.
            if (dlg->isVisible()) {
                sink.seen.clear();
                dlg->reject();
                EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
                EXPECT_FALSE(dlg->isVisible());
            }
        }
    }
}

// The marker of each stored entry of a haiku file, per row (true: it
// carries key 9999).
std::vector<std::vector<bool>> EntryMarkers(const std::string& path)
{
    std::vector<std::vector<bool>> out;
    CHaikuTable table;
    EXPECT_EQ(table.Load(path.c_str()), 0) << path;
    for (int row = 0; row < table.Count(); ++row) {
        CHaikuRecord cursor(&table);
        EXPECT_EQ(cursor.Move(row), 0);
        out.emplace_back();
        for (int i = 0; i < cursor.Entries()->GetCount(); ++i) {
            CZfvTable entry;
            EXPECT_TRUE(cursor.Entries()->GetTable(uint32_t(i), &entry));
            int32_t found = 0;
            entry.Get(kEntryMarker, &found);
            out.back().push_back(found != 0);
        }
    }
    return out;
}

std::string FileBytes(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(pfs::readFile(path, bytes)) << path;
    return bytes;
}

// The name and evaluation of the entry the dialog's list has selected.
std::string SelectedEntry(CSyousaiDlg& d)
{
    const int index = d.EntryList()->SelectedRecord();
    if (index < 0) return "(none)";
    char name[128] = {}, evaluation[128] = {};
    SD_honbun_to9text(name, sizeof name, index, kEntryColumnName);
    SD_honbun_to9text(evaluation, sizeof evaluation, index, kEntryColumnEvaluation);
    return std::string(name) + "/" + evaluation;
}

// 追加 and 変更 on a haiku, each as a case: the entry added or changed is
// the one selected, and no entry keeps the marker.
struct EntryEdit {
    const char* what;
    int row;
    int change;  // the entry changed, -1: add one
    const char* destination;  // "" keeps the entry's own
    int year;                 // 0 keeps the entry's own date
    const char* evaluation;
    const char* selected;
};

void EditEntry(CSyousaiDlg& d, const EntryEdit& e)
{
    FillNextEntryDialog(e.destination, e.year, e.evaluation);
    if (e.change < 0) {
        d.OnAddSubEntry();
    } else {
        d.EntryList()->SetItemState(-1, 0, kSpreadSelected);
        d.EntryList()->SetItemState(d.EntryList()->FindRecordRow(e.change), kSpreadSelected, kSpreadSelected);
        d.OnChangeSubEntry();
    }
}

void SyousaiDlgTest::EditAndRegister(const EntryEdit& e)
{
    dlg = std::make_unique<CSyousaiDlg>();
    Revise(e.row);
    dlg->show();
    EditEntry(*dlg, e);
    EXPECT_EQ(SelectedEntry(*dlg), Cp(e.selected));
    dlg->OnRegister();
    EXPECT_EQ(Last(), "俳句を変更しました。");
    ASSERT_EQ(SD_honbun_save(), 0);
}

// The entries of a text import carry no marker, and 詳細 selects the entry
// just added or changed in an imported haiku.
TEST_F(SyousaiDlgTest, EntriesOfAnImportedHaikuAreAddedAndChangedAsTheirOwn)
{
    notebook->folder.dir.write("in.csv", Cp("夏の句,句会,2000/1/3,投句先,2000/5/1\r\n"
                                   "冬の句,冬句会,2001/1/3,,\r\n"));
    const ImportPair pairs[] = {{0, 0}, {1001, 1}, {1002, 2}, {1101, 3}, {1102, 4}};
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    CSD_import importer;
    CLibString errors;
    int32_t flag = -1;
    ASSERT_EQ(importer.ImportText(notebook->folder.Path("in.csv").c_str(), Cp("取込帳").c_str(), 5, pairs, 0, -1, errors,
                                  &flag),
              0)
        << cp932::toUtf8Lossy(errors.Text());
    const int32_t imported = importer.NewNumber();
    SetSettingInt(kSetCurrentNotebook, imported);
    const std::string file = GetSettingText(kSetNotebookHaikuFile);
    const std::vector<std::vector<bool>> unmarked = {{false, false}, {false}};
    EXPECT_EQ(EntryMarkers(file), unmarked);
    const std::string bytes = FileBytes(file);

    const EntryEdit kEdits[] = {
        {"add behind two", 0, -1, "新句会", 2099, "天", "新句会/天"},
        {"add behind one", 1, -1, "新句会", 2099, "地", "新句会/地"},
        {"change the later of two", 0, 1, "", 0, "佳作", "投句先/佳作"},
    };
    for (const EntryEdit& e : kEdits) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(pfs::writeFile(file, bytes));
        ASSERT_EQ(SD_honbun_load(), 0);
        ASSERT_NO_FATAL_FAILURE(EditAndRegister(e));
        std::vector<std::vector<bool>> want = unmarked;
        if (e.change < 0) want[size_t(e.row)].push_back(false);
        EXPECT_EQ(EntryMarkers(file), want);
        dlg->reject();
    }
}

// A notebook stored by an earlier version, whose entries all carry the
// marker: it reads as before and loading leaves the markers alone; the
// entry added or changed is the one selected, and the haiku written loses
// its markers while the other haiku keep theirs.
TEST_F(SyousaiDlgTest, EntriesOfAHaikuWithStaleMarkers)
{
    const std::string file = GetSettingText(kSetNotebookHaikuFile);
    {
        CHaikuTable table;
        ASSERT_EQ(table.Load(file.c_str()), 0);
        for (int row = 0; row < table.Count(); ++row) {
            CHaikuRecord cursor(&table);
            ASSERT_EQ(cursor.Move(row), 0);
            for (int i = 0; i < cursor.Entries()->GetCount(); ++i) {
                CZfvTable entry;
                ASSERT_TRUE(cursor.Entries()->GetTable(uint32_t(i), &entry));
                ASSERT_EQ(entry.SetString(kEntryMarker, ""), 0);
                ASSERT_EQ(cursor.Entries()->SetTable(uint32_t(i), &entry), 0);
            }
            ASSERT_EQ(cursor.Write(kWriteOverwrite, nullptr), 0);
        }
        ASSERT_EQ(table.Save(file.c_str()), 0);
    }
    const std::vector<std::vector<bool>> stale = EntryMarkers(file);
    const std::string bytes = FileBytes(file);
    const int kRow = 18;  // 風鈴の音にほどける旅疲れ, two entries
    ASSERT_EQ(stale[kRow], (std::vector<bool>{true, true}));

    const EntryEdit kEdits[] = {
        {"add", kRow, -1, "新句会", 2099, "天", "新句会/天"},
        {"change the later", kRow, 1, "", 0, "秀作", "俳句朝日/秀作"},
        {"change the earlier", kRow, 0, "", 0, "入選", "鎌倉月例句会/入選"},
    };
    for (const EntryEdit& e : kEdits) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(pfs::writeFile(file, bytes));
        ASSERT_EQ(SD_honbun_load(), 0);
        EXPECT_EQ(RowEntries(kRow), (std::vector<std::string>{Cp("鎌倉月例句会/特選"), Cp("俳句朝日/佳作")}));
        // Loading changes nothing: the table is not changed and its rows
        // keep the bytes they were read with.
        EXPECT_EQ(SD_honbun_table()->IsChanged(), 0);
        ASSERT_EQ(SD_honbun_save(), 0);
        EXPECT_EQ(FileBytes(file), bytes);

        ASSERT_NO_FATAL_FAILURE(EditAndRegister(e));
        std::vector<std::vector<bool>> want = stale;
        want[kRow].assign(e.change < 0 ? 3 : 2, false);
        EXPECT_EQ(EntryMarkers(file), want);
        dlg->reject();
    }
}

TEST_F(SyousaiDlgTest, FullWidthOnLeavingTheText)
{
    Add();
    dlg->show();
    const struct {
        const char* typed;
        std::string shown;
    } kCases[] = {
        {"ab c ", Cp("ａｂ　ｃ")},
        {"ｶﾞｯｺｳ", Cp("ガッコウ")},
        {"", ""},
    };
    for (const auto& c : kCases) {
        dlg->TextEdit()->setFocus();
        QApplication::processEvents();
        SetText(c.typed);
        dlg->PlaceEdit()->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(dlg->TextEdit()->GetWindowText(), c.shown) << c.typed;
    }
    // Sixty half-width letters become 120 bytes: refused when stored.
    dlg->TextEdit()->setFocus();
    QApplication::processEvents();
    SetText(std::string(60, 'a').c_str());
    dlg->PlaceEdit()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dlg->TextEdit()->GetWindowText().size(), 120u);
    EXPECT_EQ(dlg->SaveHaiku(0, 0, nullptr), -3);
    EXPECT_EQ(Last(), "俳句が長すぎます。30文字以内にで入力してください。");
    // A full-width text stays as it is and unchanged.
    Revise(0);
    dlg->TextEdit()->setFocus();
    QApplication::processEvents();
    dlg->PlaceEdit()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dlg->Changed(), 0);
}

TEST_F(SyousaiDlgTest, InputMethodTextAndKeys)
{
    Add();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QWidget* edit = dlg->TextEdit()->EditWidget();
    edit->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent preedit(QStringLiteral(u"ふるいけや"), {});
    QApplication::sendEvent(edit, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral(u"古池や"));
    QApplication::sendEvent(edit, &commit);
    EXPECT_EQ(dlg->TextEdit()->GetWindowText(), Cp("古池や"));
    EXPECT_EQ(dlg->Changed(), 1);
    EXPECT_EQ(dlg->Preview()->Text(), Cp("古池や"));
    EXPECT_EQ(dlg->Preview()->LayoutMode(), 0) << "packed from the top while typing";

    // Enter in the memo is a new line; Enter and Esc never close.
    QWidget* memo = dlg->MemoEdit()->EditWidget();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("a"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("b"));
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(dlg->MemoEdit()->GetWindowText(), "a\r\nb");
    QTest::keyClick(dlg->DateFields().year->EditWidget(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Saved(), 0);
    // Dates and numbers take no input-method text.
    dlg->DateFields().year->EditWidget()->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(dlg->DateFields().year->EditWidget()->testAttribute(Qt::WA_InputMethodEnabled));
    sink.answers = {kMiddle};
    dlg->reject();
}

// A key first pressed in the memo of the modal dialog is no held key: the
// X server's release and press a moment apart (its repeats, which Qt does
// not always flag, or two quick strokes), delivered to the window as the
// platform does, all type.
TEST_F(SyousaiDlgTest, AKeyFirstPressedInTheMemoTypesThroughAReleaseAndPress)
{
    constexpr quint32 kScanK = 45;  // X's key code of K
    QSet<quint32> keymap;
    const ui::KeymapSource previous =
        ui::SetKeymapSource([&]() -> std::optional<QSet<quint32>> { return keymap; });
    Add();
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->MemoEdit()->EditWidget()->setFocus();
    QApplication::processEvents();
    ulong time = 1000;
    auto send = [&](QEvent::Type type, int after) {
        if (type == QEvent::KeyPress) keymap.insert(kScanK);
        else keymap.remove(kScanK);
        QKeyEvent event(type, Qt::Key_K, Qt::NoModifier, kScanK, 0, 0, QStringLiteral("k"));
        event.setTimestamp(time += after);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(dlg->windowHandle(), &event);
    };
    for (const int apart : {1, 0, -1}) {
        SCOPED_TRACE("the press " + std::to_string(apart) + " ms after the release");
        dlg->MemoEdit()->SetWindowText("");
        send(QEvent::KeyPress, 1000);
        send(QEvent::KeyRelease, 40);
        send(QEvent::KeyPress, apart);
        send(QEvent::KeyRelease, 40);
        EXPECT_EQ(dlg->MemoEdit()->GetWindowText(), "kk");
    }
    ui::SetKeymapSource(previous);
    sink.answers = {kMiddle};
    dlg->reject();
}

// A paste into a limited field keeps what fits: cut at the byte limit
// without splitting a character (a line break counting two bytes in the
// memo), characters CP932 has no code for left out, and a beep when
// anything was left out.
TEST_F(SyousaiDlgTest, PastesKeepWhatFits)
{
    Add();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    CColorEdit* text = dlg->TextEdit();  // 60 bytes
    CColorCombo* author = dlg->AuthorCombo();  // 250 bytes
    CColorEdit* memo = dlg->MemoEdit();  // 1000 bytes
    const struct Case {
        const char* what;
        QWidget* field;
        QString before, paste, after;
        bool beep;
    } kCases[] = {
        {"haiku fits", text, u"古池や"_s, u"蛙飛びこむ"_s, u"古池や蛙飛びこむ"_s, false},
        {"haiku too long", text, u"古池やa"_s, u"蛙"_s.repeated(30), u"古池やa"_s + u"蛙"_s.repeated(26), true},
        {"haiku with 𠮷", text, u"古池や"_s, u"蛙𠮷飛びこむ"_s, u"古池や蛙飛びこむ"_s, true},
        {"haiku with ♡ only", text, u"古池や"_s, u"♡"_s, u"古池や"_s, true},
        {"author too long", author, u""_s, u"x"_s.repeated(300), u"x"_s.repeated(250), true},
        {"author with ♡", author, u"芭蕉"_s, u"♡松尾"_s, u"芭蕉松尾"_s, true},
        {"memo: no room for the line break", memo, u"x"_s.repeated(998), u"y\nz"_s,
         u"x"_s.repeated(998) + u"y"_s, true},
        {"memo: the line break fits", memo, u"x"_s.repeated(997), u"y\nz"_s,
         u"x"_s.repeated(997) + u"y\n"_s, true},
        {"memo with 𠮷", memo, u"春"_s, u"\n𠮷野\n夏"_s, u"春\n野\n夏"_s, true},
        {"memo of many lines", memo, u""_s, u"ab\n"_s.repeated(300), u"ab\n"_s.repeated(250), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CColorEdit* edit = c.field == author ? nullptr : static_cast<CColorEdit*>(c.field);
        auto fieldText = [&] { return qFromCp932(edit ? edit->GetWindowText() : author->GetWindowText()); };
        if (edit)
            edit->SetWindowText(qToCp932(c.before));
        else
            author->SetWindowText(qToCp932(c.before));
        QWidget* inner = edit ? edit->EditWidget() : static_cast<QWidget*>(author->lineEdit());
        inner->setFocus();
        QTest::keyClick(inner, Qt::Key_End, edit == memo ? Qt::ControlModifier : Qt::NoModifier);
        QApplication::clipboard()->setText(c.paste);
        const int beeps = InputBeepCount();
        QTest::keyClick(inner, Qt::Key_V, Qt::ControlModifier);
        QString want = c.after;
        if (edit == memo) want.replace(u"\n"_s, u"\r\n"_s);
        EXPECT_EQ(fieldText(), want);
        EXPECT_EQ(InputBeepCount() - beeps, c.beep ? 1 : 0);
    }
    EXPECT_FALSE(testsupport::saveGrab(dlg.get(), "SyousaiDlg_pastes").empty());
    sink.answers = {kMiddle};
    dlg->reject();
}

// A cut paste into the haiku text or the author is one undo step: after
// 元に戻す or Ctrl+Z the next key types at the cursor and replaces nothing,
// and a second Ctrl+Z takes the typing back.
TEST_F(SyousaiDlgTest, ACutPasteUndoesToTheTextBeforeIt)
{
    Add();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    const struct Field {
        const char* name;
        QWidget* input;
        std::vector<testsupport::CutPaste> rows;
    } kFields[] = {
        {"haiku",  // 60 bytes
         dlg->TextEdit()->EditWidget(),
         {
             {"a line break", u"古池や"_s, u"蛙\r\n飛び込む"_s, u"古池や蛙"_s},
             {"the limit", u"古池や"_s, u"蛙"_s.repeated(30), u"古池や"_s + u"蛙"_s.repeated(27)},
             {"characters CP932 lacks", u"古池や"_s, u"蛙😀飛𠮷"_s, u"古池や蛙飛"_s},
             {"the cursor at the start", u"古池や"_s, u"春\n夏"_s, u"春古池や"_s, 0},
         }},
        {"author",  // 250 bytes
         dlg->AuthorCombo()->lineEdit(),
         {
             {"a line break", u"芭蕉"_s, u"松尾\n桃青"_s, u"芭蕉松尾"_s},
             {"the limit", u"芭蕉"_s, u"x"_s.repeated(300), u"芭蕉"_s + u"x"_s.repeated(246)},
             {"characters CP932 lacks", u"芭蕉"_s, u"♡松尾"_s, u"芭蕉松尾"_s},
             {"the cursor at the start", u"芭蕉"_s, u"松尾\n"_s, u"松尾芭蕉"_s, 0},
         }},
    };
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        for (const testsupport::CutPaste& row : f.rows) testsupport::expectCutPasteUndoes(f.input, row);
    }
    sink.answers = {kMiddle};
    dlg->reject();
}

TEST_F(SyousaiDlgTest, PictureOfAFilledHaiku)
{
    BuildCalendarCaption();
    Revise(static_cast<int>(ClassicHaiku().size()) - 2);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->EntryList()->SetItemState(0, kSpreadSelected, kSpreadSelected);
    QApplication::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(dlg.get(), "SyousaiDlg").empty());
    SetSettingInt(kSetSystemNotebook, 1);
    Revise(2);
    QApplication::processEvents();
    EXPECT_FALSE(testsupport::saveGrab(dlg.get(), "SyousaiDlg_derived_readonly").empty());
    dlg->reject();
}

TEST_F(SyousaiDlgTest, RunRefusesBadModesAndRows)
{
    EXPECT_EQ(dlg->Run(2, CSyousaiDlg::Stepper(), nullptr, 0), 0);
    EXPECT_EQ(Last(), "CSyousaiDlg.Run RunMode=2 error");
    EXPECT_EQ(dlg->Run(1, CSyousaiDlg::Stepper(), nullptr, 9999), 0);
    EXPECT_EQ(Last().rfind("指定の俳句を取得できませんでした。\nSD_honbun_get( 9999 ) error=", 0), 0u)
        << Last();
}

// A paste into the haiku text keeps what comes before the first line
// break, with a beep, and 登録 stores just that; the memo keeps its breaks.
TEST_F(SyousaiDlgTest, APastedLineBreakEndsTheHaikuTextButNotTheMemo)
{
    Add();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    const struct Case {
        const char* what;
        CColorEdit* field;
        QString paste;
        const char* stored;  // CP932, as GetWindowText gives it
        bool beep;
    } kCases[] = {
        {"haiku, a break starting the paste", dlg->TextEdit(), u"\n古池や"_s, "", true},
        {"haiku", dlg->TextEdit(), u"古池や\n蛙飛び込む"_s, "古池や", true},
        {"memo", dlg->MemoEdit(), u"芭蕉庵にて。\n蕉風開眼。"_s, "芭蕉庵にて。\r\n蕉風開眼。", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        c.field->SetWindowText("");
        QWidget* inner = c.field->EditWidget();
        inner->setFocus();
        QApplication::clipboard()->setText(c.paste);
        const int beeps = InputBeepCount();
        QTest::keyClick(inner, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.field->GetWindowText(), c.stored);
        EXPECT_EQ(InputBeepCount() - beeps, c.beep ? 1 : 0);
    }
    EXPECT_EQ(dlg->Preview()->Text(), Cp("古池や"));
    EXPECT_FALSE(testsupport::saveGrab(dlg.get(), "SyousaiDlg_pasted_line_break").empty());
    const int rows = Rows();
    dlg->OnRegister();
    ASSERT_EQ(Rows(), rows + 1);
    EXPECT_EQ(RowText(rows), Cp("古池や"));
    CHaikuRecord cursor(SD_honbun_table());
    ASSERT_EQ(cursor.Move(rows), 0);
    char memo[128] = {};
    cursor.GetColumnText(memo, sizeof memo, kColumnMemo);
    EXPECT_EQ(std::string(memo), Cp("芭蕉庵にて。\r\n蕉風開眼。"));
    sink.answers = {kMiddle};
    dlg->reject();
}

// With no haiku to step to, an entry edit survives いいえ at the question:
// the entries live in the cursor, so 登録 stays enabled and stores them.
TEST_F(SyousaiDlgTest, NothingToStepToKeepsAnEntryEditToRegister)
{
    stepper = [](bool) { return -1; };
    Revise(0);
    dlg->show();
    ASSERT_EQ(RowEntries(0), std::vector<std::string>{"蛙合/第一番"});
    dlg->EntryList()->SetItemState(0, kSpreadSelected, kSpreadSelected);
    sink.answers = {kMiddle};  // "はい(&Y)", the left one of two buttons
    dlg->OnDeleteSubEntry();
    ASSERT_EQ(dlg->Changed(), 1);
    dlg->PlaceEdit()->SetWindowText(Cp("深川").c_str());
    sink.seen.clear();
    sink.answers = {kMiddle};  // "いいえ(&N)"
    dlg->MoveTo(true);
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_NE(sink.seen[0].text.find("変更内容を保存して移動しますか？"), std::string::npos);
    EXPECT_EQ(Last(), "これ以上移動できません。");
    EXPECT_EQ(dlg->PlaceEdit()->GetWindowText(), Cp("江戸深川")) << "the field edit is dropped";
    EXPECT_EQ(dlg->EntryList()->GetItemCount(), 0) << "the entry edit is kept";
    EXPECT_EQ(dlg->Changed(), 1);
    EXPECT_TRUE(dlg->RegisterButton()->isEnabled());
    sink.seen.clear();
    dlg->OnRegister();
    EXPECT_EQ(Last(), "俳句を変更しました。");
    EXPECT_TRUE(RowEntries(0).empty());
    EXPECT_EQ(RowStatus(0), kStatusChanged);
}

}  // namespace
