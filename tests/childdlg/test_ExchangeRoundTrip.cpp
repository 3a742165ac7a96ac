// Whole paths of a haiku writer's data through the exchange dialogs: a CSV
// written by Python's csv module (a title line, quoted commas, line breaks
// and quotes in fields) imported through the import and field-assignment
// dialogs, exported again as text through the export dialog and read back
// with Python, each field as the import's and the export's rules make it;
// a notebook through the own format and back, record for record; and an
// own-format import that replaces the open notebook from the notebook
// manager, which then reopens it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "base/color/ColorButton.h"
#include "childdlg/ExportDlg.h"
#include "childdlg/ImportCsvDlg.h"
#include "childdlg/ImportDlg.h"
#include "childdlg/dbcontdlg.h"
#include "data/ItemCatalog.h"
#include "data/NotebookList.h"
#include "data/SD_export.h"
#include "data/Settings.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/QtUiPorts.h"
#include "support/qt/GuiTestBase.h"
#include "NotebookDlgTestUtil.h"

using apptest::Cp;
using testsupport::processEvents;

using namespace std::string_literals;

namespace {

// Runs a Python program (UTF-8 source) with arguments; its standard output.
std::string Python(const testsupport::TempDir& dir, const std::string& program, const std::string& args)
{
    dir.write("script.py", program);
    const std::string command = "python3 '" + dir.file("script.py") + "' " + args;
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

// The source file as a spreadsheet program would write it.
const char kWriter[] = R"PY(# -*- coding: cp932 -*-
import csv, sys
rows = [
    ['俳句', '作者', '季節', '詠んだ日', '場所', 'メモ', '句会：名称', '句会：評価', '投句１：名称', '投句１：投句日'],
    ['古池や蛙飛びこむ水の音', '　松尾芭蕉  ', '春', '1686/3/20', '江戸, 深川', '芭蕉庵にて。\n蕉風開眼の句', '蛙合', '第一番', '', ''],
    ['abc 123  ', '一茶', '冬', '平成元年', '', '言う"引用"', '月例句会', '', '俳句朝日', '２０２４年７月１４日'],
    ['柿くへば鐘が鳴るなり法隆寺', '正岡子規', '秋', '1895年10月', '奈良', '', '', '', '', ''],
]
with open(sys.argv[1], 'w', encoding='cp932', newline='') as f:
    csv.writer(f).writerows(rows)
)PY";

// Prints the named columns of every line after the heading, CP932, fields
// separated by 0x1F and lines by 0x1E.
const char kReader[] = R"PY(# -*- coding: cp932 -*-
import csv, sys
with open(sys.argv[1], encoding='cp932', newline='') as f:
    rows = list(csv.reader(f))
heading = rows[0]
wanted = sys.argv[2].split(',')
out = []
for row in rows[1:]:
    out.append('\x1f'.join(row[heading.index(w)] for w in wanted))
sys.stdout.buffer.write('\x1e'.join(out).encode('cp932'))
)PY";

class RoundTripTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        ui::InstallQtUiPorts();
        const auto& classic = apptest::ClassicHaiku();
        apptest::MakeNotebook(0, "名句の手帖", classic);
        SetSettingInt(kSetCurrentNotebook, 0);
        SetSettingInt(kSetEraDisplay, 0);
        ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    }
    // Exports notebook `number` through the dialog (format 0 own, 1 text,
    // every item, derived haiku too) to path (ASCII).
    void ExportThroughTheDialog(int32_t number, int format, const std::string& path)
    {
        CExportDlg d;
        d.Prepare(number);
        d.OnInitDialog();
        d.SetFormat(format);
        d.SetFileName(path);
        d.SetDerived(1);
        for (int i = 0; i < kExportItemCount; ++i) d.SetCheck(i, 1);
        messages.answers = {1};  // はい
        d.OnOK();
        ASSERT_EQ(d.result(), QDialog::Accepted) << (messages.seen.empty() ? "" : dlgtest::Utf8(messages.seen.back().text));
    }
    std::vector<std::string> Split(const std::string& text, char separator)
    {
        std::vector<std::string> out;
        size_t i = 0;
        for (;;) {
            const size_t j = text.find(separator, i);
            out.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
            if (j == std::string::npos) return out;
            i = j + 1;
        }
    }

    apptest::ProgramFolder folder;
    apptest::ScriptedSink messages;
    dlgtest::ScriptedLines lines;
    dlgtest::ScriptedFiles files;
    dlgtest::FakeFrame frame;
};

TEST_F(RoundTripTest, SpreadsheetCsvInThroughTheDialogsAndOutAgain)
{
    const std::string source = folder.Path("source.csv");
    Python(folder.dir, kWriter, "'" + source + "'");
    ASSERT_FALSE(testsupport::readFile(source).empty());

    CImportDlg import;
    import.OnInitDialog();
    import.SetFormat(1);
    files.answers = {source};
    import.OnChooseFile();
    EXPECT_EQ(import.FileName(), source);
    bool assigned = false;
    QTimer::singleShot(0, [&] {
        auto* csv = qobject_cast<CImportCsvDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(csv, nullptr);
        csv->SetHeaderFlag(1);
        csv->OnHeaderClicked(1);
        csv->OnAutoAssign();
        assigned = csv->AssignedCount() == 10;
        csv->SetNotebookName(Cp("取込句帳"));
        messages.answers = {1};  // はい to the import
        csv->OnOK();
    });
    import.OnOK();
    EXPECT_TRUE(assigned) << "every heading names an item";
    ASSERT_EQ(import.result(), QDialog::Accepted)
        << (messages.seen.empty() ? "" : dlgtest::Utf8(messages.seen.back().text));
    EXPECT_EQ(messages.seen.back().text, "俳句帳の取込に成功しました。");
    const int32_t number = import.ResultNumber();
    int32_t found = -1;
    ASSERT_EQ(FindNotebookByName(Cp("取込句帳").c_str(), &found, nullptr), 1);
    EXPECT_EQ(number, found);
    EXPECT_EQ(GetSettingInt(kSetImportFileType), 1);
    EXPECT_EQ(std::string(GetSettingText(kSetImportFileName)), source);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0) << "the dialogs leave the current notebook to the caller";

    const std::string out = folder.Path("out.csv");
    ExportThroughTheDialog(number, 1, out);
    const std::string read = Python(folder.dir, kReader,
                                    "'" + out + "' '" + dlgtest::Utf8(Cp("俳句,作者,季節,詠んだ日,場所,メモ,句会：名称,句会：評価,投句１：名称,投句１：投句日")) + "'");
    const std::vector<std::string> rows = Split(read, '\x1e');
    ASSERT_EQ(rows.size(), 3u) << dlgtest::Utf8(read);
    const std::vector<std::vector<std::string>> expected = {
        // Author trimmed of blanks and full-width blanks, the memo's line
        // break as CR LF, the date as display text.
        {"古池や蛙飛びこむ水の音", "松尾芭蕉", "春", "1686年03月20日", "江戸, 深川", "芭蕉庵にて。\r\n蕉風開眼の句", "蛙合",
         "第一番", "", ""},
        // The haiku in full width without its trailing blanks; a year only
        // and a full-width date.
        {"ａｂｃ　１２３", "一茶", "冬", "1989年", "", "言う\"引用\"", "月例句会", "", "俳句朝日", "2024年07月14日"},
        {"柿くへば鐘が鳴るなり法隆寺", "正岡子規", "秋", "1895年10月", "奈良", "", "", "", "", ""},
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string> fields = Split(rows[r], '\x1f');
        ASSERT_EQ(fields.size(), expected[r].size());
        for (size_t f = 0; f < fields.size(); ++f) {
            EXPECT_EQ(dlgtest::Utf8(fields[f]), dlgtest::Utf8(expected[r][f])) << "line " << r + 1 << " field " << f;
        }
    }
}

TEST_F(RoundTripTest, OwnFormatOutAndBackUnderAnotherName)
{
    const std::string kt = folder.Path("copy.kt");
    ExportThroughTheDialog(0, 0, folder.Path("copy"));
    ASSERT_FALSE(testsupport::readFile(kt).empty()) << "the own extension was added";

    CImportDlg import;
    import.OnInitDialog();
    import.SetFormat(0);
    import.SetFileName(kt);
    messages.seen.clear();
    messages.answers = {0, 0, 1};  // はい: another name, twice; はい to the import
    lines.answers = {Cp("名句の手帖"), Cp("名句の写し")};  // still taken, then free
    import.OnOK();
    ASSERT_EQ(import.result(), QDialog::Accepted)
        << (messages.seen.empty() ? "" : dlgtest::Utf8(messages.seen.back().text));
    ASSERT_EQ(lines.shown.size(), 2u) << "a taken name asks the clash question again";
    EXPECT_EQ(lines.shown[1].second, Cp("名句の手帖"));
    EXPECT_EQ(messages.seen.size(), 4u) << "clash, clash again, confirmation, success";
    const int32_t copy = import.ResultNumber();
    int32_t found = -1;
    ASSERT_EQ(FindNotebookByName(Cp("名句の写し").c_str(), &found, nullptr), 1);
    EXPECT_EQ(copy, found);
    EXPECT_EQ(frame.reloads, 0) << "the open notebook was not touched";

    // Record for record: both notebooks written as text with every item.
    std::vector<int32_t> ids;
    const ItemCatalogRow* rows = nullptr;
    int32_t count = 0;
    GetItemCatalog(&rows, &count);
    for (int32_t i = 0; i < count; ++i) ids.push_back(rows[i].id);
    CSD_export exporter;
    const std::string a = folder.Path("a.csv"), b = folder.Path("b.csv");
    ASSERT_EQ(exporter.Export(0, a.c_str(), kExportText, 1, ids.data(), count), 0);
    ASSERT_EQ(exporter.Export(copy, b.c_str(), kExportText, 1, ids.data(), count), 0);
    EXPECT_EQ(testsupport::readFile(a), testsupport::readFile(b));
    EXPECT_GT(testsupport::readFile(a).size(), 1000u);
}

TEST_F(RoundTripTest, ReplacingTheOpenNotebookFromTheManager)
{
    const std::string kt = folder.Path("copy.kt");
    ExportThroughTheDialog(0, 0, kt);
    CDbcontDlg manager;
    manager.OnInitDialog();
    QTimer::singleShot(0, [&] {
        auto* import = qobject_cast<CImportDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(import, nullptr);
        import->SetFormat(0);
        import->SetFileName(kt);
        messages.answers = {1, 1};  // いいえ: replace; はい to the import
        import->OnOK();
    });
    manager.OnImport();
    EXPECT_EQ(frame.reloads, 1) << "the main window drops its copy of the replaced notebook";
    EXPECT_TRUE(manager.ReplacedCurrent());
    EXPECT_EQ(manager.SelectedIndex(), IndexOfNotebook(0));
    manager.reject();  // 閉じる
    EXPECT_EQ(manager.result(), QDialog::Accepted);
    EXPECT_EQ(manager.ChosenNumber(), 0);
    ASSERT_EQ(frame.saves.size(), 1u);
    EXPECT_EQ(frame.saves[0], std::make_pair(1, 3)) << "the import's save question";
}

// Text files as a Linux user has them, through the import dialog, the
// field-assignment dialog and the import: UTF-8 (with or without a byte-
// order mark) comes in as CP932, a character CP932 lacks refuses its line,
// and UTF-16, a NUL or bytes that are no CP932 are refused before the
// assignment opens. A file the program exported with user-defined and NEC
// and IBM characters comes back as it was.
TEST_F(RoundTripTest, FilesInOtherEncodingsThroughTheDialogs)
{
    auto u8 = [](const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); };
    const std::vector<int32_t> ids = {0, 1};
    std::vector<apptest::FixtureHaiku> extended(2, apptest::ClassicHaiku()[0]);
    extended[0].text = "\xF0\x40\xF9\xFC\x87\x40\x87\x9C句";
    extended[0].author = "\xFA\x40\xFC\x4B\xED\x40";
    extended[1].text = "\x87\x90\xEE\xFC\xF5\x9F";
    extended[1].derived = false;
    apptest::MakeNotebook(1, "外字帳", extended);
    ASSERT_EQ(LoadNotebookList(-1, -1), 1);
    CSD_export exporter;
    const std::string exported = folder.Path("exported.csv");
    ASSERT_EQ(exporter.Export(1, exported.c_str(), kExportText, 1, ids.data(), 2), 0);

    static std::vector<std::string> errorsShown;
    errorsShown.clear();
    // The program's viewer comes back however the test ends.
    struct ViewerRestorer {
        ImportErrorViewer previous;
        ~ViewerRestorer() { SetImportErrorViewer(previous); }
    } restorer{SetImportErrorViewer([](QWidget*, const char*, const char* text) { errorsShown.push_back(text); })};
    enum Outcome { kImported, kNotText, kLinesRefused };
    const struct {
        const char* what;
        std::string bytes;
        Outcome outcome;
        std::string back;  // the imported notebook's text export, or the refusal
    } cases[] = {
        {"UTF-8", u8(u8"俳句,作者\r\n古池や蛙飛びこむ水の音,芭蕉\r\nｶﾞｷﾞ,一茶\r\n"), kImported,
         "\"俳句\",\"作者\"\r\n\"古池や蛙飛びこむ水の音\",\"芭蕉\"\r\n\"ガギ\",\"一茶\"\r\n"},
        {"UTF-8 with a byte-order mark", u8(u8"\uFEFF俳句,作者\n閑さや岩にしみ入る蝉の声,芭蕉\n"), kImported,
         "\"俳句\",\"作者\"\r\n\"閑さや岩にしみ入る蝉の声\",\"芭蕉\"\r\n"},
        {"exported with extended characters", testsupport::readFile(exported), kImported,
         testsupport::readFile(exported)},
        {"a character CP932 lacks", u8(u8"俳句,作者\r\n古池や,芭蕉\r\n𠮷野の句,作者\r\n"), kLinesRefused,
         "    3行目：シフトJISで表せない文字が含まれています\r\n"},
        {"UTF-16", std::string("\xFF\xFE\x73\x4F\xE5\x53\x0D\x00\x0A\x00", 10), kNotText, ""},
        {"a NUL in a line", "俳句,作者\r\n古池や\0,芭蕉\r\n"s, kNotText, ""},
        {"bytes that are no CP932", "俳句,作者\r\n古池や\x81 ,芭蕉\x80\r\n", kNotText, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "in" + std::to_string(i) + ".csv";
        const std::string path = folder.Path(file);
        const std::string name = "取込" + std::to_string(i++);
        folder.dir.write(file, c.bytes);
        errorsShown.clear();
        messages.seen.clear();
        bool opened = false;
        CImportDlg import;
        import.OnInitDialog();
        import.SetFormat(1);
        import.SetFileName(path);
        QTimer::singleShot(0, [&] {
            auto* csv = qobject_cast<CImportCsvDlg*>(QApplication::activeModalWidget());
            if (!csv) return;
            opened = true;
            csv->SetHeaderFlag(1);
            csv->OnHeaderClicked(1);
            csv->OnAutoAssign();
            EXPECT_EQ(csv->AssignedCount(), 2) << "the first line's names, without the byte-order mark";
            csv->SetNotebookName(name);
            messages.answers = {1};  // はい to the import
            csv->OnOK();
            if (csv->isVisible()) csv->reject();
        });
        import.OnOK();
        processEvents();
        int32_t number = -1;
        const bool found = FindNotebookByName(name.c_str(), &number, nullptr) == 1;
        if (c.outcome == kNotText) {
            EXPECT_FALSE(opened);
            char text[512];
            std::snprintf(text, sizeof text, "%s ファイルはテキストデータではありません。", path.c_str());
            ASSERT_EQ(messages.seen.size(), 1u);
            EXPECT_EQ(dlgtest::Utf8(messages.seen[0].text), dlgtest::Utf8(text));
        }
        if (c.outcome != kImported) {
            EXPECT_EQ(import.result(), 0);
            EXPECT_FALSE(found);
            EXPECT_EQ(errorsShown, c.outcome == kLinesRefused ? std::vector<std::string>{c.back}
                                                             : std::vector<std::string>{});
            continue;
        }
        EXPECT_TRUE(opened);
        ASSERT_EQ(import.result(), QDialog::Accepted)
            << (messages.seen.empty() ? "" : dlgtest::Utf8(messages.seen.back().text));
        EXPECT_EQ(messages.seen.back().text, "俳句帳の取込に成功しました。");
        ASSERT_TRUE(found);
        const std::string out = folder.Path("back.csv");
        ASSERT_EQ(exporter.Export(number, out.c_str(), kExportText, 1, ids.data(), 2), 0);
        EXPECT_EQ(dlgtest::Utf8(testsupport::readFile(out)), dlgtest::Utf8(c.back));
        EXPECT_EQ(testsupport::readFile(out), c.back);
    }
}

TEST_F(RoundTripTest, ImportRefusalsStayInTheDialog)
{
    folder.dir.write("x.csv", "a\r\n");
    folder.dir.write("x.KT", "not a notebook");
    CImportDlg d;
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle(), qFromCp932(GetSettingText(kSetTitle)) + qFromCp932(" - 俳句帳取込設定"));
    EXPECT_FALSE(d.OkButton()->isEnabled());
    const struct {
        int format;
        std::string file;
        const char* message;
    } cases[] = {
        {-1, "x.csv", "取込ファイル形式が選択されていません。"},
        {1, "  ", "取込ファイル名が選択されていません。"},
        {1, folder.Path("none.csv"), "指定された取込ファイルが見つかりません。"},
        {1, folder.Path("x.KT"), "指定された取込ファイル名は、「Kestrin形式」のファイルです。\n取込ファイル形式と、取込ファイルの形式を同じにしてください。"},
        {0, folder.Path("x.csv"), "指定された取込ファイル名は、「Kestrin形式」のファイルでありません。\n取込ファイル形式と、取込ファイルの形式を同じにしてください。"},
        {0, folder.Path("x.KT"), "指定された取込ファイルの俳句帳の名称が取得できませせん。\n指定された取込ファイルは、「Kestrin形式」のファイルではありません。"},
    };
    for (const auto& c : cases) {
        d.SetFormat(c.format);
        d.SetFileName(c.file);
        messages.seen.clear();
        d.OnOK();
        ASSERT_EQ(messages.seen.size(), 1u) << c.message;
        EXPECT_EQ(messages.seen[0].text, c.message);
        EXPECT_EQ(d.result(), 0);
    }
    EXPECT_EQ(GetSettingInt(kSetImportFileType), 0) << "nothing stored";
    showAt(&d, d.width(), d.height());
    EXPECT_FALSE(testsupport::saveGrab(&d, "importdlg").empty());
}

TEST_F(RoundTripTest, ACancelledSaveQuestionEndsTheImport)
{
    frame.saveResult = 8;
    int32_t number = 5;
    EXPECT_EQ(CImportDlg::Run(nullptr, &number), 2);
    EXPECT_EQ(number, -1);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "俳句帳の取込を中止しました。");
}

}  // namespace
