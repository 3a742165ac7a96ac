// Data conversion: notebooks of 0.11 (converted), 0.10 (refused) and
// without version file (left alone); a failure injected at every file
// operation of a conversion leaving the notebook as it was, or its safety
// copies kept and restored by the next run; left-over stores and parked
// copies of an interrupted run; the copy, replace and delete lists; the
// converter of layout 0.10.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "data/NotebookTestUtil.h"
#include "data/SearchIndex.h"
#include "data/NotebookSearch.h"
#include "db/DB_Convert.h"
#include "db/DB_Dtver.h"
#include "platform/fs/FaultSeam.h"

using notebooktest::Haiku;
using pfs::fault::Op;

namespace {

using Files = std::map<std::string, std::string>;

// Every file below folder (relative path -> bytes).
void Collect(const std::string& folder, const std::string& prefix, Files& out)
{
    std::vector<pfs::DirEntry> entries;
    if (!pfs::listDir(folder, entries)) return;
    for (const pfs::DirEntry& e : entries) {
        const std::string path = folder + "/" + e.name;
        if (e.type == pfs::FileType::Dir) {
            Collect(path, prefix + e.name + "/", out);
        } else {
            std::string bytes;
            pfs::readFile(path, bytes);
            out[prefix + e.name] = bytes;
        }
    }
}

Files Take(const std::string& folder)
{
    Files out;
    Collect(folder, "", out);
    return out;
}

// The notebook's own files: body, version file and index folder.
Files Own(const std::string& folder)
{
    Files all = Take(folder);
    Files out;
    for (const auto& [name, bytes] : all)
        if (name == "俳句.dat" || name == "db_dtver.dat" || name.rfind("index/", 0) == 0) out[name] = bytes;
    return out;
}

Haiku H(const char* text, int32_t status, int32_t id, int32_t parent = -2, bool hasDerived = false)
{
    Haiku h;
    h.text = text;
    h.status = status;
    h.id = id;
    h.parent = parent;
    h.hasDerived = hasDerived;
    h.author = "作者";
    h.date = CDateTime(2019, 5, 6);
    return h;
}

class ConvertTest : public ::testing::Test {
protected:
    // Notebook `number` of the given version text (none: no version file)
    // with a body of six haiku and an index folder as older data versions
    // left it.
    void MakeNotebook(int32_t number, const char* version)
    {
        folder_.Make(number);
        CHaikuTable body;
        notebooktest::Fill(body, {H("一の句", 0, 50, -2, true), H("一の句改", 0, 51, 50), H("二の句", 0, 1),
                                  H("三の句", kStatusChanged, 0), H("四の句", kStatusDeleted, 2),
                                  H("五の句", kStatusNew, -1)});
        ASSERT_EQ(body.Save(Body(number).c_str()), 0);
        ASSERT_TRUE(pfs::writeFile(Index(number) + "/000.index", std::string("old index")));
        ASSERT_TRUE(pfs::writeFile(Index(number) + "/007.byte", std::string(100, '\x09')));
        if (version) {
            ASSERT_TRUE(pfs::writeFile(Version(number), std::string(version)));
        } else {
            ASSERT_TRUE(pfs::removeFile(Version(number)));
        }
    }
    static std::string Folder(int32_t n) { return notebooktest::NotebookFolder::Attr(n, kNotebookAttrFolder); }
    static std::string Body(int32_t n) { return notebooktest::NotebookFolder::Body(n); }
    static std::string Index(int32_t n) { return notebooktest::NotebookFolder::IndexFolder(n); }
    static std::string Version(int32_t n) { return notebooktest::NotebookFolder::Attr(n, kNotebookAttrVersionFile); }
    static std::string Work(int32_t n) { return Folder(n) + "/$$$DBC_Convert$$$"; }
    static std::string Store(int32_t n) { return Folder(n) + "/DBC_Convert_Store"; }

    static int32_t Convert(int32_t n)
    {
        CDB_Convert convert;
        return convert.ConvertNotebook(GetSettingText(kSetDataFolder), Folder(n).c_str(), Body(n).c_str(),
                                       Index(n).c_str(), Version(n).c_str());
    }

    // A converted notebook: current, every live haiku indexed under a
    // fresh id, found through its index, and (clean) no work files left.
    void ExpectConverted(int32_t n, bool clean = true)
    {
        CDB_Dtver dtver;
        EXPECT_EQ(dtver.IsCurrent(Version(n).c_str()), 1);
        CHaikuTable body;
        ASSERT_EQ(body.Load(Body(n).c_str()), 0);
        ASSERT_EQ(body.Count(), 6);
        const int32_t statuses[] = {0, 0, 0, 0, 3, 0};
        const int32_t ids[] = {1, 3, 4, 0, 2, 5};
        for (int32_t r = 0; r < 6; ++r) {
            EXPECT_EQ(body.RowInt(r, kHaikuStatus, -9), statuses[r]) << r;
            EXPECT_EQ(body.RowInt(r, kHaikuId, -9), ids[r]) << r;
        }
        EXPECT_EQ(body.RowInt(1, kHaikuParentId, -9), 1);
        SearchIndexFiles files;
        ASSERT_EQ(files.Load(Index(n).c_str()), 0);
        for (int32_t r : {0, 1, 2, 3, 5}) {
            CSortedArray hits(100);
            const std::string text = notebooktest::Column(body, r, kColumnText);
            ASSERT_EQ(files.Word(kWordHaiku).SearchLiteral(&hits, text.c_str(), nullptr), 0) << r;
            CBitSet found(kIdSetBytes);
            files.Word(kWordHaiku).WholeTextHitsToRecords(&hits, &found, 0);
            EXPECT_TRUE(found.Test(ids[r])) << r;
        }
        EXPECT_EQ(files.Seasons()[0], kSeasonNone);
        if (!clean) return;
        EXPECT_FALSE(pfs::exists(Work(n)));
        EXPECT_FALSE(pfs::exists(Store(n)));
        EXPECT_FALSE(pfs::exists(Index(n) + ".old"));
        EXPECT_FALSE(pfs::exists(Body(n) + ".old"));
    }

    notebooktest::NotebookFolder folder_;
};

TEST_F(ConvertTest, NotebooksOfEachVersion)
{
    MakeNotebook(0, "ZORIVID Ver 0.11");
    MakeNotebook(1, nullptr);
    MakeNotebook(2, "ZORIVID Ver 0.11");
    const Files without = Take(Folder(1));

    CDB_Convert convert;
    ASSERT_EQ(convert.ConvertAll(), 0);
    ExpectConverted(0);
    ExpectConverted(2);
    EXPECT_EQ(Take(Folder(1)), without);  // no version file: left as it is
    CDB_Dtver dtver;
    EXPECT_EQ(dtver.IsCurrent(nullptr), 1);
    EXPECT_EQ(dtver.IsCurrent(Version(1).c_str()), 0);
    EXPECT_EQ(Convert(1), 0);
    EXPECT_EQ(Take(Folder(1)), without);

    // A second run finds nothing to do.
    ASSERT_EQ(convert.ConvertAll(), 0);
    ExpectConverted(0);
}

TEST_F(ConvertTest, RefusedVersionsAreLeftUntouched)
{
    const struct {
        const char* version;
        int32_t expected;
    } cases[] = {{"ZORIVID Ver 0.10", -99}, {"ZORIVID Ver 0.05", -97}, {"ZORIVID Ver 0.11x", -97}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        MakeNotebook(0, c.version);
        const Files before = Take(Folder(0));
        EXPECT_EQ(Convert(0), c.expected);
        EXPECT_EQ(Take(Folder(0)), before);  // the work and store folders are gone too
        CDB_Convert convert;
        EXPECT_EQ(convert.ConvertAll(), c.expected);
        CDB_Dtver dtver;
        EXPECT_EQ(dtver.IsCurrent(nullptr), 0);  // the data folder stays unconverted
        EXPECT_EQ(Take(Folder(0)), before);
    }
    // A version file that cannot be read.
    MakeNotebook(0, "ZORIVID Ver 0.11");
    pfs::fault::Scope seam;
    pfs::fault::failAt(Op::Read, 1, EIO);
    EXPECT_EQ(Convert(0), -2);
}

// Each file operation of a conversion made to fail in turn. The notebook is
// then as it was, or, when its restore failed as well, its safety copies
// are kept whole; either way the next run converts it.
TEST_F(ConvertTest, AFailureAtEachStep)
{
    int failures = 0, kept = 0;
    std::map<int32_t, int> codes;
    // One call failing, and every call from the n-th on (then the restore
    // fails as well).
    for (int count : {1, -1})
    for (Op op : {Op::Open, Op::Read, Op::Write, Op::Rename, Op::Remove, Op::MakeDir, Op::FreeSpace}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE("operation " + std::to_string(int(op)) + " call " + std::to_string(n) + " count " +
                         std::to_string(count));
            notebooktest::RemoveTree(Folder(0));
            MakeNotebook(0, "ZORIVID Ver 0.11");
            const Files before = Own(Folder(0));
            int32_t rc;
            {
                pfs::fault::Scope seam;
                if (op == Op::FreeSpace) {
                    pfs::fault::failAt(op, n, EIO);
                    pfs::fault::setFreeSpace(n == 1 ? 0 : uint64_t(1) << 40);
                } else {
                    pfs::fault::failAt(op, n, op == Op::Write ? ENOSPC : EIO, count);
                }
                rc = Convert(0);
                if (pfs::fault::injected(op) == 0 && op != Op::FreeSpace) {
                    EXPECT_EQ(rc, 0);
                    break;
                }
            }
            if (op == Op::FreeSpace && n > 1) break;
            if (rc == 0) {
                // Converted; only removing the work files may have failed.
                ExpectConverted(0, op != Op::Remove);
                continue;
            }
            {
                ++failures;
                ++codes[rc];
                if (pfs::isDir(Store(0)) && pfs::isFile(Store(0) + "/db_dtver.dat")) {
                    ++kept;
                    EXPECT_EQ(rc, -6);
                    Files store = Take(Store(0));
                    Files expected;
                    for (const auto& [name, bytes] : before) expected[name] = bytes;
                    EXPECT_EQ(store, expected) << "the safety copies";
                } else {
                    EXPECT_EQ(Own(Folder(0)), before) << "rc " << rc;
                }
            }
            ASSERT_EQ(Convert(0), 0) << "the run after rc " << rc;
            ExpectConverted(0);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(failures, 30);
    EXPECT_GT(kept, 0);
    EXPECT_GT(codes[-23], 0);  // the swap
    EXPECT_GT(codes[-6], 0);
}

TEST_F(ConvertTest, TheNewIndexFolderCannotBeRenamedIntoPlace)
{
    MakeNotebook(0, "ZORIVID Ver 0.11");
    const Files before = Own(Folder(0));
    // Renames: the rebuilt body replaces its work copy, then the index
    // folder is parked and the new one renamed into its place.
    pfs::fault::Scope seam;
    pfs::fault::failAt(Op::Rename, 3, EIO);
    EXPECT_EQ(Convert(0), -23);
    EXPECT_EQ(Own(Folder(0)), before);
    EXPECT_FALSE(pfs::exists(Index(0) + ".old"));
    EXPECT_FALSE(pfs::exists(Work(0)));
    EXPECT_FALSE(pfs::exists(Store(0)));
}

TEST_F(ConvertTest, SafetyCopiesLeftByAnEarlierRun)
{
    // A run whose restore failed left the store; the notebook itself is
    // damaged. The next run restores first, then converts.
    MakeNotebook(0, "ZORIVID Ver 0.11");
    const Files original = Own(Folder(0));
    notebooktest::CopyFolderFiles(Index(0), Store(0) + "/index");
    ASSERT_TRUE(pfs::copyFile(Body(0), Store(0) + "/俳句.dat"));
    ASSERT_TRUE(pfs::copyFile(Version(0), Store(0) + "/db_dtver.dat"));
    ASSERT_TRUE(pfs::writeFile(Body(0), std::string("damaged")));
    ASSERT_TRUE(pfs::writeFile(Version(0), std::string("ZORIVID")));
    ASSERT_TRUE(pfs::writeFile(Index(0) + "/000.index", std::string("x")));
    {
        // While the restore fails the store stays as it is.
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Open, 1, EIO, -1);
        EXPECT_EQ(Convert(0), -6);
    }
    Files store = Take(Store(0));
    EXPECT_EQ(store, original);
    EXPECT_EQ(Convert(0), 0);
    ExpectConverted(0);

    // A store that was never completed (no version file in it) belonged to
    // a run that changed nothing: it is dropped.
    MakeNotebook(1, "ZORIVID Ver 0.11");
    ASSERT_TRUE(pfs::makeDirs(Store(1) + "/index"));
    ASSERT_TRUE(pfs::writeFile(Store(1) + "/俳句.dat", std::string("half a copy")));
    EXPECT_EQ(Convert(1), 0);
    ExpectConverted(1);
}

TEST_F(ConvertTest, ReplaceListPutsBackWhatItParked)
{
    const std::string dir = folder_.file("r");
    ASSERT_TRUE(pfs::makeDirs(dir + "/folder"));
    ASSERT_TRUE(pfs::writeFile(dir + "/folder/a", "old a"));
    ASSERT_TRUE(pfs::makeDirs(dir + "/newfolder"));
    ASSERT_TRUE(pfs::writeFile(dir + "/newfolder/a", "new a"));
    ASSERT_TRUE(pfs::writeFile(dir + "/file", "old file"));
    // The new file is missing: the second entry fails and both come back.
    CDB_Convert c;
    ASSERT_EQ(c.AddReplace(1, (dir + "/folder").c_str(), (dir + "/newfolder").c_str(), (dir + "/folder.old").c_str()), 1);
    ASSERT_EQ(c.AddReplace(0, (dir + "/file").c_str(), (dir + "/newfile").c_str(), (dir + "/file.old").c_str()), 1);
    EXPECT_EQ(c.RunReplaceList(), -2);
    EXPECT_EQ(notebooktest::ReadAll(dir + "/folder/a"), "old a");
    EXPECT_EQ(notebooktest::ReadAll(dir + "/newfolder/a"), "new a");
    EXPECT_EQ(notebooktest::ReadAll(dir + "/file"), "old file");
    EXPECT_FALSE(pfs::exists(dir + "/folder.old"));
    EXPECT_FALSE(pfs::exists(dir + "/file.old"));

    // A parked copy whose path is missing is the only copy: it comes back
    // and takes part in the swap; a parked copy beside its path goes.
    ASSERT_TRUE(pfs::rename(dir + "/file", dir + "/file.old"));
    ASSERT_TRUE(pfs::writeFile(dir + "/folder.old", "left over"));
    ASSERT_TRUE(pfs::writeFile(dir + "/newfile", "new file"));
    ASSERT_TRUE(pfs::removeFile(dir + "/newfolder/a"));
    ASSERT_TRUE(pfs::removeDir(dir + "/newfolder"));
    c.ClearReplaceList();
    ASSERT_EQ(c.AddReplace(0, (dir + "/file").c_str(), (dir + "/none").c_str(), (dir + "/file.old").c_str()), 1);
    EXPECT_EQ(c.RunReplaceList(), -2);
    EXPECT_EQ(notebooktest::ReadAll(dir + "/file"), "old file");
    c.ClearReplaceList();
    ASSERT_EQ(c.AddReplace(0, (dir + "/file").c_str(), (dir + "/newfile").c_str(), (dir + "/file.old").c_str()), 1);
    ASSERT_EQ(c.AddReplace(1, (dir + "/absent").c_str(), (dir + "/folder").c_str(), (dir + "/absent.old").c_str()), 1);
    EXPECT_EQ(c.RunReplaceList(), 0);
    EXPECT_EQ(notebooktest::ReadAll(dir + "/file"), "new file");
    EXPECT_EQ(notebooktest::ReadAll(dir + "/absent/a"), "old a");  // nothing to park
    EXPECT_FALSE(pfs::exists(dir + "/file.old"));
}

TEST_F(ConvertTest, CopyAndDeleteLists)
{
    const std::string dir = folder_.file("c");
    ASSERT_TRUE(pfs::makeDirs(dir + "/from/sub"));
    ASSERT_TRUE(pfs::makeDirs(dir + "/to"));
    for (const char* name : {"a.txt", "b.dat", "俳句.dat"}) ASSERT_TRUE(pfs::writeFile(dir + "/from/" + name, name));
    ASSERT_TRUE(pfs::writeFile(dir + "/from/sub/x", "x"));
    CDB_Convert c;
    ASSERT_EQ(c.AddCopy(1, (dir + "/from").c_str(), (dir + "/to").c_str()), 1);
    ASSERT_EQ(c.AddCopy(0, (dir + "/from/a.txt").c_str(), (dir + "/a-copy").c_str()), 1);
    EXPECT_EQ(c.RunCopyList(), 0);
    EXPECT_EQ(Take(dir + "/to"), (Files{{"a.txt", "a.txt"}, {"b.dat", "b.dat"}, {"俳句.dat", "俳句.dat"}}));
    EXPECT_EQ(notebooktest::ReadAll(dir + "/a-copy"), "a.txt");
    ASSERT_EQ(c.AddCopy(0, (dir + "/none").c_str(), (dir + "/x").c_str()), 1);
    EXPECT_EQ(c.RunCopyList(), -2);
    EXPECT_EQ(c.CopyFiles((dir + "/none/").c_str(), (dir + "/to/").c_str()), 0);

    // The lists grow by 50 entries as often as needed.
    c.ClearCopyList();
    for (int i = 0; i < 120; ++i) ASSERT_EQ(c.AddCopy(0, "a", "b"), 1);
    EXPECT_EQ(c.CopyCount(), 120);
    EXPECT_EQ(c.AddCopy(0, std::string(300, 'a').c_str(), "b"), 0);

    // Deleting by pattern keeps read-only files and folders.
    ASSERT_TRUE(pfs::writeFile(dir + "/to/c.dat", "c"));
    ASSERT_EQ(chmod((dir + "/to/c.dat").c_str(), 0444), 0);
    EXPECT_EQ(c.DeleteFiles((dir + "/to/*.dat").c_str()), 0);
    EXPECT_EQ(Take(dir + "/to"), (Files{{"a.txt", "a.txt"}, {"c.dat", "c"}}));
    EXPECT_EQ(c.DeleteFiles((dir + "/to/*.zzz").c_str()), -1);
    EXPECT_EQ(c.DeleteFiles((dir + "/from/*.*").c_str()), 0);
    EXPECT_EQ(Take(dir + "/from"), (Files{{"sub/x", "x"}}));
}

TEST_F(ConvertTest, TheConverterOfLayout010)
{
    folder_.Make(0);
    CZfvTable body, record, entries, entry;
    body.Reset();
    for (uint32_t r = 0; r < 2; ++r) {
        record.Reset();
        record.SetString(0, r == 0 ? "古池や" : "閑さや");
        record.SetString(1, "dropped");
        record.SetString(4, r == 0 ? "夏の句" : "その他");
        record.SetString(5, "芭蕉");
        const CDateTime date(1689, 5, 16);
        record.Set(6, 8, &date);
        const int32_t two = 2, id = int32_t(r), status = 0;
        record.Set(9, 4, &two);
        record.Set(90, 4, &id);
        record.Set(91, 4, &status);
        entries.Reset();
        for (uint32_t k = 0; k < 2; ++k) {
            entry.Reset();
            const CDateTime submitted(2000 + int(k), 1, 1);
            entry.Set(0, 8, &submitted);
            entry.SetString(2, k == 0 ? "句会" : "新聞");
            entry.SetString(7, "dropped");
            entries.SetTable(k, &entry);
        }
        record.SetTable(20, &entries);
        body.SetTable(r, &record);
    }
    ASSERT_EQ(body.Save(Body(0).c_str(), 0), 0);
    ASSERT_TRUE(pfs::writeFile(Version(0), std::string("ZORIVID Ver 0.10")));
    const std::string work = Folder(0) + "/work";
    ASSERT_TRUE(pfs::makeDirs(work));

    CDB_Convert c;
    ASSERT_EQ(c.ConvertOld(Body(0).c_str(), Index(0).c_str(), work.c_str(), Version(0).c_str(), 1), 0);
    CDB_Dtver dtver;
    EXPECT_EQ(dtver.IsCurrent(Version(0).c_str()), 1);
    CHaikuTable table;
    ASSERT_EQ(table.Load(Body(0).c_str()), 0);
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(table.RowInt(0, kHaikuSeason, -9), 2);
    EXPECT_EQ(table.RowInt(1, kHaikuSeason, -9), 9);
    EXPECT_FALSE(table.RowHas(0, 1));
    EXPECT_EQ(notebooktest::Column(table, 0, kColumnAuthor), "芭蕉");
    EXPECT_EQ(notebooktest::Column(table, 0, kColumnEntryNames), "新聞/句会/");  // newest first
    EXPECT_EQ(table.RowInt(0, kHaikuStatus, -9), 0);
    SearchIndexFiles files;
    ASSERT_EQ(files.Load(Index(0).c_str()), 0);
    EXPECT_GT(files.Word(kWordHaiku).GetAttr(1), 0);
    EXPECT_FALSE(pfs::exists(Body(0) + ".old"));
    EXPECT_FALSE(pfs::exists(Index(0) + ".old"));

    EXPECT_EQ(c.ConvertOld(folder_.file("none").c_str(), Index(0).c_str(), work.c_str(), Version(0).c_str(), 0),
              -(10100 + 1));
}

}  // namespace
