// The submission entry dialog, the destination list and the destination
// entry dialog over the shared destination store and the edit cursor: unique
// sorted names, what enables the OK buttons, the messages of each refusal,
// picking and deleting, where a stored entry lands, and pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/ToukuInfoInpDlg.h"
#include "app/ToukusakiListDlg.h"
#include "app/ToukusakiListInfoInpDlg.h"
#include "childdlg/FramePort.h"
#include "childdlg/HizukeInpDlg.h"
#include "base/color/ColorButton.h"
#include "base/color/ColorCombo.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "data/SD_honbun.h"
#include "data/sd_to9saki.h"
#include "platform/text/qt/QtText.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;

namespace {

// Each test builds the dialogs directly, fills their fields through accessors and calls accept(),
// so a refusal can be provoked even while the OK button is disabled. The dialogs read and write a
// global destination store and a global entry cursor; the fixture refills the store and clears the
// cursor before every test. Messages and questions go to the scripted sink, which records each
// text and supplies the button answers. Tests then compare the dialog's result, the last message
// and the contents read back from the store or cursor.
constexpr int kMiddle = 1, kRight = 2;

// Reads the names in row order, the order the sorting checks rely on. A row that cannot be read is
// skipped, so the result may be shorter than the row count.
std::vector<std::string> StoreNames()
{
    std::vector<std::string> out;
    const int n = static_cast<int>(SD_to9saki_info(5));
    for (int r = 0; r < n; ++r) {
        SD_to9saki_clear2();
        std::string name;
        if (SD_to9saki_get2(r) == 0 && SD_to9saki_naiyo2(name, 0) == 0) out.push_back(name);
    }
    return out;
}

class ToukuDlgTest : public testsupport::GuiTestBase {
protected:
    // Seeds three destinations and sorts them once after the last put, so tests must look rows up
    // by name with Row() rather than assume the order of insertion.
    void SetUp() override
    {
        GuiTestBase::SetUp();
        folder = std::make_unique<ProgramFolder>();
        SD_to9saki_empty();
        for (const char* name : {"ホトトギス", "句会", "鎌倉月例句会"}) {
            SD_to9saki_clear();
            ASSERT_EQ(SD_to9saki_set(0, name), 0);
            int32_t row = -1;
            ASSERT_EQ(SD_to9saki_put(1, &row), 0);
        }
        SD_to9saki_sort(0);
        SD_honbun_table()->Create();
        SD_honbun_clear(0);
    }
    // The store and cursor outlive the fixture, so both are emptied here before the program folder
    // goes.
    void TearDown() override
    {
        SD_to9saki_empty();
        SD_honbun_clearall();
        folder.reset();
    }
    // Gives an empty string when nothing was reported. Messages accumulate, so a test that expects
    // silence has to clear sink.seen first.
    std::string Last() const { return sink.seen.empty() ? std::string() : sink.seen.back().text; }
    // Returns -1 for a name the store does not hold, which also serves as the check that a
    // deletion took place.
    static int Row(const char* name)
    {
        int32_t row = -1;
        return SD_to9saki_find(name, &row) == 0 ? row : -1;
    }

    std::unique_ptr<ProgramFolder> folder;
    ScriptedSink sink;
};

TEST_F(ToukuDlgTest, DestinationNamesStayUniqueAndSorted)
{
    const struct {
        const char* typed;
        const char* message;  // "" stored
        const char* stored;
    } kCases[] = {
        {"  俳句朝日\t", "", "俳句朝日"},
        {"句会", "句会／投句先名称 句会 は既に存在します。", nullptr},
        {" 句会 ", "句会／投句先名称 句会 は既に存在します。", nullptr},
        {"句 会", "", "句 会"},
        {"句会　", "", "句会　"},  // a full-width blank is part of the name
        {"ｸｶｲ", "", "ｸｶｲ"},
        {"   ", "句会／投句先が入力されていません。", nullptr},
    };
    // The store is not reset between cases, so names stored by earlier rows are still there for
    // later ones. Blanks and tabs are trimmed only at the ends: " 句会 " collides with 句会, while "句
    // 会" is a new name.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.typed);
        sink.seen.clear();
        CToukuSakiListInfoInpDlg dlg;
        ASSERT_TRUE(dlg.Prepare(0, -1));
        EXPECT_FALSE(dlg.OkButton()->isEnabled());
        dlg.NameEdit()->SetWindowText(c.typed);
        // Counted before accept() so that a refusal can be shown to leave the store unchanged.
        const size_t before = StoreNames().size();
        dlg.accept();
        EXPECT_EQ(Last(), c.message);
        if (!c.stored) {
            EXPECT_EQ(StoreNames().size(), before);
            EXPECT_EQ(dlg.Result(), 0);
            continue;
        }
        EXPECT_EQ(dlg.Result(), 1);
        // Sorting after the insertion can move the new row, so the dialog has to report the
        // position after the sort, not the one where it was put.
        EXPECT_EQ(dlg.ResultRow(), Row(c.stored)) << "the row after sorting";
        std::vector<std::string> names = StoreNames();
        // std::string compares bytes as unsigned values, so the store's sort has to agree with
        // plain byte order.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    }
}

TEST_F(ToukuDlgTest, RenamingADestination)
{
    const int row = Row("句会");
    CToukuSakiListInfoInpDlg dlg;
    // Mode 1 changes the given row; mode 0, used with row -1, adds a new one.
    ASSERT_TRUE(dlg.Prepare(1, row));
    EXPECT_EQ(dlg.NameEdit()->GetWindowText(), "句会");
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    // Two edits that end at the original text: the button follows the fact of an edit, not a
    // comparison with the stored name.
    dlg.NameEdit()->SetWindowText("句会x");
    dlg.NameEdit()->SetWindowText("句会");
    EXPECT_TRUE(dlg.OkButton()->isEnabled()) << "changed and back counts as a change";
    // The duplicate check finds 句会 in the store, but at the row being edited, so this must not
    // count as a clash.
    dlg.accept();
    EXPECT_EQ(dlg.Result(), 1) << "the destination finds itself";
    EXPECT_TRUE(sink.seen.empty());

    CToukuSakiListInfoInpDlg rename;
    ASSERT_TRUE(rename.Prepare(1, Row("句会")));
    rename.NameEdit()->SetWindowText("ホトトギス");
    rename.accept();
    EXPECT_EQ(Last(), "句会／投句先名称 ホトトギス は既に存在します。");
    // A refused accept() leaves the dialog usable, so the same object can be given another name
    // and accepted.
    rename.NameEdit()->SetWindowText("あの句会");
    rename.accept();
    EXPECT_EQ(rename.Result(), 1);
    EXPECT_EQ(StoreNames(), (std::vector<std::string>{"あの句会", "ホトトギス", "鎌倉月例句会"}));
    EXPECT_EQ(rename.ResultRow(), 0);

    CToukuSakiListInfoInpDlg bad;
    EXPECT_FALSE(bad.Prepare(1, 99));
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // error number after it open.
    EXPECT_EQ(Last().rfind("指定の句会／投句先データを取得できませんでした。\nSD_to9saki_get( 99 ) error=", 0), 0u);
    EXPECT_EQ(bad.Run(3, -1, nullptr), 0);
    EXPECT_EQ(Last(), "CToukuSakiListInfoInpDlg.Run RunMode=3 error");
}

TEST_F(ToukuDlgTest, ListSelectsPicksAddsAndDeletes)
{
    CToukusakiListDlg list;
    // The name passed in preselects its row; an unknown name, as below, leaves nothing selected
    // and the row buttons disabled.
    list.Prepare("鎌倉月例句会");
    EXPECT_EQ(list.List()->GetItemCount(), 3);
    EXPECT_EQ(list.List()->GetCellText(0, list.List()->GetNextSelected(-1)), std::string("鎌倉月例句会"));
    EXPECT_TRUE(list.PickButton()->isEnabled());

    CToukusakiListDlg none;
    none.Prepare("知らない句会");
    EXPECT_EQ(none.List()->GetNextSelected(-1), -1);
    for (CColorButton* b : {none.ChangeButton(), none.DeleteButton(), none.PickButton()})
        EXPECT_FALSE(b->isEnabled());
    none.accept();
    EXPECT_EQ(Last(), "句会／投句先を選択して下さい。");
    EXPECT_EQ(none.Picked(), 0);

    // Adding through the entry dialog selects the new row in name order.
    QTimer::singleShot(0, [] {
        // Runs inside the modal loop that OnAdd() starts. The timer has to be queued beforehand,
        // because OnAdd() does not return until the entry dialog closes.
        auto* entry = qobject_cast<CToukuSakiListInfoInpDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(entry, nullptr);
        entry->NameEdit()->SetWindowText("あ句会");
        entry->accept();
    });
    list.OnAdd();
    EXPECT_EQ(list.List()->GetItemCount(), 4);
    EXPECT_EQ(list.List()->GetCellText(0, list.List()->GetNextSelected(-1)), std::string("あ句会"));

    // Deleting asks first.
    sink.answers = {kRight};
    // The right button declines, so all four rows stay; the middle button below confirms and
    // brings the list back to three.
    list.OnDelete();
    EXPECT_EQ(list.List()->GetItemCount(), 4);
    sink.answers = {kMiddle};
    list.OnDelete();
    EXPECT_EQ(list.List()->GetItemCount(), 3);
    EXPECT_EQ(Row("あ句会"), -1);
    // The deletion leaves no row selected, so there is nothing to pick until the next line selects
    // one.
    EXPECT_FALSE(list.PickButton()->isEnabled());

    list.List()->SetItemState(1, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    list.accept();
    EXPECT_EQ(list.Picked(), 1);
    EXPECT_EQ(list.PickedRow(), 1);
}

TEST_F(ToukuDlgTest, EntryStoredIntoTheCursor)
{
    CToukuInfoInpDlg dlg;
    ASSERT_TRUE(dlg.Prepare(0, -1));
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    // The checks run in order: destination, submission date, then publication date. Each step
    // below repairs one refusal to reach the next.
    dlg.accept();
    EXPECT_EQ(Last(), "句会／投句先が選択されていません。");
    dlg.DestinationEdit()->setText(qFromCp932("句会"));
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    const DateControls& sub = dlg.Submitted();
    const DateControls& pub = dlg.Published();
    // The blank calendar and nothing entered.
    sub.calendar->SetCurSel(0);
    dlg.accept();
    EXPECT_EQ(Last(), "句会／投句日が設定されていません。");
    sub.calendar->SetCurSel(sub.calendar->FindStringExact(-1, "西暦"));
    // A month without a year is refused, whereas the year alone, entered below, is accepted.
    sub.month->SetWindowText("3");
    dlg.accept();
    EXPECT_EQ(Last(), "句会／投句日の年が入力されていません。");
    sub.month->SetWindowText("");
    sub.year->SetWindowText("2024");
    pub.calendar->SetCurSel(pub.calendar->FindStringExact(-1, "令和"));
    pub.year->SetWindowText("6");
    // Year 6 and day 3 leave a gap at the month, which is refused even though the publication date
    // as a whole may stay blank.
    pub.day->SetWindowText("3");
    dlg.accept();
    EXPECT_EQ(Last(), "掲載日の月が入力されていません。");
    pub.calendar->SetCurSel(0);
    pub.year->SetWindowText("");
    pub.day->SetWindowText("");
    dlg.EvaluationEdit()->SetWindowText(" 特選 ");
    dlg.accept();
    ASSERT_EQ(dlg.Result(), 1) << Last();
    EXPECT_EQ(dlg.ResultIndex(), 0);

    char raw[16] = {};
    ASSERT_EQ(SD_honbun_to9text(raw, sizeof raw, 0, kEntryColumnSubmittedRaw), 0);
    CDateTime submitted;
    // The raw column delivers the bytes of a CDateTime through the text interface, so they are
    // copied into a real object instead of being read in place.
    std::memcpy(&submitted, raw, sizeof submitted);
    EXPECT_EQ(submitted.year, 2024);
    // Only 2024 was entered: month and day are filled with 1, and kind records that just the year
    // is meant.
    EXPECT_EQ(submitted.month, 1);
    EXPECT_EQ(submitted.day, 1);
    EXPECT_EQ(submitted.kind, kDatePrecisionYear);
    ASSERT_EQ(SD_honbun_to9text(raw, sizeof raw, 0, kEntryColumnPublishedRaw), 0);
    CDateTime published;
    std::memcpy(&published, raw, sizeof published);
    EXPECT_TRUE(published.IsEmpty());
    char text[64] = {};
    SD_honbun_to9text(text, sizeof text, 0, kEntryColumnEvaluation);
    EXPECT_EQ(std::string(text), "特選");
    SD_honbun_to9text(text, sizeof text, 0, kEntryColumnPublishedText);
    EXPECT_EQ(std::string(text), "");
}

// Entries are kept in date order, so changing 2024-06-01 to 2023-12-24 puts the entry ahead of the
// one of 2024-05-01 and its index goes from 1 to 0.
TEST_F(ToukuDlgTest, ChangedEntryMovesToItsDate)
{
    int index = -1;
    ASSERT_EQ(SD_honbun_to9add(-1, CDateTime(2024, 5, 1), CDateTime(), "句会", "", "", &index), 0);
    ASSERT_EQ(SD_honbun_to9add(-1, CDateTime(2024, 6, 1), CDateTime(), "ホトトギス", "", "", &index), 0);
    ASSERT_EQ(index, 1);
    CToukuInfoInpDlg dlg;
    ASSERT_TRUE(dlg.Prepare(1, 1));
    EXPECT_EQ(qToCp932(dlg.DestinationEdit()->text()), "ホトトギス");
    EXPECT_FALSE(dlg.OkButton()->isEnabled()) << "complete but unchanged";
    // Selects the Western calendar first so that 2023 is taken as a Western year.
    dlg.Submitted().calendar->SetCurSel(dlg.Submitted().calendar->FindStringExact(-1, "西暦"));
    dlg.Submitted().year->SetWindowText("2023");
    dlg.Submitted().month->SetWindowText("12");
    dlg.Submitted().day->SetWindowText("24");
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    dlg.accept();
    ASSERT_EQ(dlg.Result(), 1);
    EXPECT_EQ(dlg.ResultIndex(), 0) << "the earliest entry comes first";
    char text[64] = {};
    SD_honbun_to9text(text, sizeof text, 0, kEntryColumnName);
    EXPECT_EQ(std::string(text), "ホトトギス");

    CToukuInfoInpDlg bad;
    EXPECT_EQ(bad.Run(5, 0, &index), 0);
    EXPECT_EQ(Last(), "CToukuInfoInpDlg.Run RunMode=5 error");
}

TEST_F(ToukuDlgTest, ClickingTheDestinationOpensTheListOnce)
{
    int index = -1;
    ASSERT_EQ(SD_honbun_to9add(-1, CDateTime(2024, 5, 1), CDateTime(), "句会", "", "", &index), 0);
    CToukuInfoInpDlg dlg;
    ASSERT_TRUE(dlg.Prepare(1, 0));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    int opened = 0;
    std::function<void()> pick = [&] {
        auto* list = qobject_cast<CToukusakiListDlg*>(QApplication::activeModalWidget());
        // Without an active destination list nothing is counted, and the check of opened below
        // fails.
        if (!list) return;
        ++opened;
        // The list opens with the name already in the field selected.
        EXPECT_EQ(list->List()->GetCellText(0, list->List()->GetNextSelected(-1)), std::string("句会"));
        list->reject();
    };
    // Scheduled before the click so that the callback can close the list while it is modal.
    QTimer::singleShot(50, pick);
    QTest::mouseClick(dlg.DestinationEdit(), Qt::LeftButton);
    (void)testsupport::waitFor([&] { return opened != 0; });
    QTest::qWait(100);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(qToCp932(dlg.DestinationEdit()->text()), "句会") << "cancelling keeps the name";
}

// Only checks that a picture of each filled dialog was saved; no pixels are compared.
TEST_F(ToukuDlgTest, Pictures)
{
    int index = -1;
    ASSERT_EQ(SD_honbun_to9add(-1, CDateTime(2024, 7, 14), CDateTime(2024, 8, 1), "鎌倉月例句会", "兼題「風鈴」",
                               "特選", &index),
              0);
    CToukuInfoInpDlg entry;
    ASSERT_TRUE(entry.Prepare(1, 0));
    entry.show();
    EXPECT_FALSE(testsupport::saveGrab(&entry, "ToukuInfoInpDlg").empty());
    CToukusakiListDlg list;
    list.Prepare("句会");
    list.show();
    EXPECT_FALSE(testsupport::saveGrab(&list, "ToukusakiListDlg").empty());
    CToukuSakiListInfoInpDlg name;
    ASSERT_TRUE(name.Prepare(1, Row("鎌倉月例句会")));
    name.show();
    EXPECT_FALSE(testsupport::saveGrab(&name, "ToukusakiListInfoInpDlg").empty());
}

// F1 anywhere in a dialog asks the main window for the help at the
// dialog's context; other keys with F1 do not.
TEST_F(ToukuDlgTest, F1AsksForTheDialogsHelp)
{
    std::vector<unsigned> asked;
    FramePort port;
    // The callback refers to the local vector, so the port has to be cleared before the test
    // returns.
    port.winHelp = [&asked](unsigned context) { asked.push_back(context); };
    SetFramePort(port);
    struct Case {
        std::function<CKestrinDialog*()> make;
        unsigned context;
    };
    const Case cases[] = {
        {[] { return new CToukuInfoInpDlg; }, 0x20000 + 143},
        {[] { return new CToukusakiListDlg; }, 0x20000 + 141},
        {[] { return new CToukuSakiListInfoInpDlg; }, 0x20000 + 142},
        {[] { return new CHizukeInpDlg; }, 0x20000 + 161},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CKestrinDialog> dlg(c.make());
        asked.clear();
        // Sends the key to a line edit where the dialog has one, showing that F1 typed in a field
        // still reaches the dialog.
        QWidget* field = dlg->findChild<QLineEdit*>();
        QTest::keyClick(field ? field : dlg.get(), Qt::Key_F1);
        QTest::keyClick(dlg.get(), Qt::Key_F1, Qt::ShiftModifier);
        // Exactly one context is expected, so Shift+F1 must have added none; for the first case it
        // is 0x20000 + 143 = 131215.
        EXPECT_EQ(asked, std::vector<unsigned>{c.context}) << dlg->objectName().toStdString();
    }
    ClearFramePort();
}

}  // namespace
