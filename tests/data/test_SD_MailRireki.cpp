// The mail history: the date text, sorting, the day limits of delupto and
// countupto, and its file written by the safe replace.
#include "data/SD_MailRireki.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/MemPool.h"
#include "platform/fs/FaultSeam.h"
#include "tests/data/StoreTestUtil.h"

using storetest::StoredText;

namespace {

struct Mail {
    CDateTime sent;
    std::string name;
    std::string subject;
};

// The date is passed as the address of a CDateTime, while the other parts are passed as text. Mode
// 1 makes each call add a row, whatever row the cursor had before.
void Add(CSD_MailRireki& h, const Mail& m)
{
    h.clear();
    ASSERT_EQ(h.set(kMailDate, &m.sent), 0);
    ASSERT_EQ(h.set(kMailToName, m.name.c_str()), 0);
    ASSERT_EQ(h.set(kMailSubject, m.subject.c_str()), 0);
    ASSERT_EQ(h.put(1, nullptr), 0);
}

// The history answers by number: 0 gives the table's address and 5 the row count. Reading the
// table directly leaves the cursor where it is.
std::vector<std::string> Column(CSD_MailRireki& h, uint32_t part)
{
    const CZfvTable* t = reinterpret_cast<const CZfvTable*>(h.info(0));
    std::vector<std::string> out;
    for (int32_t r = 0; r < int32_t(h.info(5)); ++r) out.push_back(StoredText(*t, r, part));
    return out;
}

std::string Text(CLibString& s) { return s.Text(); }

}  // namespace

TEST(FormatDateTimeParts, KindsAndForms)
{
    struct Case {
        uint8_t kind;
        int32_t eraFlag;
        const char* parts;  // era|year|month|day|hour|minute
    };
    // The kind decides how much of the date is shown: 0 all of it, 2 the year, 3 the year and
    // month, 1 the era name alone. The era year counts from 1989 as year 1, so 2005 becomes 17.
    const Case cases[] = {
        {0, 0, "|2005|03|07|14|05"},
        {2, 0, "|2005||||"},
        {3, 0, "|2005|03|||"},
        {0, 1, "平成|17|03|07|14|05"},
        {1, 0, "平成|||||"},  // kind 1 takes the era form without the flag
        {2, 1, "平成|17||||"},
        {3, 1, "平成|17|03|||"},
    };
    for (const Case& c : cases) {
        CDateTime d(2005, 3, 7, 14, 5, 9);
        d.kind = c.kind;
        // Each output starts as "x", so a part the kind leaves out has to be emptied by the call
        // and not merely skipped.
        CLibString era("x"), year("x"), month("x"), day("x"), hour("x"), minute("x");
        FormatDateTimeParts(d, c.eraFlag, &era, &year, &month, &day, &hour, &minute);
        const std::string got = Text(era) + "|" + Text(year) + "|" + Text(month) + "|" + Text(day) +
                                "|" + Text(hour) + "|" + Text(minute);
        EXPECT_EQ(got, c.parts) << "kind " << int(c.kind) << " era " << c.eraFlag;
    }
    // Year 0 empties every output; null outputs are skipped.
    CLibString year("x");
    FormatDateTimeParts(CDateTime(), 1, nullptr, &year, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Text(year), "");
    // Outside the era table the Western form is used.
    CDateTime old(1500, 1, 2, 3, 4, 0);
    FormatDateTimeParts(old, 1, nullptr, &year, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Text(year), "1500");
    // One-digit era years are space-padded.
    CLibString era;
    // This is the first day of 令和, so its year is 1 and takes two places.
    FormatDateTimeParts(CDateTime(2019, 5, 1), 1, &era, &year, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Text(era) + Text(year), "令和 1");
}

class MailRirekiTest : public ::testing::Test {
protected:
    storetest::ProgramFolder folder;
    const char* path() const { return GetSettingText(kSetMailHistoryFile); }
};

// The text is made when the part is read, not when the mail is stored. The same cursor therefore
// answers in the other form as soon as the setting changes, with no new get.
TEST_F(MailRirekiTest, DateTextFollowsTheEraSetting)
{
    CSD_MailRireki h;
    Add(h, {CDateTime(2005, 3, 7, 14, 5), "宛先", "件名"});
    ASSERT_EQ(h.get(0), 0);
    std::string text;
    SetSettingInt(kSetEraDisplay, 0);
    ASSERT_EQ(h.naiyo(text, kMailDate), 0);
    EXPECT_EQ(text, "2005年03月07日14時05分");
    SetSettingInt(kSetEraDisplay, 1);
    ASSERT_EQ(h.naiyo(text, kMailDate), 0);
    EXPECT_EQ(text, "平成17年03月07日14時05分");
    char small[8];  // 平成17年 takes 8 bytes and the NUL one more
    // The text up to 17 is 6 bytes, 7 with the NUL. Half of 年 would still fit, but a character is
    // taken whole or not at all.
    ASSERT_EQ(h.naiyo(small, sizeof small, kMailDate), 0);
    EXPECT_STREQ(small, "平成17");
}

TEST_F(MailRirekiTest, PartsMadeByPutAndReadWhenMissing)
{
    CSD_MailRireki h;
    ASSERT_EQ(h.set(kMailToAddress, "to@example.jp"), 0);
    int32_t row = -1;
    ASSERT_EQ(h.put(0, &row), 0);
    EXPECT_EQ(row, 0);
    // Clearing drops the cursor's row, so the following get reads the stored record instead of
    // keeping what set left behind.
    h.clear();
    ASSERT_EQ(h.get(0), 0);
    std::string text = "x";
    // The body and the notebook name are not in the record at all, yet they read as empty text
    // with result 0, just like the parts that put created empty.
    for (int32_t part : {kMailDate, kMailToName, kMailFrom, kMailSubject, kMailBody, kMailNotebook}) {
        ASSERT_EQ(h.naiyo(text, part), 0);
        EXPECT_EQ(text, "") << part;  // an all-zero date reads as no text
    }
    ASSERT_EQ(h.naiyo(text, kMailToAddress), 0);
    EXPECT_EQ(text, "to@example.jp");
    const CZfvTable* t = reinterpret_cast<const CZfvTable*>(h.info(0));
    CZfvTable record;
    ASSERT_GT(t->GetTable(0, &record), 0);
    // The put stores a date of full size even when none was set.
    EXPECT_EQ(record.GetSize(kMailDate), 8);
    EXPECT_EQ(record.GetCount(), 5);  // parts 0-4, no body or notebook
    EXPECT_EQ(h.naiyo(text, 7), -5030);
    EXPECT_EQ(h.set(7, "x"), -5040);
    EXPECT_EQ(h.set(kMailBody, nullptr), -5043);
}

TEST_F(MailRirekiTest, Sort)
{
    struct Case {
        int32_t key;
        int32_t descending;
        std::vector<std::string> names;
    };
    // Mails a and c are of the same day, one minute apart, so the date cases also show that the
    // time of day counts. By subject the order is m, q, z, which is b, c, a.
    const Case cases[] = {
        {kMailSortDate, 0, {"c", "a", "b"}},
        {kMailSortDate, 1, {"b", "a", "c"}},
        {kMailSortName, 0, {"a", "b", "c"}},
        {kMailSortSubject, 0, {"b", "c", "a"}},
        {kMailSortSubject, 1, {"a", "c", "b"}},
    };
    for (const Case& c : cases) {
        CSD_MailRireki h;
        Add(h, {CDateTime(2005, 3, 7, 10, 0), "a", "z"});
        Add(h, {CDateTime(2006, 1, 1, 0, 0), "b", "m"});
        Add(h, {CDateTime(2005, 3, 7, 9, 59), "c", "q"});
        ASSERT_EQ(h.sort(c.key, c.descending), 1);
        EXPECT_EQ(Column(h, kMailToName), c.names) << c.key << "/" << c.descending;
        EXPECT_EQ(h.info(3), 1);
    }
    CSD_MailRireki h;
    EXPECT_EQ(h.sort(3, 0), 0);
}

// The limit takes in its whole day, whatever time it carries: with a limit of 14:00 on the 7th,
// the mail of 23:59 that day is still counted, and the one of 00:00 on the 8th is not. A mail
// without a date counts as older than any limit, which makes three together with the 6th.
TEST_F(MailRirekiTest, UpToADay)
{
    CSD_MailRireki h;
    int32_t n = -1;
    EXPECT_EQ(h.countupto(CDateTime(2005, 3, 7), &n), 0);
    EXPECT_EQ(n, 0);

    Add(h, {CDateTime(2005, 3, 8, 0, 0), "keep-8th", ""});
    Add(h, {CDateTime(2005, 3, 7, 23, 59), "7th-late", ""});
    Add(h, {CDateTime(2005, 3, 6, 12, 0), "6th", ""});
    Add(h, {CDateTime(2006, 1, 1), "keep-2006", ""});
    h.clear();
    ASSERT_EQ(h.set(kMailToName, "no date"), 0);
    ASSERT_EQ(h.put(1, nullptr), 0);

    CDateTime limit(2005, 3, 7, 14, 0);
    limit.kind = 3;  // the kind byte is not looked at
    EXPECT_EQ(h.countupto(limit, &n), 0);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(h.delupto(limit), 1);
    EXPECT_EQ(Column(h, kMailToName), (std::vector<std::string>{"keep-8th", "keep-2006"}));
    EXPECT_EQ(h.info(5), 2);
    EXPECT_EQ(h.info(3), 1);
    // The kept rows close up in their old order, so the mail that was row 3 is now read at row 1.
    ASSERT_EQ(h.get(1), 0);
    std::string name;
    h.naiyo(name, kMailToName);
    EXPECT_EQ(name, "keep-2006");
}

TEST_F(MailRirekiTest, DeleteAndDeleteAll)
{
    CSD_MailRireki h;
    Add(h, {CDateTime(2005, 1, 1), "a", ""});
    Add(h, {CDateTime(2005, 1, 2), "b", ""});
    Add(h, {CDateTime(2005, 1, 3), "c", ""});
    ASSERT_EQ(h.get(2), 0);
    EXPECT_EQ(h.del(1), 1);
    EXPECT_EQ(Column(h, kMailToName), (std::vector<std::string>{"a", "c"}));
    // Two rows are left after the first deletion, so row 2 no longer exists and the call gives 0.
    EXPECT_EQ(h.del(2), 0);
    h.delall();
    EXPECT_EQ(h.info(5), 0);
    EXPECT_EQ(h.info(3), 1);
    // The cursor is not touched by delall.
    std::string name;
    h.naiyo(name, kMailToName);
    EXPECT_EQ(name, "c");
    EXPECT_EQ(h.get(0), -2);
}

// A deletion that fails half way (the table's free map cannot grow) still
// leaves rows 0..n-1 that can be read, saved and loaded.
TEST_F(MailRirekiTest, FailedDeletionStillCompacts)
{
    CSD_MailRireki h;
    // Half the rows are old, so a complete run leaves 1500 and one that stops early leaves more.
    constexpr int kRows = 3000;
    for (int i = 0; i < kRows; ++i) {
        // Every other mail is old, so each deletion leaves a hole of its own.
        const CDateTime sent = i % 2 ? CDateTime(2010, 1, 1) : CDateTime(2000, 1, 1);
        Add(h, {sent, std::string(300, char('a' + i % 26)), ""});
    }
    ASSERT_EQ(h.save(path()), 0);
    ASSERT_EQ(h.load(path()), 0);

    // The two lambdas below have no captures, so the counters they use must be static. A static
    // keeps its value if the test runs again in the same process, hence the separate assignments.
    static int allowed;
    allowed = 0;
    static int reports;
    reports = 0;
    const MemReporter previous = MemSetReporter([](const char*, const char*) { ++reports; });
    // The counter starts at 0, so the condition holds from the first call and the hook gives the
    // same answer throughout the deletion.
    MemSetFailHook([](size_t, bool) { return allowed++ >= 0; });
    const int32_t r = h.delupto(CDateTime(2005, 1, 1));
    // Both hooks come off before any check, because the checks allocate memory themselves and a
    // failing ASSERT would leave the function with the hooks still in place.
    MemSetFailHook(nullptr);
    MemSetReporter(previous);
    // A result of 1 means the deletion ran to its end, and then there is no half-done state to
    // look at.
    if (r == 1) GTEST_SKIP() << "the table's free map never had to grow";
    EXPECT_EQ(r, 0);
    const int32_t count = int32_t(h.info(5));
    // Some old mails must be gone and some must remain, which proves the run really stopped part
    // of the way.
    EXPECT_GT(count, kRows / 2);
    EXPECT_LT(count, kRows);
    const CZfvTable* t = reinterpret_cast<const CZfvTable*>(h.info(0));
    EXPECT_EQ(t->GetCount(), count);
    // Each row number below the count must be readable: a gap left by a deleted mail would show
    // here as a failed get.
    for (int32_t row = 0; row < count; ++row) ASSERT_EQ(h.get(row), 0) << row;
    EXPECT_EQ(h.get(count), -2);
    ASSERT_EQ(h.save(path()), 0);
    CSD_MailRireki again;
    ASSERT_EQ(again.load(path()), 0);
    EXPECT_EQ(again.info(5), count);
    // A second run finishes the work.
    EXPECT_EQ(h.delupto(CDateTime(2005, 1, 1)), 1);
    EXPECT_EQ(h.info(5), kRows / 2);
}

TEST_F(MailRirekiTest, FileRoundTripAndFailedSave)
{
    CSD_MailRireki h;
    EXPECT_EQ(h.load(path()), -5000);
    Add(h, {CDateTime(2024, 5, 1, 8, 30), "表", "件名"});
    ASSERT_EQ(h.get(0), 0);
    ASSERT_EQ(h.set(kMailBody, "本文\r\n二行目"), 0);
    ASSERT_EQ(h.set(kMailNotebook, "折々の句"), 0);
    // Mode 0 after a get replaces row 0, so the body and notebook name join the mail already
    // stored and no second row appears.
    ASSERT_EQ(h.put(0, nullptr), 0);
    ASSERT_EQ(h.save(path()), 0);
    const std::string before = storetest::ReadBytes(path());

    // The extra mail makes memory differ from the file, so a save that wrongly went through would
    // be noticed in the bytes.
    Add(h, {CDateTime(2024, 5, 2), "more", ""});
    for (pfs::fault::Op op : {pfs::fault::Op::Open, pfs::fault::Op::Write, pfs::fault::Op::Rename}) {
        pfs::fault::Scope seam;
        pfs::fault::failAt(op, 1, EIO);
        // The code depends on the step that failed, so the check only asks for one below -5009.
        EXPECT_LT(h.save(path()), -5009);
        EXPECT_EQ(storetest::ReadBytes(path()), before);
        EXPECT_FALSE(pfs::exists(std::string(path()) + "_$$$"));
    }

    CSD_MailRireki again;
    ASSERT_EQ(again.load(path()), 0);
    // One row comes back, not two, since the last save that succeeded was made before the second
    // mail was added.
    EXPECT_EQ(again.info(5), 1);
    ASSERT_EQ(again.get(0), 0);
    std::string text;
    again.naiyo(text, kMailBody);
    EXPECT_EQ(text, "本文\r\n二行目");
    again.naiyo(text, kMailNotebook);
    EXPECT_EQ(text, "折々の句");
    SetSettingInt(kSetEraDisplay, 0);
    again.naiyo(text, kMailDate);
    EXPECT_EQ(text, "2024年05月01日08時30分");
}
