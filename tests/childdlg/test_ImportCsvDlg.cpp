// The text-import field assignment: the preview of a file (columns, the
// first line and the samples, what is refused before the dialog opens),
// the assignment checks, the failure reasons; the dialog: the names or the
// samples by the title-line choice, the button states, the automatic
// assignment, the stored assignment, an assignment through the item list,
// the import with its name clash and its refused lines; the item list
// dialog on its own; and grabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/color/SpreadList.h"
#include "childdlg/ImportCsvDlg.h"
#include "childdlg/ImportItemListDlg.h"
#include "data/ItemCatalog.h"
#include "data/NotebookList.h"
#include "data/SD_export.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtUiPorts.h"
#include "support/TextEncodingCases.h"
#include "support/qt/GuiTestBase.h"
#include "NotebookDlgTestUtil.h"

using apptest::Cp;
using namespace std::string_literals;
using testsupport::processEvents;

namespace {

class ImportCsvTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        ui::InstallQtUiPorts();
        apptest::MakeNotebook(0, "名句の手帖", {apptest::ClassicHaiku()[0]});
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
        previousViewer = SetImportErrorViewer(&ImportCsvTest::RecordErrors);
        errorsShown.clear();
    }
    void TearDown() override { SetImportErrorViewer(previousViewer); }
    static void RecordErrors(QWidget*, const char* caption, const char* text)
    {
        errorsShown.push_back(std::string(caption) + "|" + text);
    }
    // A file in the program folder (bytes as given, CP932); its path.
    std::string File(const std::string& name, const std::string& bytes)
    {
        folder.dir.write(dlgtest::Utf8(name), bytes);
        return folder.dir.path() + "/" + name;
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const MsgRequest& r : messages.seen) out.push_back(r.text);
        return out;
    }
    std::vector<std::string> ShownTexts(const CImportCsvDlg& d) const
    {
        std::vector<std::string> out;
        for (const ImportColumn& c : d.Columns()) out.push_back(c.shown);
        return out;
    }

    static std::vector<std::string> errorsShown;
    ImportErrorViewer previousViewer = nullptr;
    apptest::ProgramFolder folder;
    apptest::ScriptedSink messages;
    dlgtest::ScriptedLines lines;
};
std::vector<std::string> ImportCsvTest::errorsShown;

TEST_F(ImportCsvTest, PreviewOfAFile)
{
    const struct {
        std::string bytes;
        int32_t code;
        std::vector<std::string> names, samples;
        int32_t lines = -1;  // checked when given
    } cases[] = {
        {"a,,c\r\n", 0, {"a", "(なし)", "c"}, {"a", "(なし)", "c"}},
        {"俳句\r\n古池や,芭蕉,春\r\n", 0, {"俳句", "(なし)", "(なし)"}, {"俳句", "芭蕉", "春"}},
        // Trailing empty fields of later lines add no column.
        {"a\nb,,\n", 0, {"a"}, {"a"}},
        // Quotes group a comma and a line break; blanks and full-width blanks go.
        {"\"x, y\",\"一\r\n二\",　z \r\n", 0, {"x, y", "一\r\n二", "z"}, {"x, y", "一\r\n二", "z"}},
        {"\"言う\"\"引用\"\"\"\n", 0, {"言う\"引用\""}, {"言う\"引用\""}},
        {"a,b\r\n\x1A", 0, {"a", "b"}, {"a", "b"}},
        {"a,b\x1A", 0, {"a", "b"}, {"a", "b"}},
        // Without LF a CR ends a line, outside quotes; a bare CR ending
        // any file is no data.
        {"俳句,作者\r古池や,芭蕉,春\r", 0, {"俳句", "作者", "(なし)"}, {"俳句", "作者", "春"}, 2},
        {"\"一\r二\",b\r\r,c", 0, {"一\r二", "b"}, {"一\r二", "b"}, 3},
        {"a,\r\nc,d\r", 0, {"a", "(なし)"}, {"a", "d"}, 2},
        {"a,\nc,\"d\r", 0, {"a", "(なし)"}, {"a", "\"d\r"}, 2},
        {"a,b\r\nc\x01,d\r\n", -2, {}, {}},
        {"a\x7F\r\n", -2, {}, {}},
        {"", -3, {}, {}},
        // UTF-8 is shown in CP932, without its byte-order mark; a character
        // CP932 lacks shows as 〓 (the import refuses its line).
        {reinterpret_cast<const char*>(u8"俳句,作者\r\n古池や,芭蕉\r\n"), 0, {"俳句", "作者"}, {"俳句", "作者"}},
        {reinterpret_cast<const char*>(u8"\uFEFF俳句,作者\r\n"), 0, {"俳句", "作者"}, {"俳句", "作者"}},
        {reinterpret_cast<const char*>(u8"\uFEFF俳句,𠮷\r\n"), 0, {"俳句", "〓"}, {"俳句", "〓"}},
        // Bytes that are CP932 and UTF-8 alike are CP932, unless a mark
        // begins them, they hold a four-byte UTF-8 character or a kana, or
        // they are UTF-8 Japanese that CP932 holds whole.
        {reinterpret_cast<const char*>(u8"俳句,𠮷\r\n"), 0, {"俳句", "〓"}, {"俳句", "〓"}},
        {"\xCE\xBC,\xD0\xBF\r\n\xC3\xBD\r\n", 0, {"ﾎｼ", "ﾐｿ"}, {"ﾎｼ", "ﾐｿ"}},
        {"\xE8\xA1\xB1\r\n", 0, {"陦ｱ"}, {"陦ｱ"}},
        {reinterpret_cast<const char*>(u8"あい,う\r\n"), 0, {"あい", "う"}, {"あい", "う"}},
        {reinterpret_cast<const char*>(u8"\uFEFFあい,う\r\n"), 0, {"あい", "う"}, {"あい", "う"}},
        {"Caf\xC3\xA9\r\n", 0, {"Cafﾃｩ"}, {"Cafﾃｩ"}},
        // UTF-16, a NUL in a line and bytes that are no CP932 are no text.
        {"\xFF\xFE\x61\x00\x0D\x00\x0A\x00"s, -2, {}, {}},
        {"a,b\r\n\x82\xA0\x00" "c\r\n"s, -2, {}, {}},
        {"a,b\r\nc\x81\x20\r\n", -2, {}, {}},
        {"a,b\x82\r\n", -2, {}, {}},
        {"a,\xFD\r\n", -2, {}, {}},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = File("preview" + std::to_string(i++) + ".csv", c.bytes);
        CsvPreview preview;
        EXPECT_EQ(ReadCsvPreview(path.c_str(), preview), c.code) << c.bytes;
        if (c.code != 0) continue;
        EXPECT_EQ(preview.names, c.names) << c.bytes;
        EXPECT_EQ(preview.samples, c.samples) << c.bytes;
        if (c.lines >= 0) {
            EXPECT_EQ(preview.lines, c.lines) << c.bytes;
        }
    }
    CsvPreview preview;
    EXPECT_EQ(ReadCsvPreview(folder.Path("missing.csv").c_str(), preview), -1);
}

// The shared encoding cases: the fields of the first line as read, and of
// each column the first field that is not empty, or no text.
TEST_F(ImportCsvTest, PreviewOfTheSharedEncodingCases)
{
    const std::string none = "(なし)";
    int i = 0;
    for (const testsupport::EncodingCase& c : testsupport::SharedEncodingCases()) {
        SCOPED_TRACE(c.what);
        const std::string path = File("shared" + std::to_string(i++) + ".csv", c.bytes + "\r\n");
        CsvPreview preview;
        const int32_t code = ReadCsvPreview(path.c_str(), preview);
        EXPECT_EQ(code, c.kind == kTextNotText ? -2 : 0);
        if (code != 0) continue;
        std::vector<std::string> names = testsupport::CommaFields(c.lines[0].text), samples;
        for (const testsupport::EncodingLine& line : c.lines) {
            const std::vector<std::string> fields = testsupport::CommaFields(line.text);
            for (size_t j = 0; j < fields.size(); ++j) {
                if (fields[j].empty()) continue;
                if (samples.size() <= j) samples.resize(j + 1);
                if (samples[j].empty()) samples[j] = fields[j];
            }
        }
        names.resize(std::max(names.size(), samples.size()));
        samples.resize(names.size());
        for (std::string& name : names) name = name.empty() ? none : name;
        for (std::string& sample : samples) sample = sample.empty() ? none : sample;
        EXPECT_EQ(preview.names, names);
        EXPECT_EQ(preview.samples, samples);
    }
}

TEST_F(ImportCsvTest, ReadingFailuresAreToldAndTheDialogDoesNotOpen)
{
    const struct {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"a\x01\r\n", "%s ファイルはテキストデータではありません。"},
        {"\xEF\xBB\xBF古池や,芭蕉\r\n", "%s ファイルはテキストデータではありません。"},
        {"", "%s ファイルにデータが存在しません。"},
        // No line holds a field: an end mark alone, empty lines.
        {"\x1A", "%s ファイルにデータが存在しません。"},
        {"\r\n\r\n\r\n", "%s ファイルにデータが存在しません。"},
        {"\r\r\r", "%s ファイルにデータが存在しません。"},
        {"\r\n\r\n\x1A", "%s ファイルにデータが存在しません。"},
    };
    for (const auto& c : cases) {
        const std::string path = File("bad.csv", c.bytes);
        messages.seen.clear();
        int32_t number = 7;
        EXPECT_EQ(CImportCsvDlg::Run(nullptr, path, &number), 2);
        EXPECT_EQ(number, -1);
        char text[512];
        std::snprintf(text, sizeof text, c.message, path.c_str());
        EXPECT_EQ(Shown(), std::vector<std::string>{text});
    }
}

TEST_F(ImportCsvTest, AssignmentChecks)
{
    auto assign = [](std::initializer_list<int32_t> ids) {
        std::vector<ImportItemRow> items = CatalogueItems();
        int column = 0;
        for (int32_t id : ids) {
            for (ImportItemRow& item : items) {
                if (item.id == id) item.column = column++;
            }
        }
        return items;
    };
    const struct {
        std::vector<ImportItemRow> items;
        const char* refusal;
    } cases[] = {
        {assign({}), "項目の割当が１つもされていません。"},
        {assign({0}), ""},
        {assign({0, 1, 2, 3, 1001, 1004}), ""},
        {assign({1}), "必須項目（「俳句」）の割当がされていません。"},
        {assign({1001, 1004}), "必須項目（「俳句」）の割当がされていません。"},
        {assign({1101, 1102}), "必須項目（「俳句」）の割当がされていません。"},
        {assign({0, 1102}), "必須項目（「投句１：名称」）の割当がされていません。"},
        {assign({1, 1102, 1905}), "必須項目（「俳句」,「投句１：名称」,「投句９：名称」）の割当がされていません。"},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckImportAssignments(c.items), c.refusal);
    EXPECT_STREQ(TextImportFailureReason(-20003), "俳句データの項目更新に失敗");
    EXPECT_STREQ(TextImportFailureReason(-10002), "俳句データセーブに失敗");
    EXPECT_STREQ(TextImportFailureReason(-17), "データフォルダリネームに失敗");
    EXPECT_STREQ(TextImportFailureReason(-1), "");
}

// A file with a title line, as a spreadsheet writes it.
const char kSheet[] =
    "俳句,作者,季節,,句会：名称\r\n"
    "古池や蛙飛びこむ水の音,松尾芭蕉,春,,蛙合\r\n"
    "柿くへば鐘が鳴るなり法隆寺,正岡子規,秋,奈良にて,\r\n";

TEST_F(ImportCsvTest, NamesOrSamplesButtonsAndAutomaticAssignment)
{
    SetSettingInt(kSetImportTitleLine, 0);
    CImportCsvDlg d;
    ASSERT_EQ(d.LoadCsv(File(Cp("句帳.csv"), kSheet)), 0);
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(" - テキスト形式の俳句帳取込設定"));
    EXPECT_EQ(d.NotebookName(), Cp("句帳"));
    // The samples: the first value of each column that is not empty.
    EXPECT_EQ(ShownTexts(d), (std::vector<std::string>{"俳句", "作者", "季節", "奈良にて", "句会：名称"}));
    EXPECT_FALSE(d.Button(4)->isVisibleTo(&d)) << "no automatic assignment without names";
    EXPECT_TRUE(d.Button(3)->isEnabled()) << "row 0 selected";
    EXPECT_FALSE(d.Button(5)->isEnabled());
    EXPECT_FALSE(d.Button(6)->isEnabled());
    EXPECT_FALSE(d.Button(1)->isEnabled());

    d.SetHeaderFlag(1);
    d.OnHeaderClicked(1);
    EXPECT_EQ(ShownTexts(d), (std::vector<std::string>{"俳句", "作者", "季節", "(なし)", "句会：名称"}));
    EXPECT_TRUE(d.Button(4)->isVisibleTo(&d));
    d.OnAutoAssign();
    std::vector<int32_t> items;
    for (const ImportColumn& c : d.Columns()) items.push_back(c.item);
    EXPECT_EQ(items, (std::vector<int32_t>{0, 1, 2, -1, 1001}));
    EXPECT_EQ(d.AssignedCount(), 4);
    EXPECT_TRUE(d.Button(1)->isEnabled());
    EXPECT_TRUE(d.Button(5)->isEnabled()) << "row 0 has an item";
    EXPECT_STREQ(d.Grid()->GetCellText(2, 4), "句会：名称");
    EXPECT_STREQ(d.Grid()->GetCellText(0, 4), "5");
    d.SetNotebookName("   ");
    EXPECT_FALSE(d.Button(1)->isEnabled()) << "no name";
    d.OnReleaseAll();
    EXPECT_EQ(d.AssignedCount(), 0);
    EXPECT_FALSE(d.Button(6)->isEnabled());
}

// The typed name: "#" passes, "#!" is refused and the message names it.
TEST_F(ImportCsvTest, TypedNameRefusesTheDateMark)
{
    const struct {
        const char* name;
        const char* first;
    } kCases[] = {
        {"冬#!帳", "俳句帳の名称に [#!] の文字は使用できません。\n別の名称で再入力して下さい。"},
        {"冬#帳", "俳句帳の取込を行います。\nよろしいですか？"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CImportCsvDlg d;
        ASSERT_EQ(d.LoadCsv(File("sheet.csv", "俳句,季節\r\n古池や蛙飛びこむ水の音,春\r\n")), 0);
        d.OnInitDialog();
        d.SetHeaderFlag(1);
        d.OnAutoAssign();
        d.SetNotebookName(c.name);
        messages.seen.clear();
        messages.answers = {2};  // いいえ to the import question
        d.OnOK();
        ASSERT_FALSE(messages.seen.empty());
        EXPECT_EQ(messages.seen[0].text, c.first);
    }
}

TEST_F(ImportCsvTest, TheStoredAssignmentAndTheItemList)
{
    const int32_t stored[] = {0, -1, 2, 99999, 1, 6};  // 99999 names no item; column 5 is beyond the file
    SetItemList('?', stored, 6);
    CImportCsvDlg d;
    ASSERT_EQ(d.LoadCsv(File("sheet.csv", kSheet)), 0);
    d.OnInitDialog();
    std::vector<int32_t> items;
    for (const ImportColumn& c : d.Columns()) items.push_back(c.item);
    EXPECT_EQ(items, (std::vector<int32_t>{0, -1, 2, -1, 1}));

    // Column 2 (row 1) gets 作者 through the item list: refused while column
    // 4 has it, taken once that column is released.
    QTimer::singleShot(0, [&] {
        auto* list = qobject_cast<CImportItemListDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Grid()->GetNextSelected(-1), -1) << "column 2 has no item yet";
        ColorRef text = 0, back = 0;
        list->Grid()->GetCellColors(0, 1, &text, &back);
        EXPECT_EQ(text, GetSysColor(SysColor::GrayText)) << "作者 is taken";
        EXPECT_STREQ(list->Grid()->GetCellText(1, 1), "済");
        list->Grid()->SetItemState(1, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        list->OnPick();
        EXPECT_EQ(messages.seen.back().text, "割当済の項目は選択できません。");
        list->Grid()->SetItemState(-1, 0, kSpreadSelected);
        list->Grid()->SetItemState(3, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
        list->OnDoubleClick(3);  // 詠んだ日: closes, as cancelled, with the pick
    });
    d.Grid()->SetItemState(-1, 0, kSpreadSelected);
    d.Grid()->SetItemState(1, kSpreadSelected | kSpreadFocused, kSpreadSelected | kSpreadFocused);
    d.OnAssign();
    EXPECT_EQ(d.Columns()[1].item, kItemDate);
    EXPECT_EQ(d.AssignedCount(), 4);
}

TEST_F(ImportCsvTest, ImportWithANameClashAndRefusedLines)
{
    CImportCsvDlg d;
    ASSERT_EQ(d.LoadCsv(File("sheet.csv", "俳句,季節\r\n古池や蛙飛びこむ水の音,春\r\n名月や,真冬\r\n")), 0);
    d.OnInitDialog();
    d.SetHeaderFlag(1);
    d.OnAutoAssign();
    d.SetNotebookName(Cp("名句の手帖"));
    // The name exists: はい, a name with "#!" refused, then a free one;
    // then the import is confirmed and refuses line 3.
    messages.answers = {0, 2, 1};  // はい, the notice, はい
    lines.answers = {Cp("春#!の句"), Cp("春の句")};
    d.OnOK();
    ASSERT_EQ(lines.shown.size(), 2u);
    EXPECT_EQ(lines.shown[0], std::make_pair(1, Cp("名句の手帖")));
    EXPECT_EQ(lines.shown[1].second, Cp("春#!の句")) << "asked again with the refused name";
    ASSERT_EQ(messages.seen.size(), 3u);
    EXPECT_EQ(messages.seen[0].buttons, 3);
    EXPECT_EQ(messages.seen[0].text,
              "指定された俳句帳の名称(「名句の手帖」）は既に存在します。\n新しく俳句帳を作成しますか？\n\n"
              "「は  い」= 新しく俳句帳を作成します。\n「いいえ」= 今回のデータに置き換えます。\n「中  止」= 設定画面に戻ります。");
    EXPECT_EQ(messages.seen[1].text, "俳句帳の名称に [#!] の文字は使用できません。\n別の名称で再入力して下さい。");
    EXPECT_EQ(messages.seen[1].kind, kMsgExclamation);
    EXPECT_EQ(messages.seen[2].text, "俳句帳の取込を行います。\nよろしいですか？");
    ASSERT_EQ(errorsShown.size(), 1u);
    EXPECT_NE(errorsShown[0].find("テキスト形式の俳句帳取込エラー確認|"), std::string::npos);
    EXPECT_NE(errorsShown[0].find("3行目"), std::string::npos);
    EXPECT_EQ(d.NotebookName(), Cp("春の句")) << "the new name is kept in the field";
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(FindNotebookByName(Cp("春の句").c_str(), nullptr, nullptr), 0) << "nothing imported";

    // Mended, replacing the existing notebook this time ("いいえ").
    CImportCsvDlg again;
    ASSERT_EQ(again.LoadCsv(File("sheet2.csv", "俳句,季節\r\n古池や蛙飛びこむ水の音,春\r\n名月や池をめぐりて夜もすがら,秋\r\n")), 0);
    again.OnInitDialog();
    again.SetHeaderFlag(1);
    again.OnAutoAssign();
    again.SetNotebookName(Cp("名句の手帖"));
    messages.seen.clear();
    messages.answers = {1, 1};  // いいえ (replace), はい
    again.OnOK();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.ResultNumber(), 0);
    EXPECT_EQ(GetSettingInt(kSetImportTitleLine), 1);
    int32_t stored[kSettingItemListRoom] = {};
    ASSERT_EQ(GetItemList('?', stored), 2);
    EXPECT_EQ(stored[0], 0);
    EXPECT_EQ(stored[1], 2);
}

TEST_F(ImportCsvTest, ItemListOnItsOwn)
{
    std::vector<ImportItemRow> items = CatalogueItems();
    items[0].column = 0;  // 俳句, the column's own item
    items[1].column = 3;  // 作者, another column's
    CImportItemListDlg d;
    d.Prepare(&items, 0);
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(" - 割当項目選択"));
    EXPECT_EQ(d.Grid()->GetItemCount(), kItemCatalogCount);
    EXPECT_EQ(d.Grid()->GetNextSelected(-1), 0) << "the column's item preselected";
    EXPECT_TRUE(d.OkButton()->isEnabled());
    EXPECT_EQ(d.OnGridKey(spreadkey::Esc), 1);
    processEvents();
    EXPECT_EQ(d.result(), 0) << "Esc does nothing";
    d.OnPick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.Chosen());
    EXPECT_EQ(d.ChosenId(), 0);
    showAt(&d, d.width(), d.height());
    EXPECT_FALSE(testsupport::saveGrab(&d, "importitemlistdlg").empty());
}

// A file of CR-ended lines whose bytes are half-width kana pairs, which
// are two-byte UTF-8 too: the columns of its first line in CP932.
TEST_F(ImportCsvTest, CrLinesOfHalfWidthKana)
{
    SetSettingInt(kSetImportTitleLine, 0);
    CImportCsvDlg d;
    ASSERT_EQ(d.LoadCsv(File("kana.csv", "\xCE\xBC,\xD0\xBF\r\xC3\xBD,\xC3\xBD\r")), 0);
    d.OnInitDialog();
    EXPECT_EQ(ShownTexts(d), (std::vector<std::string>{"ﾎｼ", "ﾐｿ"}));
    showAt(&d, d.width(), d.height());
    EXPECT_FALSE(testsupport::saveGrab(&d, "importcsvdlg-crkana").empty());
}

TEST_F(ImportCsvTest, Grab)
{
    CImportCsvDlg d;
    ASSERT_EQ(d.LoadCsv(File("sheet.csv", kSheet)), 0);
    d.OnInitDialog();
    d.SetHeaderFlag(1);
    d.OnHeaderClicked(1);
    d.OnAutoAssign();
    showAt(&d, d.width(), d.height());
    EXPECT_FALSE(testsupport::saveGrab(&d, "importcsvdlg").empty());
}

// Control characters pasted into a haiku's place and memo are left out, so
// the export of the notebook comes back through the preview and the import
// field for field.
TEST_F(ImportCsvTest, PastedControlCharactersSurviveTheRoundTrip)
{
    CColorEdit place;
    CColorEdit memo(nullptr, CColorEdit::StyleMultiLine | CColorEdit::StyleWantReturn);
    const struct {
        CColorEdit* field;
        QWidget* input;
        QString paste;
    } pastes[] = {
        {&place, place.LineEdit(), QStringLiteral("江戸\x0B深川\x01")},
        {&memo, memo.TextEdit(), QStringLiteral("芭蕉庵にて。\x0B\n蕉風\x01開眼\x7Fの句\tとされる")},
    };
    for (const auto& p : pastes) {
        p.input->show();
        QApplication::clipboard()->setText(p.paste);
        QTest::keyClick(p.input, Qt::Key_V, Qt::ControlModifier);
    }
    const std::string placeText = place.GetWindowText(), memoText = memo.GetWindowText();
    EXPECT_EQ(placeText, "江戸深川");
    EXPECT_EQ(memoText, "芭蕉庵にて。\r\n蕉風開眼の句\tとされる");
    apptest::MakeNotebook(1, "貼付の句",
                          {{"古池や蛙飛びこむ水の音", 1, "松尾芭蕉", 1686, 3, 20, placeText.c_str(), "古池",
                            memoText.c_str(), false, nullptr, nullptr, nullptr, nullptr}});
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    const int32_t ids[] = {kItemText, kItemAuthor, kItemSeason, kItemDate, kItemPlace, kItemSubject, kItemMemo};
    const std::string exported = folder.Path("exported.csv"), again = folder.Path("again.csv");
    ASSERT_EQ(CSD_export().Export(1, exported.c_str(), kExportText, 0, ids, 7), 0);

    CsvPreview preview;
    ASSERT_EQ(ReadCsvPreview(exported.c_str(), preview), 0);
    CImportCsvDlg d;
    ASSERT_EQ(d.LoadCsv(exported), 0);
    d.OnInitDialog();
    d.SetHeaderFlag(1);
    d.OnAutoAssign();
    EXPECT_EQ(d.AssignedCount(), 7);
    d.SetNotebookName(Cp("取込の句"));
    messages.answers = {1};  // はい
    d.OnOK();
    ASSERT_EQ(d.result(), QDialog::Accepted) << (messages.seen.empty() ? "" : dlgtest::Utf8(messages.seen.back().text));
    EXPECT_TRUE(errorsShown.empty());
    ASSERT_EQ(CSD_export().Export(d.ResultNumber(), again.c_str(), kExportText, 0, ids, 7), 0);
    EXPECT_EQ(dlgtest::Utf8(testsupport::readFile(again)), dlgtest::Utf8(testsupport::readFile(exported)));
}

}  // namespace
