// The collection file: golden bytes packed by tests/collection/fixtures/
// make_fixtures.py, round trips, the refusals of save and load, the table of
// malformed files and failures of the disk through the fault seam.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "PlenarTestSupport.h"
#include "collection/PlenarData.h"
#include "collection/PlenarFile.h"
#include "platform/fs/FaultSeam.h"

using plenartest::ExpectSameCollection;
using plenartest::FixtureBytes;
using plenartest::FixturePath;
using plenartest::ItemData;
using plenartest::RecordingUi;

namespace {

// Checks how a collection is written to its binary file and read back. The fixture's collection is
// filled in memory, saved into a temporary folder and compared with stored golden bytes, or a
// stored file is loaded and compared field by field. A refusal shows itself in the return value of
// 1 and in the message kept by the recording UI. That UI and the start folder must be set before a
// save, since the forbidden data folder is judged from the start folder. The tests after the
// fixture class load malformed files into collections of their own.
class PlenarFileTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        data.SetUi(&ui);
        data.SetStartFolder(dir.path());
    }
    void AddCover()
    {
        data.Pages().push_back(std::make_unique<CollectionPage>());
    }
    std::unique_ptr<CollectionItem> Text(const std::string& text, int slot, int size, float x,
                                         float y)
    {
        return CPlenarData::NewTextItem(text, slot, size, x, y);
    }

    RecordingUi ui;
    CPlenarData data;
};

TEST_F(PlenarFileTest, EmptyCoverIsTheGoldenBytes)
{
    AddCover();
    // Set by hand, so the 0 expected after the save proves that saving clears the flag.
    data.SetModified(1);
    ASSERT_EQ(data.Save(dir.file("a.pld")), 0);
    const std::string bytes = dir.read("a.pld");
    EXPECT_EQ(bytes.size(), 184u);
    EXPECT_EQ(bytes, FixtureBytes("pld/golden_empty_cover.pld"));
    EXPECT_EQ(data.Modified(), 0);
    EXPECT_TRUE(ui.messages.empty());
    // One wait covers the whole save, and open must be back at 0 afterwards.
    EXPECT_EQ(ui.waits, 1);
    EXPECT_EQ(ui.open, 0);
}

TEST_F(PlenarFileTest, OneTextItemIsTheGoldenBytes)
{
    AddCover();
    data.AddTextItem(data.Page(0), "春", 8, 45, 20);
    ASSERT_EQ(data.Save(dir.file("a.pld")), 0);
    const std::string bytes = dir.read("a.pld");
    // One item holding a single two-byte character adds 66 bytes to the 184 of the empty cover.
    EXPECT_EQ(bytes.size(), 250u);
    EXPECT_EQ(bytes, FixtureBytes("pld/golden_haru.pld"));
}

// The collection that golden_full.pld holds, built field by field.
void BuildFull(CPlenarData& data)
{
    CollectionSettings& s = data.settings;
    // The names differ in length, so a wrong length for one of them would shift everything written
    // after it.
    s.faces = {"ＭＳ ゴシック", "", "@ＭＳ 明朝", "@IPAex明朝", "A", "@ＭＳ Ｐゴシック"};
    s.coverColor = 0x00C0FFEE;
    s.pageColor = 0x00123456;
    s.numberPosition = 1;
    s.margins = {20, 21, 22, 23};
    // Negative numbers and both ends of the 32-bit range show whether sign and full width survive.
    s.reserved = {1, -2, 3, -4, 5, 0x7FFFFFFF, INT32_MIN, 8};

    auto cover = std::make_unique<CollectionPage>();
    std::memcpy(cover->reserved.data(), "PAGE0res", 8);
    auto title = CPlenarData::NewTextItem("春夏", 1, 8, 45, 20);
    title->reserved1 = {1, 2, 3, 4, 5, 6, 7};
    title->reserved2 = 77;
    cover->items.push_back(std::move(title));
    data.Pages().push_back(std::move(cover));

    auto second = std::make_unique<CollectionPage>();
    second->reserved = {1, 2, 3, 4, 5, 6, 7, 8};
    auto picture = std::make_unique<CollectionItem>();
    picture->kind = kItemPicture;
    picture->x = 10.5f;
    picture->y = 12.25f;
    picture->w = 50;
    picture->h = 30;
    picture->characters = 2;
    picture->lines = 1;
    const std::string bmp = FixtureBytes("pictures/tiny.bmp");
    // The extra byte keeps a zero behind the data. dataLength leaves it out, so a picture of 62
    // bytes occupies 63.
    picture->data.reset(new char[bmp.size() + 1]);
    std::memcpy(picture->data.get(), bmp.c_str(), bmp.size() + 1);
    picture->dataLength = static_cast<int32_t>(bmp.size());
    second->items.push_back(std::move(picture));
    // This item has no data block at all, unlike a text item whose block has length 0. Its width
    // of 6 is one line at size 6, and its height is 0 as it has no characters.
    auto bare = std::make_unique<CollectionItem>();
    bare->x = 90;
    bare->y = 10;
    bare->w = 6;
    bare->h = 0;
    bare->fontSlot = 5;
    bare->size = 6;
    bare->lines = 1;
    second->items.push_back(std::move(bare));
    data.Pages().push_back(std::move(second));
}

// Compares byte by byte, so a field written in the wrong place is reported by the offset of the
// first difference.
TEST_F(PlenarFileTest, EveryFieldIsWrittenWhereTheLayoutPutsIt)
{
    BuildFull(data);
    ASSERT_EQ(data.Save(dir.file("full.pld")), 0);
    const std::string want = FixtureBytes("pld/golden_full.pld");
    const std::string got = dir.read("full.pld");
    // The sizes must agree before the loop, because got is indexed by the length of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(got[i]), static_cast<unsigned char>(want[i]))
            << "byte " << i;
}

// Starts with the modified flag set, so the 0 afterwards comes from the load. BuildFull supplies
// the expected pages, which ties reading and writing to the same description.
TEST_F(PlenarFileTest, GoldenFileLoadsEveryField)
{
    data.SetModified(1);
    ASSERT_EQ(data.Load(FixturePath("pld/golden_full.pld")), 0);
    EXPECT_EQ(data.Modified(), 0);
    EXPECT_EQ(data.UndoSteps(), 0);
    CPlenarData built;
    BuildFull(built);
    ExpectSameCollection(built, data);
    // Every item comes without a decoded picture; an item with D = 0 has
    // no data.
    const CollectionItem& picture = *data.Page(1)->items[0];
    EXPECT_FALSE(picture.picture);
    EXPECT_EQ(picture.dataLength, 62);
    // Reads one byte past dataLength: the loader has to put a zero there, as BuildFull does.
    EXPECT_EQ(picture.data[62], '\0');
    EXPECT_FALSE(data.Page(1)->items[1]->HasData());
    EXPECT_EQ(data.Page(1)->items[1]->dataLength, 0);
    EXPECT_TRUE(ui.messages.empty());
}

// Saves hand-built, imported and empty pages, loads them into a second collection and saves that
// again. Equal bytes in both files show that the reader kept everything the writer puts out.
TEST_F(PlenarFileTest, RoundTripKeepsPagesItemsAndSettings)
{
    BuildFull(data);
    data.importPos = {20, 80, 10, 110, 10};
    const int flags[3] = {1, 1, 1};
    // The result counts the lines used: the title line and seven haiku make 8.
    ASSERT_EQ(data.ImportTabFile(FixturePath("csv/work_seven.csv"), 3, 1, flags), 8);
    data.InsertPage(3);
    ASSERT_EQ(data.Save(dir.file("round")), 0);
    EXPECT_TRUE(dir.exists("round.pld"));

    CPlenarData back;
    back.SetUi(&ui);
    ASSERT_EQ(back.Load(dir.file("round.pld")), 0);
    ExpectSameCollection(data, back);
    for (const auto& page : back.Pages())
        for (const auto& item : page->items) EXPECT_FALSE(item->picture);
    EXPECT_EQ(back.Modified(), 0);
    EXPECT_EQ(back.UndoSteps(), 0);

    // Writing what was read gives the same bytes again.
    ASSERT_EQ(back.Save(dir.file("again.pld")), 0);
    EXPECT_EQ(dir.read("again.pld"), dir.read("round.pld"));
}

// Load puts the pages of the file behind those already there, so the old cover stays page 0 and
// the loaded cover becomes page 1. To replace a collection, call FreeAll first.
TEST_F(PlenarFileTest, LoadAppendsToThePagesAlreadyThere)
{
    AddCover();
    data.Page(0)->items.push_back(Text("前", 1, 8, 45, 20));
    ASSERT_EQ(data.Load(FixturePath("pld/golden_haru.pld")), 0);
    ASSERT_EQ(data.PageCount(), 2);
    EXPECT_EQ(ItemData(*data.Page(0)->items[0]), "前");
    EXPECT_EQ(ItemData(*data.Page(1)->items[0]), "春");
}

// The last extension decides, whatever the case of its letters: caps.PLD is kept, while
// dots.pld.bak ends in bak and gets .pld added.
TEST_F(PlenarFileTest, ExtensionIsAddedUnlessItIsPld)
{
    AddCover();
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"plain", "plain.pld"},
        {"caps.PLD", "caps.PLD"},
        {"mixed.Pld", "mixed.Pld"},
        {"notes.txt", "notes.txt.pld"},
        {"dots.pld.bak", "dots.pld.bak.pld"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(data.Save(dir.file(c.given)), 0) << c.given;
        EXPECT_TRUE(dir.exists(c.written)) << c.given;
    }
    EXPECT_FALSE(dir.exists("plain"));
    EXPECT_FALSE(dir.exists("notes.txt"));
}

// Save refuses the folder Data under the start folder in the spellings tried here, and the folders
// below it. The modified flag stays set, as nothing was stored.
TEST_F(PlenarFileTest, TheDataFolderAndBelowAreRefused)
{
    AddCover();
    data.SetModified(1);
    for (const char* sub : {"Data", "DATA", "data/sub", "Data/a/b"}) {
        // The folder must exist, or the save would fail for want of a folder and prove nothing
        // about the refusal.
        ASSERT_TRUE(pfs::makeDirs(dir.file(sub).c_str()));
        ui.messages.clear();
        EXPECT_EQ(data.Save(dir.file(sub) + "/c.pld"), 1) << sub;
        ASSERT_EQ(ui.messages.size(), 1u) << sub;
        EXPECT_EQ(ui.messages[0].first, "このフォルダには保存できません");
        EXPECT_EQ(ui.messages[0].second, kMbWarnClose);
        EXPECT_FALSE(dir.exists(std::string(sub) + "/c.pld"));
        // The refusal comes before the save begins its wait.
        EXPECT_EQ(ui.waits, 0);
    }
    EXPECT_EQ(data.Modified(), 1);
    // A folder whose name only begins with "Data" is not the data folder.
    ASSERT_TRUE(pfs::makeDirs(dir.file("Database").c_str()));
    EXPECT_EQ(data.Save(dir.file("Database/c.pld")), 0);
    EXPECT_EQ(data.Save(dir.file("c.pld")), 0);
    // Backslashes separate as well.
    std::string back = dir.path() + "\\Data\\c.pld";
    EXPECT_EQ(data.Save(back), 1);
}

// Opening fails in two ways: the parent folder is missing, or a folder already bears the target's
// name. Both give the same message and keep the modified flag.
TEST_F(PlenarFileTest, SaveThatCannotCreateItsFile)
{
    AddCover();
    data.SetModified(1);
    EXPECT_EQ(data.Save(dir.file("missing/a.pld")), 1);
    EXPECT_EQ(ui.Last(), "ファイルがオープンできません");
    ASSERT_TRUE(pfs::makeDir(dir.file("taken.pld").c_str()));
    EXPECT_EQ(data.Save(dir.file("taken.pld")), 1);
    EXPECT_EQ(ui.Last(), "ファイルがオープンできません");
    EXPECT_EQ(data.Modified(), 1);
}

// A save that fails in writing, syncing, closing or renaming must leave the old file as it was and
// no a.pld.$$$ beside it.
TEST_F(PlenarFileTest, FailedSaveKeepsTheOldFileAndStaysModified)
{
    AddCover();
    data.Page(0)->items.push_back(Text("旧", 1, 8, 45, 20));
    ASSERT_EQ(data.Save(dir.file("a.pld")), 0);
    const std::string old = dir.read("a.pld");
    // A block larger than the write buffer between small fields: three
    // writes in all (the fields before, the block, the fields after).
    data.AddTextItem(data.Page(0), std::string(100000, 'x'), 5, 10, 10);
    data.AddTextItem(data.Page(0), "後", 5, 10, 10);

    const struct {
        pfs::fault::Op op;
        int n;
        int err;
    } faults[] = {
        {pfs::fault::Op::Write, 1, ENOSPC},
        {pfs::fault::Op::Write, 2, ENOSPC},
        {pfs::fault::Op::Write, 3, EIO},
        {pfs::fault::Op::Sync, 1, EIO},
        {pfs::fault::Op::Close, 1, EIO},
        {pfs::fault::Op::Rename, 1, EIO},
    };
    for (const auto& f : faults) {
        pfs::fault::Scope seam;
        // Lets the n-th call of the operation fail with the given error. Write 2, for example, is
        // the block of 100000 bytes.
        pfs::fault::failAt(f.op, f.n, f.err);
        ui.messages.clear();
        EXPECT_EQ(data.Save(dir.file("a.pld")), 1);
        EXPECT_EQ(pfs::fault::injected(f.op), 1);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].first, "ファイルが書き込みできません");
        EXPECT_EQ(dir.read("a.pld"), old);
        EXPECT_FALSE(dir.exists("a.pld.$$$"));
        // AddTextItem set this flag above. A failed save that cleared it would make the changes
        // look stored.
        EXPECT_EQ(data.Modified(), 1);
        EXPECT_EQ(ui.open, 0);
    }
    // A full disk as the kernel reports it.
    {
        // On Linux a write to this device fails for lack of space. Where it cannot be opened, the
        // check is skipped.
        std::ofstream probe("/dev/full");
        if (probe) {
            pfs::File full;
            ASSERT_TRUE(full.open("/dev/full", pfs::OpenMode::ReadWrite));
            EXPECT_EQ(CPlenarFileWriter::Write(data, full), PldStatus::WriteFailed);
        }
    }
    EXPECT_EQ(data.Save(dir.file("a.pld")), 0);
    EXPECT_NE(dir.read("a.pld"), old);
}

// The contents fail at successive stages: 7 bytes are too few to pass as a collection, 8 pass that
// check but carry no version, and 17 pass both and then turn out damaged. The first two refusals
// clear the modified flag, while the third leaves it at 1.
TEST_F(PlenarFileTest, LoadRefusals)
{
    const struct {
        const char* bytes;
        size_t size;
        const char* message;
        int modifiedAfter;
    } cases[] = {
        {"#######", 7, "俳句集データではありません", 0},
        {"########", 8, "ファイルのバージョンが違います", 0},
        {"########652F001/\x90", 17, "ファイルが読込みできません", 1},
    };
    for (const auto& c : cases) {
        // The length is given explicitly, so the file gets exactly the bytes counted in the table.
        dir.write("x.pld", std::string(c.bytes, c.size));
        data.SetModified(1);
        ui.messages.clear();
        EXPECT_EQ(data.Load(dir.file("x.pld")), 1);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].first, c.message);
        EXPECT_EQ(ui.messages[0].second, kMbWarnClose);
        EXPECT_EQ(data.Modified(), c.modifiedAfter);
        EXPECT_EQ(data.PageCount(), 0);
        EXPECT_EQ(ui.open, 0);
    }
    ui.messages.clear();
    EXPECT_EQ(data.Load(dir.file("nothing.pld")), 1);
    EXPECT_EQ(ui.Last(), "ファイルがオープンできません");
}

// A read that fails midway keeps the pages completed before it. The reader is called directly for
// its status, then Load is tried with the very first read failing.
TEST_F(PlenarFileTest, ReadErrorKeepsThePagesReadSoFar)
{
    // Two pages, each with a picture large enough to be read apart from
    // the buffer, so that the second one needs a read of its own.
    AddCover();
    data.Pages().push_back(std::make_unique<CollectionPage>());
    for (int p = 0; p < 2; ++p) {
        auto item = std::make_unique<CollectionItem>();
        item->kind = kItemPicture;
        item->dataLength = 200000;
        item->data.reset(new char[200001]());
        data.Page(p)->items.push_back(std::move(item));
    }
    ASSERT_EQ(data.Save(dir.file("big.pld")), 0);

    CPlenarData back;
    back.SetUi(&ui);
    pfs::fault::Scope seam;
    pfs::fault::failAt(pfs::fault::Op::Read, 4, EIO);
    EXPECT_EQ(CPlenarFileReader::Read(back, dir.file("big.pld")), PldStatus::ReadFailed);
    EXPECT_GE(back.PageCount(), 1);
    pfs::fault::reset();
    pfs::fault::failAt(pfs::fault::Op::Read, 1, EIO);
    // Needed because loading appends: the pages of the failed read would otherwise stay.
    back.FreeAll();
    back.SetModified(1);
    EXPECT_EQ(back.Load(dir.file("big.pld")), 1);
    EXPECT_EQ(ui.Last(), "ファイルが読込みできません");
    EXPECT_EQ(back.Modified(), 1);
}

// ---- the malformed files -------------------------------------------------

struct MalformedCase {
    std::string name;
    // A key of the outcomes map, such as ok or damaged.
    std::string outcome;
    // Pages and items in the collection after loading, also when the load fails partway.
    int pages;
    int items;
};

// Reads rows of name, outcome, page count and item count, and skips blank lines and those starting
// with #. The first two fields end at a tab, so they may contain spaces.
std::vector<MalformedCase> ReadTable()
{
    std::vector<MalformedCase> cases;
    std::istringstream in(FixtureBytes("pld/malformed.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        MalformedCase c;
        std::getline(fields, c.name, '\t');
        std::getline(fields, c.outcome, '\t');
        fields >> c.pages >> c.items;
        cases.push_back(c);
    }
    return cases;
}

// Loads each file of the table twice: through the reader for the exact status, and through Load
// for the return value and message. The pages and items kept are compared too, so a damaged file
// also has a fixed result.
TEST(PlenarMalformed, EveryCaseGivesItsOutcome)
{
    const std::map<std::string, std::pair<PldStatus, const char*>> outcomes = {
        {"ok", {PldStatus::Ok, nullptr}},
        {"notcollection", {PldStatus::NotCollection, "俳句集データではありません"}},
        {"wrongversion", {PldStatus::WrongVersion, "ファイルのバージョンが違います"}},
        {"damaged", {PldStatus::Damaged, "ファイルが読込みできません"}},
    };
    const auto cases = ReadTable();
    // Guards against a table cut short, with which the loop would pass while testing little.
    ASSERT_GE(cases.size(), 40u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto want = outcomes.find(c.outcome);
        ASSERT_NE(want, outcomes.end());
        const std::string path = FixturePath("pld/case_" + c.name + ".pld");

        // A collection of its own, since a second load into the same one would append and double
        // the counts.
        CPlenarData direct;
        EXPECT_EQ(CPlenarFileReader::Read(direct, path), want->second.first);

        RecordingUi ui;
        CPlenarData data;
        data.SetUi(&ui);
        EXPECT_EQ(data.Load(path), want->second.first == PldStatus::Ok ? 0 : 1);
        if (want->second.second) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].first, want->second.second);
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
        EXPECT_EQ(data.PageCount(), c.pages);
        int items = 0;
        for (const auto& page : data.Pages()) items += static_cast<int>(page->items.size());
        EXPECT_EQ(items, c.items);
    }
}

// Gives the settings unusual values first, then loads blocks that end early. Fields inside the
// block are replaced and those behind its end keep their values: after a block that stops at the
// colours, the position is still 7 and the margins 9.
TEST(PlenarMalformed, ShortSettingsBlocksKeepTheFieldsTheyLack)
{
    CPlenarData data;
    data.settings.faces[0] = "old";
    data.settings.coverColor = 1;
    data.settings.numberPosition = 7;
    data.settings.margins = {9, 9, 9, 9};
    data.settings.reserved[0] = 5;
    ASSERT_EQ(data.Load(FixturePath("pld/case_block_ends_after_colours.pld")), 0);
    EXPECT_EQ(data.settings.faces[0], "@ＭＳ 明朝");
    EXPECT_EQ(data.settings.coverColor, 0xFFFFFF);
    EXPECT_EQ(data.settings.numberPosition, 7);
    EXPECT_EQ(data.settings.margins[0], 9);
    EXPECT_EQ(data.settings.reserved[0], 5);

    // FreeAll drops the pages but not the settings: reserved[0] is still expected to be 5 after
    // the next load.
    data.FreeAll();
    ASSERT_EQ(data.Load(FixturePath("pld/case_block_ends_after_margins.pld")), 0);
    EXPECT_EQ(data.settings.numberPosition, 1);
    EXPECT_EQ(data.settings.margins, (std::array<int32_t, 4>{5, 6, 7, 8}));
    EXPECT_EQ(data.settings.reserved[0], 5);

    // A damaged block changes no setting.
    data.FreeAll();
    data.settings.faces[0] = "old";
    EXPECT_EQ(data.Load(FixturePath("pld/case_face_past_block.pld")), 1);
    EXPECT_EQ(data.settings.faces[0], "old");
    EXPECT_EQ(data.settings.coverColor, 0xFFFFFF);
}

// Control characters are dropped from a face name. The cleaning has to step over two-byte
// characters whole, since their second byte can look like a character of its own.
TEST(PlenarMalformed, FaceNamesLoseControlCharacters)
{
    CPlenarData data;
    ASSERT_EQ(data.Load(FixturePath("pld/case_face_with_controls.pld")), 0);
    EXPECT_EQ(data.settings.faces[0], "MS Gothic");
    EXPECT_EQ(data.settings.faces[1], "@ＭＳ 明朝");
    EXPECT_EQ(CleanFaceName("表\x01示"), "表示");  // 表 ends in 0x5C and stays whole
}

// An empty page slot yields no page, whereas an item without data is kept and merely reports
// HasData as false.
TEST(PlenarMalformed, EmptySlotsAndItemsWithoutData)
{
    CPlenarData data;
    ASSERT_EQ(data.Load(FixturePath("pld/case_empty_page_slot.pld")), 0);
    ASSERT_EQ(data.PageCount(), 1);
    EXPECT_EQ(ItemData(*data.Page(0)->items[0]), "春");
    data.FreeAll();
    ASSERT_EQ(data.Load(FixturePath("pld/case_item_without_data.pld")), 0);
    EXPECT_FALSE(data.Page(0)->items[0]->HasData());
    data.FreeAll();
    ASSERT_EQ(data.Load(FixturePath("pld/case_page_header_long.pld")), 0);
    EXPECT_EQ(data.Page(0)->reserved, (std::array<uint8_t, 8>{}));
}

}  // namespace
