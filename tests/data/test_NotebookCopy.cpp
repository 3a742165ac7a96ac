// Copying haiku into another notebook (duplicates, chains, a target
// without index, the literal duplicate check, too little disk space and
// failed writes through the fault seam, the progress window above 1000
// haiku) and "work.csv" decoded with iconv and compared line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "HaikuTestUtil.h"
#include "NotebookTestUtil.h"
#include "data/ListFilter.h"
#include "data/NotebookCopy.h"
#include "base/core/ProgressDlg.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "platform/fs/FaultSeam.h"
#include "platform/ui/port/UiPort.h"
#include "support/FakeProgressWindow.h"

using notebooktest::Haiku;
using pfs::fault::Op;

namespace {

using FakeWindow = testsupport::FakeProgressWindow;

// A parent of -2 marks a haiku that is derived from nothing, and -1 one whose link is open: it is
// derived, but the parent's id is not filled in until an index update.
Haiku H(const char* text, int32_t parent = -2, bool hasDerived = false)
{
    Haiku h;
    h.text = text;
    h.parent = parent;
    h.hasDerived = hasDerived;
    return h;
}

// Works on its own copy, so it can be wrapped around H() inside a list of haiku.
Haiku WithStatus(Haiku h, int32_t status)
{
    h.status = status;
    return h;
}

// Plain literals are CP932 here, while the decoded "work.csv" is UTF-8. The u8 literals give the
// expected bytes, and the cast turns them into an ordinary string for the comparison.
std::string U8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

// Fixture with two sides: notebook 0 is open and is the source, its haiku in the shared table,
// while the targets are other notebooks that exist only as files. A copy is therefore checked by
// loading the target's file again.
class NotebookCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.Make(0);
        notebooktest::NotebookFolder::Open(0);
    }
    void TearDown() override
    {
        // The key query, era setting, haiku table, search index and list filter all outlive a
        // test, so each is put back here.
        SetShiftKeyQuery(nullptr);
        SetSettingInt(kSetEraDisplay, 1);
        SD_honbun_table()->Create();
        ResetSearchIndex();
        ShowAllHaiku();
    }

    // The open notebook 0, indexed.
    void Source(const std::vector<Haiku>& haiku)
    {
        // The table is filled before the index is updated, because the update gives the haiku
        // their ids and closes the open links: a parent of -1 in row 1 becomes 0, the id of row 0.
        notebooktest::Fill(*SD_honbun_table(), haiku);
        ASSERT_EQ(ResetSearchIndex(), 0);
        ShowAllHaiku();
        ASSERT_EQ(UpdateSearchIndex(), 0);
    }
    // Notebook `number` holding the haiku; with an index (then all indexed)
    // or without index files (statuses as given).
    void Target(int32_t number, const std::vector<Haiku>& haiku, bool withIndex)
    {
        folder_.Make(number);
        CHaikuTable t;
        notebooktest::Fill(t, haiku);
        const std::string body = notebooktest::NotebookFolder::Body(number);
        // The index is built from the saved file, not from the table in memory, so the save has to
        // come first.
        ASSERT_EQ(t.Save(body.c_str()), 0);
        if (withIndex) {
            ASSERT_EQ(InitIndexBuild(), 0);
            ASSERT_EQ(RebuildIndex(body.c_str()), 0);
            ASSERT_EQ(SaveIndexFiles(notebooktest::NotebookFolder::IndexFolder(number).c_str()), 0);
        }
    }
    // Loads the target from disk and returns its texts in row order. When asked, it also tells
    // whether the file carries the mark that calls for a new indexing.
    static std::vector<std::string> TargetTexts(int32_t number, bool* mark = nullptr)
    {
        CHaikuTable t;
        EXPECT_EQ(t.Load(notebooktest::NotebookFolder::Body(number).c_str()), 0);
        if (mark) *mark = t.TakeReindexMark() != 0;
        return haikutest::Texts(t);
    }

    notebooktest::NotebookFolder folder_;
};

// Of the three chosen haiku, row 1 is already in the target. It moves from the chosen rows to the
// skipped ones, leaving {0, 2}, and these two are appended behind the target's own haiku as rows 2
// and 3.
TEST_F(NotebookCopyTest, DuplicatesAreSkippedAndTheTargetIsReindexedLater)
{
    Source({H("春の海"), H("古池や"), H("閑さや")});
    Target(1, {H("古池や"), H("夏草や")}, true);
    const std::string before = notebooktest::ReadAll(notebooktest::NotebookFolder::Body(0));
    CBitSet rows, skipped;
    haikutest::SetBits(rows, {0, 1, 2});
    ASSERT_EQ(CopyToNotebook(&rows, &skipped, 1, nullptr, "t", "x", 0), 0);
    EXPECT_EQ(haikutest::Bits(skipped), std::vector<int32_t>{1});
    EXPECT_EQ(haikutest::Bits(rows), (std::vector<int32_t>{0, 2}));
    bool mark = false;
    EXPECT_EQ(TargetTexts(1, &mark), (std::vector<std::string>{"古池や", "夏草や", "春の海", "閑さや"}));
    EXPECT_TRUE(mark);
    CHaikuTable t;
    ASSERT_EQ(t.Load(notebooktest::NotebookFolder::Body(1).c_str()), 0);
    // The copies arrive as new haiku without an id. The ids of the source mean nothing in the
    // target, whose own index update has to assign them.
    for (int32_t r : {2, 3}) {
        EXPECT_EQ(t.RowInt(r, kHaikuStatus, -9), kStatusNew) << r;
        EXPECT_EQ(t.RowInt(r, kHaikuId, -9), -1) << r;
    }
    // The open notebook is not changed.
    EXPECT_EQ(notebooktest::ReadAll(notebooktest::NotebookFolder::Body(0)), before);
    EXPECT_EQ(SD_honbun_info(5), 3);
}

TEST_F(NotebookCopyTest, ChainsAreSkippedWholeAndCopiedWithOpenLinks)
{
    // Rows 0-1 and 3-4 are chains; the target holds the derived text of the
    // first chain.
    Source({H("親の句", -2, true), H("子の句", -1), H("別の句"), H("二の親", -2, true), H("二の子", -1)});
    ASSERT_EQ(SD_honbun_table()->RowInt(1, kHaikuParentId, -9), 0);
    Target(1, {H("子の句")}, true);
    CBitSet rows, skipped;
    haikutest::SetBits(rows, {0, 1, 2, 3, 4});
    ASSERT_EQ(CopyToNotebookDirect(&rows, &skipped, 1), 0);
    // Only row 1, the derived haiku, is in the target, but its parent in row 0 is skipped with it:
    // a chain is copied whole or not at all.
    EXPECT_EQ(haikutest::Bits(skipped), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(haikutest::Bits(rows), (std::vector<int32_t>{2, 3, 4}));
    CHaikuTable t;
    ASSERT_EQ(t.Load(notebooktest::NotebookFolder::Body(1).c_str()), 0);
    EXPECT_EQ(haikutest::Texts(t), (std::vector<std::string>{"子の句", "別の句", "二の親", "二の子"}));
    EXPECT_TRUE(t.RowHas(2, kHaikuHasDerived));       // the mark stays
    EXPECT_EQ(t.RowInt(3, kHaikuParentId, -9), -1);  // the link is open

    // Opened, the target's index update links the derived haiku to the
    // copied parent before it.
    notebooktest::NotebookFolder::Open(1);
    // The update works on the open notebook's table and index, so both are loaded first. The
    // copied parent then stands in row 2 and its derived haiku in row 3.
    ASSERT_EQ(SD_honbun_load(), 0);
    ASSERT_EQ(SD_honbun_info(7), 1);
    ASSERT_EQ(LoadSearchIndex(), 0);
    ASSERT_EQ(RunSearchIndexUpdate(nullptr, "t", "x", 0), 0);
    CHaikuTable& open = *SD_honbun_table();
    // The link must hold the id the parent received in this notebook, not the one it had in the
    // source.
    EXPECT_EQ(open.RowInt(3, kHaikuParentId, -9), open.RowInt(2, kHaikuId, -9));
}

TEST_F(NotebookCopyTest, DeletedHaikuInAChainTakeNoPart)
{
    // Two chains; 子の一 and 二の子 are deleted and retired by the index
    // update (status 3), 子の二 deleted since (status 4); none is purged.
    // The target holds 子の一's text and 二の親.
    Source({H("親の句", -2, true), H("子の一", -1), H("子の二", -1), H("子の三", -1), H("別の句"),
            H("二の親", -2, true), H("二の子", -1)});
    // The deletions are made in two steps with an index update between them. Rows 1 and 6 are
    // thereby retired to status 3, while row 2, deleted afterwards, still waits in status 4. Both
    // states have to be left out of a copy.
    CBitSet gone;
    haikutest::SetBits(gone, {1, 6});
    ASSERT_EQ(SD_honbun_del(&gone), 0);
    ASSERT_EQ(UpdateSearchIndex(), 0);
    haikutest::SetBits(gone, {2});
    ASSERT_EQ(SD_honbun_del(&gone), 0);
    for (int32_t r : {1, 6}) ASSERT_EQ(SD_honbun_table()->RowInt(r, kHaikuStatus, -9), kStatusDeleted) << r;
    ASSERT_EQ(SD_honbun_table()->RowInt(2, kHaikuStatus, -9), kStatusDeletePending);
    Target(1, {H("子の一"), H("二の親")}, true);
    CBitSet rows, skipped;
    haikutest::SetBits(rows, {0, 5});
    // Choosing the two parents widens the set to their whole chains, deleted members included. The
    // copy must therefore drop those itself.
    ASSERT_EQ(SD_honbun_expand(&rows, 0), 3);  // the widening takes them along
    ASSERT_EQ(haikutest::Bits(rows), (std::vector<int32_t>{0, 1, 2, 3, 5, 6}));
    ASSERT_EQ(CopyToNotebookDirect(&rows, &skipped, 1), 0);
    // Neither copied nor skipped: the first chain goes without them, the
    // second is skipped for its parent alone.
    EXPECT_EQ(haikutest::Bits(skipped), std::vector<int32_t>{5});
    // Row 1 has the same text as a haiku in the target, but being deleted it does not hold its
    // chain back: rows 0 and 3 are copied. Row 5 is a real duplicate, and its deleted child in row
    // 6 appears in neither set.
    EXPECT_EQ(haikutest::Bits(rows), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(TargetTexts(1), (std::vector<std::string>{"子の一", "二の親", "親の句", "子の三"}));
}

// The four haiku of the target differ in status. New and changed ones are compared directly, so
// rows 1 and 2 are skipped. The texts of rows 0 and 3 occur only under the statuses deleted and
// indexed, and without an index those are not found.
TEST_F(NotebookCopyTest, TargetWithoutIndexComparesItsNewHaiku)
{
    Source({H("一の句"), H("二の句"), H("三の句"), H("四の句")});
    Target(1, {WithStatus(H("二の句"), kStatusNew), WithStatus(H("三の句"), kStatusChanged),
               WithStatus(H("四の句"), kStatusIndexed), WithStatus(H("一の句"), kStatusDeleted)},
           false);
    CBitSet rows, skipped;
    haikutest::SetBits(rows, {0, 1, 2, 3});
    ASSERT_EQ(CopyToNotebookDirect(&rows, &skipped, 1), 0);
    // Without an index only the new and changed haiku count.
    EXPECT_EQ(haikutest::Bits(skipped), (std::vector<int32_t>{1, 2}));
    // The target's four haiku, the deleted one among them, and the two copies.
    EXPECT_EQ(TargetTexts(1).size(), 6u);
}

// The signs ? and * are ordinary characters here. As a pattern, "*" would match every haiku of the
// target and row 2 would be skipped. Taken literally, only row 1 has an equal in the target.
TEST_F(NotebookCopyTest, TheDuplicateCheckTakesTheTextAsItStands)
{
    Source({H("古池や蛙"), H("古池や?"), H("*")});
    Target(1, {H("古池や?"), H("*印")}, true);
    CBitSet rows, skipped;
    haikutest::SetBits(rows, {0, 1, 2});
    ASSERT_EQ(CopyToNotebookDirect(&rows, &skipped, 1), 0);
    EXPECT_EQ(haikutest::Bits(skipped), std::vector<int32_t>{1});
}

// Whatever step fails, the target's bytes stay the same and no half-written "_$$$" file remains
// beside it. This holds because the new content goes to a separate file that is renamed over the
// old one only at the end.
TEST_F(NotebookCopyTest, FailuresLeaveTheTargetFileAsItWas)
{
    Source({H("春の海"), H("古池や")});
    Target(1, {H("夏草や")}, true);
    const std::string body = notebooktest::NotebookFolder::Body(1);
    const std::string before = notebooktest::ReadAll(body);
    // An expected value of -1 stands for a code between 5010 and 5014, where the exact one depends
    // on the step that failed.
    const struct {
        const char* what;
        Op op;
        int err;
        int32_t expected;
    } cases[] = {
        {"too little disk space", Op::FreeSpace, 0, 999},
        {"the new file cannot be renamed into place", Op::Rename, EIO, 5010},
        {"the disk fills up while writing", Op::Write, ENOSPC, -1},
        {"the new file cannot be created", Op::Open, EACCES, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBitSet rows, skipped;
        haikutest::SetBits(rows, {0, 1});
        int32_t rc;
        {
            // The seam ends with this block, so the checks below read the files without injected
            // failures.
            pfs::fault::Scope seam;
            if (c.op == Op::FreeSpace) {
                pfs::fault::setFreeSpace(100);
            } else if (c.op == Op::Open) {
                // The target's body and its three index files are read first.
                pfs::fault::failAt(Op::Open, 5, c.err, -1);
            } else {
                pfs::fault::failAt(c.op, 1, c.err, -1);
            }
            rc = CopyToNotebookDirect(&rows, &skipped, 1);
        }
        if (c.expected > 0) {
            EXPECT_EQ(rc, c.expected);
        } else {
            EXPECT_GE(rc, 5010);
            EXPECT_LE(rc, 5014);
        }
        EXPECT_TRUE(notebooktest::ReadAll(body) == before);
        EXPECT_FALSE(pfs::exists(body + "_$$$"));
    }
}

// The program ends during a copy (a stop lasts for the rest of the
// process, so it runs in a process of its own): the copy gives up and the
// target is left as it was.
TEST_F(NotebookCopyTest, ACopyStoppedAsTheProgramEndsWritesNothing)
{
    std::vector<Haiku> haiku;
    // The texts 句0 to 句1099 all differ from the target's 夏草や, so a copy that went on regardless
    // would be sure to change the file.
    for (int i = 0; i < 1100; ++i) haiku.push_back(H(("句" + std::to_string(i)).c_str()));
    Source(haiku);
    Target(1, {H("夏草や")}, true);
    const std::string body = notebooktest::NotebookFolder::Body(1);
    const std::string before = notebooktest::ReadAll(body);
    // The stop comes before the copy is called, inside the child process. The child checks both
    // the return code and the target's bytes and reports through its exit code.
    EXPECT_EXIT(
        {
            CBitSet rows(kIdSetBytes);
            CBitSet skipped;
            for (int i = 0; i < 1100; ++i) rows.Set(i);
            ProgressDlgStop();
            const int32_t rc = CopyToNotebookDirect(&rows, &skipped, 1);
            const bool untouched = notebooktest::ReadAll(body) == before;
            if (rc != kCopyStopped || !untouched) {
                std::fprintf(stderr, "rc %d, target untouched %d\n", rc, int(untouched));
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The files are damaged one after another without being repaired. The index is still broken when
// the body is spoiled and then removed, yet the codes 5001 and 5000 are those of the body: it is
// read before the index.
TEST_F(NotebookCopyTest, TargetsThatCannotBeRead)
{
    Source({H("春の海")});
    CBitSet rows, skipped;
    haikutest::SetBits(rows, {0});
    EXPECT_EQ(CopyToNotebookDirect(&rows, &skipped, 5), 1);
    Target(1, {H("夏草や")}, true);
    ASSERT_TRUE(pfs::writeFile(notebooktest::NotebookFolder::IndexFolder(1) + "/000.index", std::string("xyz")));
    EXPECT_EQ(CopyToNotebookDirect(&rows, &skipped, 1), 1119);  // CIndexFile::Open's code
    ASSERT_TRUE(pfs::writeFile(notebooktest::NotebookFolder::Body(1), std::string("not a table")));
    EXPECT_EQ(CopyToNotebookDirect(&rows, &skipped, 1), 5001);
    ASSERT_TRUE(pfs::removeFile(notebooktest::NotebookFolder::Body(1)));
    EXPECT_EQ(CopyToNotebookDirect(&rows, &skipped, 1), 5000);
}

// One haiku more than the 1000 that are copied without a window. 句7 is already in the target, so
// 1000 are added to its single haiku, which makes the 1001 counted below.
TEST_F(NotebookCopyTest, LargeSelectionsAreCopiedUnderTheProgressWindow)
{
    std::vector<Haiku> haiku;
    for (int i = 0; i < 1001; ++i) haiku.push_back(H(("句" + std::to_string(i)).c_str()));
    Source(haiku);
    Target(1, {H("句7")}, true);
    CBitSet rows(kIdSetBytes), skipped;
    for (int i = 0; i < 1001; ++i) rows.Set(i);
    FakeWindow window;
    uiport::ports().progress.store(&window);
    const int32_t rc = CopyToNotebook(&rows, &skipped, 1, nullptr, "題", "コピーします。", uiport::kIconApplication);
    uiport::ports().progress.store(nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(window.runs, 1);
    EXPECT_EQ(window.opened.title, "題");
    EXPECT_EQ(window.opened.line[0], "コピーします。");
    EXPECT_EQ(window.opened.line[1], "しばらくお待ち下さい。");
    EXPECT_EQ(window.opened.abortMode, 1);
    EXPECT_EQ(window.opened.fontPoints, 14);
    ASSERT_FALSE(window.positions.empty());
    // The bar may stand still but must never run backwards, and it has to arrive at the end or one
    // step before it.
    for (size_t i = 1; i < window.positions.size(); ++i) EXPECT_LE(window.positions[i - 1], window.positions[i]);
    EXPECT_GE(window.positions.back(), 99);
    EXPECT_EQ(haikutest::Bits(skipped), std::vector<int32_t>{7});
    EXPECT_EQ(TargetTexts(1).size(), 1001u);

    // Exactly 1000 are copied at once.
    rows.ClearAll();
    // The set is filled afresh because the first copy took row 7 out of it. The window is the same
    // object as before, so its count of one run means that this copy did not open it.
    for (int i = 0; i < 1000; ++i) rows.Set(i);
    uiport::ports().progress.store(&window);
    EXPECT_EQ(CopyToNotebook(&rows, &skipped, 1, nullptr, "題", "x", 0), 0);
    uiport::ports().progress.store(nullptr);
    EXPECT_EQ(window.runs, 1);
}

// ---- "work.csv" ----------------------------------------------------------------

std::vector<std::string> Lines(const std::string& utf8)
{
    // Cuts the text at each CR LF and demands that the last line is closed too. For "a\r\nb\r\n"
    // the pieces are a and b, and the search ends at 6, the size of the text. Anything left over
    // fails the check.
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = utf8.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(utf8.substr(from, at - from));
    EXPECT_EQ(from, utf8.size()) << "text after the last line end";
    return out;
}

// Adds the export to the fixture: Write() puts notebook 1 into "work.csv" in the folder "work",
// and WrittenLines() decodes the file and splits it.
class WorkFileTest : public NotebookCopyTest {
protected:
    std::string Written() { return notebooktest::ReadAll(folder_.file("work") + "/work.csv"); }
    std::vector<std::string> WrittenLines() { return Lines(notebooktest::ToUtf8(Written())); }
    int32_t Write() { return WriteNotebookText(1, folder_.file("work").c_str(), "work.csv"); }
};

// Eight haiku give six lines under the heading, since the deleted one and the one waiting for
// deletion are left out. A derived haiku starts with a full-width blank. An empty text or author
// keeps its tab, so the columns stay in place.
TEST_F(WorkFileTest, LinesOfTheNotebook)
{
    Haiku a = H("古池や蛙飛びこむ水の音");
    a.author = "芭蕉";
    a.date = CDateTime(2020, 3, 1);
    Haiku derived = H("古池や蛙飛び込む水の音", -1);
    derived.author = "芭蕉";
    Haiku empty = H("");
    empty.author = "無名";
    Haiku noAuthor = H("閑さや");
    Target(1, {a, derived, WithStatus(H("消した句"), kStatusDeleted), WithStatus(H("消す句"), kStatusDeletePending),
               empty, noAuthor, WithStatus(H("改めた句"), kStatusChanged), WithStatus(H("新しい句"), kStatusNew)},
           false);
    ASSERT_EQ(Write(), 0);
    const std::string bytes = Written();
    // Checks the raw bytes before any decoding: in CP932 the heading takes 2 + 1 + 1 + 4 + 2 = 10
    // bytes, line end included.
    EXPECT_EQ(bytes.substr(0, 10), "帳1\t作者\r\n");
    EXPECT_EQ(WrittenLines(), (std::vector<std::string>{
                                  U8(u8"帳1\t作者"),
                                  U8(u8"古池や蛙飛びこむ水の音\t芭蕉"),
                                  U8(u8"　古池や蛙飛び込む水の音\t芭蕉"),
                                  U8(u8"\t無名"),
                                  U8(u8"閑さや\t"),
                                  U8(u8"改めた句\t"),
                                  U8(u8"新しい句\t"),
                              }));

    // With the Shift key held the date follows, by the era setting.
    SetShiftKeyQuery([] { return 1; });
    ASSERT_EQ(Write(), 0);
    std::vector<std::string> lines = WrittenLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], U8(u8"古池や蛙飛びこむ水の音\t芭蕉\t令和 2年03月01日"));
    // A haiku without a date still gets the second tab, with nothing behind it.
    EXPECT_EQ(lines[2], U8(u8"　古池や蛙飛び込む水の音\t芭蕉\t"));
    // The same date in the western form; only the setting has changed since the last write.
    SetSettingInt(kSetEraDisplay, 0);
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(WrittenLines()[1], U8(u8"古池や蛙飛びこむ水の音\t芭蕉\t2020年03月01日"));
}

// Tabs and line ends inside a field would start a new column or line, so each of them, like the
// byte 1A, is written as one blank. A lead byte at the end of a field becomes a blank as well, as
// it could otherwise be read together with the separator that follows.
TEST_F(WorkFileTest, FieldsNeverShift)
{
    Haiku h = H("古池や\t蛙\r飛びこむ\n水の\x1A音");
    h.author = "芭\t蕉";
    Haiku lead = H("閑さや");
    lead.author = "蕪\x82";  // a lead byte without its second byte
    Target(1, {h, lead}, false);
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(WrittenLines(), (std::vector<std::string>{U8(u8"帳1\t作者"), U8(u8"古池や 蛙 飛びこむ 水の 音\t芭 蕉"),
                                                        U8(u8"閑さや\t蕪 ")}));
}

TEST_F(WorkFileTest, TheFixtureNotebookLineByLine)
{
    std::vector<Haiku> haiku = notebooktest::FixtureHaiku();
    // Makes haiku 4, 13, 22 and so on derived, so that the leading blank is tested among ordinary
    // lines.
    for (size_t i = 4; i < haiku.size(); i += 9) haiku[i].parent = -1;
    Target(1, haiku, false);
    SetShiftKeyQuery([] { return 1; });
    SetSettingInt(kSetEraDisplay, 0);
    ASSERT_EQ(Write(), 0);
    const std::vector<std::string> lines = WrittenLines();
    ASSERT_EQ(lines.size(), haiku.size() + 1);
    for (size_t i = 0; i < haiku.size(); ++i) {
        const Haiku& h = haiku[i];
        char date[32] = "";
        // An undated haiku leaves the buffer empty, which matches a line that ends with the tab.
        if (!h.date.IsEmpty()) std::snprintf(date, sizeof date, "%d年%02d月%02d日", h.date.year, h.date.month, h.date.day);
        const std::string expected = (h.parent != -2 ? U8(u8"　") : "") + notebooktest::ToUtf8(h.text) + "\t" +
                                     notebooktest::ToUtf8(h.author) + "\t" + notebooktest::ToUtf8(date);
        EXPECT_EQ(lines[i + 1], expected) << i;
    }
}

TEST_F(WorkFileTest, TheFolderIsEmptiedOrMadeAndRemovedOnFailure)
{
    Target(1, {H("古池や")}, false);
    const std::string work = folder_.file("work");
    // Old content of both kinds, a file and a subfolder with a file in it. Afterwards "work.csv"
    // must be alone in the folder.
    ASSERT_TRUE(pfs::makeDirs(work + "/old"));
    ASSERT_TRUE(pfs::writeFile(work + "/old/a.txt", "a"));
    ASSERT_TRUE(pfs::writeFile(work + "/b.txt", "b"));
    ASSERT_EQ(Write(), 0);
    std::vector<pfs::DirEntry> entries;
    ASSERT_TRUE(pfs::listDir(work, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "work.csv");

    // None of the three levels exists yet; the export makes them all.
    const std::string deep = folder_.file("a/b/c");
    EXPECT_EQ(WriteNotebookText(1, deep.c_str(), "work.csv"), 0);
    EXPECT_TRUE(pfs::isFile(deep + "/work.csv"));

    // A notebook not in the list: 4, and the folder is gone.
    EXPECT_EQ(WriteNotebookText(9, work.c_str(), "work.csv"), 4);
    // The folder held the good file of the first write, and the failed export removes that along
    // with the folder.
    EXPECT_FALSE(pfs::exists(work));
    // A body too short to be a table: the code of the failed load is passed on, and again no
    // folder is left.
    ASSERT_TRUE(pfs::writeFile(notebooktest::NotebookFolder::Body(1), std::string("zfv2")));
    EXPECT_EQ(Write(), 5006);
    EXPECT_FALSE(pfs::exists(work));
}

TEST_F(WorkFileTest, ReadAndWriteFailuresAreReported)
{
    std::vector<Haiku> haiku = notebooktest::FixtureHaiku();
    Target(1, haiku, false);
    const std::string work = folder_.file("work");
    const struct {
        const char* what;
        Op op;
        int n;
        int32_t expected;
    } cases[] = {
        {"the folder cannot be made", Op::MakeDir, 1, 1},
        {"the folder cannot be emptied", Op::Remove, 1, 2},
        {"the file cannot be opened", Op::Open, 1, 3},
        {"the disk fills up", Op::Write, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying can fail only if something is there to remove, and the row before leaves no
        // folder behind.
        if (c.op == Op::Remove) {
            ASSERT_TRUE(pfs::makeDirs(work));
            ASSERT_TRUE(pfs::writeFile(work + "/left.txt", "x"));
        }
        int32_t rc;
        {
            pfs::fault::Scope seam;
            // The removal fails just once, so that the clean-up after the failure can still take
            // the folder away, as checked below. The other operations go on failing.
            pfs::fault::failAt(c.op, c.n, ENOSPC, c.op == Op::Remove ? 1 : -1);
            rc = Write();
        }
        if (c.expected > 0) {
            EXPECT_EQ(rc, c.expected);
        } else {
            // A full disk may show up at different steps of the writing, so a range of codes is
            // accepted.
            EXPECT_TRUE(rc >= 5 && rc <= 10) << rc;
        }
        EXPECT_FALSE(pfs::exists(work));
    }
    // Every write failing after the n-th: never reported as success.
    for (int n = 1; n < 200; n += 7) {
        pfs::fault::Scope seam;
        pfs::fault::failAt(Op::Write, n, ENOSPC, -1);
        const int32_t rc = Write();
        // The loop tries n = 1, 8, 15 and so on. Once n is larger than the number of writes the
        // export makes, no failure was injected and success is the right answer, so the loop ends
        // there.
        if (pfs::fault::injected(Op::Write) == 0) break;
        EXPECT_NE(rc, 0) << n;
    }
}

}  // namespace
