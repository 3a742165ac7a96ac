// The haiku cursor: column codes over one record, date display, sized
// outputs, the three write modes (with a failing store in the middle of a
// derived write), entries, clearing and moving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "HaikuTestUtil.h"
#include "support/TempDir.h"
#include "data/HaikuRecord.h"
#include "data/HaikuTable.h"
#include "data/Settings.h"

using namespace haikutest;

namespace {

void Silent(const char*, const char*) {}

// The temporary folder and the settings are shared by the whole suite, while gtest builds a new
// fixture object, and with it a new table, for each test.
class HaikuRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // InitSettings runs with the temporary folder as the working directory, so whatever it
        // resolves against that directory stays out of the place the tests were started from. The
        // old directory is read before the change, since it could not be found again afterwards.
        folder_ = new testsupport::TempDir;
        char old[4096];
        ASSERT_NE(getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);
        InitSettings();
        ASSERT_EQ(chdir(old), 0);
        MemSetReporter(Silent);
    }
    static void TearDownTestSuite()
    {
        MemSetReporter(nullptr);
        delete folder_;
    }
    void SetUp() override
    {
        // The setting outlives a test, and the date test switches it to 0; setting it here keeps
        // the expected era texts independent of the order in which the tests run.
        SetSettingInt(kSetEraDisplay, 1);
        // Create answers 1 for success, while the cursor's calls answer 0.
        ASSERT_EQ(table.Create(), 1);
    }

    // Takes the bytes by length and not up to the first zero, because the raw columns contain zero
    // bytes: status 0 comes out as one '\0', which a C string would show as empty.
    std::string Column(CHaikuRecord& c, int32_t code)
    {
        CLibString s;
        EXPECT_EQ(c.GetColumnText(&s, code), 0) << code;
        return std::string(s.Text(), size_t(s.Length()));
    }
    // The same for a column of one entry. An index without an entry also has to return 0 here;
    // only the content is then empty or zero.
    std::string Entry(CHaikuRecord& c, int32_t index, int32_t code)
    {
        CLibString s;
        EXPECT_EQ(c.GetSubEntryText(&s, index, code), 0) << code;
        return std::string(s.Text(), size_t(s.Length()));
    }
    // The value's bytes as they lie in memory, which is the form the raw columns deliver: 4 for a
    // number, 8 for a date.
    static std::string Raw(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
    static std::string Raw(const CDateTime& d) { return std::string(reinterpret_cast<const char*>(&d), 8); }

    // Leaves in.index at its default, which adds a new entry; setting it replaces one. If position
    // is given, it receives the index the entry has after sorting. The ASSERT ends only this
    // helper, so the calling test goes on after a failure.
    void AddEntry(CHaikuRecord& c, CDateTime submitted, CDateTime published, const char* name,
                  const char* evaluation, int32_t* position = nullptr)
    {
        SubEntryInput in;
        in.submitted = submitted;
        in.published = published;
        in.name = name;
        in.remark = "備考";
        in.evaluation = evaluation;
        in.newIndex = position;
        ASSERT_EQ(c.AddSubEntry(in), 0);
    }

    static testsupport::TempDir* folder_;
    CHaikuTable table;
};

testsupport::TempDir* HaikuRecordTest::folder_ = nullptr;

TEST_F(HaikuRecordTest, ColumnCodesOfOneRecord)
{
    // One cursor writes and a second one reads, so the values checked have gone through the table
    // and not just through the working copy.
    CHaikuRecord c(&table);
    const int32_t season = 1;
    const CDateTime date(2024, 5, 1);
    // SetField takes an untyped pointer: texts are passed as they are, numbers and dates by
    // address.
    ASSERT_EQ(c.SetField(kSetFieldText, "古池や蛙飛び込む水の音"), 0);
    ASSERT_EQ(c.SetField(kSetFieldSeason, &season), 0);
    ASSERT_EQ(c.SetField(kSetFieldAuthor, "芭蕉"), 0);
    ASSERT_EQ(c.SetField(kSetFieldDate, &date), 0);
    ASSERT_EQ(c.SetField(kSetFieldPlace, "深川"), 0);
    ASSERT_EQ(c.SetField(kSetFieldSubject, "蛙"), 0);
    ASSERT_EQ(c.SetField(kSetFieldMemo, "芭蕉庵にて"), 0);
    // The entries differ on purpose: the second has no name but is the only one published, and the
    // third has no evaluation.
    AddEntry(c, CDateTime(2024, 5, 2), CDateTime(), "句会A", "秀");
    AddEntry(c, CDateTime(2024, 5, 3), CDateTime(2024, 6, 1), "", "佳");
    AddEntry(c, CDateTime(2024, 5, 4), CDateTime(), "投句C", "");
    int32_t row = -1;
    ASSERT_EQ(c.Write(kWriteAppend, &row), 0);
    ASSERT_EQ(row, 0);
    const int32_t id = 77;
    // An appended record starts with id -1 and the status of a new one, so both are set in the
    // table. This has to come before r.Move(0), because a cursor reads from its own copy of the
    // row.
    ASSERT_EQ(table.SetRowInt(0, kHaikuId, id), 0);
    ASSERT_EQ(table.SetRowInt(0, kHaikuStatus, kStatusIndexed), 0);

    CHaikuRecord r(&table);
    ASSERT_EQ(r.Move(0), 0);
    // In the joined columns each part is followed by a slash and an empty part adds nothing: 秀, 佳
    // and "" give "秀/佳/". Note that 投句C is expected to be absent from the entry names although it
    // has a name. Without a parent the link reads -1.
    const struct {
        int32_t code;
        std::string expected;
    } cases[] = {
        {kColumnText, "古池や蛙飛び込む水の音"},
        {kColumnSeasonName, "春"},
        {kColumnAuthor, "芭蕉"},
        {kColumnDateText, "令和 6年05月01日"},
        {kColumnPlace, "深川"},
        {kColumnSubject, "蛙"},
        {kColumnHasEntries, "●"},
        {kColumnHasPublished, "●"},
        {kColumnMemo, "芭蕉庵にて"},
        {kColumnId, Raw(77)},
        {kColumnStatus, std::string(1, '\0')},
        {kColumnSeasonCode, std::string(1, '\1')},
        {kColumnDateRaw, Raw(date)},
        {kColumnPlaceSubject, "深川/蛙"},
        {kColumnEntryNames, "句会A/"},
        {kColumnEvaluations, "秀/佳/"},
        {kColumnIsDerived, std::string(1, '\0')},
        {kColumnParentId, Raw(-1)},
    };
    for (const auto& k : cases) EXPECT_EQ(Column(r, k.code), k.expected) << "code " << k.code;

    char buffer[64];
    // Code 5030 stands for an unknown column, and also for a raw value that does not fit its
    // buffer.
    for (int32_t unknown : {1, 10, 42, 47, 62, -1}) EXPECT_EQ(r.GetColumnText(buffer, 64, unknown), 5030);

    // The stored counts: three entries, one of them published.
    EXPECT_EQ(table.RowInt(0, kHaikuEntryCount, -1), 3);
    EXPECT_EQ(table.RowInt(0, kHaikuPublishedCount, -1), 1);
}

// Reads a cursor that was never moved or filled. Texts come out empty, but the raw columns still
// have their full width, so a caller can copy 4 or 8 bytes without asking whether the field
// exists.
TEST_F(HaikuRecordTest, MissingFieldsReadAsTheirDefaults)
{
    CHaikuRecord c(&table);
    EXPECT_EQ(Column(c, kColumnText), "");
    EXPECT_EQ(Column(c, kColumnSeasonName), "");
    EXPECT_EQ(Column(c, kColumnDateText), "");
    EXPECT_EQ(Column(c, kColumnHasEntries), "");
    EXPECT_EQ(Column(c, kColumnId), Raw(-1));
    EXPECT_EQ(Column(c, kColumnStatus), std::string(1, '\2'));
    EXPECT_EQ(Column(c, kColumnSeasonCode), std::string(1, '\x09'));
    EXPECT_EQ(Column(c, kColumnDateRaw), std::string(8, '\0'));
    // The slash between place and subject stays even when both are empty.
    EXPECT_EQ(Column(c, kColumnPlaceSubject), "/");
    // SetField does not check the range of a season; a code without a name just shows as an empty
    // text.
    const int32_t unknownSeason = 7;
    ASSERT_EQ(c.SetField(kSetFieldSeason, &unknownSeason), 0);
    EXPECT_EQ(Column(c, kColumnSeasonName), "");
}

TEST_F(HaikuRecordTest, DateDisplayByPrecisionAndEraOption)
{
    auto dated = [](int y, int m, int d, int precision) {
        CDateTime t(y, m, d);
        // The kind byte carries the precision, as the cases show: 0 the full date, 1 the era name
        // alone, 2 the year, 3 year and month.
        t.kind = uint8_t(precision);
        return t;
    };
    // Precision 1 gives the era name even with the era option off. A year before the known eras,
    // such as 1500, falls back to the full western date, even for precision 1. Year 0 counts as no
    // date. Era years are padded to two places: 2024 is 令和 6, with a blank before the 6.
    const struct {
        CDateTime date;
        int32_t era;
        const char* expected;
    } cases[] = {
        {dated(2024, 5, 1, 0), 0, "2024年05月01日"},
        {dated(2024, 5, 1, 0), 1, "令和 6年05月01日"},
        {dated(2024, 5, 1, 2), 1, "令和 6年"},
        {dated(2024, 5, 1, 2), 0, "2024年"},
        {dated(2024, 5, 1, 3), 0, "2024年05月"},
        {dated(2024, 5, 1, 3), 1, "令和 6年05月"},
        {dated(1990, 1, 1, 1), 0, "平成"},
        {dated(1990, 1, 1, 1), 1, "平成"},
        {dated(1500, 3, 4, 0), 1, "1500年03月04日"},
        {dated(1500, 3, 4, 1), 1, "1500年03月04日"},
        {dated(0, 5, 1, 0), 1, ""},
    };
    for (const auto& k : cases) {
        CLibString out;
        FormatDateText(k.date, k.era, &out);
        EXPECT_STREQ(out.Text(), k.expected) << k.date.year << " p" << int(k.date.kind) << " era " << k.era;
    }
    // The column follows the era setting.
    CHaikuRecord c(&table);
    const CDateTime d = dated(2024, 5, 1, 2);
    ASSERT_EQ(c.SetField(kSetFieldDate, &d), 0);
    EXPECT_EQ(Column(c, kColumnDateText), "令和 6年");
    // The field is not set again: the option is looked up when the column is read, so an existing
    // cursor follows the change at once.
    SetSettingInt(kSetEraDisplay, 0);
    EXPECT_EQ(Column(c, kColumnDateText), "2024年");

    // Parts: every given output is emptied first.
    CLibString era("x"), year("x"), month("x"), day("x");
    // With year precision the month and day come out empty, although the date holds a 5 and a 1.
    FormatDateParts(dated(2024, 5, 1, 2), 1, &era, &year, &month, &day);
    EXPECT_STREQ(era.Text(), "令和");
    EXPECT_STREQ(year.Text(), " 6");
    EXPECT_STREQ(month.Text(), "");
    EXPECT_STREQ(day.Text(), "");
    // Outputs that are not wanted may be null; the others are still filled.
    FormatDateParts(dated(2024, 5, 1, 0), 0, nullptr, &year, nullptr, &day);
    EXPECT_STREQ(year.Text(), "2024");
    EXPECT_STREQ(day.Text(), "01");
}

TEST_F(HaikuRecordTest, OutputsFitTheirBuffers)
{
    CHaikuRecord c(&table);
    ASSERT_EQ(c.SetField(kSetFieldText, "古池や"), 0);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // The size includes the terminator, so 5 bytes are left for text. The three characters take 2
    // bytes each; two of them fit with 4 bytes, and the fifth byte is not used for half of や. Byte
    // 6 lies outside the given size and must keep its 'x'.
    ASSERT_EQ(c.GetColumnText(buffer, 6, kColumnText), 0);
    EXPECT_STREQ(buffer, "古池");  // a character is never split
    EXPECT_EQ(buffer[6], 'x');
    // A size of 1 has room for the terminator only.
    ASSERT_EQ(c.GetColumnText(buffer, 1, kColumnText), 0);
    EXPECT_STREQ(buffer, "");
    // Raw values are refused and not cut, since a part of a number would be a different number.
    EXPECT_EQ(c.GetColumnText(buffer, 3, kColumnId), 5030);  // 4 raw bytes do not fit

    // A memo of any length comes out whole into a string, cut into a buffer.
    const std::string memo(5000, 'm');
    ASSERT_EQ(c.SetField(kSetFieldMemo, memo.c_str()), 0);
    EXPECT_EQ(Column(c, kColumnMemo), memo);
    // 1000 characters of the 5000 and the terminator.
    char small[1001];
    ASSERT_EQ(c.GetColumnText(small, sizeof small, kColumnMemo), 0);
    EXPECT_EQ(std::strlen(small), 1000u);
}

// A field that ends on a lead byte without its second byte (as a damaged
// file can hold one) comes out as stored, and nothing past its end is read:
// here the field is the last bytes of the cursor's copy of the record, a
// block of its own exactly that long, so a read past it is one past the
// block.
TEST_F(HaikuRecordTest, AFieldEndingOnALoneLeadByteIsReadNoFurther)
{
    const std::string memo(5000, 'm');
    const char text[] = "古池\x82";
    const int32_t status = kStatusIndexed;
    const int32_t length = int32_t(sizeof text - 1);
    CZfvTable record(16, 1024);
    // The data size is exactly the sum of the three fields: 5000 for the memo, 4 for the status
    // and 5 for the text (two characters and the lone lead byte).
    ASSERT_EQ(record.Create(4, int32_t(memo.size()) + 4 + length, 16, 1024), 0);
    // The order of the Set calls matters: the text is stored last so that it ends the block.
    ASSERT_EQ(record.Set(kHaikuMemo, int32_t(memo.size()), memo.data()), 0);
    ASSERT_EQ(record.Set(kHaikuStatus, 4, &status), 0);
    ASSERT_EQ(record.Set(kHaikuText, length, text), 0);
    ASSERT_EQ(table.Append(&record), 1);

    CHaikuRecord c(&table);
    ASSERT_EQ(c.Move(0), 0);
    const CZfvTable* copy = c.Record();
    // Checks the premise of the test: if anything lay behind the text in the block, a read past
    // the field would go unnoticed.
    ASSERT_EQ(copy->Get(kHaikuText) + length, reinterpret_cast<const char*>(copy->GetData()) + copy->GetBlockSize());
    char buffer[64];
    // The fill makes a missing terminator visible, as the comparison would then run on into the
    // 'x' bytes.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(c.GetColumnText(buffer, sizeof buffer, kColumnText), 0);
    EXPECT_EQ(std::string(buffer), std::string(text));
    EXPECT_EQ(Column(c, kColumnText), std::string(text));
}

TEST_F(HaikuRecordTest, EntriesHaveNoLimitOfTheirOwn)
{
    CHaikuRecord c(&table);
    std::string names;
    for (int i = 0; i < 15; ++i) {
        const std::string name = "会" + std::to_string(i);
        // The years rise with i, so sorting by submission date keeps the order of adding and entry
        // 14 is 会14.
        AddEntry(c, CDateTime(2000 + i, 1, 1), CDateTime(), name.c_str(), "");
        names += name + "/";
    }
    int32_t row = -1;
    ASSERT_EQ(c.Write(kWriteAppend, &row), 0);
    CHaikuRecord r(&table);
    ASSERT_EQ(r.Move(row), 0);
    EXPECT_EQ(table.RowInt(row, kHaikuEntryCount, -1), 15);
    EXPECT_EQ(Entry(r, 14, kEntryColumnName), "会14");
    EXPECT_EQ(Column(r, kColumnEntryNames), names);  // more than the 1024 bytes of a fixed buffer need not fit
}

TEST_F(HaikuRecordTest, EntriesSortBySubmissionDate)
{
    CHaikuRecord c(&table);
    int32_t at = -1;
    // Each call passes at, which reports where the new entry landed after sorting; A, for example,
    // goes in front of C and gets 0.
    AddEntry(c, CDateTime(2024, 3, 1), CDateTime(), "C", "", &at);
    EXPECT_EQ(at, 0);
    AddEntry(c, CDateTime(2024, 1, 1), CDateTime(), "A", "", &at);
    EXPECT_EQ(at, 0);
    AddEntry(c, CDateTime(2024, 3, 1), CDateTime(), "D", "", &at);  // equal date: after C
    EXPECT_EQ(at, 2);
    AddEntry(c, CDateTime(2024, 2, 1), CDateTime(), "B", "", &at);
    EXPECT_EQ(at, 1);
    auto names = [&] {
        std::string s;
        for (int i = 0; i < c.Entries()->GetCount(); ++i) s += Entry(c, i, kEntryColumnName);
        return s;
    };
    EXPECT_EQ(names(), "ABCD");
    // No entry keeps the marker once its position was reported.
    for (int i = 0; i < 4; ++i) {
        CZfvTable e;
        ASSERT_TRUE(c.Entries()->GetTable(uint32_t(i), &e));
        // Starts at 1, so the check passes only if Get itself reports the field as missing.
        int32_t found = 1;
        e.Get(kEntryMarker, &found);
        EXPECT_EQ(found, 0) << i;
    }

    // Replacing an entry re-sorts the list.
    SubEntryInput replace;
    // Replaces A. Its new date is the latest, so the entry moves from 0 to 3 and the others move
    // up. The remark is not given and comes out empty further down: an entry is replaced whole,
    // not field by field.
    replace.index = 0;
    replace.submitted = CDateTime(2025, 1, 1);
    replace.name = "E";
    replace.newIndex = &at;
    ASSERT_EQ(c.AddSubEntry(replace), 0);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(names(), "BCDE");

    EXPECT_EQ(Entry(c, 3, kEntryColumnSubmittedText), "令和 7年01月01日");
    EXPECT_EQ(Entry(c, 3, kEntryColumnSubmittedRaw), Raw(CDateTime(2025, 1, 1)));
    EXPECT_EQ(Entry(c, 3, kEntryColumnPublishedText), "");
    EXPECT_EQ(Entry(c, 3, kEntryColumnRemark), "");
    EXPECT_EQ(Entry(c, 0, kEntryColumnRemark), "備考");
    // A missing index gives empty texts and zero dates; an unknown code 5050.
    EXPECT_EQ(Entry(c, 9, kEntryColumnName), "");
    EXPECT_EQ(Entry(c, 9, kEntryColumnPublishedRaw), std::string(8, '\0'));
    char buffer[16];
    // 5050 is the code for an unknown entry column, where the record's own columns answer 5030.
    EXPECT_EQ(c.GetSubEntryText(buffer, 16, 0, 2), 5050);

    // Deleting compacts and renumbers; a missing index is no failure.
    ASSERT_EQ(c.DeleteSubEntry(1), 0);
    EXPECT_EQ(names(), "BDE");
    ASSERT_EQ(c.DeleteSubEntry(40), 0);
    EXPECT_EQ(names(), "BDE");
    EXPECT_EQ(c.IsChanged(), 1);
}

TEST_F(HaikuRecordTest, EmptyCursorWritesACompleteNewRecord)
{
    CHaikuRecord c(&table);
    int32_t row = -1;
    ASSERT_EQ(c.Write(kWriteOverwrite, &row), 0);  // no row: appends
    EXPECT_EQ(row, 0);
    // The cursor does not move to the record it has just appended; only row names the new place.
    EXPECT_EQ(c.Row(), -1);
    CZfvTable stored;
    ASSERT_EQ(table.GetRow(&stored, 0), 1);
    std::vector<uint32_t> keys;
    for (int32_t i = 0; i < stored.GetCount(); ++i) keys.push_back(stored.GetIndex()->EntryAt(i)->key);
    // The complete set of fields of a new record, in key order. A field added to or dropped from
    // new records has to be changed here too.
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 4, 5, 6, 7, 8, 9, 10, 20, 90, 91}));
    EXPECT_STREQ(stored.Get(kHaikuText), "");
    // The fallback given to TableInt differs from the expected value in each of these checks, so a
    // missing field cannot pass for a stored one.
    EXPECT_EQ(TableInt(stored, kHaikuSeason, 0), kSeasonNone);
    EXPECT_EQ(TableInt(stored, kHaikuId, 0), -1);
    EXPECT_EQ(TableInt(stored, kHaikuStatus, 0), kStatusNew);
    EXPECT_EQ(TableInt(stored, kHaikuEntryCount, -1), 0);
    EXPECT_EQ(stored.GetSize(kHaikuDate), 8);
    EXPECT_EQ(table.IsChanged(), 1);
}

TEST_F(HaikuRecordTest, WriteModes)
{
    // The numbers after the status are the record's id and its parent's id; -2 stands for no
    // parent link. A has id 5, and A1 and A2 point to it.
    Fill(table, {{"A", kStatusIndexed, 5, -2, true},
                 {"A1", kStatusIndexed, 6, 5},
                 {"A2", kStatusIndexed, 7, 5},
                 {"B", kStatusIndexed, 8}});
    CHaikuRecord c(&table);

    // Mode 0 overwrites as it is: status and id only as the caller set them.
    ASSERT_EQ(c.Move(3), 0);
    const int32_t changedStatus = kStatusChanged;
    ASSERT_EQ(c.SetField(kSetFieldText, "B'"), 0);
    ASSERT_EQ(c.SetField(kSetFieldStatus, &changedStatus), 0);
    int32_t row = -1;
    ASSERT_EQ(c.Write(kWriteOverwrite, &row), 0);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(RowText(table, 3), "B'");
    EXPECT_EQ(table.RowInt(3, kHaikuStatus, -1), kStatusChanged);
    EXPECT_EQ(table.RowInt(3, kHaikuId, -1), 8);
    // A successful write clears the changed flag.
    EXPECT_EQ(c.IsChanged(), 0);

    // Mode 1 appends a new record and leaves the cursor's row.
    ASSERT_EQ(c.SetField(kSetFieldText, "C"), 0);
    ASSERT_EQ(c.Write(kWriteAppend, &row), 0);
    EXPECT_EQ(row, 4);
    // Appending leaves the cursor on row 3, while the derived write below takes it along to the
    // new row.
    EXPECT_EQ(c.Row(), 3);
    EXPECT_EQ(table.RowInt(4, kHaikuId, 0), -1);
    EXPECT_EQ(table.RowInt(4, kHaikuStatus, 0), kStatusNew);

    // Mode 2 on a parent with two derived haiku places the third behind them.
    ASSERT_EQ(c.Move(0), 0);
    ASSERT_EQ(c.SetField(kSetFieldText, "A3"), 0);
    ASSERT_EQ(c.Write(kWriteDerived, &row), 0);
    // A3 goes behind A1 and A2 to row 3, which pushes B' and C down by one.
    EXPECT_EQ(row, 3);
    EXPECT_EQ(c.Row(), 3);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"A", "A1", "A2", "A3", "B'", "C"}));
    EXPECT_EQ(table.RowInt(3, kHaikuParentId, 0), 5);
    EXPECT_EQ(table.RowInt(3, kHaikuId, 0), -1);
    EXPECT_EQ(table.RowInt(3, kHaikuStatus, 0), kStatusNew);
    // The record is made from the parent's copy, but the parent's mark must not come with it.
    EXPECT_FALSE(table.RowHas(3, kHaikuHasDerived));
    EXPECT_EQ(table.RowInt(0, kHaikuHasDerived, 0), 1);
    ExpectRowsContiguous(table);

    // A parent without derived haiku gains the mark with its first one.
    ASSERT_EQ(c.Move(5), 0);
    ASSERT_EQ(c.Write(kWriteDerived, &row), 0);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(table.RowInt(5, kHaikuHasDerived, 0), 1);
    EXPECT_EQ(table.RowInt(6, kHaikuParentId, 0), -1);  // the parent had no id yet

    // The cursor no longer names a row of this table content.
    ASSERT_EQ(c.Move(0), 0);
    // Create empties the table while the cursor still holds row 0. The write has to notice this
    // and answer 5020 without storing anything.
    ASSERT_EQ(table.Create(), 1);
    EXPECT_EQ(c.Write(kWriteOverwrite, &row), 5020);
    EXPECT_EQ(table.Count(), 0);

    // A cursor without a table reports its own codes: 5079 for writing and 5029 for moving.
    CHaikuRecord unbound;
    EXPECT_EQ(unbound.Write(kWriteAppend, &row), 5079);
    EXPECT_EQ(unbound.Move(0), 5029);
}

TEST_F(HaikuRecordTest, FailedDerivedWriteLeavesTheTableAsItWas)
{
    // Records larger than a pool block, so every copy and every growth of the
    // table's block is a heap request that can be made to fail.
    const std::string memo(6000, 'm');
    Fill(table, {{"A", kStatusIndexed, 5}, {"B", kStatusIndexed, 6}});
    for (int32_t r = 0; r < 2; ++r) {
        CHaikuRecord c(&table);
        ASSERT_EQ(c.Move(r), 0);
        ASSERT_EQ(c.SetField(kSetFieldMemo, memo.c_str()), 0);
        // The row output is optional and may be null.
        ASSERT_EQ(c.Write(kWriteOverwrite, nullptr), 0);
    }
    CHaikuTable pristine;
    bool succeeded = false;
    int failures = 0;
    // Lets the first heap request of the write fail, then the second, and so on, until a write
    // gets through without reaching the failing one. That way each point of failure is tried once;
    // 50 is only a bound against running forever.
    for (int n = 1; n < 50 && !succeeded; ++n) {
        ASSERT_EQ(pristine.Create(), 1);
        // Each round starts from a new copy, so nothing a previous round did to its table can
        // affect this one.
        ASSERT_TRUE(pristine.Records()->Copy(table.Records()));
        CHaikuRecord c(&pristine);
        ASSERT_EQ(c.Move(0), 0);
        const std::string big(300000, 'b');
        ASSERT_EQ(c.SetField(kSetFieldMemo, big.c_str()), 0);
        int32_t row = -1, code;
        {
            // The failure is limited to this block: the checks below allocate memory themselves.
            HeapFailure failing(n);
            code = c.Write(kWriteDerived, &row);
        }
        if (code == 0) {
            succeeded = true;
            // A had no derived haiku yet, so the new record goes right behind it and B moves to
            // row 2.
            EXPECT_EQ(row, 1);
            EXPECT_EQ(pristine.Count(), 3);
            EXPECT_EQ(pristine.RowInt(0, kHaikuHasDerived, 0), 1);
            continue;
        }
        ++failures;
        EXPECT_GE(code, 5070) << n;
        EXPECT_LE(code, 5073) << n;
        EXPECT_EQ(pristine.Count(), 2) << n;
        EXPECT_FALSE(pristine.RowHas(0, kHaikuHasDerived)) << n;
        EXPECT_EQ(Texts(pristine), (std::vector<std::string>{"A", "B"})) << n;
        // The working copy keeps its own id and status for another try.
        CLibString id;
        // The stored record gets id -1, so a write that fails must leave or put back the cursor's
        // own id 5; otherwise a second try would link to the wrong parent.
        c.GetColumnText(&id, kColumnId);
        EXPECT_EQ(std::string(id.Text(), 4), Raw(5)) << n;
        EXPECT_EQ(c.Row(), 0);
        ExpectRowsContiguous(pristine);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GE(failures, 2);  // the derived store and the parent's mark
}

// The fields a user edits mark the cursor as changed, while id, status, parent link and derived
// mark do not.
TEST_F(HaikuRecordTest, FieldCodesAndTheChangedFlag)
{
    CHaikuRecord c(&table);
    const int32_t four = 4;
    const CDateTime d(2020, 1, 2);
    const struct {
        int32_t code;
        const void* value;
        uint32_t key;
        int32_t marks;
    } cases[] = {
        {kSetFieldText, "t", kHaikuText, 1},       {kSetFieldUnused2, "u", kHaikuUnused2, 1},
        {kSetFieldSeason, &four, kHaikuSeason, 1}, {kSetFieldAuthor, "a", kHaikuAuthor, 1},
        {kSetFieldDate, &d, kHaikuDate, 1},        {kSetFieldPlace, "p", kHaikuPlace, 1},
        {kSetFieldSubject, "s", kHaikuSubject, 1}, {kSetFieldMemo, "m", kHaikuMemo, 1},
        {kSetFieldId, &four, kHaikuId, 0},         {kSetFieldStatus, &four, kHaikuStatus, 0},
        {kSetFieldParentId, &four, kHaikuParentId, 0}, {kSetFieldHasDerived, &four, kHaikuHasDerived, 0},
    };
    for (const auto& k : cases) {
        // Empties the record and the changed flag, so that neither the field nor the flag can be
        // left over from the previous code.
        c.Clear(0);
        ASSERT_EQ(c.SetField(k.code, k.value), 0) << k.code;
        int32_t found = 0;
        c.Record()->Get(k.key, &found);
        EXPECT_EQ(found, 1) << k.code;
        EXPECT_EQ(c.IsChanged(), k.marks) << k.code;
    }
    for (int32_t unknown : {1, 3, 10, 13, 16, -1}) EXPECT_EQ(c.SetField(unknown, "x"), 5040);
}

TEST_F(HaikuRecordTest, ClearAndMove)
{
    Fill(table, {{"A", kStatusIndexed, 1}, {"B", kStatusIndexed, 2}});
    CHaikuRecord c(&table);
    ASSERT_EQ(c.Move(0), 0);
    ASSERT_EQ(c.SetField(kSetFieldAuthor, "作者"), 0);
    const int32_t legacy[2] = {1, 2};
    // The old date field is set directly in the record, so that Clear(1) has something to remove.
    ASSERT_EQ(c.Record()->Set(kHaikuLegacyDate, 8, legacy), 0);
    AddEntry(c, CDateTime(2024, 1, 1), CDateTime(), "会", "");

    // Moving to the current row keeps the edits.
    ASSERT_EQ(c.Move(0), 0);
    EXPECT_EQ(Column(c, kColumnAuthor), "作者");
    EXPECT_EQ(c.IsChanged(), 1);

    // Kind 1 keeps everything but the text, id, status and the old date.
    c.Clear(1);
    EXPECT_EQ(c.Row(), -1);
    EXPECT_EQ(c.IsChanged(), 0);
    EXPECT_EQ(Column(c, kColumnText), "");
    EXPECT_EQ(Column(c, kColumnId), Raw(-1));
    EXPECT_EQ(Column(c, kColumnAuthor), "作者");
    EXPECT_EQ(c.Entries()->GetCount(), 1);
    int32_t found = 1;
    c.Record()->Get(kHaikuLegacyDate, &found);
    EXPECT_EQ(found, 0);

    // A row that does not exist leaves the cursor empty.
    ASSERT_EQ(c.Move(1), 0);
    // The table has rows 0 and 1, so 2 is the first one missing. The cursor does not stay on row 1
    // after the failure.
    EXPECT_EQ(c.Move(2), 5020);
    EXPECT_EQ(c.Row(), -1);
    EXPECT_EQ(Column(c, kColumnText), "");
    EXPECT_EQ(c.Move(-1), 5020);

    // Attach keeps the working copy but no row.
    ASSERT_EQ(c.Move(1), 0);
    CHaikuTable other;
    c.Attach(&other);
    EXPECT_EQ(c.Row(), -1);
    EXPECT_EQ(Column(c, kColumnText), "B");
    // GetAttr(2) gives the row, as Row() does, and GetAttr(1) the address of the entries table.
    EXPECT_EQ(c.GetAttr(2), -1);
    EXPECT_EQ(c.GetAttr(1), reinterpret_cast<intptr_t>(c.Entries()));
    EXPECT_EQ(c.GetAttr(3), 0);
}

}  // namespace
