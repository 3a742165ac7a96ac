// The first layout from "work.csv": the CP932 fixtures of
// tests/collection/fixtures/csv, written by make_fixtures.py as the
// notebook program writes them (CP932, CR LF).
#include <gtest/gtest.h>

#include "PlenarTestSupport.h"
#include "collection/PlenarData.h"
#include "support/TempDir.h"

using plenartest::FixturePath;
using plenartest::ItemData;
using plenartest::RecordingUi;

namespace {

// Checks how a tab-separated text file becomes the first pages of a collection. The first line
// used gives the cover its title and author, and each later one gives a haiku and its author, set
// in columns from right to left. Flags add pages for preface, contents and afterword around the
// haiku pages. The heights in importPos must be set before an import, because a new collection has
// them at 0. The last test checks the field splitter on its own.
class PlenarImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data.SetUi(&ui);
        // The editor's defaults of AUTO_FORM_TITLE, _USER, _HAIKU, _NAME, _OTR.
        data.importPos = {20, 80, 10, 110, 10};
    }
    int Import(const char* name, int perPage, int author, int preface, int contents,
               int afterword)
    {
        // The import reads these by position: preface, contents, afterword.
        const int flags[3] = {preface, contents, afterword};
        return data.ImportTabFile(FixturePath(std::string("csv/") + name), perPage, author, flags);
    }
    const CollectionItem& Item(int page, int i) { return *data.Page(page)->items[i]; }
    size_t Items(int page) { return data.Page(page)->items.size(); }

    RecordingUi ui;
    CPlenarData data;
};

void ExpectItem(const CollectionItem& item, const char* text, int slot, int size, float x, float y)
{
    EXPECT_EQ(item.kind, kItemText);
    EXPECT_EQ(ItemData(item), text);
    EXPECT_EQ(item.fontSlot, slot);
    EXPECT_EQ(item.size, size);
    EXPECT_FLOAT_EQ(item.x, x);
    EXPECT_FLOAT_EQ(item.y, y);
}

// The result of 8 is the title line plus seven haiku. The seven pages are the cover, preface,
// contents, three haiku pages holding 3, 3 and 1, and the afterword. The import sets the modified
// flag but leaves no undo step.
TEST_F(PlenarImportTest, ThreePerPageWithSevenHaiku)
{
    ASSERT_EQ(Import("work_seven.csv", 3, 1, 1, 1, 1), 8);
    ASSERT_EQ(data.PageCount(), 7);
    EXPECT_EQ(data.Modified(), 1);
    EXPECT_EQ(data.UndoSteps(), 0);
    EXPECT_EQ(ui.waits, 1);
    EXPECT_EQ(ui.open, 0);

    ASSERT_EQ(Items(0), 2u);
    ExpectItem(Item(0, 0), "春の句集", kSlotCoverTitle, 8, 45, 20);
    ExpectItem(Item(0, 1), "作者", kSlotCoverAuthor, 8, 30, 80);
    ASSERT_EQ(Items(1), 1u);
    ExpectItem(Item(1, 0), "序文", kSlotOther, 6, 90, 10);
    ASSERT_EQ(Items(2), 1u);
    ExpectItem(Item(2, 0), "目次", kSlotOther, 6, 90, 10);

    // Columns of n = 3 from the right: 3*100/4-2, 2*100/4-2, 100/4-2.
    const float x[3] = {73, 48, 23};
    const char* haiku[7][2] = {
        {"古池や蛙飛び込む水の音", "芭蕉"},
        {"　古池や蛙飛びこむ水のおと", "芭蕉"},  // derived: keeps its full-width space
        {"菜の花や月は東に日は西に", "蕪村"},     // the date field is ignored
        {"痩蛙まけるな一茶是に有り", ""},
        {"柿くへば鐘が鳴るなり法隆寺", "子規"},
        {"閑さや岩にしみ入る蝉の声", "芭蕉"},
        {"遠山に日の当りたる枯野かな", "虚子"},
    };
    for (int h = 0; h < 7; ++h) {
        SCOPED_TRACE(h);
        // Haiku pages start at 3, after cover, preface and contents. Haiku 4 lands on page 3 + 4 /
        // 3 = 4 in column 4 % 3 = 1, as items 2 and 3.
        const int page = 3 + h / 3;
        const int k = h % 3;
        ExpectItem(Item(page, 2 * k), haiku[h][0], kSlotHaiku, 5, x[k], 10);
        ExpectItem(Item(page, 2 * k + 1), haiku[h][1], kSlotHaikuAuthor, 4, x[k], 110);
    }
    EXPECT_EQ(Items(3), 6u);
    EXPECT_EQ(Items(4), 6u);
    EXPECT_EQ(Items(5), 2u);
    ASSERT_EQ(Items(6), 1u);
    ExpectItem(Item(6, 0), "あとがき", kSlotOther, 6, 90, 10);
    // The author-less haiku still has its (empty) author item.
    EXPECT_TRUE(Item(4, 1).HasData());
    // The block exists although its length is 0, so haiku and authors stay paired by index.
    EXPECT_EQ(Item(4, 1).dataLength, 0);
    // The leading full-width space counts as a character like the twelve after it.
    EXPECT_EQ(Item(3, 2).characters, 13);
}

// Switching authors off removes them from the haiku pages, but the cover keeps its author as its
// second item.
TEST_F(PlenarImportTest, WithoutAuthorsOrExtraPages)
{
    ASSERT_EQ(Import("work_seven.csv", 3, 0, 0, 0, 0), 8);
    ASSERT_EQ(data.PageCount(), 4);
    EXPECT_EQ(Items(0), 2u);
    EXPECT_EQ(Items(1), 3u);
    EXPECT_EQ(Items(2), 3u);
    ASSERT_EQ(Items(3), 1u);
    for (int p = 1; p < 4; ++p)
        for (const auto& item : data.Page(p)->items) EXPECT_EQ(item->fontSlot, kSlotHaiku);
    ExpectItem(Item(3, 0), "遠山に日の当りたる枯野かな", kSlotHaiku, 5, 73, 10);
}

// One column stands at 100 / 2 - 2 = 48, and a haiku shares that x with its author.
TEST_F(PlenarImportTest, OnePerPageStandsAtFortyEight)
{
    ASSERT_EQ(Import("work_two.csv", 1, 1, 1, 0, 0), 3);
    ASSERT_EQ(data.PageCount(), 4);
    ExpectItem(Item(1, 0), "序文", kSlotOther, 6, 90, 10);
    ExpectItem(Item(2, 0), "一句目の俳句", kSlotHaiku, 5, 48, 10);
    ExpectItem(Item(2, 1), "甲", kSlotHaikuAuthor, 4, 48, 110);
    ExpectItem(Item(3, 0), "二句目の俳句", kSlotHaiku, 5, 48, 10);
}

// Ten columns divide the width by 11: the first is at 10 * 100 / 11 - 2 = 88.909, the seventh at 4
// * 100 / 11 - 2 = 34.364.
TEST_F(PlenarImportTest, TenPerPageColumns)
{
    ASSERT_EQ(Import("work_seven.csv", 10, 0, 0, 0, 0), 8);
    ASSERT_EQ(data.PageCount(), 2);
    EXPECT_NEAR(Item(1, 0).x, 88.909f, 1e-3);
    EXPECT_NEAR(Item(1, 1).x, 79.818f, 1e-3);
    EXPECT_NEAR(Item(1, 6).x, 34.364f, 1e-3);
}

// A count below the range acts as 1 and one above it as 10, so the column formula never divides by
// a count out of range.
TEST_F(PlenarImportTest, HaikuPerPageOutsideOneToTenIsBounded)
{
    ASSERT_EQ(Import("work_two.csv", 0, 0, 0, 0, 0), 3);
    ASSERT_EQ(data.PageCount(), 3);  // as with 1 per page
    EXPECT_FLOAT_EQ(Item(1, 0).x, 48);
    data.FreeAll();
    ASSERT_EQ(Import("work_seven.csv", 25, 0, 0, 0, 0), 8);
    ASSERT_EQ(data.PageCount(), 2);  // as with 10 per page
    EXPECT_EQ(Items(1), 7u);
}

// Without haiku there are no haiku pages, but the requested extra pages still follow the cover.
TEST_F(PlenarImportTest, TitleOnly)
{
    ASSERT_EQ(Import("work_title_only.csv", 10, 1, 1, 1, 1), 1);
    ASSERT_EQ(data.PageCount(), 4);
    ExpectItem(Item(0, 0), "冬の句帳", kSlotCoverTitle, 8, 45, 20);
    ExpectItem(Item(3, 0), "あとがき", kSlotOther, 6, 90, 10);
    data.FreeAll();
    ASSERT_EQ(Import("work_title_only.csv", 10, 1, 0, 0, 0), 1);
    EXPECT_EQ(data.PageCount(), 1);
}

// Thirty characters at size 5 would be 150 high, too much for the page, so size 4 gives 120. The
// author drops from 4 to 3, as 40 * 4 = 160 does not fit but 40 * 3 = 120 does. At 110 it would
// run off the page, so it moves up to 141 - 120 = 21.
TEST_F(PlenarImportTest, LongTextsAreFittedOntoThePage)
{
    ASSERT_EQ(Import("work_long.csv", 10, 1, 0, 0, 0), 2);
    const CollectionItem& haiku = Item(1, 0);
    const CollectionItem& author = Item(1, 1);
    EXPECT_EQ(haiku.characters, 30);
    EXPECT_EQ(haiku.size, 4);
    EXPECT_FLOAT_EQ(haiku.h, 120);
    EXPECT_EQ(author.characters, 40);
    EXPECT_EQ(author.size, 3);
    EXPECT_FLOAT_EQ(author.h, 120);
    EXPECT_FLOAT_EQ(author.y, 21);  // moved up from 110
    EXPECT_LE(author.y + author.h, 141);
}

TEST_F(PlenarImportTest, SeparatorsAndHalfWidthText)
{
    ASSERT_EQ(Import("work_separators.csv", 10, 1, 0, 0, 0), 3);
    ExpectItem(Item(0, 0), "題", kSlotCoverTitle, 8, 45, 20);
    ExpectItem(Item(0, 1), "作者", kSlotCoverAuthor, 8, 30, 80);
    EXPECT_EQ(ItemData(Item(1, 0)), "abc");
    EXPECT_EQ(ItemData(Item(1, 1)), "def");
    EXPECT_EQ(Item(1, 0).characters, 3);
    EXPECT_EQ(ItemData(Item(1, 2)), "ｶﾞｷﾞ");
    EXPECT_EQ(Item(1, 2).characters, 2);
    EXPECT_EQ(ItemData(Item(1, 3)), "作");
}

// Only CR LF (or LF) ends a line; a bare CR is a field separator, also at
// the very end of the file, so the last haiku keeps its place with an
// empty author.
TEST_F(PlenarImportTest, ABareCrAtTheEndSeparatesAField)
{
    const struct {
        const char* what;
        const char* bytes;
        std::vector<std::string> haiku, authors;
    } cases[] = {
        {"bare CR at the end", "題\t作者\r\n荒海や\t芭蕉\r\n古池や\r", {"荒海や", "古池や"}, {"芭蕉", ""}},
        {"CR LF at the end", "題\t作者\r\n古池や\t芭蕉\r\n", {"古池や"}, {"芭蕉"}},
        {"bare CR inside", "題\t作者\r\n古池や\r閑さや\t芭蕉\r\n", {"古池や"}, {"閑さや"}},
        {"nothing after the last field", "題\t作者\r\n古池や", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        dir.write("work.csv", c.bytes);
        // A new model for each case, which needs its own heights as the fixture's do not apply to
        // it.
        CPlenarData model;
        model.SetUi(&ui);
        model.importPos = {20, 80, 10, 110, 10};
        const int flags[3] = {0, 0, 0};
        ASSERT_EQ(model.ImportTabFile(dir.file("work.csv"), 10, 1, flags), int(1 + c.haiku.size()));
        std::vector<std::string> haiku, authors;
        // Starts behind the cover, whose title and author would otherwise end up among the
        // authors.
        for (int p = 1; p < model.PageCount(); ++p) {
            for (const auto& item : model.Page(p)->items)
                (item->fontSlot == kSlotHaiku ? haiku : authors).push_back(ItemData(*item));
        }
        EXPECT_EQ(haiku, c.haiku);
        EXPECT_EQ(authors, c.authors);
    }
}

// A readable file with no usable line returns 0 and still sets the modified flag. A file that
// cannot be read returns -1 and leaves the flag alone.
TEST_F(PlenarImportTest, NothingUsedAndFilesThatCannotBeRead)
{
    EXPECT_EQ(Import("work_none.csv", 10, 1, 1, 1, 1), 0);
    EXPECT_EQ(data.PageCount(), 0);
    EXPECT_EQ(data.Modified(), 1);
    EXPECT_TRUE(ui.messages.empty());

    data.SetModified(0);
    const int flags[3] = {1, 1, 1};
    EXPECT_EQ(data.ImportTabFile("", 10, 1, flags), -1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(data.ImportTabFile(FixturePath("csv/absent.csv"), 10, 1, flags), -1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].first, "ファイルがオープンできません");
    EXPECT_EQ(ui.messages[0].second, kMbWarnClose);
    EXPECT_EQ(data.Modified(), 0);
    EXPECT_EQ(ui.open, 0);
}

// The position tells the caller whether to go on: above 0 it is the start of the next field, below
// 1 the line is used up. A line ending in a tab leaves the position at its length, so one more
// empty field can be fetched. A next of -1 in the table accepts any position below 1.
TEST(PlenarTabField, FieldsAndPositions)
{
    const struct {
        const char* line;
        int start;
        const char* field;
        int next;
    } cases[] = {
        {"a\tb", 0, "a", 2},
        {"a\tb", 2, "b", -1},
        {"a\t", 0, "a", 2},
        {"a\t", 2, "", 0},   // at the end of the line
        {"", 0, "", 0},
        {"abc", 0, "abc", -1},
        {"\tb", 0, "", 1},
        {"a\rb\x1a" "c", 0, "a", 2},
        {"a\rb\x1a" "c", 2, "b", 4},
        {"表\t示", 0, "表", 3},
        {"a\tb", 9, "", 0},
    };
    for (const auto& c : cases) {
        // Passed by reference: the call reads the start from it and leaves the next position in
        // it.
        int position = c.start;
        const std::string_view field = CPlenarData::NextTabField(c.line, position);
        EXPECT_EQ(field, c.field) << c.line << " @" << c.start;
        if (c.next < 0)
            EXPECT_LT(position, 1) << c.line << " @" << c.start;
        else
            EXPECT_EQ(position, c.next) << c.line << " @" << c.start;
    }
}

}  // namespace
