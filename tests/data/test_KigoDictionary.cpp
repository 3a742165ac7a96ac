// The season-word dictionary: the file's fields against Python's csv
// module, the season codes, failed reads, filtering, sorting, the text
// fields, the progress window, and the shipped 季語.dat.
#include "data/KigoDictionary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/ProgressDlg.h"
#include "base/core/ZfvTable.h"
#include "platform/fs/FaultSeam.h"
#include "support/TempDir.h"
#include "support/FakeProgressWindow.h"

namespace {

// Loads season-word files into the dictionary and reads them back through GetKigoTable and
// GetKigoText. The dictionary is shared by the whole process: a successful load replaces it, and
// filtering and sorting act on whatever was loaded last, so a test loads its own data first. An
// Entry is one record in plain form, filled from the dictionary by EntryAt or from a Python run by
// PythonEntries, which lets the two readers be compared. Visible and Words read back the filter's
// result and the current order.
struct Entry {
    int32_t season;
    std::string word;
    std::string reading;
    std::vector<std::string> related;
};

// The buffer is larger than the longest line the reader accepts, 1023 bytes, so no field is cut
// here.
std::string Field(int32_t entry, int32_t field)
{
    char buf[1100];
    EXPECT_EQ(GetKigoText(buf, sizeof buf, entry, field), 1);
    return buf;
}

Entry EntryAt(int32_t i)
{
    // GetKigoTable returns an integer for every selector; for this one it carries a pointer to the
    // table.
    const CZfvTable* t = reinterpret_cast<const CZfvTable*>(GetKigoTable(kKigoTable));
    CZfvTable rec;
    // Season -1 marks a row that could not be fetched, since loaded entries have 0 to 4 or 9.
    Entry e{-1, "", "", {}};
    if (t->GetTable(uint32_t(i), &rec) == 0) return e;
    rec.GetCopy(kKigoSeason, &e.season);
    e.word = rec.Get(kKigoWord);
    e.reading = rec.Get(kKigoReading);
    int32_t n = 0;
    rec.GetCopy(kKigoRelatedCount, &n);
    // The related words lie in consecutive columns from kKigoRelatedFirst, and their number has a
    // column of its own.
    for (int32_t k = 0; k < n; ++k) e.related.push_back(rec.Get(kKigoRelatedFirst + uint32_t(k)));
    return e;
}

// Gives the positions of the visible entries in the present order, so the same entry has another
// number after a sort.
std::vector<int32_t> Visible()
{
    const CBitSet* v = reinterpret_cast<const CBitSet*>(GetKigoTable(kKigoVisibleSet));
    std::vector<int32_t> out;
    for (int32_t i = 0; i < int32_t(GetKigoTable(kKigoEntryCount)); ++i)
        if (v->Test(i)) out.push_back(i);
    return out;
}

std::vector<std::string> Words()
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < int32_t(GetKigoTable(kKigoEntryCount)); ++i) out.push_back(Field(i, 1));
    return out;
}

// Loads a dictionary made of text.
void LoadText(const testsupport::TempDir& dir, const std::string& text)
{
    dir.write("kigo.dat", text);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(ReadKigoFile(dir.file("kigo.dat").c_str()), 1);
}

// Runs Python's csv reader over the file and returns its records as the
// dictionary should hold them: season code, word, reading, related words.
std::vector<Entry> PythonEntries(const testsupport::TempDir& dir, const std::string& file)
{
    // The script applies the dictionary's rules on top of csv: blanks, including the ideographic
    // space, are trimmed, a season that is empty or outside 0 to 4 becomes 9, and the first empty
    // related word ends the list. Padding with three empty strings makes row[1] and row[2] exist
    // on short lines. Output uses the control characters 1F between fields and 1E between records,
    // because fields may themselves hold commas and line breaks.
    dir.write("read.py", R"PY(
import csv, re, sys
out = []
with open(sys.argv[1], encoding="cp932", newline="") as f:
    for row in csv.reader(f):
        if not row:
            row = [""]  # a blank line is an entry too
        row = [x.strip(" \t\u3000") for x in row] + ["", "", ""]
        m = re.match(r"\s*([+-]?)(\d*)", row[0])
        if row[0] == "":
            season = 9
        else:
            v = int(m.group(2) or "0") * (-1 if m.group(1) == "-" else 1)
            season = v if 0 <= v <= 4 else 9
        related = []
        for x in row[3:]:
            if x == "":
                break
            related.append(x)
        out.append("\x1f".join([str(season), row[1], row[2]] + related))
sys.stdout.buffer.write("\x1e".join(out).encode("cp932"))
)PY");
    const std::string cmd = "/usr/bin/python3 " + dir.file("read.py") + " " + dir.file(file);
    FILE* p = popen(cmd.c_str(), "r");
    std::string bytes;
    if (p) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.append(buf, n);
        // A script that fails is reported here by its exit status, and not only through missing
        // entries.
        EXPECT_EQ(pclose(p), 0);
    }
    std::vector<Entry> out;
    size_t start = 0;
    // After the last record start becomes size + 1, which ends the loop; no output at all gives no
    // entries.
    while (start <= bytes.size() && !bytes.empty()) {
        size_t end = bytes.find('\x1e', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string rec = bytes.substr(start, end - start);
        std::vector<std::string> f;
        size_t a = 0;
        // Empty pieces are kept. The script writes at least season, word and reading, so f has
        // three or more elements and f.begin() + 3 below is valid.
        for (;;) {
            size_t b = rec.find('\x1f', a);
            f.push_back(rec.substr(a, b == std::string::npos ? std::string::npos : b - a));
            if (b == std::string::npos) break;
            a = b + 1;
        }
        Entry e{std::stoi(f[0]), f[1], f[2], {}};
        e.related.assign(f.begin() + 3, f.end());
        out.push_back(e);
        start = end + 1;
    }
    return out;
}

using FakeWindow = testsupport::FakeProgressWindow;

class KigoTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(KigoTest, FieldsAsPythonsCsvReadsThem)
{
    // Mixes quoted commas, a quoted line break, LF and CRLF ends, both kinds of blanks, a blank
    // line, signed, quoted and non-numeric seasons, and an empty related word in the middle of a
    // list.
    const std::string file =
        "0,新年,しんねん,年立つ,年明く\n"
        "1,\"春,うらら\",はる,\"傍題,一\",\"傍題\n二行\"\r\n"
        " 2 ,　夏　,なつ,,後の語\n"
        ",,\n"
        "\n"
        "x,文字,もじ\n"
        "+3,秋,あき,\"秋の声\"\n"
        "-1,負,ふ\n"
        "5,五,ご\n"
        "\"3\",引用数,いんよう\n"
        "4,\t冬\t,ふゆ,\"表\",ソ,\"\"\r\n"
        "2,最後,さいご,終";  // no line end at the end of the file
    dir.write("fixture.dat", file);
    const std::vector<Entry> expect = PythonEntries(dir, "fixture.dat");
    // Twelve records: the quoted line break does not start a new one, while the blank line counts.
    ASSERT_EQ(expect.size(), 12u);
    ASSERT_EQ(ReadKigoFile(dir.file("fixture.dat").c_str()), 1);
    ASSERT_EQ(GetKigoTable(kKigoEntryCount), intptr_t(expect.size()));
    for (size_t i = 0; i < expect.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const Entry got = EntryAt(int32_t(i));
        EXPECT_EQ(got.season, expect[i].season);
        EXPECT_EQ(got.word, expect[i].word);
        EXPECT_EQ(got.reading, expect[i].reading);
        EXPECT_EQ(got.related, expect[i].related);
    }
    // The cases themselves, so the comparison cannot pass on two wrong readers.
    EXPECT_EQ(EntryAt(1).word, "春,うらら");
    EXPECT_EQ(EntryAt(1).related, (std::vector<std::string>{"傍題,一", "傍題\n二行"}));
    EXPECT_EQ(EntryAt(2).word, "夏");
    EXPECT_TRUE(EntryAt(2).related.empty());  // an empty third field ends them
    EXPECT_EQ(EntryAt(4).season, 9);          // the blank line
    EXPECT_EQ(EntryAt(5).season, 0);          // letters read as 0
}

TEST_F(KigoTest, SeasonCodes)
{
    struct Case {
        const char* field;
        int32_t code;
    };
    // An empty field is 9 but letters are 0. A number too large for 32 bits must also end as 9 and
    // not wrap into a valid code.
    const Case cases[] = {{"0", 0}, {"4", 4}, {"5", 9}, {"-1", 9}, {"", 9}, {"abc", 0},
                          {"  3x", 3}, {"+2", 2}, {"99999999999", 9}};
    std::string text;
    for (const Case& c : cases) text += std::string(c.field) + ",w,r\n";
    LoadText(dir, text);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(EntryAt(int32_t(i)).season, cases[i].code) << cases[i].field;
        // Filled with letters to show how much is written: the code goes out as one raw byte with
        // no terminator.
        char buf[4] = {'x', 'y', 'z', 'w'};
        ASSERT_EQ(GetKigoText(buf, sizeof buf, int32_t(i), kKigoTextCode), 1);
        EXPECT_EQ(buf[0], char(cases[i].code));
        EXPECT_EQ(std::string(buf + 1, 3), "yzw");  // one byte written
    }
}

TEST_F(KigoTest, EmptyFileAndMissingFile)
{
    LoadText(dir, "1,a,b\n");
    EXPECT_EQ(ReadKigoFile(dir.file("none.dat").c_str()), 0);
    EXPECT_EQ(GetKigoTable(kKigoEntryCount), 1);  // kept
    // Unlike a missing file, an empty one loads successfully and replaces the old entries with
    // none.
    dir.write("empty.dat", "");
    EXPECT_EQ(ReadKigoFile(dir.file("empty.dat").c_str()), 1);
    EXPECT_EQ(GetKigoTable(kKigoEntryCount), 0);
    EXPECT_EQ(GetKigoTable(kKigoVisibleCount), 0);
}

TEST_F(KigoTest, FailedReadFailsTheLoadAndKeepsTheDictionary)
{
    LoadText(dir, "1,前,まえ\n2,後,あと\n");
    // A line of 1024 bytes, after some good ones.
    dir.write("long.dat", "1,a,b\n" + std::string(1024, 'x') + "\n2,c,d\n");
    // The good first line must not show either: a load takes effect whole or not at all.
    EXPECT_EQ(ReadKigoFile(dir.file("long.dat").c_str()), 0);
    EXPECT_EQ(Words(), (std::vector<std::string>{"前", "後"}));
    // 1023 bytes are still a line.
    dir.write("max.dat", "1,a," + std::string(1019, 'x') + "\n");
    // 4 bytes of "1,a," and 1019 of x make 1023; the line end is not counted.
    EXPECT_EQ(ReadKigoFile(dir.file("max.dat").c_str()), 1);
    EXPECT_EQ(Words(), (std::vector<std::string>{"a"}));

    LoadText(dir, "1,前,まえ\n");
    std::string big;
    // The file must be big enough to need a second read, because that is the one set to fail
    // below.
    for (int i = 0; i < 5000; ++i) big += "1,語" + std::to_string(i) + ",ご\n";
    dir.write("big.dat", big);
    pfs::fault::Scope seam;
    pfs::fault::failAt(pfs::fault::Op::Read, 2, EIO);
    EXPECT_EQ(ReadKigoFile(dir.file("big.dat").c_str()), 0);
    EXPECT_EQ(Words(), (std::vector<std::string>{"前"}));
}

TEST_F(KigoTest, Filter)
{
    LoadText(dir,
             "1,春風,はるかぜ\n"     // 0
             "1,A,えー\n"            // 1
             "2,AB,あ\n"             // 2
             "3,秋風,あきかぜ\n"     // 3
             "4,アイス,あいす\n"     // 4 (ア is 83 41)
             "9,,\n");               // 5
    struct Case {
        int32_t season;
        const char* head;
        const char* text;
        std::vector<int32_t> visible;
    };
    // The season argument is a selector, one more than the code: 0 takes every season, 1 to 5 take
    // codes 0 to 4, and anything else shows nothing. Head and text narrow the result further, and
    // empty strings leave them out.
    const Case cases[] = {
        {0, "", "", {0, 1, 2, 3, 4, 5}},
        {2, "", "", {0, 1}},       // code 1
        {6, "", "", {}},
        {6, "春", "", {}},
        {-1, "", "", {}},
        {0, "A", "", {1}},         // a one-byte head needs the word to be just that
        {0, "あ", "", {2, 3, 4}},  // the reading's head
        {0, "", "風", {0, 3}},
        {0, "", "A", {1, 2}},      // never the trail byte of ア
        {0, "", "かぜ", {0, 3}},
        {2, "", "風", {0}},
        {0, "あ", "風", {3}},      // both must hold
        {5, "", "", {4}},
    };
    for (const Case& c : cases) {
        // The returned set is the dictionary's own, not a copy, so the next filter changes what
        // the pointer shows.
        const CBitSet* v = FilterKigo(c.season, c.head, c.text);
        EXPECT_EQ(v, reinterpret_cast<const CBitSet*>(GetKigoTable(kKigoVisibleSet)));
        EXPECT_EQ(Visible(), c.visible) << c.season << " [" << c.head << "] [" << c.text << "]";
        EXPECT_EQ(GetKigoTable(kKigoVisibleCount), intptr_t(c.visible.size()));
    }
    // The last case left one entry visible; this brings back all six.
    ShowAllKigo();
    EXPECT_EQ(GetKigoTable(kKigoVisibleCount), 6);
}

TEST_F(KigoTest, SortKeepsMarksAndSeasons)
{
    LoadText(dir,
             "4,冬,ふゆ\n"
             "1,春,はる\n"
             "2,夏,なつ\n"
             "3,秋,あき\n");
    FilterKigo(0, "", "は");  // 春 visible (はる), the rest not... and ふゆ? no
    ASSERT_EQ(Visible(), (std::vector<int32_t>{1}));
    // Column 2 is the reading, and a second argument of 0 sorts ascending. The visible mark
    // travels with its entry: 春 moves from position 1 to 2.
    ASSERT_EQ(SortKigo(2, 0), 1);  // by reading: あき なつ はる ふゆ
    EXPECT_EQ(Words(), (std::vector<std::string>{"秋", "夏", "春", "冬"}));
    EXPECT_EQ(Field(0, kKigoTextSeason), "秋");
    EXPECT_EQ(Visible(), (std::vector<int32_t>{2}));
    // The season list follows the new order.
    FilterKigo(5, "", "");
    EXPECT_EQ(Visible(), (std::vector<int32_t>{3}));
    // Selector 5 left only 冬 visible. Sorting by season code in descending order, 4 to 1, brings
    // it to the front.
    ASSERT_EQ(SortKigo(0, 1), 1);  // season descending
    EXPECT_EQ(Words(), (std::vector<std::string>{"冬", "秋", "夏", "春"}));
    EXPECT_EQ(Visible(), (std::vector<int32_t>{0}));
    ASSERT_EQ(SortKigo(1, 0), 1);
    // There is no column 3 to sort by; the call returns 0 and keeps the order by word made just
    // before.
    EXPECT_EQ(SortKigo(3, 0), 0);
    EXPECT_EQ(Words(), (std::vector<std::string>{"夏", "秋", "春", "冬"}));  // 89C4 8FH 8F74 93

    // Equal keys keep their order.
    LoadText(dir, "1,b,x\n1,a,x\n1,c,x\n");
    // All three readings are x, so only a stable sort leaves b, a, c.
    ASSERT_EQ(SortKigo(2, 0), 1);
    EXPECT_EQ(Words(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(KigoTest, TextFields)
{
    LoadText(dir, "0,初春,はつはる\n9,未,み\n");
    EXPECT_EQ(Field(0, kKigoTextSeason), "新年");
    EXPECT_EQ(Field(1, kKigoTextSeason), "未設定");
    EXPECT_EQ(Field(0, kKigoTextWord), "初春");
    EXPECT_EQ(Field(0, kKigoTextReading), "はつはる");
    char buf[8] = "abcdefg";
    // No text field has number 3. The call fails and clears the first four bytes; the rest of the
    // buffer stays.
    EXPECT_EQ(GetKigoText(buf, sizeof buf, 0, 3), 0);
    EXPECT_EQ(std::string(buf, 8), std::string("\0\0\0\0efg\0", 8));
    // Three bytes are fewer than the four a failed call clears.
    EXPECT_EQ(GetKigoText(buf, 3, 0, kKigoTextWord), 0);  // too small: nothing written
    EXPECT_EQ(buf[4], 'e');
    // はつはる takes 8 bytes, two for each character. Of the 7 given, one goes to the terminator, so
    // three characters, 6 bytes, fit.
    EXPECT_EQ(GetKigoText(buf, 7, 0, kKigoTextReading), 1);
    EXPECT_STREQ(buf, "はつは");  // cut at a whole character
    // Two entries are loaded, so index 2 is the first past the end.
    EXPECT_EQ(GetKigoText(buf, sizeof buf, 2, kKigoTextWord), 0);
    EXPECT_STREQ(buf, "");
    // Unknown selectors give 0, so a caller expecting a pointer gets null.
    EXPECT_EQ(GetKigoTable(4), 0);
    EXPECT_EQ(GetKigoTable(-1), 0);
}

TEST_F(KigoTest, LoadUnderTheProgressWindow)
{
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "2,語" + std::to_string(i) + ",よみ,傍題\n";
    dir.write("kigo.dat", text);
    FakeWindow window;
    // The loader finds its window through this process-wide port. It is emptied right after the
    // load because window is a local object and must not stay reachable.
    uiport::ports().progress.store(&window);
    const int32_t r = LoadKigoDictionary(nullptr, uiport::kIconApplication, dir.file("kigo.dat").c_str());
    uiport::ports().progress.store(nullptr);
    EXPECT_EQ(r, 1);
    // Keeps the result of the latest load; the failed load below turns it to 0.
    EXPECT_EQ(GetKigoLoadResult(), 1);
    EXPECT_EQ(GetKigoTable(kKigoEntryCount), 3000);
    EXPECT_EQ(window.opened.title, "季語辞書の読み取り");
    EXPECT_EQ(window.opened.line[0], "季語辞書をファイルから読み取っています。");
    EXPECT_EQ(window.opened.line[1], "しばらくお待ち下さい。");
    EXPECT_EQ(window.opened.line[2], "");
    EXPECT_EQ(window.opened.abortMode, 1);
    EXPECT_EQ(window.opened.fontPoints, 14);
    EXPECT_EQ(window.opened.icon, uiport::kIconApplication);
    // Progress may stand still but must never run backwards.
    for (size_t i = 1; i < window.positions.size(); ++i) EXPECT_LE(window.positions[i - 1], window.positions[i]);

    // A file that cannot be read fails the load; without a window the
    // dictionary is read all the same.
    EXPECT_EQ(LoadKigoDictionary(nullptr, 0, dir.file("none.dat").c_str()), 0);
    EXPECT_EQ(GetKigoLoadResult(), 0);
    EXPECT_EQ(LoadKigoDictionary(nullptr, 0, dir.file("kigo.dat").c_str()), 1);
}

TEST_F(KigoTest, ShippedDictionary)
{
    const std::string path = std::string(KESTRIN_SOURCE_DIR) + "/resources/program/Data/季語.dat";
    ASSERT_EQ(ReadKigoFile(path.c_str()), 1);
    const int32_t n = int32_t(GetKigoTable(kKigoEntryCount));
    // A lower bound, so that words can be added without touching the test.
    EXPECT_GE(n, 1000);
    int perSeason[5] = {};
    for (int32_t i = 0; i < n; ++i) {
        const Entry e = EntryAt(i);
        // Both limits are asserted because the season indexes perSeason next; a 9 would fall
        // outside its five counters.
        ASSERT_GE(e.season, 0) << i;
        ASSERT_LE(e.season, 4) << i;
        ++perSeason[e.season];
        EXPECT_FALSE(e.word.empty()) << i;
        EXPECT_FALSE(e.reading.empty()) << i;
    }
    for (int s = 0; s < 5; ++s) EXPECT_GT(perSeason[s], 0) << s;
    // Selector s shows code s - 1, so each filtered count must equal the tally made by walking the
    // entries.
    for (int s = 1; s <= 5; ++s) {
        FilterKigo(s, "", "");
        EXPECT_EQ(GetKigoTable(kKigoVisibleCount), perSeason[s - 1]);
    }
}
