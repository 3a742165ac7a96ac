// The collection model: measuring and fitting, the editing operations, the
// undo ring, pictures through a decoder, titles and lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "PlenarTestSupport.h"
#include "collection/MemoryStream.h"
#include "collection/PlenarData.h"

using plenartest::ItemData;
using plenartest::RecordingUi;

namespace {

// Checks the collection in memory, from measuring text to decoding pictures. Measuring gives
// characters and lines, and fitting turns these and a size into width, height and a place on the
// page. Editing calls store the pages in a ring of lists before they change them, and Undo brings
// the newest stored state back. Pages pushed straight into the list bypass the ring and the
// modified flag, which the tests use to set up their start. Pictures run through a fake decoder
// that understands a short text.
struct MeasureCase {
    const char* text;
    int longest;
    int lines;
};

// Lengths are counted after half-width text is widened to two bytes a character, while the
// returned byte count is that of the text as given. The longest line decides, and line feeds raise
// only the line count.
TEST(PlenarMeasure, CountsFullWidthCharactersAndLines)
{
    const MeasureCase cases[] = {
        {"", 0, 1},
        {"春", 1, 1},
        {"abc", 3, 1},            // half-width letters count as full-width ones
        {"ｶﾞｷﾞ", 2, 1},           // a kana with its voicing mark is one character
        {"春\n夏秋", 2, 2},
        {"春\n", 1, 2},           // a final line feed leaves an empty last line
        {"\n\n", 0, 3},
        {"a\tb", 2, 1},           // control characters stay one byte: 5 bytes / 2
        {"古池や\n蛙飛び込む\n水の音", 5, 3},
    };
    for (const auto& c : cases) {
        // Starting at -1 reveals an output that the call never wrote.
        int longest = -1, lines = -1;
        const int bytes = CPlenarData::MeasureText(c.text, &longest, &lines);
        EXPECT_EQ(bytes, static_cast<int>(std::strlen(c.text))) << c.text;
        EXPECT_EQ(longest, c.longest) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

struct FitCase {
    const char* name;
    uint8_t kind;
    int size, characters, lines;
    float x, y, w, h;
    // For text, 1 stands for fit mode: the text is stretched to the page instead of using a fixed
    // character size.
    int wantSize;
    float wantX, wantY, wantW, wantH;
};

// Text runs downwards, so height is characters times size and width is lines times size, on a page
// of 100 by 141.5. Ten characters in 3 lines at 16 would be 160 high; 14 gives 140 by 42. For 200
// characters even size 1 is too high, so the height becomes 141.5 and the width 141.5 / 200 =
// 0.7075. With 50 lines the width limits instead: 100 / 50 = 2 per character, hence a height of 4.
// Pictures are moved but not scaled.
TEST(PlenarFit, SizesAndPlacesItems)
{
    const FitCase cases[] = {
        {"30 characters drop to size 4", kItemText, 5, 30, 1, 50, 10, 0, 0, 4, 50, 10, 4, 120},
        {"3 lines of 10 at 16 drop to 14", kItemText, 16, 10, 3, 10, 0, 0, 0, 14, 10, 0, 42, 140},
        {"200 characters go to fit mode", kItemText, 5, 200, 1, 50, 10, 0, 0, 1, 50, 0,
         0.7075f, 141.5f},
        {"many lines fit the width", kItemText, 5, 2, 50, 0, 0, 0, 0, 1, 0, 0, 100, 4},
        {"size 1 fits the height", kItemText, 1, 10, 1, 0, 0, 0, 0, 1, 0, 0, 14.15f, 141.5f},
        {"moved up to the bottom edge", kItemText, 5, 4, 1, 50, 130, 0, 0, 5, 50, 121, 5, 20},
        {"negative inside stays", kItemText, 5, 2, 1, -3, -4, 0, 0, 5, -3, -4, 5, 10},
        {"picture wider than the page", kItemPicture, 0, 0, 0, 10, 5, 120, 30, 0, 0, 5, 120, 30},
        {"picture moved left", kItemPicture, 0, 0, 0, 80, 5, 30, 30, 0, 70, 5, 30, 30},
        {"no line, no character, fit mode", kItemText, 0, 0, 0, 5, 5, 0, 0, 0, 5, 5, 0, 0},
        {"no line, no character, size 5", kItemText, 5, 0, 0, 5, 5, 0, 0, 5, 5, 5, 0, 0},
    };
    for (const auto& c : cases) {
        CollectionItem item;
        item.kind = c.kind;
        item.size = c.size;
        item.characters = c.characters;
        item.lines = c.lines;
        item.x = c.x;
        item.y = c.y;
        item.w = c.w;
        item.h = c.h;
        CPlenarData::FitItem(item);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item.size, c.wantSize);
        EXPECT_FLOAT_EQ(item.x, c.wantX);
        EXPECT_FLOAT_EQ(item.y, c.wantY);
        EXPECT_FLOAT_EQ(item.w, c.wantW);
        EXPECT_FLOAT_EQ(item.h, c.wantH);
        // Catches a division by zero characters or lines in fit mode.
        EXPECT_TRUE(std::isfinite(item.w) && std::isfinite(item.h));
    }
}

// The longer line has 4 characters, so size 20 makes the item 80 high and 40 wide. From 95, 130 it
// is pulled back to 100 - 40 = 60 and 141 - 80 = 61.
TEST(PlenarFit, NewTextItemIsMeasuredAndFitted)
{
    auto item = CPlenarData::NewTextItem("春の海\nひねもす", 3, 20, 95, 130);
    EXPECT_EQ(item->kind, kItemText);
    EXPECT_EQ(item->fontSlot, 3);
    EXPECT_EQ(item->characters, 4);
    EXPECT_EQ(item->lines, 2);
    EXPECT_EQ(item->size, 20);  // 4 x 20 < 141, 2 x 20 < 100
    EXPECT_FLOAT_EQ(item->h, 80);
    EXPECT_FLOAT_EQ(item->w, 40);
    EXPECT_FLOAT_EQ(item->x, 60);
    EXPECT_FLOAT_EQ(item->y, 61);
    EXPECT_EQ(ItemData(*item), "春の海\nひねもす");
    EXPECT_EQ(item->data[static_cast<size_t>(item->dataLength)], '\0');
    EXPECT_FALSE(item->picture);

    auto empty = CPlenarData::NewTextItem("", 5, 6, 90, 10);
    // Empty text still gets a block, which tells it apart from an item that has no data.
    EXPECT_TRUE(empty->HasData());
    EXPECT_EQ(empty->dataLength, 0);
    EXPECT_FLOAT_EQ(empty->h, 0);
    EXPECT_FLOAT_EQ(empty->w, 6);
}

// A collection of one cover with one text item, ready for editing.
class PlenarEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        data.SetUi(&ui);
        data.Pages().push_back(std::make_unique<CollectionPage>());
        // Added without an editing call, so the tests start with no undo step and a clear modified
        // flag.
        data.Pages()[0]->items.push_back(CPlenarData::NewTextItem("表題", 1, 8, 45, 20));
    }
    // Fetches the page at each use, because Undo and page edits can replace the objects a kept
    // pointer would refer to.
    CollectionPage* Cover() { return data.Page(0); }
    float X0() { return data.Page(0)->items[0]->x; }

    RecordingUi ui;
    CPlenarData data;
};

// Walks through the editing calls and counts one undo step for each: four on the item, two on
// pages and two deletions make 8.
TEST_F(PlenarEdit, EditsTakeSnapshotsAndSetModified)
{
    data.AddTextItem(Cover(), "あいう", 5, 10, 10);
    ASSERT_EQ(Cover()->items.size(), 2u);
    EXPECT_EQ(Cover()->items[1]->fontSlot, kSlotOther);
    EXPECT_EQ(Cover()->items[1]->size, 5);
    EXPECT_EQ(data.UndoSteps(), 1);
    EXPECT_EQ(data.Modified(), 1);

    data.ReplaceText(Cover(), 1, "かきくけこ\nさ", 6);
    EXPECT_EQ(ItemData(*Cover()->items[1]), "かきくけこ\nさ");
    EXPECT_EQ(Cover()->items[1]->characters, 5);
    EXPECT_EQ(Cover()->items[1]->lines, 2);
    EXPECT_FLOAT_EQ(Cover()->items[1]->h, 30);
    EXPECT_EQ(data.UndoSteps(), 2);

    // A text item's size always follows from its text.
    data.SetItemSize(Cover(), 1, 70, 70);
    EXPECT_FLOAT_EQ(Cover()->items[1]->w, 12);
    EXPECT_FLOAT_EQ(Cover()->items[1]->h, 30);
    // The call counts as a change although the size came out as before.
    EXPECT_EQ(data.UndoSteps(), 3);

    EXPECT_EQ(data.MoveItem(Cover(), 1, 2.5f, -1), 1);
    EXPECT_FLOAT_EQ(Cover()->items[1]->x, 12.5f);
    EXPECT_FLOAT_EQ(Cover()->items[1]->y, 9);
    EXPECT_EQ(data.UndoSteps(), 4);

    // The new page goes behind the given index, so the cover stays page 0.
    data.InsertPage(0);
    EXPECT_EQ(data.PageCount(), 2);
    EXPECT_TRUE(data.Page(1)->items.empty());
    data.DeletePage(1);
    EXPECT_EQ(data.PageCount(), 1);

    data.DeleteItem(Cover(), 1);
    data.DeleteItem(Cover(), 0);
    EXPECT_EQ(data.PageCount(), 1);
    EXPECT_TRUE(Cover()->items.empty());
    EXPECT_EQ(data.UndoSteps(), 8);
    EXPECT_TRUE(ui.messages.empty());
}

// A call with a foreign page, a missing index or no movement must return before it takes a
// snapshot. Otherwise an undo step would appear that changes nothing and could push an older one
// out of the ring.
TEST_F(PlenarEdit, OperationsThatFindNothingChangeNothing)
{
    CollectionPage stray;
    data.AddTextItem(&stray, "x", 5, 0, 0);                // not a page of the collection
    data.AddTextItem(nullptr, "x", 5, 0, 0);
    data.ReplaceText(Cover(), 0, "", 5);                   // empty text
    data.ReplaceText(Cover(), 3, "新", 5);                  // no such item
    data.SetItemSize(Cover(), -1, 5, 5);
    EXPECT_EQ(data.MoveItem(Cover(), 0, 0, 0), 0);        // no movement
    EXPECT_EQ(data.MoveItem(Cover(), 9, 1, 1), 0);
    data.DeleteItem(Cover(), 1);
    data.InsertPage(1);
    data.DeletePage(4);
    EXPECT_EQ(data.UndoSteps(), 0);
    EXPECT_EQ(data.Modified(), 0);
    EXPECT_EQ(data.PageCount(), 1);
    EXPECT_EQ(Cover()->items.size(), 1u);
    EXPECT_TRUE(stray.items.empty());

    // An item without data cannot be resized or given a text.
    Cover()->items[0]->data.reset();
    Cover()->items[0]->dataLength = 0;
    data.SetItemSize(Cover(), 0, 5, 5);
    data.ReplaceText(Cover(), 0, "新", 5);
    EXPECT_EQ(data.UndoSteps(), 0);
    EXPECT_FALSE(Cover()->items[0]->HasData());
}

// Page 0 is refused with a message, whereas an index that does not exist is ignored silently.
TEST_F(PlenarEdit, TheCoverCannotBeDeleted)
{
    data.DeletePage(0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].first, "表紙は削除できません");
    EXPECT_EQ(ui.messages[0].second, kMbWarnClose);
    EXPECT_EQ(data.PageCount(), 1);
    EXPECT_EQ(data.UndoSteps(), 0);
    EXPECT_EQ(data.Modified(), 0);
}

// The ring keeps ten states. Eleven moves take x from 45 to 56, and the eleventh snapshot
// overwrites the oldest, so ten undos end at 46 and the 45 is lost.
TEST_F(PlenarEdit, ElevenChangesKeepTenStepsAndUndoWalksBack)
{
    for (int i = 1; i <= 11; ++i) {
        data.MoveItem(Cover(), 0, 1, 0);
        EXPECT_EQ(data.UndoSteps(), std::min(i, 10));
    }
    EXPECT_FLOAT_EQ(X0(), 56);
    // Ten undos restore the states before changes 11, 10, ... 2.
    for (int i = 10; i >= 1; --i) {
        data.Undo();
        EXPECT_FLOAT_EQ(X0(), 45 + i) << "undo " << 11 - i;
        EXPECT_EQ(data.UndoSteps(), i - 1);
    }
    // No step left: the live pages stay as they are.
    data.Undo();
    EXPECT_EQ(data.PageCount(), 1);
    EXPECT_FLOAT_EQ(X0(), 46);
    // The moves and the last undo, which found no step, counted no wait.
    EXPECT_EQ(ui.waits, 10);
    EXPECT_EQ(ui.open, 0);
}

// The ring index starts at 1, reaches 4 after three moves and falls to 2 after two undos. The next
// move stores the state 46 in slot 2, so undoing it returns to 46 and the undone 47 and 48 are
// gone for good.
TEST_F(PlenarEdit, UndoAfterUndoAndAChangeAfterUndo)
{
    data.MoveItem(Cover(), 0, 1, 0);  // 46
    data.MoveItem(Cover(), 0, 1, 0);  // 47
    data.MoveItem(Cover(), 0, 1, 0);  // 48
    data.SetModified(0);
    data.Undo();
    EXPECT_FLOAT_EQ(X0(), 47);
    data.Undo();
    EXPECT_FLOAT_EQ(X0(), 46);
    EXPECT_EQ(data.Modified(), 0);  // undo leaves the flag alone
    EXPECT_EQ(data.RingIndex(), 2);

    data.MoveItem(Cover(), 0, 5, 0);  // 51, written over the restored slot
    EXPECT_EQ(data.RingIndex(), 3);
    EXPECT_EQ(data.UndoSteps(), 2);
    data.Undo();
    EXPECT_FLOAT_EQ(X0(), 46);
    data.Undo();
    EXPECT_FLOAT_EQ(X0(), 45);
    EXPECT_EQ(data.UndoSteps(), 0);
}

TEST_F(PlenarEdit, UndoRestoresPagesAndCopiesNoPicture)
{
    data.InsertPage(0);
    // Written directly into the page, so the snapshot taken by DeletePage is the first to contain
    // it.
    data.Page(1)->reserved = {1, 2, 3, 4, 5, 6, 7, 8};
    data.DeletePage(1);
    data.Undo();
    ASSERT_EQ(data.PageCount(), 2);
    EXPECT_EQ(data.Page(1)->reserved[7], 8);
    data.Undo();
    EXPECT_EQ(data.PageCount(), 1);

    // The ring holds copies of the data; decoded pictures stay with the
    // live items only.
    struct Dummy : CollectionPicture {
        int WidthHimetric() const override { return 1; }
        int HeightHimetric() const override { return 1; }
    };
    Cover()->items[0]->picture = std::make_unique<Dummy>();
    const char* before = Cover()->items[0]->data.get();
    data.MoveItem(Cover(), 0, 1, 0);
    // The index points at the slot to be written next, so the newest snapshot lies one below it.
    const CollectionItem& saved = *data.List(data.RingIndex() - 1)[0]->items[0];
    EXPECT_FALSE(saved.picture);
    EXPECT_NE(saved.data.get(), before);
    EXPECT_EQ(ItemData(saved), "表題");
    data.Undo();
    EXPECT_FALSE(Cover()->items[0]->picture);
    EXPECT_EQ(ItemData(*Cover()->items[0]), "表題");
}

// Without pages a snapshot is skipped entirely: no step, no flag, and the ring index stays at 1.
TEST(PlenarUndo, NothingToSnapshotInAnEmptyCollection)
{
    CPlenarData data;
    data.TakeSnapshot();
    EXPECT_EQ(data.UndoSteps(), 0);
    EXPECT_EQ(data.Modified(), 0);
    EXPECT_EQ(data.RingIndex(), 1);
}

// List 0 holds the live pages and lists 1 to 10 the undo ring. CopyPages takes the destination
// first and makes it match the source, dropping surplus pages. It returns 0 for an empty source or
// an index beyond 10. FreeAll clears the ring along with the pages.
TEST(PlenarLists, CopyPagesAndFreeAll)
{
    CPlenarData data;
    for (int i = 0; i < 3; ++i) {
        data.Pages().push_back(std::make_unique<CollectionPage>());
        data.Pages().back()->items.push_back(CPlenarData::NewTextItem("句", 3, 5, 10, 10));
    }
    EXPECT_EQ(data.CopyPages(4, 0), 1);
    EXPECT_EQ(data.List(4).size(), 3u);
    data.Pages().pop_back();
    EXPECT_EQ(data.CopyPages(4, 0), 1);
    EXPECT_EQ(data.List(4).size(), 2u);  // the surplus page is freed
    EXPECT_EQ(data.CopyPages(4, 7), 0);  // an empty source empties the destination
    EXPECT_TRUE(data.List(4).empty());
    EXPECT_EQ(data.CopyPages(11, 0), 0);

    data.TakeSnapshot();
    data.FreeAll();
    EXPECT_EQ(data.PageCount(), 0);
    EXPECT_EQ(data.UndoSteps(), 0);
    EXPECT_EQ(data.RingIndex(), 1);
    for (int i = 0; i <= 10; ++i) EXPECT_TRUE(data.List(i).empty());
}

// Searches page by page for slot 1 and passes over items without text and other slots. A title on
// page 1 therefore serves until page 0 gets one, which then comes first.
TEST(PlenarTitle, FirstNonEmptyCoverTitleAnywhere)
{
    CPlenarData data;
    EXPECT_EQ(data.GetTitle(), "");
    data.Pages().push_back(std::make_unique<CollectionPage>());
    data.Pages().push_back(std::make_unique<CollectionPage>());
    data.Page(0)->items.push_back(CPlenarData::NewTextItem("", 1, 8, 45, 20));
    data.Page(0)->items.push_back(CPlenarData::NewTextItem("作者", 2, 8, 30, 80));
    EXPECT_EQ(data.GetTitle(), "");
    data.Page(1)->items.push_back(CPlenarData::NewTextItem("別の題", 1, 8, 45, 20));
    EXPECT_EQ(data.GetTitle(), "別の題");
    data.Page(0)->items.push_back(CPlenarData::NewTextItem("表の題", 1, 8, 45, 20));
    EXPECT_EQ(data.GetTitle(), "表の題");
}

TEST(PlenarSettings, DefaultsAndBlockSize)
{
    CPlenarData data;
    for (const auto& face : data.settings.faces) EXPECT_EQ(face, "@ＭＳ 明朝");
    EXPECT_EQ(data.settings.coverColor, 0xFFFFFF);
    EXPECT_EQ(data.settings.pageColor, 0xFFFFFF);
    EXPECT_EQ(data.settings.numberPosition, 0);
    // Six face names of 10 bytes each make up 60 of these 144 bytes.
    EXPECT_EQ(data.GetSettingsSize(), 144);
    data.settings.faces[2] = "";
    data.settings.faces[4] = "ＭＳ ゴシック";
    EXPECT_EQ(data.GetSettingsSize(), 144 - 10 + 3);  // "ＭＳ ゴシック" is 13 bytes
    EXPECT_EQ(data.UndoSteps(), 0);
    EXPECT_EQ(data.RingIndex(), 1);
    EXPECT_EQ(data.Modified(), 0);
    for (int p : data.importPos) EXPECT_EQ(p, 0);
}

// ---- pictures through a decoder ------------------------------------------

// Decodes "PIC w h" (sizes in HIMETRIC) and counts its calls.
class FakePicture : public CollectionPicture {
public:
    FakePicture(int w, int h) : w_(w), h_(h) {}
    int WidthHimetric() const override { return w_; }
    int HeightHimetric() const override { return h_; }

private:
    int w_, h_;
};

// Leaves out untouched when the text does not match, so a failed decode hands over no picture.
class FakeDecoder : public PictureDecoder {
public:
    int Decode(CMemoryStream& stream, std::unique_ptr<CollectionPicture>& out) override
    {
        ++calls;
        // Zeroed and read one byte short, so sscanf always finds a terminated string.
        char buf[64] = {};
        uint32_t got = 0;
        stream.Read(buf, sizeof buf - 1, &got);
        int w = 0, h = 0;
        if (std::sscanf(buf, "PIC %d %d", &w, &h) != 2) return kPictureUnknownFormat;
        out = std::make_unique<FakePicture>(w, h);
        return kPictureOk;
    }
    // Lets a test tell a fresh decode from a picture that was kept.
    int calls = 0;
};

std::unique_ptr<char[]> Block(const std::string& s)
{
    std::unique_ptr<char[]> b(new char[s.size() + 1]);
    std::memcpy(b.get(), s.c_str(), s.size() + 1);
    return b;
}

// HIMETRIC of a picture of w x h pixels at 96 pixels per inch.
std::string Pic(int w, int h)
{
    // Integer division rounds down: 200 pixels become 5291, which converts back to 199.97. The
    // expected 200 therefore holds only if the collection rounds to the nearest pixel.
    return "PIC " + std::to_string(w * 2540 / 96) + " " + std::to_string(h * 2540 / 96);
}

struct PictureSizeCase {
    const char* name;
    int pw, ph;  // picture pixels
    PageViewMetrics view;
    float w, h;
};

// The view stands for the page, so 400 pixels across are 100 units and 566 down are 141.5. A
// picture of 200 by 100 becomes 50 by 25. One of 300 by 1000 is first reduced to the height 566,
// with its width cut to 169 whole pixels, or 42.25 units. A view without a usable size leaves the
// 50 by 50 given at first.
TEST(PlenarPicture, SizeFollowsTheViewProportion)
{
    const PictureSizeCase cases[] = {
        {"small picture keeps its pixels", 200, 100, {400, 566}, 50, 100.0f * 100 / 566 * 1.415f},
        {"wide picture takes the view width", 800, 400, {400, 566}, 100, 200.0f * 100 / 566 * 1.415f},
        {"tall picture takes the view height", 300, 1000, {400, 566}, 169.0f * 100 / 400, 141.5f},
        {"zero view keeps the first size", 300, 200, {0, 0}, 50, 50},
        {"view without height keeps the first size", 300, 200, {400, 0}, 50, 50},
    };
    FakeDecoder decoder;
    CPlenarData data;
    data.SetPictureDecoder(&decoder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Pic(c.pw, c.ph);
        auto item = data.NewPictureItem(Block(bytes), static_cast<int32_t>(bytes.size()), 0, 0,
                                        c.view);
        ASSERT_TRUE(item->picture);
        // In a picture item, characters and lines hold the width and height in pixels.
        EXPECT_EQ(item->characters, c.pw);
        EXPECT_EQ(item->lines, c.ph);
        EXPECT_NEAR(item->w, c.w, 1e-3);
        EXPECT_NEAR(item->h, c.h, 1e-3);
        EXPECT_TRUE(std::isfinite(item->w) && std::isfinite(item->h));
    }
    // A screen of twice the pixel density doubles the natural size.
    const std::string bytes = Pic(100, 50);
    auto item = data.NewPictureItem(Block(bytes), static_cast<int32_t>(bytes.size()), 0, 0,
                                    {1000, 1415, 192, 192});
    EXPECT_EQ(item->characters, 200);
    EXPECT_EQ(item->lines, 100);
}

// A block that does not decode still gives an item, which keeps its data and the first size of 50
// by 50. The item is then fitted: 80 becomes 100 - 50 = 50 and 120 becomes 141 - 50 = 91.
TEST(PlenarPicture, PictureItemsTakeTheirBlockAndSurviveFailedDecodes)
{
    FakeDecoder decoder;
    CPlenarData data;
    data.SetPictureDecoder(&decoder);
    data.Pages().push_back(std::make_unique<CollectionPage>());
    auto block = Block("not a picture");
    // Noted before the block is moved, for comparing addresses later.
    const char* raw = block.get();
    // As a collection file may hold one: a paste refuses it.
    data.Page(0)->items.push_back(data.NewPictureItem(std::move(block), 13, 80, 120, {400, 566}));
    CollectionItem* item = data.Page(0)->items.back().get();
    EXPECT_EQ(item->data.get(), raw);  // taken over, not copied
    EXPECT_EQ(item->kind, kItemPicture);
    EXPECT_EQ(item->fontSlot, 0);
    EXPECT_FALSE(item->picture);
    EXPECT_FLOAT_EQ(item->w, 50);
    EXPECT_FLOAT_EQ(item->h, 50);
    EXPECT_FLOAT_EQ(item->x, 50);  // fitted back onto the page
    EXPECT_FLOAT_EQ(item->y, 91);
    int code = -1;
    EXPECT_EQ(data.LoadPicture(*item, &code), nullptr);
    EXPECT_EQ(code, kPictureUnknownFormat);

    // Without a decoder nothing decodes.
    CPlenarData bare;
    CollectionItem copy;
    copy.kind = kItemPicture;
    copy.data = Block(Pic(2, 2));
    copy.dataLength = static_cast<int32_t>(std::strlen(copy.data.get()));
    EXPECT_EQ(bare.LoadPicture(copy, &code), nullptr);
    EXPECT_EQ(code, kPictureNoDecoder);
    // A length of 0 is reported as empty even though the block itself is still there.
    copy.dataLength = 0;
    EXPECT_EQ(data.LoadPicture(copy, &code), nullptr);
    EXPECT_EQ(code, kPictureEmpty);
}

// The second argument chooses between loading, 1, and releasing, 0. Text items are passed over, so
// two picture items mean two decoder calls. A page index that does not exist gives 0.
TEST(PlenarPicture, LoadAndReleaseThePicturesOfAPage)
{
    FakeDecoder decoder;
    CPlenarData data;
    data.SetPictureDecoder(&decoder);
    data.Pages().push_back(std::make_unique<CollectionPage>());
    CollectionPage& page = *data.Page(0);
    page.items.push_back(CPlenarData::NewTextItem("句", 3, 5, 10, 10));
    for (const std::string& bytes : {Pic(10, 10), std::string("broken")}) {
        auto item = std::make_unique<CollectionItem>();
        item->kind = kItemPicture;
        item->data = Block(bytes);
        item->dataLength = static_cast<int32_t>(bytes.size());
        page.items.push_back(std::move(item));
    }
    EXPECT_EQ(data.LoadPictures(0, 1), 1);
    EXPECT_EQ(decoder.calls, 2);
    EXPECT_TRUE(page.items[1]->picture);
    EXPECT_FALSE(page.items[2]->picture);
    EXPECT_EQ(data.LoadPictures(0, 1), 1);  // the broken one is tried again
    // One call more, not two: the picture decoded earlier is kept, and the broken one is tried
    // anew.
    EXPECT_EQ(decoder.calls, 3);
    EXPECT_EQ(data.LoadPictures(0, 0), 1);
    EXPECT_FALSE(page.items[1]->picture);
    EXPECT_EQ(data.LoadPictures(0, 0), 0);  // nothing left to release
    EXPECT_EQ(data.LoadPictures(1, 1), 0);
    EXPECT_EQ(data.LoadPictures(-1, 0), 0);
}

}  // namespace
