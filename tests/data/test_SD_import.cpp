// The own-format import: the round trip notebook -> "kt" -> notebook, the
// files it refuses before anything is touched, replacing a notebook (with a
// failure at the final rename), the stored name; and the merge of
// destination names into the shared store.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ExchangeTestUtil.h"
#include "data/SD_export.h"
#include "data/NotebookList.h"
#include "data/SD_import.h"
#include "data/sd_to9saki.h"
#include "platform/fs/FaultSeam.h"

using namespace exchtest;
using pfs::fault::Op;

namespace {

// Used with single-byte strings, so n is also the length in bytes; the limit checks below depend
// on that.
std::string Repeat(const char* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Fills the text fields, the dates and two destination entries. The first entry has all its parts,
// the second leaves the end date and both texts empty, so a round trip covers both shapes. The
// parent link and the derived flag keep their defaults.
Haiku Rich(const std::string& text, int32_t status, int32_t id)
{
    Haiku h;
    h.text = text;
    h.season = 2;
    h.author = "蕪村";
    h.date = Date(1776, 5, 6);
    h.place = "京";
    h.subject = "牡丹";
    // The line break inside the memo has to survive the round trip as well.
    h.memo = "メモ\r\n二行";
    h.entries = {{Date(1777, 1, 1), Date(1777, 2, 1, 3), "夜半亭", "備考", "秀逸"},
                 {Date(1778, 1, 1), CDateTime(), "句会甲", "", ""}};
    h.status = status;
    h.id = id;
    return h;
}

// Builds own-format files piece by piece and runs the import on them, so that a test can spoil one
// part and keep the rest valid.
class ImportOwnTest : public ExchangeTest {
protected:
    // An own-format file from its parts (a null part is left out).
    void WriteKt(const std::string& path, const char* version, const std::string* name, const CZfvTable* haiku,
                 const CZfvTable* authors = nullptr)
    {
        // The file is itself a record table with fixed slots: 0 holds the haiku table, 1 the
        // version, 2 the name, 3 the authors.
        CZfvTable file(100, 100000);
        ASSERT_EQ(file.Create(100, 65536, 1000, 1000000), 0);
        if (haiku) {
            ASSERT_EQ(file.SetTable(0, haiku), 0);
        }
        if (version) {
            // The version is stored without its NUL; its length comes from the record size.
            ASSERT_EQ(file.Set(1, int32_t(std::strlen(version)), version), 0);
        }
        if (name) {
            // The size comes from the string object and not from strlen, so a name with a NUL
            // inside reaches the file whole.
            ASSERT_EQ(file.Set(2, int32_t(name->size()), name->data()), 0);
        }
        if (authors) {
            ASSERT_EQ(file.SetTable(3, authors), 0);
        }
        ASSERT_EQ(file.Save(path.c_str(), 0), 0);
    }
    // A haiku table of one good haiku with a destination entry.
    void GoodTable(CHaikuTable& table)
    {
        ASSERT_EQ(table.Create(), 1);
        AddHaiku(table, Rich("良い句", kStatusIndexed, 3));
    }
    // Runs one import with a fresh importer and checks the rules for its outputs on success and
    // failure alike. The flag always becomes 0; the number is written only on success and
    // otherwise keeps its starting value. A target of -1 makes a new notebook, another value names
    // the one to replace.
    int32_t Import(const std::string& path, const char* name, int32_t target = -1)
    {
        CSD_import importer;
        CLibString unused;
        // -7 is neither a notebook number used here nor the -1 that NewNumber gives after a
        // failure, so an untouched output can be told apart.
        int32_t number = -7, flag = -7;
        const int32_t r = importer.Import(path.c_str(), kImportOwnFormat, name, 0, nullptr, 0, target, &number,
                                          unused, &flag, nullptr, 0);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(number, r == 0 ? importer.NewNumber() : -7);
        if (r != 0) {
            EXPECT_EQ(importer.NewNumber(), -1);
        }
        // The importer ends with this call, so its number is kept for the test; after a failure it
        // is -1.
        last_ = importer.NewNumber();
        return r;
    }
    int32_t last_ = -1;
};

}  // namespace

// notebook -> "kt" -> notebook: every field comes back; formerly indexed
// haiku are new (id and parent link reset), the other statuses and ids stay.
TEST_F(ImportOwnTest, RoundTripThroughOwnFormat)
{
    Haiku parent = Rich("親の句", kStatusIndexed, 4);
    parent.hasDerived = 1;
    Haiku child = Rich("子の句", kStatusIndexed, 5);
    // Points at the parent's id 4. That id is reset by the import, so this link cannot survive as
    // it is.
    child.parent = 4;
    child.entries.clear();
    Haiku changed = Rich("直した句", kStatusChanged, 6);
    Haiku fresh = Rich("新しい句", kStatusNew, -1);
    Haiku gone = Rich("消した句", kStatusDeleted, 7);
    Haiku pending = Rich("消す句", kStatusDeletePending, 8);
    const std::vector<Haiku> source = {parent, child, changed, fresh, gone, pending};
    // The first round has an author table and passes a name; the second has neither, so the stored
    // name must be taken and no author file may appear.
    for (bool authors : {true, false}) {
        SCOPED_TRACE(authors);
        const int32_t n = MakeNotebook(authors ? "作者あり" : "作者なし", source, authors);
        const std::string kt = dir.file(authors ? "a.kt" : "b.kt");
        CSD_export exporter;
        ASSERT_EQ(exporter.Export(n, kt.c_str(), kExportOwnFormat, 0, nullptr, 0), 0);

        ASSERT_EQ(Import(kt, authors ? "戻り" : ""), 0);
        const int32_t m = last_;
        // The import takes the number after the notebook just made.
        EXPECT_EQ(m, n + 1);
        std::vector<Haiku> want = source;
        for (Haiku& h : want) {
            // For example the child with id 5 and parent 4 comes back with -1 for both, while the
            // changed haiku keeps id 6.
            if (h.status != kStatusIndexed) continue;
            h.status = kStatusNew;
            h.id = -1;
            // -2 means that there is no parent and stays; a real link becomes -1, because the id
            // it pointed to is gone.
            if (h.parent != -2) h.parent = -1;
        }
        bool mark = false;
        EXPECT_EQ(ReadNotebook(m, &mark), want);
        EXPECT_TRUE(mark);
        // The title file holds name, "#!" and date in one string, whereas the notebook list, read
        // further down, has the name alone.
        EXPECT_EQ(U(Title(m)), U(std::string(authors ? "戻り" : "作者なし") + "#!2024.06.09"));
        EXPECT_EQ(ReadBytes(NotebookFile(m, "db_dtver.dat")), "ZORIVID Ver 0.12");
        std::vector<pfs::DirEntry> index;
        EXPECT_TRUE(pfs::listDir(NotebookFile(m, "index"), index));
        // The index is not carried over: the new folder has an empty one, and the mark checked
        // above is set.
        EXPECT_TRUE(index.empty());
        if (authors) EXPECT_EQ(ReadBytes(NotebookFile(m, "作者.dat")), ReadBytes(NotebookFile(n, "作者.dat")));
        else EXPECT_FALSE(pfs::exists(NotebookFile(m, "作者.dat")));
        char name[256];
        ASSERT_EQ(GetNotebookAttr(name, IndexOfNotebook(m), kNotebookAttrName, sizeof name), 1);
        EXPECT_EQ(U(name), U(authors ? "戻り" : "作者なし"));
        // Folder 99999 must not remain once an import has succeeded.
        EXPECT_FALSE(pfs::exists(NotebookFolder(99999)));
    }
    // Both rounds bring the same destinations, and the store still has each of them once.
    EXPECT_EQ(StoreNames(), (std::vector<std::string>{"句会甲", "夜半亭"}));
}

// Files the import refuses before any folder is touched: nothing is left
// behind, not even destination names.
TEST_F(ImportOwnTest, RefusedFilesLeaveNothingBehind)
{
    CHaikuTable good;
    GoodTable(good);
    const std::string okName = "取込";
    const std::string bangName = "名前#!2020.01.01";
    const std::string slashName = "a/b";
    const std::string longName = Repeat("x", 128);
    // The length is given because the constructor would otherwise stop at the first NUL.
    const std::string nulName = std::string("a\0b", 3);

    // A table whose first haiku had one field changed.
    auto tampered = [&](uint32_t key, const void* bytes, int32_t size, CZfvTable& out) {
        // Starts from a valid table and swaps one field of record 0, so a refusal can come only
        // from that field. The bytes are set directly in the record, which allows sizes and values
        // that a proper haiku would not have.
        out.Free();
        ASSERT_EQ(out.Copy(good.Records()), 1);
        CZfvTable record(16, 1024);
        ASSERT_NE(out.GetTable(0, &record), 0);
        if (bytes) {
            ASSERT_EQ(record.Set(key, size, bytes), 0);
        }
        ASSERT_EQ(out.SetTable(0, &record), 0);
    };
    auto withEntries = [&](int count, const std::string& entryName, CZfvTable& out) {
        // Here the table is built the regular way, so count and entries agree with each other and
        // only the limit is broken. The days run from 1 to count, which keeps the dates valid for
        // eleven entries.
        CHaikuTable t;
        ASSERT_EQ(t.Create(), 1);
        Haiku h = Rich("句", kStatusIndexed, 1);
        h.entries.clear();
        for (int i = 0; i < count; ++i) h.entries.push_back({Date(2000, 1, 1 + i), CDateTime(), entryName, "", ""});
        AddHaiku(t, h);
        out.Free();
        ASSERT_EQ(out.Copy(t.Records()), 1);
    };
    const std::string t61 = Repeat("a", 61), t251 = Repeat("b", 251), t1001 = Repeat("c", 1001);
    const int32_t season7 = 7, status9 = 9, count11 = 11;
    const char noNul[3] = {'a', 'b', 'c'};
    // Taken before the first import; each refusal must leave exactly this list of folders.
    const std::vector<std::string> before = DataFolders();

    // Numbers the test files. next() gives the path that the coming check() will import, and
    // check() moves the number on, so each file written needs exactly one check after it.
    int i = 0;
    auto check = [&](const char* what, int32_t want, const char* arg = "") {
        SCOPED_TRACE(what);
        const std::string path = dir.file("bad" + std::to_string(i++) + ".kt");
        EXPECT_EQ(Import(path, arg), want);
        EXPECT_EQ(DataFolders(), before);
        EXPECT_EQ(IndexOfNotebook(1), -1);
        // The destination store must stay untouched both on disk and in memory; the count below
        // covers the memory side.
        EXPECT_FALSE(pfs::exists(GetSettingText(kSetDestinationFile)));
        EXPECT_EQ(SD_to9saki_info(5), 0);
    };
    auto next = [&] { return dir.file("bad" + std::to_string(i) + ".kt"); };

    // Nothing was written for number 0, so the path does not exist. The counter is then 1, which
    // is why the next file is called bad1.kt.
    check("missing file", -5000);
    dir.write("bad1.kt", "not a table");
    check("not a record table", -5001);

    WriteKt(next(), "ZORIVID Ver 0.13", &okName, good.Records());
    check("newer version", -3);
    WriteKt(next(), "ZORIVID Ver 0.10", &okName, good.Records());
    check("version 0.10", -3);
    WriteKt(next(), "ZORIVID Ver 0.11x", &okName, good.Records());
    // Text behind the number is refused, even though 0.11 itself is accepted in the test of the
    // old version.
    check("0.11 with a tail", -3);
    WriteKt(next(), "ZORIVID Ver", &okName, good.Records());
    check("no number", -3);
    WriteKt(next(), nullptr, &okName, good.Records());
    // A missing version gives -2, apart from the -3 for one that can be read but is not supported.
    check("no version", -2);
    // 16 bytes of version and 240 spaces make exactly 256 bytes. The result is the one for a
    // missing version.
    WriteKt(next(), ("ZORIVID Ver 0.12" + Repeat(" ", 240)).c_str(), &okName, good.Records());
    check("version of 256 bytes", -2);

    WriteKt(next(), "ZORIVID Ver 0.12", &bangName, good.Records());
    check("stored name with #!", -8);
    WriteKt(next(), "ZORIVID Ver 0.12", &slashName, good.Records());
    // The stored name is checked even when the caller passes a good name to use in its place.
    check("stored name with a slash", -8, "別名");
    WriteKt(next(), "ZORIVID Ver 0.12", &longName, good.Records());
    check("stored name of 128 bytes", -8);
    WriteKt(next(), "ZORIVID Ver 0.12", &nulName, good.Records());
    check("stored name with a NUL", -8);
    WriteKt(next(), "ZORIVID Ver 0.12", nullptr, good.Records());
    // An empty argument falls back to the stored name, and here there is none.
    check("no name at all", -8);
    WriteKt(next(), "ZORIVID Ver 0.12", &okName, good.Records());
    // The argument has to keep the same rules as a stored name, although the stored one is fine
    // here.
    check("name argument with #!", -8, "名#!");
    WriteKt(next(), "ZORIVID Ver 0.12", &okName, good.Records());
    check("name argument of 128 bytes", -8, longName.c_str());

    WriteKt(next(), "ZORIVID Ver 0.12", &okName, nullptr);
    check("no haiku table", -6);
    {
        // Built by hand because slot 0 has to hold bytes that are no table, which WriteKt cannot
        // produce.
        CZfvTable file(100, 100000);
        ASSERT_EQ(file.Create(10, 1000, 10, 1000), 0);
        file.Set(0, 5, "abcde");
        file.Set(1, 16, "ZORIVID Ver 0.12");
        file.Set(2, int32_t(okName.size()), okName.data());
        ASSERT_EQ(file.Save(next().c_str(), 0), 0);
        check("haiku table of garbage", -6);
    }
    struct Field {
        const char* what;
        uint32_t key;
        const void* bytes;
        int32_t size;
    };
    // A null pointer stands for one of the long strings, which the loop picks by key. With "entry
    // count 11" the number disagrees with the two entries that are really stored.
    const Field fields[] = {
        {"text of 61 bytes", kHaikuText, nullptr, 0},  {"author of 251 bytes", kHaikuAuthor, nullptr, 0},
        {"memo of 1001 bytes", kHaikuMemo, nullptr, 0}, {"season 7", kHaikuSeason, &season7, 4},
        {"status 9", kHaikuStatus, &status9, 4},        {"entry count 11", kHaikuEntryCount, &count11, 4},
        {"text without NUL", kHaikuText, noNul, 3},    {"date of 7 bytes", kHaikuDate, "1234567", 7},
        {"season of 2 bytes", kHaikuSeason, "\1\0", 2}, {"entries of garbage", kHaikuEntries, "xyz", 3},
    };
    for (const Field& f : fields) {
        CZfvTable haiku(1000, 100000);
        const void* bytes = f.bytes;
        int32_t size = f.size;
        if (!bytes) {
            // Text takes the 61-byte string, author the 251-byte one, and the memo is what
            // remains.
            const std::string& t = f.key == kHaikuText ? t61 : f.key == kHaikuAuthor ? t251 : t1001;
            bytes = t.c_str();
            // The NUL is counted in, so the field is well formed and its length is the only thing
            // wrong.
            size = int32_t(t.size() + 1);
        }
        tampered(f.key, bytes, size, haiku);
        WriteKt(next(), "ZORIVID Ver 0.12", &okName, &haiku);
        check(f.what, -6);
    }
    {
        CZfvTable haiku(1000, 100000);
        // Unlike the count of 11 among the fields above, there really are eleven entries here.
        withEntries(11, "先", haiku);
        WriteKt(next(), "ZORIVID Ver 0.12", &okName, &haiku);
        check("eleven entries", -6);
        withEntries(1, Repeat("n", 81), haiku);
        WriteKt(next(), "ZORIVID Ver 0.12", &okName, &haiku);
        check("entry name of 81 bytes", -6);
    }
    {
        CZfvTable authors(100, 1000);
        ASSERT_EQ(authors.Create(10, 100, 10, 100), 0);
        // An author record has 8 leading bytes and then the name with its NUL. Three bytes do not
        // even fill the leading part.
        authors.Set(0, 3, "abc");
        WriteKt(next(), "ZORIVID Ver 0.12", &okName, good.Records(), &authors);
        check("author entry too short", -10006);
        // 8 leading bytes and "abcd" make 12, which leaves no NUL at the end.
        authors.Set(0, 12, "12345678abcd");
        WriteKt(next(), "ZORIVID Ver 0.12", &okName, good.Records(), &authors);
        check("author name without NUL", -10006);
    }
    // The number does not move on here, because check() is not used, so both imports below and the
    // last part of the test share this path.
    WriteKt(next(), "ZORIVID Ver 0.12", &okName, good.Records());
    {
        SCOPED_TRACE("target not listed");
        // The file is valid; the target alone is at fault. Folder number 99999 cannot be named as
        // a target either.
        EXPECT_EQ(Import(next(), "", 42), -15);
        EXPECT_EQ(Import(next(), "", 99999), -15);
        EXPECT_EQ(DataFolders(), before);
    }

    // The same file with the limits kept is taken, with any first 12 bytes.
    WriteKt(next(), "0123456789ab 0.12", &okName, good.Records());
    // The twelve bytes before the number are not compared, and the extra space in front of 0.12
    // does no harm.
    EXPECT_EQ(Import(next(), ""), 0);
    EXPECT_EQ(last_, 1);
    // The notebook gets the regular version string, not the one found in the file.
    EXPECT_EQ(ReadBytes(NotebookFile(1, "db_dtver.dat")), "ZORIVID Ver 0.12");
    EXPECT_EQ(StoreNames(), (std::vector<std::string>{"句会甲", "夜半亭"}));
}

TEST_F(ImportOwnTest, OldVersionIsConverted)
{
    CHaikuTable good;
    GoodTable(good);
    const std::string name = "旧版";
    WriteKt(dir.file("old.kt"), "ZORIVID Ver 0.11", &name, good.Records());
    // 0.11 is taken as well, and the new notebook is written with version 0.12.
    ASSERT_EQ(Import(dir.file("old.kt"), ""), 0);
    EXPECT_EQ(ReadBytes(NotebookFile(last_, "db_dtver.dat")), "ZORIVID Ver 0.12");
    EXPECT_EQ(ReadNotebook(last_).size(), 1u);
}

// Replacing a notebook: a left-over backup and folder 99999 are cleared
// first; the list entry keeps its name; when the final rename fails, the
// old notebook is back and the result is -15.
TEST_F(ImportOwnTest, ReplaceAndFailureAtTheFinalRename)
{
    Haiku old = Rich("古い句", kStatusIndexed, 0);
    const int32_t n = MakeNotebook("上書き先", {old});
    Haiku other = Rich("別帳の句", kStatusChanged, 9);
    other.entries.clear();  // no destinations: every run renames the same files
    const int32_t src = MakeNotebook("元", {other});
    const std::string kt = dir.file("r.kt");
    CSD_export exporter;
    ASSERT_EQ(exporter.Export(src, kt.c_str(), kExportOwnFormat, 0, nullptr, 0), 0);
    // Haiku and title are kept to compare with after the failed run.
    const std::vector<Haiku> before = ReadNotebook(n);
    const std::string title = Title(n);

    ASSERT_TRUE(pfs::makeDir(NotebookFolder(n) + "_$$$"));
    // A file inside makes the folder non-empty. Renaming a folder onto a non-empty one fails, so
    // the import has to clear the left-over first.
    ASSERT_TRUE(pfs::writeFile(NotebookFolder(n) + "_$$$/junk", "x"));
    ASSERT_TRUE(pfs::makeDir(NotebookFolder(99999)));
    ASSERT_TRUE(pfs::writeFile(NotebookFolder(99999) + "/junk", "x"));

    int renames = 0;
    {
        pfs::fault::Scope seam;
        // With 0 no rename fails; the seam only counts them. The count of this good run tells
        // which rename is the last one.
        pfs::fault::failAt(Op::Rename, 0, 0);
        ASSERT_EQ(Import(kt, "", n), 0);
        renames = pfs::fault::calls(Op::Rename);
    }
    EXPECT_EQ(last_, n);
    // The haiku has the status changed, so it keeps its id 9; only indexed ones are reset.
    EXPECT_EQ(ReadNotebook(n), std::vector<Haiku>{other});
    // The title comes from the imported file, whereas the list entry below keeps the name of the
    // replaced notebook.
    EXPECT_EQ(U(Title(n)), U("元#!2024.06.09"));
    char name[256];
    GetNotebookAttr(name, IndexOfNotebook(n), kNotebookAttrName, sizeof name);
    EXPECT_EQ(U(name), U("上書き先"));
    // Neither the backup folder nor 99999 may be left.
    EXPECT_EQ(DataFolders(), (std::vector<std::string>{"00000", "00001", "00002"}));

    // Put the old notebook back and fail the last rename of the same import.
    {
        // Only haiku file and title are written anew. The next run then starts with the same kind
        // of notebook as the counted one.
        CHaikuTable table;
        ASSERT_EQ(table.Create(), 1);
        AddHaiku(table, old);
        ASSERT_EQ(table.Save(NotebookFile(n, "俳句.dat").c_str()), 0);
        ASSERT_TRUE(pfs::writeFile(NotebookFile(n, "db_title.dat"), title));
    }
    {
        pfs::fault::Scope seam;
        // If the counted run made k renames, this fails number k, when the old notebook has
        // already been moved aside.
        pfs::fault::failAt(Op::Rename, renames, EIO);
        EXPECT_EQ(Import(kt, "", n), -15);
        // One injected failure shows that the failing point was really reached and that the
        // renames which restore the notebook went through.
        EXPECT_EQ(pfs::fault::injected(Op::Rename), 1);
    }
    EXPECT_EQ(ReadNotebook(n), before);
    EXPECT_EQ(Title(n), title);
    EXPECT_EQ(DataFolders(), (std::vector<std::string>{"00000", "00001", "00002"}));

    // A new notebook whose final rename fails is deleted again.
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, 0, 0);
        ASSERT_EQ(Import(kt, "三冊目"), 0);
        renames = pfs::fault::calls(Op::Rename);
    }
    // Deleting notebook 3 frees its number, so that the next import takes the same path with the
    // same count of renames.
    ASSERT_EQ(DeleteNotebook(IndexOfNotebook(3)), 1);
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, renames, EIO);
        EXPECT_EQ(Import(kt, "三冊目"), -15);
    }
    // The failed import leaves no list entry, and the folders are back to those of the two earlier
    // notebooks.
    EXPECT_EQ(IndexOfNotebook(3), -1);
    EXPECT_EQ(DataFolders(), (std::vector<std::string>{"00000", "00001", "00002"}));
}

// A file laid out by hand (tools/make_kt_fixtures.py), apart from our writer.
TEST_F(ImportOwnTest, FileLaidOutByHand)
{
    // A mistake made alike in export and import would pass the round trip; a file from another
    // writer brings it out.
    const std::string path = std::string(KESTRIN_FIXTURE_DIR) + "/kt/notebook.kt";
    char name[256];
    ASSERT_EQ(CSD_import::ReadOwnFormatName(path.c_str(), name, sizeof name), 0);
    EXPECT_EQ(U(name), U("手組み"));
    ASSERT_EQ(Import(path, ""), 0);
    Haiku parent;
    parent.text = "古池や蛙飛びこむ水の音";
    parent.season = 1;
    parent.author = "芭蕉";
    parent.date = Date(2000, 3, 4);
    parent.place = "深川";
    parent.memo = "メモ";
    parent.entries = {{Date(2000, 3, 1), CDateTime(), "句会", "", "特選"}};
    // 0 is a real id here, so the child's parent 0 below is a link to this haiku, unlike -1 or -2.
    parent.id = 0;
    parent.hasDerived = 1;
    Haiku child;
    child.text = "子の句";
    child.id = 1;
    child.parent = 0;
    bool mark = false;
    EXPECT_EQ(ReadNotebook(last_, &mark), (std::vector<Haiku>{parent, child}));
    EXPECT_TRUE(mark);
    CZfvTable authors(100, 1000);
    ASSERT_EQ(authors.Load(NotebookFile(last_, "作者.dat").c_str()), 0);
    // 8 leading bytes, two characters of two bytes and the NUL give 13.
    ASSERT_EQ(authors.GetSize(0), 13);
    EXPECT_EQ(std::string(authors.Get(0) + 8), "芭蕉");
    EXPECT_EQ(U(Title(last_)), U("手組み#!2024.06.09"));
    EXPECT_EQ(StoreNames(), std::vector<std::string>{"句会"});
}

TEST_F(ImportOwnTest, StoredName)
{
    CHaikuTable good;
    GoodTable(good);
    const std::string name = "記録名";
    // Filled beforehand, so that the empty string expected after a failure proves that the buffer
    // was cleared.
    char buffer[256] = "old";
    WriteKt(dir.file("n.kt"), "ZORIVID Ver 0.12", &name, good.Records());
    EXPECT_EQ(CSD_import::ReadOwnFormatName(dir.file("n.kt").c_str(), buffer, sizeof buffer), 0);
    EXPECT_EQ(U(buffer), U(name));
    char small[4] = "old";
    // Three characters of two bytes and a NUL need 7 bytes, but there are 4. The name is not cut
    // short: the call fails and leaves an empty string.
    EXPECT_EQ(CSD_import::ReadOwnFormatName(dir.file("n.kt").c_str(), small, sizeof small), -4);
    EXPECT_STREQ(small, "");
    WriteKt(dir.file("m.kt"), "ZORIVID Ver 0.12", nullptr, good.Records());
    // A file without a name gives the same -4 as a buffer that is too small, so the code alone
    // does not tell them apart.
    EXPECT_EQ(CSD_import::ReadOwnFormatName(dir.file("m.kt").c_str(), buffer, sizeof buffer), -4);
    EXPECT_STREQ(buffer, "");
    // A missing file and one that is no table give the same codes as Import does.
    EXPECT_EQ(CSD_import::ReadOwnFormatName(dir.file("none.kt").c_str(), buffer, sizeof buffer), -5000);
    dir.write("x.kt", "plain text");
    EXPECT_EQ(CSD_import::ReadOwnFormatName(dir.file("x.kt").c_str(), buffer, sizeof buffer), -5001);
    // A null name works like an empty one: the stored name is used.
    EXPECT_EQ(Import(dir.file("n.kt"), nullptr), 0);
    GetNotebookAttr(buffer, IndexOfNotebook(last_), kNotebookAttrName, sizeof buffer);
    EXPECT_EQ(U(buffer), U(name));
}

namespace {

// Tests the merge on its own, without an import around it. The store is shared and kept both in
// memory and in a file, so the tests look at both.
class MergeTest : public ExchangeTest {
protected:
    // The store file with these destinations (name, remark).
    void Store(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        for (const auto& e : entries) {
            // The working record is emptied first, so that nothing of the previous destination
            // gets into the next.
            SD_to9saki_clear();
            ASSERT_EQ(SD_to9saki_set(0, e.first.c_str()), 0);
            ASSERT_EQ(SD_to9saki_set(1, e.second.c_str()), 0);
            int32_t row;
            ASSERT_EQ(SD_to9saki_put(1, &row), 0);
        }
        // Saving gives the merge an existing file that it has to back up and, on failure, restore.
        ASSERT_EQ(SD_to9saki_save(), 0);
    }
    // A table whose haiku carry these destination names.
    void Table(CHaikuTable& table, const std::vector<std::pair<int32_t, std::vector<std::string>>>& haiku)
    {
        ASSERT_EQ(table.Create(), 1);
        for (const auto& h : haiku) {
            Haiku x;
            // The running count makes the texts distinct: the first ends in 0, the next in 1.
            x.text = "句" + std::to_string(table.Count());
            x.status = h.first;
            for (const std::string& name : h.second) x.entries.push_back({CDateTime(), CDateTime(), name, "", ""});
            AddHaiku(table, x);
        }
    }
    static std::string Remark(const char* name)
    {
        int32_t row = -1;
        if (SD_to9saki_find(name, &row) != 0) return "<none>";
        SD_to9saki_get(row);
        std::string text;
        SD_to9saki_naiyo(text, 1);
        return text;
    }
};

}  // namespace

TEST_F(MergeTest, NamesAreAddedOnceAndExistingOnesKeepTheirParts)
{
    Store({{"既存", "元の備考"}, {"別会", "二"}});
    CHaikuTable table;
    // Covers the five statuses. The two deleted kinds add nothing, and an empty name ends the list
    // of its haiku, so the name behind it is not added either. Of the names left, one appears
    // twice and one is known already, so two new ones join the two in the store.
    Table(table, {{kStatusIndexed, {"新規", "既存"}},
                  {kStatusChanged, {"新規"}},
                  {kStatusNew, {"二つ目", "", "空の後"}},
                  {kStatusDeleted, {"消えた先"}},
                  {kStatusDeletePending, {"保留の先"}}});
    CHaikuRecord cursor(&table);
    EXPECT_EQ(CSD_import::MergeDestinations(&table, &cursor), 0);
    EXPECT_EQ(StoreNames(), (std::vector<std::string>{"既存", "新規", "二つ目", "別会"}));
    EXPECT_EQ(SD_to9saki_info(5), 4);
    EXPECT_EQ(U(Remark("既存")), U("元の備考"));
    EXPECT_EQ(U(Remark("別会")), U("二"));
    // The backup made for the merge is removed after success.
    EXPECT_FALSE(pfs::exists(std::string(GetSettingText(kSetDestinationFile)) + "._$$$"));

    // Names that are all known change nothing; a table without entries too.
    const std::string bytes = ReadBytes(GetSettingText(kSetDestinationFile));
    // The cursor may be null; the merge works without one from the caller.
    EXPECT_EQ(CSD_import::MergeDestinations(&table, nullptr), 0);
    CHaikuTable plain;
    Table(plain, {{kStatusIndexed, {}}});
    EXPECT_EQ(CSD_import::MergeDestinations(&plain, nullptr), 0);
    EXPECT_EQ(ReadBytes(GetSettingText(kSetDestinationFile)), bytes);
}

TEST_F(MergeTest, StoreWithoutFileYet)
{
    CHaikuTable table;
    Table(table, {{kStatusIndexed, {"一", "二"}}, {kStatusIndexed, {"二"}}});
    // With no store file there is nothing to back up, and the merge must create the file itself.
    EXPECT_EQ(CSD_import::MergeDestinations(&table, nullptr), 0);
    EXPECT_EQ(StoreNames(), (std::vector<std::string>{"一", "二"}));
    EXPECT_FALSE(pfs::exists(std::string(GetSettingText(kSetDestinationFile)) + "._$$$"));
}

TEST_F(MergeTest, FailuresPutTheStoreBack)
{
    Store({{"既存", "元の備考"}});
    const std::string file = GetSettingText(kSetDestinationFile);
    const std::string bytes = ReadBytes(file);
    CHaikuTable table;
    Table(table, {{kStatusIndexed, {"新規"}}});
    {
        pfs::fault::Scope seam;  // the backup cannot be made
        pfs::fault::failAt(Op::Open, 1, EIO);
        // -99 comes before anything is changed, so file and memory still hold the one old
        // destination. A failed save, tried next, gives -2.
        EXPECT_EQ(CSD_import::MergeDestinations(&table, nullptr), -99);
    }
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_EQ(SD_to9saki_info(5), 1);
    {
        pfs::fault::Scope seam;  // the merged store cannot be saved
        pfs::fault::failAt(Op::Rename, 1, EIO, -1);
        EXPECT_EQ(CSD_import::MergeDestinations(&table, nullptr), -2);
    }
    EXPECT_EQ(ReadBytes(file), bytes);
    // The merged names were already in memory when the save failed, so memory has to be put back
    // together with the file.
    EXPECT_EQ(SD_to9saki_info(5), 1);
    EXPECT_EQ(StoreNames(), std::vector<std::string>{"既存"});
    EXPECT_FALSE(pfs::exists(file + "._$$$"));

    // Without a store file the failed merge leaves none.
    pfs::removeFile(file);
    // Removing the file is not enough, since the store also lives in memory.
    SD_to9saki_empty();
    {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Rename, 1, EIO, -1);
        EXPECT_EQ(CSD_import::MergeDestinations(&table, nullptr), -2);
    }
    EXPECT_FALSE(pfs::exists(file));
    EXPECT_EQ(SD_to9saki_info(5), 0);
    // The same merge succeeds once renames work again, so the failed attempts left nothing that
    // blocks a retry.
    EXPECT_EQ(CSD_import::MergeDestinations(&table, nullptr), 0);
    EXPECT_EQ(StoreNames(), std::vector<std::string>{"新規"});
}
