// The text import: the checks of the assignment, pass 0's messages with
// their line numbers, the stop after 100 faults, the built notebook, files
// written by Python's csv module, the round trip notebook -> text ->
// notebook, replacing a notebook with a failure at the final rename, and
// the run under the progress window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ExchangeTestUtil.h"
#include "base/core/ProgressDlg.h"
#include "base/core/SjisText.h"
#include "data/ItemCatalog.h"
#include "data/SD_export.h"
#include "data/SD_import.h"
#include "platform/fs/FaultSeam.h"
#include "support/TextEncodingCases.h"

using namespace exchtest;
using pfs::fault::Op;

using namespace std::string_literals;

namespace {

// The columns of the files below.
const std::vector<ImportPair> kAllColumns = {
    {0, 0},  {1, 1},  {2, 2},  {3, 3},  {4, 4},  {5, 5},  {6, 6},
    {1001, 7}, {1002, 8}, {1003, 9}, {1004, 10}, {1005, 11}, {1101, 12}, {1105, 13},
};

std::string Repeat(const char* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A line of the fourteen columns above: the given fields, the rest empty.
std::string Line(std::initializer_list<std::pair<int, std::string>> fields)
{
    std::vector<std::string> col(14);
    for (const auto& f : fields) col[size_t(f.first)] = f.second;
    std::string out;
    for (size_t i = 0; i < col.size(); ++i) {
        if (i) out += ",";
        out += col[i];
    }
    return out + "\r\n";
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class ImportTextTest : public ExchangeTest {
protected:
    // ImportText of a file written with these bytes; the result, the error
    // list in *errors and the new number in *number.
    int32_t Run(const std::string& bytes, const std::vector<ImportPair>& pairs, int32_t title = 1,
                const char* name = "取込帳", int32_t target = -1, std::string* errors = nullptr,
                int32_t* number = nullptr)
    {
        dir.write("in.csv", bytes);
        return RunFile(dir.file("in.csv"), pairs, title, name, target, errors, number);
    }
    int32_t RunFile(const std::string& path, const std::vector<ImportPair>& pairs, int32_t title,
                    const char* name, int32_t target, std::string* errors, int32_t* number)
    {
        CSD_import importer;
        CLibString list;
        int32_t flag = -1;
        const int32_t r = importer.ImportText(path.c_str(), name, int32_t(pairs.size()), pairs.data(), title,
                                              target, list, &flag);
        EXPECT_EQ(flag, r == 1 ? 1 : 0);
        if (errors) *errors = list.Text();
        if (number) *number = importer.NewNumber();
        return r;
    }
    // The names of a notebook's author list, in file order.
    static std::vector<std::string> AuthorNames(int32_t number)
    {
        CZfvTable authors(1000, 100000);
        std::vector<std::string> out;
        if (authors.Load(NotebookFile(number, "作者.dat").c_str()) != 0) return out;
        int32_t count = 0;
        authors.GetCounts(nullptr, &count);
        for (int32_t p = 0; p < count; ++p) out.push_back(authors.Get(authors.GetIndex()->EntryAt(p)->key) + 8);
        return out;
    }
    // Nothing was built: no folder 99999, no new notebook.
    void ExpectNothingChanged(const std::vector<std::string>& folders)
    {
        EXPECT_EQ(DataFolders(), folders);
        EXPECT_EQ(IndexOfNotebook(1), -1);
    }
};

}  // namespace

// Every message of pass 0 with its line number: the title line, empty and
// skipped lines and a quoted line break are counted as the file has them.
TEST_F(ImportTextTest, PassZeroMessagesAndLineNumbers)
{
    const std::string head = "俳句,作者,季節,詠んだ日,場所,対象,メモ,句会：名称,句会：投句日,句会：掲載日,句会：評価,"
                             "句会：備考,投句１：名称,投句１：備考\r\n";
    std::string file = head;
    file += Line({{0, "正しい句"}, {2, "春季"}, {3, "2000/1/2"}, {7, "句会"}, {8, "2000/1/3"}});  // 2
    file += "\r\n";                                                                           // 3
    file += Line({{0, " 　"}});                                                                // 4
    file += Line({{0, Repeat("a", 31)}});                                                      // 5
    file += Line({{0, "句"}, {1, Repeat("a", 251)}});                                          // 6
    file += Line({{0, "句"}, {2, "はる"}});                                                     // 7
    file += Line({{0, "句"}, {3, "H12/1/1"}});                                                  // 8
    file += Line({{0, "句"}, {4, Repeat("b", 251)}});                                           // 9
    file += Line({{0, "句"}, {5, Repeat("c", 251)}});                                           // 10
    file += Line({{0, "句"}, {6, Repeat("d", 1001)}});                                          // 11
    file += Line({{0, "句"}, {7, Repeat("e", 81)}});                                            // 12
    file += Line({{0, "句"}, {7, "名"}, {10, Repeat("f", 81)}});                                 // 13
    file += Line({{0, "句"}, {13, "備考だけ"}});                                                  // 14
    file += Line({{0, "句"}, {8, "2000/2/30"}});                                                // 15
    file += Line({{0, "句"}, {9, "2000/1/1"}});                                                 // 16
    file += "句,\x1A,\r\n";                                                                      // 17
    file += Line({{0, ""}, {2, "梅雨"}, {3, "2000/1/1/"}, {9, "2000.1"}, {11, "備考"}});          // 18
    file += Line({{0, "句"}, {6, "\"一行目\r\n二行目\""}});                                        // 19
    file += Line({{0, "句"}, {3, "2000/13/1"}, {8, "0/1/1"}, {7, "名"}});                        // 20
    file += Line({{0, Repeat("ａ", 30)}, {1, Repeat("あ", 125)}, {4, Repeat("b", 250)},
                  {6, Repeat("d", 1000)}, {7, Repeat("e", 80)}});                                // 21 (limits)

    const std::string want =
        "    4行目：俳句が未設定です\r\n"
        "    5行目：俳句が長すぎます（60バイトまでです。半角は全角に変換されますのでご注意ください）\r\n"
        "    6行目：作者が長すぎます（250バイトまでです）\r\n"
        "    7行目：季節が不正です（新年、春、夏、秋、冬の何れかを設定するか、未設定にしてください）\r\n"
        "    8行目：詠んだ日が不正です（元号が不正です）\r\n"
        "    9行目：場所が長すぎます（250バイトまでです）\r\n"
        "   10行目：対象が長すぎます（250バイトまでです）\r\n"
        "   11行目：メモが長すぎます（1000バイトまでです）\r\n"
        "   12行目：句会：名称が長すぎます（80バイトまでです）\r\n"
        "   13行目：句会：評価が長すぎます（80バイトまでです）\r\n"
        "   14行目：投句１：名称が未設定です\r\n"
        "   15行目：句会：投句日が不正です（日が不正です）\r\n"
        "   16行目：句会：名称が未設定です\r\n"
        "   18行目：俳句が未設定です\r\n"
        "   18行目：季節が不正です（新年、春、夏、秋、冬の何れかを設定するか、未設定にしてください）\r\n"
        "   18行目：詠んだ日が不正です（日のセパレータが不正です。日をご使用されるか、未設定にしてください）\r\n"
        "   18行目：句会：掲載日が不正です（年と月のセパレータが不正です。年、-、/の何れかをご使用ください）\r\n"
        "   18行目：句会：名称が未設定です\r\n"
        "   20行目：詠んだ日が不正です（月が不正です）\r\n"
        "   20行目：句会：投句日が不正です\r\n";
    const std::vector<std::string> before = DataFolders();
    std::string errors;
    EXPECT_EQ(Run(file, kAllColumns, 1, "取込帳", -1, &errors), 1);
    EXPECT_EQ(U(errors), U(want));
    ExpectNothingChanged(before);

    // Without the title flag the heading line is checked as data.
    EXPECT_EQ(Run(head + Line({{0, "句"}}), kAllColumns, 0, "取込帳", -1, &errors), 1);
    EXPECT_EQ(U(errors), U("    1行目：季節が不正です（新年、春、夏、秋、冬の何れかを設定するか、未設定にしてください）\r\n"
                           "    1行目：詠んだ日が不正です（元号が不正です）\r\n"
                           "    1行目：句会：投句日が不正です（元号が不正です）\r\n"
                           "    1行目：句会：掲載日が不正です（元号が不正です）\r\n"));
    ExpectNothingChanged(before);
}

// The 100th fault stops the checks of its line; the line's group check
// still runs, then the abort message ends the list: 102 messages here.
TEST_F(ImportTextTest, StopsAfterOneHundredFaults)
{
    const std::vector<ImportPair> pairs = {{1105, 3}, {1101, 2}, {0, 0}, {2, 1}};
    std::string file;
    for (int i = 0; i < 60; ++i) file += ",梅雨,,備考\r\n";  // three faults a line
    std::string errors;
    EXPECT_EQ(Run(file, pairs, 0, "取込帳", -1, &errors), 1);
    EXPECT_EQ(Count(errors, "\r\n"), 102);
    EXPECT_EQ(Count(errors, "   33行目："), 3);
    const std::string tail = "   34行目：俳句が未設定です\r\n"
                             "   34行目：投句１：名称が未設定です\r\n"
                             "俳句帳に取り込むのに不正な項目が１００個を越えましたので、処理を中止します\r\n";
    ASSERT_GE(errors.size(), tail.size());
    EXPECT_EQ(U(errors.substr(errors.size() - tail.size())), U(tail));
    EXPECT_EQ(Count(errors, "   35行目"), 0);
}

TEST_F(ImportTextTest, ChecksBeforeThePasses)
{
    struct Case {
        const char* what;
        std::vector<ImportPair> pairs;
        const char* name;
        int32_t target;
        int32_t result;
        const char* message;
    };
    const Case cases[] = {
        {"no name", {{0, 0}}, "", -1, 1, "俳句帳の名称が指定されてません\r\n"},
        {"no haiku column", {{1, 0}, {9999, 1}}, "帳", -1, 1, "俳句の取込が指定されていません\r\n"},
        {"unknown ids only", {{7, 0}, {-1, 1}}, "帳", -1, 1, "俳句の取込が指定されていません\r\n"},
        {"entry data without its name", {{0, 0}, {1101, 1}, {1202, 2}, {1305, 3}}, "帳", -1, 1,
         "投句先名称の取込が指定されていない投句情報の取込が指定されています\r\n"},
        {"name with #!", {{0, 0}}, "帳#!2020", -1, -15, ""},
        {"name with a bad byte", {{0, 0}}, "帳/名", -1, -15, ""},
        {"name of 128 bytes", {{0, 0}}, "", -1, -15, ""},
        {"target not listed", {{0, 0}}, "帳", 55, -17, ""},
        {"target 99999", {{0, 0}}, "帳", 99999, -17, ""},
    };
    const std::string longName = Repeat("x", 128);
    const std::vector<std::string> before = DataFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string errors;
        const char* name = std::string(c.what) == "name of 128 bytes" ? longName.c_str() : c.name;
        EXPECT_EQ(Run("句\r\n", c.pairs, 0, name, c.target, &errors), c.result);
        EXPECT_EQ(U(errors), U(c.message));
        ExpectNothingChanged(before);
    }
    std::string errors;
    EXPECT_EQ(RunFile(dir.file("none.csv"), {{0, 0}}, 0, "帳", -1, &errors, nullptr), 1);
    EXPECT_EQ(U(errors), U("俳句帳に取り込むファイルがありません\r\n"));
}

TEST_F(ImportTextTest, FilesWithoutHaiku)
{
    struct Case {
        const char* what;
        std::string bytes;
        int32_t title;
    };
    const Case cases[] = {
        {"empty file", "", 0},
        {"empty file with title flag", "", 1},
        {"title only", "俳句\r\n", 1},
        {"empty lines only", "\r\n\n\r\n", 0},
        {"title and skipped lines", "俳句\r\n\r\n句\x1A句\r\n", 1},
        {"end mark only", "\x1A", 0},
        {"title and end mark", "俳句\r\n\x1A", 1},
        {"end mark behind empty lines", "\r\n\r\n\x1A", 0},
        {"CR alone", "\r", 0},
    };
    const std::vector<std::string> before = DataFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string errors;
        int32_t number = 0;
        EXPECT_EQ(Run(c.bytes, {{0, 0}}, c.title, "帳", -1, &errors, &number), 1);
        EXPECT_EQ(U(errors), U("俳句帳に取り込むデータがありません\r\n"));
        EXPECT_EQ(number, -1);
        ExpectNothingChanged(before);
    }
}

// A line of only the end mark loses it and is then an empty line, counted
// and passed over; fields keep DEL (0x7F), as nothing is trimmed in the
// split.
TEST_F(ImportTextTest, LoneEndMarkAndDel)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* errors;
    };
    const Case cases[] = {
        {"end mark on its own line", "\x1A\r\n,メモ\r\n", "    2行目：俳句が未設定です\r\n"},
        {"end mark behind a faulty line", "句\r\n,メモ\r\n\x1A", "    2行目：俳句が未設定です\r\n"},
        {"haiku of DEL only", "\x7F\r\n,\x7F\r\n", "    2行目：俳句が未設定です\r\n"},
    };
    const std::vector<std::string> before = DataFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string errors;
        EXPECT_EQ(Run(c.bytes, {{0, 0}, {6, 1}}, 0, "帳", -1, &errors), 1);
        EXPECT_EQ(U(errors), U(c.errors));
        ExpectNothingChanged(before);
    }

    std::string errors;
    int32_t number = -1;
    ASSERT_EQ(Run(Line({{0, "句"}, {4, "\x7F場所"}, {6, "\"メモ\x7F\""}}), kAllColumns, 0, "帳", -1, &errors,
                  &number), 0) << U(errors);
    const std::vector<Haiku> got = ReadNotebook(number, nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].place, "\x7F場所");
    EXPECT_EQ(got[0].memo, "メモ\x7F");

    // A file that old tools ended with CR LF and the end mark.
    ASSERT_EQ(Run("古池や,芭蕉\r\n閑さや,芭蕉\r\n\x1A", {{0, 0}, {1, 1}}, 0, "帳2", -1, &errors, &number), 0)
        << U(errors);
    std::vector<std::string> texts;
    for (const Haiku& h : ReadNotebook(number)) texts.push_back(h.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"古池や", "閑さや"}));
}

// A month or day written as 0 faults in every date column; a missing one
// keeps the precision of what was written.
TEST_F(ImportTextTest, MonthOrDayZeroIsAFault)
{
    const std::vector<ImportPair> pairs = {{0, 0}, {3, 1}, {1001, 2}, {1002, 3}, {1003, 4}};
    const std::string good = "句,2024年,会,2024/1,令和元年\r\n";
    std::string errors;
    EXPECT_EQ(Run("句,2024/0/1,,,\r\n句,令和1年5月0日,,,\r\n句,,会,2024年0月,2024-1-0\r\n" + good, pairs, 0, "帳", -1,
                  &errors), 1);
    EXPECT_EQ(U(errors), U("    1行目：詠んだ日が不正です（月が不正です）\r\n"
                           "    2行目：詠んだ日が不正です（日が不正です）\r\n"
                           "    3行目：句会：投句日が不正です（月が不正です）\r\n"
                           "    3行目：句会：掲載日が不正です（日が不正です）\r\n"));

    int32_t number = -1;
    ASSERT_EQ(Run(good, pairs, 0, "帳", -1, &errors, &number), 0) << U(errors);
    Haiku want;
    want.text = "句";
    want.date = Date(2024, 1, 1, 2);
    want.entries = {{Date(2024, 1, 1, 3), Date(2019, 5, 1, 2), "会", "", ""}};
    want.status = kStatusNew;
    EXPECT_EQ(ReadNotebook(number), std::vector<Haiku>{want});
}

// A file without LF reads CR as the end of a line, outside quotes; a CR in
// quotes stays in its field (a line break there). In every file a bare CR
// that ends the file ends the last line and is no data.
TEST_F(ImportTextTest, LinesEndedByCr)
{
    const std::vector<ImportPair> pairs = {{0, 0}, {1, 1}, {6, 2}};
    auto haiku = [](const char* text, const char* author, const char* memo) {
        Haiku h;
        h.text = text;
        h.author = author;
        h.memo = memo;
        h.status = kStatusNew;
        return h;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Haiku> want;
    } cases[] = {
        {"CR alone", "俳句,作者,メモ\r古池や,芭蕉,\r閑さや,芭蕉,\"一行目\r二行目\"\r\r荒海や,,\"\"\"引用\"\"\"",
         {haiku("古池や", "芭蕉", ""), haiku("閑さや", "芭蕉", "一行目\r\n二行目"), haiku("荒海や", "", "\"引用\"")}},
        {"a bare CR behind CR LF", "俳句\r\n古池や,芭蕉\r\n閑さや,芭蕉\r", {haiku("古池や", "芭蕉", ""), haiku("閑さや", "芭蕉", "")}},
        {"a bare CR behind LF", "俳句\n古池や,芭蕉,\"一\r\n二\"\n閑さや,芭蕉\r",
         {haiku("古池や", "芭蕉", "一\r\n二"), haiku("閑さや", "芭蕉", "")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string errors;
        int32_t number = -1;
        ASSERT_EQ(Run(c.bytes, pairs, 1, c.what, -1, &errors, &number), 0) << U(errors);
        EXPECT_EQ(ReadNotebook(number), c.want);
        // One 芭蕉, never a second one with a line break.
        std::vector<std::string> authors = AuthorNames(number);
        std::erase(authors, "");
        EXPECT_EQ(authors, std::vector<std::string>{"芭蕉"});
    }

    // The faults of a CR file count its lines.
    std::string errors;
    EXPECT_EQ(Run("古池や\r\r,芭蕉\r閑さや,,2024/13/1\r", {{0, 0}, {1, 1}, {3, 2}}, 0, "帳", -1, &errors), 1);
    EXPECT_EQ(U(errors), U("    3行目：俳句が未設定です\r\n"
                           "    4行目：詠んだ日が不正です（月が不正です）\r\n"));

    // Lines ended by CR are as many lines, whatever the size of the file.
    std::string many;
    for (int i = 0; i < 6000; ++i) many += "句" + std::to_string(i) + ",作者\r";
    ASSERT_GT(many.size(), 65002u);
    int32_t number = -1;
    ASSERT_EQ(Run(many, pairs, 0, "多数", -1, &errors, &number), 0) << U(errors);
    EXPECT_EQ(ReadNotebook(number).size(), 6000u);
}

// What pass 1 makes of the lines, and the notebook it writes.
TEST_F(ImportTextTest, BuiltNotebook)
{
    std::string file = "俳句,作者,季節,詠んだ日,場所,対象,メモ,句会：名称,句会：投句日,句会：掲載日,句会：評価,"
                       "句会：備考,投句１：名称,投句１：備考\n";
    file += Line({{0, "abc 句 "}, {1, "　一茶　"}, {2, " 春季 "}, {3, "平成元年"}, {4, " 場所 "}, {5, "対象"},
                  {6, "\"一行目\n二行目\r三行目\""}, {7, " 句会 "}, {8, "2000/1/3"}, {9, "２０００年２月"},
                  {10, "特選"}, {11, "備考"}, {12, "投句先"}});
    file += "\r\n";
    file += Line({{0, "ｶﾞｷﾞ\"\""}, {2, "新年"}, {3, " "}, {12, "投句先"}, {13, "後"}});
    file += Line({{0, "abc 句"}, {1, "重複"}});  // the same text as the first line once made full width
    file += Line({{0, "冬の句"}, {2, "冬"}, {7, "名だけ"}});
    file.replace(file.size() - 2, 2, "\x1A");  // the last line ends with the end mark

    int32_t number = -1;
    std::string errors;
    ASSERT_EQ(Run(file, kAllColumns, 1, "取込帳", -1, &errors, &number), 0) << U(errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(number, 1);
    ASSERT_GE(IndexOfNotebook(1), 0);

    Haiku first;
    first.text = "ａｂｃ　句";
    first.author = "一茶";
    first.season = 1;
    first.date = Date(1989, 1, 8, 2);
    first.place = "場所";
    first.subject = "対象";
    first.memo = "一行目\r\n二行目\r\n三行目";
    first.entries = {{Date(2000, 1, 3), Date(2000, 2, 1, 3), "句会", "備考", "特選"},
                     {CDateTime(), CDateTime(), "投句先", "", ""}};
    std::sort(first.entries.begin(), first.entries.end(),
              [](const Sub& a, const Sub& b) { return a.submitted < b.submitted; });
    first.status = kStatusNew;
    Haiku second;
    second.text = "ガギ”";
    second.season = 0;
    second.entries = {{CDateTime(), CDateTime(), "投句先", "後", ""}};
    second.status = kStatusNew;
    Haiku third;
    third.text = "冬の句";
    third.season = 4;
    third.entries = {{CDateTime(), CDateTime(), "名だけ", "", ""}};
    third.status = kStatusNew;
    bool mark = false;
    EXPECT_EQ(ReadNotebook(1, &mark), (std::vector<Haiku>{first, second, third}));
    EXPECT_TRUE(mark);

    EXPECT_EQ(U(Title(1)), U("取込帳#!2024.06.09"));
    EXPECT_EQ(ReadBytes(NotebookFile(1, "db_dtver.dat")), "ZORIVID Ver 0.12");
    EXPECT_TRUE(pfs::isDir(NotebookFile(1, "index")));
    CZfvTable authors(1000, 100000);
    ASSERT_EQ(authors.Load(NotebookFile(1, "作者.dat").c_str()), 0);
    int32_t count = 0;
    authors.GetCounts(nullptr, &count);
    EXPECT_EQ(count, 2);  // "" and 一茶
    EXPECT_EQ(std::string(authors.Get(1) + 8), "一茶");
    EXPECT_EQ(StoreNames(), (std::vector<std::string>{"句会", "投句先", "名だけ"}));
    EXPECT_EQ(DataFolders(), (std::vector<std::string>{"00000", "00001"}));
}

// Files written by Python's csv module (quoted commas, quotes and line
// breaks in fields, a title line), made CP932 with iconv.
TEST_F(ImportTextTest, PythonWrittenFiles)
{
    const char8_t* script = u8R"PY(
import csv, sys
rows = [
    ['俳句', '作者', 'メモ', '句会：名称', '句会：評価'],
    ['古池や蛙飛びこむ水の音', '芭蕉', 'メモ, 読点入り', '"引用"の会', '天'],
    ['閑さや岩にしみ入る蝉の声', '', '一行目\r\n二行目', '', ''],
    ['五月雨を集めて早し最上川', '芭蕉', '"全部引用"', 'a,b', '"'],
    ['荒海や佐渡によこたふ天河', 'x"y', '', '名', ''],
]
with open(sys.argv[1], 'w', newline='', encoding='utf-8') as f:
    csv.writer(f, lineterminator=sys.argv[2]).writerows(rows)
)PY";
    dir.write("write.py", reinterpret_cast<const char*>(script));
    Haiku a;
    a.text = "古池や蛙飛びこむ水の音";
    a.author = "芭蕉";
    a.memo = "メモ, 読点入り";
    a.entries = {{CDateTime(), CDateTime(), "\"引用\"の会", "", "天"}};
    a.status = kStatusNew;
    Haiku b;
    b.text = "閑さや岩にしみ入る蝉の声";
    b.memo = "一行目\r\n二行目";
    b.status = kStatusNew;
    Haiku c;
    c.text = "五月雨を集めて早し最上川";
    c.author = "芭蕉";
    c.memo = "\"全部引用\"";
    c.entries = {{CDateTime(), CDateTime(), "a,b", "", "\""}};
    c.status = kStatusNew;
    Haiku d;
    d.text = "荒海や佐渡によこたふ天河";
    d.author = "x\"y";
    d.entries = {{CDateTime(), CDateTime(), "名", "", ""}};
    d.status = kStatusNew;
    const std::vector<ImportPair> pairs = {{0, 0}, {1, 1}, {6, 2}, {1001, 3}, {1004, 4}};

    int32_t expected = 1;
    for (const char* terminator : {"\r\n", "\n"}) {
        SCOPED_TRACE(terminator[0] == '\r' ? "CR LF" : "LF");
        std::string out;
        ASSERT_EQ(RunPython(dir.file("write.py"), {dir.file("py-utf8.csv"), terminator}, &out), 0);
        std::string cp;
        ASSERT_TRUE(cp932::fromUtf8(dir.read("py-utf8.csv"), cp));
        std::string errors;
        int32_t number = -1;
        ASSERT_EQ(Run(cp, pairs, 1, "Python", -1, &errors, &number), 0) << U(errors);
        EXPECT_EQ(number, expected++);
        EXPECT_EQ(ReadNotebook(number), (std::vector<Haiku>{a, b, c, d}));
    }
}

// notebook -> text with every item -> import -> notebook: the live haiku
// (derived ones only when asked) come back field by field, with the text in
// full width and trimmed, the other fields trimmed, later duplicates of a
// text dropped, and no ids or links.
TEST_F(ImportTextTest, RoundTripThroughText)
{
    std::vector<Haiku> source;
    for (int i = 0; i < 40; ++i) {
        Haiku h;
        h.text = (i % 4 == 0 ? "abc" : "句") + std::to_string(i % 37) + (i % 5 == 0 ? "  " : "");
        h.season = i % 6 == 5 ? kSeasonNone : i % 5;
        h.author = i % 3 ? "　作者" + std::to_string(i % 4) + " " : "";
        static const CDateTime dates[] = {CDateTime(),       Date(2001, 2, 3),   Date(1999, 1, 1, 2),
                                          Date(2005, 7, 1, 3), Date(1989, 1, 8, 1), Date(1989, 1, 8, 2),
                                          Date(1500, 3, 4),  Date(2019, 5, 1, 2), Date(1868, 10, 23, 3)};
        h.date = dates[i % 9];
        h.place = i % 2 ? " 場所\"" + std::to_string(i) + "\"" : "";
        h.subject = i % 3 ? "" : "対象,カンマ";
        h.memo = i % 2 ? "メモ\r\n二行目\t \r\n" : "";
        for (int k = 0; k < i % 12 && k < 10; ++k)
            h.entries.push_back({Date(2000 + k, 1 + k, 1 + k), k % 2 ? Date(2001 + k, 2, 1, 3) : CDateTime(),
                                 "先" + std::to_string(k) + " ", "備考\"" + std::to_string(k) + "\"",
                                 k % 3 ? "佳作" : ""});
        h.status = i % 7 == 3 ? kStatusDeleted : i % 7 == 4 ? kStatusDeletePending : i % 3;
        h.id = h.status == kStatusNew ? -1 : i;
        source.push_back(h);
    }
    // Two derived haiku behind their parents, and a text that equals an
    // earlier one once it is made full width and trimmed.
    source[15].hasDerived = 1;
    source[16].parent = source[15].id;
    source[21].hasDerived = 1;
    source[22].parent = source[21].id;
    source[12].text = "句5";
    const int32_t n = MakeNotebook("元帳", source);

    auto trimmed = [](std::string s, bool fullSpaces) {
        TrimText(s.data(), 2, kTrimSpace | kTrimTab | kTrimCrLf | (fullSpaces ? kTrimFullSpace : 0));
        s.resize(std::strlen(s.c_str()));
        return s;
    };
    const ItemCatalogRow* rows;
    int32_t itemCount;
    GetItemCatalog(&rows, &itemCount);
    std::vector<int32_t> ids;
    std::vector<ImportPair> pairs;
    for (int32_t i = 0; i < itemCount; ++i) {
        ids.push_back(rows[i].id);
        pairs.push_back({rows[i].id, i});
    }
    for (int32_t derived : {1, 0}) {
        SCOPED_TRACE(derived);
        const std::string csv = dir.file(derived ? "rt1.csv" : "rt0.csv");
        CSD_export exporter;
        ASSERT_EQ(exporter.Export(n, csv.c_str(), kExportText, derived, ids.data(), int32_t(ids.size())), 0);
        std::string errors;
        int32_t number = -1;
        ASSERT_EQ(RunFile(csv, pairs, 1, derived ? "戻り1" : "戻り0", -1, &errors, &number), 0) << U(errors);

        std::vector<Haiku> want;
        std::vector<std::string> texts;
        for (const Haiku& h : source) {
            if (h.status == kStatusDeleted || h.status == kStatusDeletePending) continue;
            if (!derived && h.parent != -2) continue;
            Haiku w = h;
            std::string full(2 * h.text.size() + 1, '\0');
            ToFullWidth(h.text.c_str(), full.data());
            w.text = trimmed(full.c_str(), true);
            if (std::find(texts.begin(), texts.end(), w.text) != texts.end()) continue;
            texts.push_back(w.text);
            w.author = trimmed(h.author, true);
            w.place = trimmed(h.place, false);
            w.subject = trimmed(h.subject, false);
            w.memo = trimmed(h.memo, false);
            for (Sub& e : w.entries) {
                e.name = trimmed(e.name, false);
                e.remark = trimmed(e.remark, false);
                e.evaluation = trimmed(e.evaluation, false);
            }
            w.status = kStatusNew;
            w.id = -1;
            w.parent = -2;
            w.hasDerived = 0;
            want.push_back(w);
        }
        EXPECT_EQ(ReadNotebook(number), want);
    }
}

namespace {
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }
}  // namespace

// Files that are not CP932: UTF-8 with or without a byte-order mark is read
// as CP932 (the limits count the converted bytes, a character CP932 lacks
// refuses its line); UTF-16, a NUL and bytes that are no CP932 refuse the
// file.
TEST_F(ImportTextTest, FilesInOtherEncodings)
{
    const std::string notText = "ファイルはテキストデータではありません。\r\n";
    const struct {
        const char* what;
        std::string bytes;
        int32_t title;
        int32_t result;
        std::string errors;  // the file refused: after its path
        std::vector<std::string> texts;
        std::vector<std::string> authors = {};  // checked when given
    } cases[] = {
        {"UTF-8", U8(u8"俳句,作者\r\n古池や蛙飛びこむ水の音,芭蕉\r\nｶﾞｷﾞ,一茶\r\n"), 1, 0, "",
         {"古池や蛙飛びこむ水の音", "ガギ"}},
        {"UTF-8 with a byte-order mark", U8(u8"\uFEFF古池や,芭蕉\n閑さや,芭蕉\n"), 0, 0, "", {"古池や", "閑さや"}},
        // Bytes that are CP932 and UTF-8 alike.
        {"half-width kana pairs, UTF-8 two-byte forms too", "\xCE\xBC,\xD0\xBF\r\n\xC3\xBD,\r\n", 0, 0, "",
         {"ホシ", "テス"}, {"ﾐｿ", ""}},
        {"a kanji and a half-width kana, a three-byte UTF-8 form too", "\xE8\xA1\xB1\r\n", 0, 0, "", {"陦ア"}},
        {"UTF-8 Japanese that is CP932 bytes too", U8(u8"あい,作者\r\n"), 0, 0, "", {"あい"}, {"作者"}},
        {"the same with a byte-order mark", U8(u8"\uFEFFあい,作者\r\n"), 0, 0, "", {"あい"}, {"作者"}},
        {"UTF-8 Latin letters without a mark are CP932", "Caf\xC3\xA9,Caf\xC3\xA9\r\n", 0, 0, "", {"Ｃａｆテゥ"},
         {"Cafﾃｩ"}},
        {"UTF-8 at the limit", U8(u8"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十\r\n"), 0, 0, "",
         {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}},
        {"UTF-8 beyond the limit", U8(u8"句\r\n一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一\r\n"), 0, 1,
         "    2行目：俳句が長すぎます（60バイトまでです。半角は全角に変換されますのでご注意ください）\r\n", {}},
        {"a character CP932 lacks", U8(u8"古池や\r\n𠮷野の句\r\n\r\n恋の句♡,作者\r\n"), 0, 1,
         "    2行目：シフトJISで表せない文字が含まれています\r\n"
         "    4行目：シフトJISで表せない文字が含まれています\r\n",
         {}},
        {"UTF-16", std::string("\xFF\xFE\x60\x53\x0D\x00\x0A\x00", 8), 0, 1, " " + notText, {}},
        {"a NUL in a line", "古池や\r\n閑\0さや\r\n"s, 0, 1, " " + notText, {}},
        {"a lead byte with a blank", "古池や\r\n\x81 \r\n", 0, 1, " " + notText, {}},
        {"a lead byte at a line end", "古池や\x82\r\n", 0, 1, " " + notText, {}},
        {"a lone 80", "古池や\x80\r\n", 0, 1, " " + notText, {}},
        {"a lone A0", "\xA0\r\n", 0, 1, " " + notText, {}},
        {"a lone FD", "句\xFD\r\n", 0, 1, " " + notText, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = DataFolders();
        std::string errors;
        int32_t number = -1;
        EXPECT_EQ(Run(c.bytes, {{0, 0}, {1, 1}}, c.title, "帳", -1, &errors, &number), c.result) << U(errors);
        const std::string want = c.errors == " " + notText ? dir.file("in.csv") + c.errors : c.errors;
        EXPECT_EQ(U(errors), U(want));
        if (c.result != 0) {
            EXPECT_EQ(DataFolders(), before) << "nothing built";
            EXPECT_EQ(number, -1);
            continue;
        }
        EXPECT_GE(number, 1);
        std::vector<std::string> texts, authors;
        for (const Haiku& h : ReadNotebook(number)) {
            texts.push_back(h.text);
            authors.push_back(h.author);
        }
        EXPECT_EQ(texts, c.texts);
        if (!c.authors.empty()) {
            EXPECT_EQ(authors, c.authors);
        }
    }
}

// The shared encoding cases, each line n as "<line>,ku<n>": its fields the
// author and the place, "ku<n>" the haiku (two haiku of one text would be
// one). A line with a character CP932
// lacks is refused with its line's message, bytes after the mark that are
// not UTF-8 refuse the file, the rest is taken as read; with the refused
// lines taken out of the file, the others are imported. Every generated
// UTF-8 line with an emoji, 𠮷 or ♡ is refused.
TEST_F(ImportTextTest, SharedEncodingCasesAndGeneratedFiles)
{
    const std::string unheld = "    1行目：シフトJISで表せない文字が含まれています\r\n";
    for (const testsupport::EncodingCase& c : testsupport::SharedEncodingCases()) {
        SCOPED_TRACE(c.what);
        // The lines' own fields, then the haiku's column.
        const size_t columns = c.lines.empty() ? 1 : testsupport::CommaFields(c.lines[0].text).size();
        std::vector<ImportPair> pairs = {{0, int32_t(columns)}, {1, 0}};
        if (columns > 1) pairs.push_back({4, 1});
        ASSERT_LE(c.lines.size(), 3u);
        std::vector<std::string> raw;  // the file's own lines
        for (size_t from = 0;;) {
            const size_t end = c.bytes.find("\r\n", from);
            raw.push_back(c.bytes.substr(from, end == std::string::npos ? end : end - from));
            if (end == std::string::npos) break;
            from = end + 2;
        }
        auto run = [&](const std::vector<size_t>& taken, std::string* errors, int32_t* number) {
            std::string file;
            for (const size_t i : taken) file += raw[i] + ",ku" + std::to_string(i + 1) + "\r\n";
            return Run(file, pairs, 0, "帳", -1, errors, number);
        };
        std::vector<size_t> all, held;
        std::string refused;
        for (size_t i = 0; i < raw.size(); ++i) {
            all.push_back(i);
            if (i < c.lines.size() && c.lines[i].unheld) {
                char message[80];
                std::snprintf(message, sizeof message, "%5d行目：シフトJISで表せない文字が含まれています\r\n", int(i + 1));
                refused += message;
            } else {
                held.push_back(i);
            }
        }
        const std::vector<std::string> before = DataFolders();
        std::string errors;
        int32_t number = -1;
        const int32_t result = run(all, &errors, &number);
        if (c.kind == kTextNotText || !refused.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(U(errors), U(c.kind == kTextNotText ? dir.file("in.csv") + " ファイルはテキストデータではありません。\r\n"
                                                          : refused));
            EXPECT_EQ(DataFolders(), before);
            if (c.kind == kTextNotText || held.empty()) continue;
            // The writer takes the refused lines out and imports again.
            number = -1;
            ASSERT_EQ(run(held, &errors, &number), 0) << U(errors);
        } else {
            ASSERT_EQ(result, 0) << U(errors);
        }
        const std::vector<Haiku> haiku = ReadNotebook(number);
        ASSERT_EQ(haiku.size(), held.size());
        for (size_t i = 0; i < held.size(); ++i) {
            const std::vector<std::string> fields = testsupport::CommaFields(c.lines[held[i]].text);
            EXPECT_EQ(haiku[i].author, fields[0]);
            EXPECT_EQ(haiku[i].place, columns > 1 ? fields[1] : "");
            const char* const digits[] = {"１", "２", "３"};
            EXPECT_EQ(haiku[i].text, std::string("ｋｕ") + digits[held[i]]);
        }
    }
    const std::vector<std::string> before = DataFolders();
    for (const std::string& file : testsupport::GeneratedUtf8Lines()) {
        SCOPED_TRACE(file);
        std::string errors;
        EXPECT_EQ(Run(file, {{0, 0}, {1, 1}}, 0, "帳", -1, &errors), 1);
        EXPECT_EQ(U(errors), U(unheld));
    }
    EXPECT_EQ(DataFolders(), before);
}

// A CP932 file whose only pair without a character lies across the end of
// the first 16 KiB the judge reads: that line is refused, nothing built.
TEST_F(ImportTextTest, UnheldPairAcrossTheEndOfARead)
{
    int32_t line = 0;
    const std::string file = testsupport::Cp932FileWithUnheldPairAt(16383, &line);
    const std::vector<std::string> before = DataFolders();
    std::string errors;
    EXPECT_EQ(Run(file, {{0, 0}, {1, 1}}, 0, "帳", -1, &errors), 1);
    char message[80];
    std::snprintf(message, sizeof message, "%5d行目：シフトJISで表せない文字が含まれています\r\n", int(line));
    EXPECT_EQ(U(errors), U(message));
    EXPECT_EQ(DataFolders(), before);
}

// A notebook holding user-defined characters and the NEC and IBM rows
// comes back from its own text export field for field.
TEST_F(ImportTextTest, ExportedFileWithExtendedCharactersImportsAgain)
{
    Haiku a;
    a.text = "\xF0\x40\xF9\xFC句\x87\x40\x87\x9C";
    a.author = "\xFA\x40\xFC\x4B";
    a.memo = "\xED\x40\xEE\xFC";
    a.status = kStatusNew;
    Haiku b;
    b.text = "\x87\x90\x87\x91\xFA\x55";
    b.place = "\xF5\x9F";
    b.status = kStatusNew;
    const int32_t n = MakeNotebook("外字帳", {a, b});
    const int32_t ids[] = {0, 1, 4, 6};
    const std::string csv = dir.file("gaiji.csv");
    CSD_export exporter;
    ASSERT_EQ(exporter.Export(n, csv.c_str(), kExportText, 1, ids, 4), 0);
    std::string errors;
    int32_t number = -1;
    ASSERT_EQ(RunFile(csv, {{0, 0}, {1, 1}, {4, 2}, {6, 3}}, 1, "外字戻り", -1, &errors, &number), 0) << U(errors);
    a.id = b.id = -1;
    EXPECT_EQ(ReadNotebook(number), (std::vector<Haiku>{a, b}));
}

// A notebook that already holds a pair CP932 has no character for (85 6E,
// from old data) exports it as it is; taking that export again refuses
// the line, and the other haiku are read as written.
TEST_F(ImportTextTest, ExportedPairWithoutCharacterIsRefusedAgain)
{
    Haiku a;
    a.text = "古池や";
    a.author = "芭\x85\x6E";
    a.status = kStatusNew;
    Haiku b;
    b.text = "閑さや";
    b.author = "芭蕉";
    b.status = kStatusNew;
    const int32_t n = MakeNotebook("古い帳", {a, b});
    const int32_t ids[] = {0, 1};
    const std::string csv = dir.file("old.csv");
    CSD_export exporter;
    ASSERT_EQ(exporter.Export(n, csv.c_str(), kExportText, 1, ids, 2), 0);
    EXPECT_NE(ReadBytes(csv).find("芭\x85\x6E"), std::string::npos);
    const std::vector<std::string> before = DataFolders();
    std::string errors;
    EXPECT_EQ(RunFile(csv, {{0, 0}, {1, 1}}, 1, "戻り", -1, &errors, nullptr), 1);
    EXPECT_EQ(U(errors), U("    2行目：シフトJISで表せない文字が含まれています\r\n"));
    EXPECT_EQ(DataFolders(), before);
}

// Replacing an existing notebook: its folder is swapped for the new one;
// when the final rename fails the old notebook is back as it was.
TEST_F(ImportTextTest, ReplaceAndFailureAtTheFinalRename)
{
    Haiku old;
    old.text = "元の句";
    old.author = "元";
    const int32_t n = MakeNotebook("置換先", {old});
    const std::vector<Haiku> before = ReadNotebook(n);
    const std::string title = Title(n);

    // Count the renames of a whole import, then make the last one fail.
    int renames = 0;
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, 0, 0);
        std::string errors;
        ASSERT_EQ(Run("新しい句\r\n", {{0, 0}}, 0, "置換先", n, &errors), 0) << U(errors);
        renames = pfs::fault::calls(Op::Rename);
    }
    ASSERT_GE(renames, 2);
    Haiku fresh;
    fresh.text = "新しい句";
    fresh.status = kStatusNew;
    EXPECT_EQ(ReadNotebook(n), std::vector<Haiku>{fresh});
    EXPECT_EQ(Title(n), "置換先#!2024.06.09");

    // The notebook as it was, and the same import once more.
    {
        CHaikuTable table;
        ASSERT_EQ(table.Create(), 1);
        AddHaiku(table, old);
        ASSERT_EQ(table.Save(NotebookFile(n, "俳句.dat").c_str()), 0);
        ASSERT_TRUE(pfs::writeFile(NotebookFile(n, "db_title.dat"), title));
    }
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, renames, EIO);
        std::string errors;
        int32_t number = 0;
        EXPECT_EQ(Run("新しい句\r\n", {{0, 0}}, 0, "置換先", n, &errors, &number), -17);
        EXPECT_EQ(pfs::fault::injected(Op::Rename), 1);
        EXPECT_EQ(number, -1);
    }
    EXPECT_EQ(ReadNotebook(n), before);
    EXPECT_EQ(Title(n), title);
    EXPECT_EQ(DataFolders(), (std::vector<std::string>{"00000", "00001"}));
    EXPECT_GE(IndexOfNotebook(n), 0);

    // A new notebook whose final rename fails is taken off the list again.
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, 0, 0);
        std::string errors;
        ASSERT_EQ(Run("別の句\r\n", {{0, 0}}, 0, "新帳", -1, &errors), 0);
        renames = pfs::fault::calls(Op::Rename);
    }
    ASSERT_EQ(DeleteNotebook(IndexOfNotebook(2)), 1);
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, renames, EIO);
        std::string errors;
        EXPECT_EQ(Run("別の句\r\n", {{0, 0}}, 0, "新帳", -1, &errors), -17);
        EXPECT_EQ(pfs::fault::injected(Op::Rename), 1);
    }
    EXPECT_EQ(IndexOfNotebook(2), -1);
    EXPECT_EQ(DataFolders(), (std::vector<std::string>{"00000", "00001"}));
}

namespace {

// A progress window that "shows" at once and ends when the worker closes
// it. While it is up, its thread (the UI thread) keeps reading the current
// notebook as the minute timer does when it rebuilds the window title.
class AutoWindow : public uiport::ProgressWindow, public uiport::ProgressView {
public:
    int exec(uiport::WindowHandle, uiport::ProgressSession& session) override
    {
        shown = session.state();
        session.attach(this);
        std::unique_lock<std::mutex> lock(mutex_);
        while (!closed_) {
            cv_.wait_for(lock, std::chrono::microseconds(200));
            if (GetSettingInt(kSetCurrentNotebook) != 0) ++otherNotebook;
            ++looks;
        }
        closed_ = false;
        lock.unlock();
        return session.handle(uiport::ProgressEvent::CloseRequest);
    }
    void post(uiport::ProgressUpdate what) override
    {
        if (what != uiport::ProgressUpdate::Close) return;
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    uiport::ProgressState shown;
    int looks = 0;
    int otherNotebook = 0;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
};

}  // namespace

TEST_F(ImportTextTest, ImportRunsUnderTheProgressWindow)
{
    AutoWindow window;
    uiport::ports().progress.store(&window);
    std::string big = "俳句\r\n";
    for (int i = 0; i < 20000; ++i) big += "句" + std::to_string(i) + ",作者\r\n";
    dir.write("big.csv", big);
    const ImportPair pair = {0, 0};
    CSD_import importer;
    CLibString errors;
    int32_t number = -1, flag = -1;
    EXPECT_EQ(importer.Import(dir.file("big.csv").c_str(), kImportText, "窓", 1, &pair, 1, -1, &number, errors,
                              &flag, nullptr, uiport::kIconApplication),
              0);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(importer.IsBusy(), 0);
    EXPECT_EQ(importer.ProgressTotal(), 40002);
    EXPECT_EQ(ReadNotebook(1).size(), 20000u);
    EXPECT_GT(window.looks, 10);
    EXPECT_EQ(window.otherNotebook, 0);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0);
    EXPECT_EQ(window.shown.title, "取込");
    EXPECT_EQ(window.shown.line[0], "テキスト形式の取込を行っています。");
    EXPECT_EQ(window.shown.line[1], "しばらくお待ち下さい。");
    EXPECT_EQ(window.shown.abortMode, 0);
    EXPECT_EQ(window.shown.fontPoints, 14);

    dir.write("q.csv", ",\r\n");
    number = -1;
    EXPECT_EQ(importer.Import(dir.file("q.csv").c_str(), kImportText, "窓", 1, &pair, 0, -1, &number, errors, &flag,
                              nullptr, 0),
              1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(U(errors.Text()), U("    1行目：俳句が未設定です\r\n"));

    EXPECT_EQ(importer.Import("x", 2, "窓", 1, &pair, 0, -1, &number, errors, &flag, nullptr, 0), -999);
    uiport::ports().progress.store(nullptr);
    // Without a window the worker never runs.
    EXPECT_EQ(importer.Import(dir.file("big.csv").c_str(), kImportText, "窓", 1, &pair, 1, -1, &number, errors,
                              &flag, nullptr, 0),
              -1);
    EXPECT_EQ(IndexOfNotebook(2), -1);
}

namespace {

// A progress window that ends as the real one does when the program's end
// comes while the worker reports its first position: the stop, and the run
// ends as aborted (2) at once. A worker that closes it before it reported
// anything ends it as usual.
class StopAtFirstPositionWindow : public uiport::ProgressWindow, public uiport::ProgressView {
public:
    int exec(uiport::WindowHandle, uiport::ProgressSession& session) override
    {
        session.attach(this);
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return position_ || closed_; });
        const bool stop = position_;
        lock.unlock();
        if (!stop) return session.handle(uiport::ProgressEvent::CloseRequest);
        ProgressDlgStop();
        return session.handle(uiport::ProgressEvent::Stop);
    }
    void post(uiport::ProgressUpdate what) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (what == uiport::ProgressUpdate::Position) position_ = true;
        if (what == uiport::ProgressUpdate::Close) closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool position_ = false;
    bool closed_ = false;
};

}  // namespace

// A text import that the program's end stops reports no success, so that
// its caller does not go on to open the notebook (a stop lasts for the rest
// of the process, so each row runs in a process of its own): stopped before
// its run, the worker never imports; stopped inside a pass over a long
// file, it gives up before anything is written; stopped while a short
// file's import runs, the import it finished stays but is not reported.
TEST_F(ImportTextTest, AnImportStoppedAsTheProgramEndsReportsNoSuccess)
{
    std::string longFile;
    for (int i = 0; i < 3000; ++i) longFile += "句" + std::to_string(i) + "\r\n";
    const struct Case {
        const char* what;
        bool stopFirst;  // else at the worker's first position
        bool underWindow;
        const std::string file;
        bool written;
    } kCases[] = {
        {"stopped before the run", true, true, "古池や\r\n", false},
        {"stopped before the import, a long file read directly", true, false, longFile, false},
        {"stopped as a short file's import runs", false, true, "古池や\r\n夏草や\r\n", true},
    };
    const ImportPair pair = {0, 0};
    const std::vector<std::string> before = DataFolders();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                StopAtFirstPositionWindow window;
                uiport::ports().progress.store(&window);
                if (c.stopFirst) ProgressDlgStop();
                dir.write("in.csv", c.file);
                int32_t rc = 0;
                int32_t number = -1;
                int32_t flag = -1;
                if (c.underWindow) {
                    CSD_import importer;
                    CLibString errors;
                    rc = importer.Import(dir.file("in.csv").c_str(), kImportText, "取込帳", 1, &pair, 0, -1, &number,
                                         errors, &flag, nullptr, uiport::kIconApplication);
                } else {
                    flag = 0;
                    rc = Run(c.file, {pair}, 0, "取込帳", -1, nullptr, &number);
                }
                uiport::ports().progress.store(nullptr);
                const bool written = IndexOfNotebook(1) >= 0;
                if (rc >= 0 || rc != kImportStopped || number != -1 || flag != 0 || written != c.written ||
                    (!c.written && DataFolders() != before)) {
                    std::fprintf(stderr, "rc %d number %d flag %d written %d\n", rc, number, flag, int(written));
                    _exit(1);
                }
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

namespace {

// FNV-1a over a file's bytes: a short fingerprint of a written file.
uint64_t Fingerprint(const std::string& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A fixed CSV of many lines over the fourteen columns: every kind of
// field the import reads (half-width and full-width text, quotes, commas
// and line breaks in fields, every date form, blanks to trim, texts that
// repeat after being made full width, entries with and without names) and,
// with faults, lines that pass 0 refuses.
std::string GeneratedCsv(int lines, bool faults)
{
    static const char* const kTexts[] = {"古池や蛙飛びこむ水の音", "ｶﾞｷﾞｸﾞ ｹﾞｺﾞ", "abc 句 ", "\"\"引用\"\"の句",
                                         "柿くへば鐘が鳴るなり", "閑さや　岩にしみ入る", "\"句,カンマ\"", "ﾎﾟﾝ 123"};
    static const char* const kAuthors[] = {"", "　一茶　", "芭蕉", " 蕪村 ", "子規", "\"作者,甲\""};
    static const char* const kSeasons[] = {"", "春", " 夏季 ", "秋", "冬", "新年", "　春　"};
    static const char* const kDates[] = {"",          "2000/3/4",     "平成12年3月4日", "２０００年２月", "元禄年間",
                                         "昭和元年",  "1999-12-31",   " 2001 / 2 / 3 ", "令和2年",        "貞亨3年",
                                         "2004/2/29", "明治元年9月8日", "1234"};
    static const char* const kPlaces[] = {"", " 場所 ", "松島", "\"京,都\""};
    static const char* const kMemos[] = {"", "メモ", "\"一行目\n二行目\r三行目\"", "\"\"\"引用\"\"\"", " 空白 \t"};
    static const char* const kEntries[] = {"", "句会", " 投句先 ", "新聞", "\"結社,甲\""};
    static const char* const kBad[] = {"2000/13/1", "平安12年", "2000.1.2", "2001/2/29"};
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::string out = "俳句,作者,季節,詠んだ日,場所,対象,メモ,句会：名称,句会：投句日,句会：掲載日,句会：評価,"
                      "句会：備考,投句１：名称,投句１：備考\r\n";
    for (int i = 0; i < lines; ++i) {
        std::vector<std::string> col(14);
        col[0] = std::string(kTexts[next(8)]) + std::to_string(next(lines / 2 + 1));
        col[1] = kAuthors[next(6)];
        col[2] = kSeasons[next(7)];
        col[3] = kDates[next(13)];
        col[4] = kPlaces[next(4)];
        col[5] = next(3) ? "" : "対象" + std::to_string(next(50));
        col[6] = kMemos[next(5)];
        col[7] = kEntries[next(5)];
        if (!col[7].empty()) {
            col[8] = kDates[next(13)];
            col[9] = kDates[next(13)];
            col[10] = next(2) ? "特選" : "";
            col[11] = next(2) ? "備考" + std::to_string(next(9)) : "";
        }
        col[12] = kEntries[next(5)];
        if (!col[12].empty()) col[13] = next(2) ? "後" : "";
        if (faults && next(40) == 0) {
            switch (next(4)) {
            case 0: col[3] = kBad[next(4)]; break;
            case 1: col[0] = ""; break;
            case 2: col[2] = "梅雨"; break;
            default: col[8] = "2000/1/1"; col[7] = ""; break;
            }
        }
        const char* end = next(10) == 0 ? "\n" : "\r\n";
        for (size_t k = 0; k < col.size(); ++k) {
            if (k) out += ",";
            out += col[k];
        }
        out += end;
        if (next(50) == 0) out += "\r\n";  // an empty line
    }
    return out;
}

}  // namespace

// A large generated file imports to the same bytes as it always has: the
// haiku table, the author list, the title and the destination store; with
// faults, the same error list. Any change in how lines are split, fields
// trimmed, dates read, haiku merged or the notebook sorted shows here.
TEST_F(ImportTextTest, GeneratedFileWritesTheKnownBytes)
{
    {
        std::string errors;
        int32_t number = -1;
        ASSERT_EQ(Run(GeneratedCsv(6000, false), kAllColumns, 1, "生成帳", -1, &errors, &number), 0) << U(errors);
        ASSERT_EQ(number, 1);
        struct File {
            std::string path;
            uint64_t print;
        };
        const File files[] = {
            {NotebookFile(1, "俳句.dat"), 10285517481360598788ull},
            {NotebookFile(1, "作者.dat"), 6715928454848819699ull},
            {NotebookFile(1, "db_title.dat"), 12182473689666197598ull},
            {GetSettingText(kSetDestinationFile), 1168667362148756084ull},
        };
        for (const File& f : files) {
            const std::string bytes = ReadBytes(f.path);
            EXPECT_FALSE(bytes.empty()) << U(f.path);
            EXPECT_EQ(Fingerprint(bytes), f.print) << U(f.path) << " " << bytes.size();
        }
    }
    std::string errors;
    ASSERT_EQ(Run(GeneratedCsv(6000, true), kAllColumns, 1, "誤り帳", -1, &errors), 1);
    EXPECT_EQ(Count(errors, "\r\n"), 101);
    EXPECT_EQ(Fingerprint(errors), 497037164436987696ull) << errors.size();
}
