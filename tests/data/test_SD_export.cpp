// The exporter: the comma-separated text byte for byte, the same text read
// by Python's csv module after iconv decoding, the own exchange format's
// keys, and failures that leave an existing file whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ExchangeTestUtil.h"
#include "data/ItemCatalog.h"
#include "data/SD_export.h"
#include "db/DB_Dtver.h"
#include "platform/fs/FaultSeam.h"

using namespace exchtest;
using pfs::fault::Op;

namespace {

class ExportTest : public ExchangeTest {
protected:
    // The ids keep the catalog's order, and since the exporter writes columns in the order of the
    // ids, the heading can be compared position by position.
    std::vector<int32_t> AllItems() const
    {
        const ItemCatalogRow* rows;
        int32_t count;
        GetItemCatalog(&rows, &count);
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < count; ++i) ids.push_back(rows[i].id);
        return ids;
    }
    std::string Out(const char* name) const { return dir.file(name); }
};

// Decodes the hex texts Python prints (one line per row, fields by blanks).
std::vector<std::vector<std::string>> DecodeRows(const std::string& text)
{
    // Bytes come as pairs of hex digits. The line "61 -" gives two fields: the first turn reads 61
    // as "a", the second reads the dash as an empty field, and then f is 5, past the length of 4,
    // which ends the loop.
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> row;
        std::string line = text.substr(at, end - at);
        size_t f = 0;
        // The comparison includes the line's own length, so an empty line still yields one empty
        // field.
        while (f <= line.size()) {
            size_t sp = line.find(' ', f);
            if (sp == std::string::npos) sp = line.size();
            std::string hex = line.substr(f, sp - f), bytes;
            if (hex == "-") hex.clear();
            for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
            row.push_back(bytes);
            f = sp + 1;
        }
        rows.push_back(row);
        at = end + 1;
    }
    return rows;
}

}  // namespace

TEST_F(ExportTest, TextFileByteForByte)
{
    Haiku a;
    a.text = "古池や\"蛙\"飛びこむ";
    a.season = 1;
    a.author = "芭蕉  ";
    a.date = Date(2001, 2, 3);
    a.place = "深川";
    // The blanks, tab and line break at the end must vanish in the export, while the break between
    // the two lines must stay inside the quoted field. The author's trailing spaces are there for
    // the same reason.
    a.memo = "一行目\r\n二行目 \t\r\n";
    a.entries = {{Date(2001, 3, 1), Date(2001, 4, 1), "句会A", "備考\"引用\"", "特選 "},
                 {Date(2002, 1, 1, 2), CDateTime(), "投句B", "", ""}};
    a.id = 0;
    a.hasDerived = 1;
    Haiku derived = a;
    derived.text = "古池や蛙飛びこむ水の音";
    derived.entries.clear();
    derived.memo.clear();
    derived.id = 1;
    derived.parent = 0;
    derived.hasDerived = 0;
    // Neither the deleted haiku nor the one waiting for deletion may appear in the text, though
    // both lie between haiku that do.
    Haiku deleted;
    deleted.text = "消した句";
    deleted.status = kStatusDeleted;
    Haiku pending = deleted;
    pending.text = "消す途中";
    pending.status = kStatusDeletePending;
    Haiku plain;
    plain.text = "閑さや";
    plain.season = 0;
    // Kind 2 shows the year alone, so this date is exported as 平成11年, without the month and day.
    plain.date = Date(1999, 1, 1, 2);
    plain.status = kStatusNew;
    const int32_t n = MakeNotebook("テスト帳", {a, derived, deleted, pending, plain});

    // Ids below 1000 are the haiku's own items. From 1000 on, the hundreds choose the entry and
    // the last two digits the item in it: 1101 is item 1 of the second entry. Haiku a has two
    // entries, so 1201 gives an empty field.
    const std::vector<int32_t> ids = {0, 1, 2, 3, 6, 1001, 1002, 1003, 1004, 1005, 1101, 1201};
    CSD_export exporter;
    ASSERT_EQ(exporter.Export(n, Out("a.csv").c_str(), kExportText, 1, ids.data(), int32_t(ids.size())), 0);
    const std::string withDerived = ReadBytes(Out("a.csv"));
    const std::string heading =
        "\"俳句\",\"作者\",\"季節\",\"詠んだ日\",\"メモ\",\"句会：名称\",\"句会：投句日\",\"句会：掲載日\",\"句会：評価\","
        "\"句会：備考\",\"投句１：名称\",\"投句２：名称\"\r\n";
    // A quote inside a value is doubled, and every field is quoted, even an empty one, so each
    // line has all twelve.
    const std::string lineA =
        "\"古池や\"\"蛙\"\"飛びこむ\",\"芭蕉\",\"春\",\"平成13年02月03日\",\"一行目\r\n二行目\",\"句会A\","
        "\"平成13年03月01日\",\"平成13年04月01日\",\"特選\",\"備考\"\"引用\"\"\",\"投句B\",\"\"\r\n";
    const std::string lineDerived =
        "\"古池や蛙飛びこむ水の音\",\"芭蕉\",\"春\",\"平成13年02月03日\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
    const std::string linePlain = "\"閑さや\",\"\",\"新年\",\"平成11年\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
    EXPECT_EQ(U(withDerived), U(heading + lineA + lineDerived + linePlain));

    // With 0 as the fourth argument the derived haiku is left out, and the other lines stay as
    // they were.
    ASSERT_EQ(exporter.Export(n, Out("b.csv").c_str(), kExportText, 0, ids.data(), int32_t(ids.size())), 0);
    EXPECT_EQ(U(ReadBytes(Out("b.csv"))), U(heading + lineA + linePlain));

    const int32_t one = 0;
    ASSERT_EQ(exporter.Export(n, Out("c.csv").c_str(), kExportText, 1, &one, 1), 0);
    EXPECT_EQ(U(ReadBytes(Out("c.csv"))),
              U("\"俳句\"\r\n\"古池や\"\"蛙\"\"飛びこむ\"\r\n\"古池や蛙飛びこむ水の音\"\r\n\"閑さや\"\r\n"));
}

TEST_F(ExportTest, ReindexMarkIsNoHaiku)
{
    Haiku h;
    h.text = "一句目";
    Haiku g;
    g.text = "二句目";
    const int32_t n = MakeNotebook("印", {h, g});
    // The mark is kept among the haiku records under a key of its own. An exporter that took each
    // record for a haiku would add a line for it, so the mark is put into the saved file before
    // exporting.
    CHaikuTable table;
    ASSERT_EQ(table.Load(NotebookFile(n, "俳句.dat").c_str()), 0);
    ASSERT_EQ(table.SetReindexMark(), 0);
    ASSERT_EQ(table.Save(NotebookFile(n, "俳句.dat").c_str()), 0);

    const int32_t id = 0;
    CSD_export exporter;
    ASSERT_EQ(exporter.Export(n, Out("m.csv").c_str(), kExportText, 1, &id, 1), 0);
    EXPECT_EQ(U(ReadBytes(Out("m.csv"))), U("\"俳句\"\r\n\"一句目\"\r\n\"二句目\"\r\n"));
}

// Every item of every haiku, read back by Python's csv module from the
// iconv-decoded file, equals the value the notebook shows.
TEST_F(ExportTest, PythonCsvReadsTheExport)
{
    std::vector<Haiku> haiku;
    // The remainders are taken by different numbers so that quotes, commas, missing values and
    // line breaks meet in changing combinations. Haiku 0 has both quotes and a comma in its text,
    // and the number of entries runs from 0 to 10.
    for (int i = 0; i < 30; ++i) {
        Haiku h;
        h.text = "句" + std::to_string(i) + (i % 3 == 0 ? "\"引用\"" : "") + (i % 4 == 0 ? ",読点" : "");
        h.season = i % 6 == 5 ? kSeasonNone : i % 5;
        h.author = i % 2 ? "作者" + std::to_string(i % 7) : "";
        // The day never passes 28, so each month has it. Every fifth haiku has no date.
        h.date = i % 5 ? Date(1990 + i, 1 + i % 12, 1 + i % 28) : CDateTime();
        h.place = "場所,\"と\"" + std::to_string(i);
        h.subject = i % 3 ? "" : "対象";
        h.memo = i % 2 ? "メモ\r\n二行目\r\n\"三\"" : "";
        for (int k = 0; k < i % 11; ++k)
            h.entries.push_back({Date(2000 + k, 1 + k, 1), k % 2 ? Date(2001 + k, 2, 2) : CDateTime(),
                                 "投句先" + std::to_string(k), "備考,\"" + std::to_string(k) + "\"",
                                 k % 3 ? "佳作" : ""});
        haiku.push_back(h);
    }
    const int32_t n = MakeNotebook("全項目", haiku);
    const std::vector<int32_t> ids = AllItems();
    CSD_export exporter;
    ASSERT_EQ(exporter.Export(n, Out("all.csv").c_str(), kExportText, 1, ids.data(), int32_t(ids.size())), 0);

    std::string utf8;
    ASSERT_TRUE(cp932::toUtf8(ReadBytes(Out("all.csv")), utf8));
    dir.write("all-utf8.csv", utf8);
    // The empty newline setting keeps Python from altering the line breaks inside quoted fields.
    // The fields are printed as hex because a blank or line break in a value would otherwise look
    // like a separator, and an empty field becomes a dash so that it can be seen.
    dir.write("read.py",
              "import csv, sys\n"
              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
              "    for row in csv.reader(f):\n"
              "        print(' '.join(x.encode('utf-8').hex() or '-' for x in row))\n");
    std::string out;
    ASSERT_EQ(RunPython(dir.file("read.py"), {dir.file("all-utf8.csv")}, &out), 0);
    const auto rows = DecodeRows(out.substr(0, out.size() - 1));
    // The extra row is the heading.
    ASSERT_EQ(rows.size(), haiku.size() + 1);

    ASSERT_EQ(rows[0].size(), ids.size());
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(rows[0][k], U(GetItemName(ids[k])));

    CHaikuTable table;
    ASSERT_EQ(table.Load(NotebookFile(n, "俳句.dat").c_str()), 0);
    CHaikuRecord cursor(&table);
    CLibString s;
    for (size_t r = 0; r < haiku.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(cursor.Move(int32_t(r)), 0);
        ASSERT_EQ(rows[r + 1].size(), ids.size());
        for (size_t k = 0; k < ids.size(); ++k) {
            const int32_t id = ids[k];
            if (id < 1000) {
                // The table turns an item id into the record's column code by position: id 1 asks
                // for code 3, id 3 for code 4.
                static const int32_t codes[7] = {0, 3, 2, 4, 5, 6, 9};
                cursor.GetColumnText(&s, codes[id]);
            } else {
                // Item numbers start at 1, so the first place is filler. Id 1103 asks entry 1 for
                // code 6. A new catalog item needs a place in the matching table.
                static const int32_t codes[6] = {0, 0, 1, 6, 12, 11};
                cursor.GetSubEntryText(&s, (id - 1000) / 100, codes[id % 100]);
            }
            // The exporter cuts blanks and line breaks from the end of each value, so the expected
            // text has to lose them too before the two can be equal.
            std::string want(s.Text(), size_t(s.Length()));
            while (!want.empty() && (want.back() == ' ' || want.back() == '\t' || want.back() == '\r' ||
                                     want.back() == '\n'))
                want.pop_back();
            EXPECT_EQ(rows[r + 1][k], U(want)) << id;
        }
    }
}

TEST_F(ExportTest, FailuresKeepTheFileThatWasThere)
{
    Haiku h;
    h.text = "句";
    const int32_t n = MakeNotebook("失敗", {h});
    const int32_t id = 0;
    CSD_export exporter;
    for (int32_t type : {kExportText, kExportOwnFormat}) {
        SCOPED_TRACE(type);
        // The file is written anew for each type, because the export at the end of a round
        // replaces it.
        dir.write("old.out", "the user's file");
        {
            pfs::fault::Scope seam;
            pfs::fault::failAt(Op::Write, 1, ENOSPC, -1);
            const int32_t r = exporter.Export(n, Out("old.out").c_str(), type, 1, &id, 1);
            // The formats report a failed write differently: the text export has a single code,
            // while the own format passes on a table save error between -5010 and -5014.
            if (type == kExportText) EXPECT_EQ(r, -4);
            else EXPECT_TRUE(r <= -5010 && r >= -5014) << r;
        }
        EXPECT_EQ(dir.read("old.out"), "the user's file");
        EXPECT_FALSE(dir.exists("old.out_$$$"));
        {
            pfs::fault::Scope seam;
            pfs::fault::failAt(Op::Rename, 1, EIO);
            EXPECT_EQ(exporter.Export(n, Out("old.out").c_str(), type, 1, &id, 1), type == kExportText ? -3 : -5010);
        }
        EXPECT_EQ(dir.read("old.out"), "the user's file");
        EXPECT_FALSE(dir.exists("old.out_$$$"));
        // The same call succeeds once the failures are switched off, so the failed runs left
        // nothing behind that blocks a later export.
        ASSERT_EQ(exporter.Export(n, Out("old.out").c_str(), type, 1, &id, 1), 0);
        EXPECT_NE(dir.read("old.out"), "the user's file");
    }
}

TEST_F(ExportTest, EntryPointAndFolders)
{
    Haiku h;
    h.text = "句";
    const int32_t n = MakeNotebook("入口", {h});
    const int32_t id = 0;
    CSD_export exporter;
    // An unknown notebook and an unknown type are each refused with a code of their own, and no
    // output file is made.
    EXPECT_EQ(exporter.Export(77, Out("x.csv").c_str(), kExportText, 1, &id, 1), -998);
    EXPECT_EQ(exporter.Export(n, Out("x.csv").c_str(), 2, 1, &id, 1), -999);
    EXPECT_FALSE(dir.exists("x.csv"));
    // One missing level is made; two are not.
    EXPECT_EQ(exporter.Export(n, Out("new/x.csv").c_str(), kExportText, 1, &id, 1), 0);
    EXPECT_TRUE(dir.exists("new/x.csv"));
    EXPECT_EQ(exporter.Export(n, Out("a/b/x.csv").c_str(), kExportText, 1, &id, 1), -2);
    EXPECT_EQ(exporter.Export(n, Out("a/b/x.kt").c_str(), kExportOwnFormat, 1, &id, 1), -6);
    EXPECT_EQ(exporter.Export(n, Out("new/x.kt").c_str(), kExportOwnFormat, 1, &id, 1), 0);
    // A notebook whose haiku file is gone.
    pfs::removeFile(NotebookFile(n, "俳句.dat"));
    // The two formats give different codes for the missing haiku file. The output must not be
    // created either, not even under its temporary name.
    EXPECT_EQ(exporter.Export(n, Out("y.csv").c_str(), kExportText, 1, &id, 1), -25000);
    EXPECT_EQ(exporter.Export(n, Out("y.kt").c_str(), kExportOwnFormat, 1, &id, 1), -5000);
    EXPECT_FALSE(dir.exists("y.csv"));
    EXPECT_FALSE(dir.exists("y.csv_$$$"));
}

TEST_F(ExportTest, OwnFormatKeys)
{
    Haiku indexed;
    indexed.text = "索引済";
    indexed.author = "一茶";
    indexed.id = 5;
    indexed.hasDerived = 1;
    Haiku derived = indexed;
    derived.text = "派生";
    derived.id = 6;
    derived.parent = 5;
    derived.hasDerived = 0;
    Haiku changed;
    changed.text = "変更";
    changed.status = kStatusChanged;
    changed.id = 7;
    Haiku fresh;
    fresh.text = "新規";
    fresh.status = kStatusNew;
    Haiku gone;
    gone.text = "削除";
    gone.status = kStatusDeleted;
    gone.id = 8;
    // The second round uses a notebook without an author list, which must drop key 3 and leave the
    // other keys as they are.
    for (bool authors : {true, false}) {
        SCOPED_TRACE(authors);
        const int32_t n = MakeNotebook(authors ? "鍵あり" : "鍵なし", {indexed, derived, changed, fresh, gone}, authors);
        const std::string kt = Out(authors ? "a.kt" : "b.kt");
        CSD_export exporter;
        // The item list is null and the derived switch is 0, yet the derived haiku is still
        // expected below: neither choice narrows the own format.
        ASSERT_EQ(exporter.Export(n, kt.c_str(), kExportOwnFormat, 0, nullptr, 0), 0);
        EXPECT_EQ(ReadBytes(kt).substr(0, 4), "zfv2");

        CZfvTable file;
        ASSERT_EQ(file.Load(kt.c_str()), 0);
        int32_t count = 0;
        file.GetCounts(nullptr, &count);
        EXPECT_EQ(count, authors ? 4 : 3);
        // The text is built from the stored size, so a NUL counted into the field would make the
        // comparison fail.
        EXPECT_EQ(std::string(file.Get(1), size_t(file.GetSize(1))), "ZORIVID Ver 0.12");
        EXPECT_EQ(std::string(file.Get(2), size_t(file.GetSize(2))), authors ? "鍵あり" : "鍵なし");

        CHaikuTable table;
        // Key 0 holds the whole haiku table as a nested table, and it must carry the reindex mark.
        ASSERT_NE(file.GetTable(0, table.Records()), 0);
        int32_t mark = 0;
        table.Records()->Get(kReindexMarkKey, &mark);
        EXPECT_TRUE(mark);
        // Haiku that were already indexed leave as new ones, with their own id and the parent id
        // set to -1. The changed, new and deleted ones keep their status and ids, and the order
        // stays. Unlike the text export, this format includes the deleted haiku.
        Haiku i2 = indexed, d2 = derived;
        i2.status = d2.status = kStatusNew;
        i2.id = d2.id = -1;
        d2.parent = -1;
        EXPECT_EQ(ReadTable(table), (std::vector<Haiku>{i2, d2, changed, fresh, gone}));

        if (authors) {
            CZfvTable list(1000, 100000), stored(1000, 100000);
            ASSERT_NE(file.GetTable(3, &list), 0);
            ASSERT_EQ(stored.Load(NotebookFile(n, "作者.dat").c_str()), 0);
            // The list under key 3 must have the same image size as the notebook's own author
            // file.
            ASSERT_EQ(list.GetImageSize(), stored.GetImageSize());
        }
    }
}
