// The calendar caption with an injected clock: the date part, the old date
// and rokuyo from a fixture year file, festivals, short and damaged files,
// the day check through the multi-slot timer, and every shipped OldTime
// file read through the caption code.
#include "data/CalendarCaption.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/core/MultiTimer.h"
#include "tests/data/StoreTestUtil.h"

namespace {

SystemTimeFields g_now;

bool FakeNow(SystemTimeFields& out)
{
    out = g_now;
    return true;
}

void SetNow(int y, int m, int d, int hh = 9, int mm = 30, int ss = 0)
{
    g_now = SystemTimeFields{};
    g_now.year = uint16_t(y);
    g_now.month = uint16_t(m);
    g_now.day = uint16_t(d);
    g_now.hour = uint16_t(hh);
    g_now.minute = uint16_t(mm);
    g_now.second = uint16_t(ss);
}

std::vector<std::pair<void*, int32_t>> g_posts;
void Poster(void* window, int32_t message) { g_posts.emplace_back(window, message); }

// A day table of 31 rows whose cell for month j on day k is "j/k", with
// the given cells replaced, and the festival lines.
std::string YearFile(const std::vector<std::pair<std::pair<int, int>, std::string>>& cells,
                     const std::string& festivals, int rows = 31)
{
    std::string out = "旧暦と暦日\n説明の行\n@begin\n";
    for (int k = 1; k <= rows; ++k) {
        for (int j = 1; j <= 12; ++j) {
            std::string cell = std::to_string(j) + "/" + std::to_string(k);
            for (const auto& c : cells)
                if (c.first.first == j && c.first.second == k) cell = c.second;
            out += cell + (j < 12 ? "," : "\n");
        }
    }
    return out + "@begin\n" + festivals + "@end\n";
}

class CaptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLocalTimeSource(&FakeNow);
        SetCalendarPoster(&Poster);
        g_posts.clear();
        ASSERT_TRUE(pfs::makeDirs(GetSettingText(kSetOldTimeFolder)));
    }
    void TearDown() override
    {
        SetLocalTimeSource(nullptr);
        SetCalendarPoster(nullptr);
    }
    void WriteYear(int year, const std::string& text)
    {
        const std::string path = std::string(GetSettingText(kSetOldTimeFolder)) + "/" + std::to_string(year) + ".csv";
        ASSERT_TRUE(pfs::writeFile(path.c_str(), text));
    }
    std::string Caption(int y, int m, int d)
    {
        SetNow(y, m, d);
        BuildCalendarCaption();
        return GetCalendarCaption();
    }

    storetest::ProgramFolder folder;
};

}  // namespace

TEST_F(CaptionTest, DatePartAlone)
{
    // No year file: the date part, ending in " - ".
    EXPECT_EQ(Caption(2024, 5, 1), "2024年（令和 6年） 5月 1日（水） - ");
    EXPECT_EQ(Caption(1989, 1, 7), "1989年（昭和64年） 1月 7日（土） - ");
    EXPECT_EQ(Caption(1989, 1, 8), "1989年（平成 1年） 1月 8日（日） - ");
    EXPECT_EQ(Caption(2019, 12, 31), "2019年（令和 1年）12月31日（火） - ");
}

TEST_F(CaptionTest, OldDateRokuyoAndFestivals)
{
    WriteYear(2024, YearFile({{{5, 1}, "3/23"}, {{6, 6}, "54/1"}, {{7, 7}, " \"5/ 2\""}, {{8, 8}, "9"}},
                             "元日,1,1\n"
                             "八十八夜,5,1\n"
                             "二つ目,5,1\n"
                             "名前だけ\n"
                             "名前と月,6\n"
                             "\"引用,名\", 7 , 7\n"));
    struct Case {
        int m, d;
        const char* caption;
    };
    const Case cases[] = {
        {5, 1, "2024年（令和 6年） 5月 1日（水） - 旧暦 3月23日（先勝） - 八十八夜"},
        {6, 6, "2024年（令和 6年） 6月 6日（木） - 旧暦 閏 4月 1日（仏滅）"},
        {7, 7, "2024年（令和 6年） 7月 7日（日） - 旧暦 5月 2日（赤口） - 引用,名"},
        {8, 8, "2024年（令和 6年） 8月 8日（木） - 旧暦 9月 0日（友引）"},  // no "/": day 0
        {1, 1, "2024年（令和 6年） 1月 1日（月） - 旧暦 1月 1日（先勝） - 元日"},
        {12, 31, "2024年（令和 6年）12月31日（火） - 旧暦12月31日（赤口）"},  // the 31st row
        {6, 1, "2024年（令和 6年） 6月 1日（土） - 旧暦 6月 1日（赤口）"},  // "名前と月,6" never matches
    };
    for (const Case& c : cases) EXPECT_EQ(Caption(2024, c.m, c.d), c.caption);
}

TEST_F(CaptionTest, ShortAndOddFiles)
{
    // A day table of 30 rows: the 31st ends the building after the date part.
    WriteYear(2024, YearFile({}, "", 30));
    EXPECT_EQ(Caption(2024, 1, 31), "2024年（令和 6年） 1月31日（水） - ");
    EXPECT_EQ(Caption(2024, 1, 30), "2024年（令和 6年） 1月30日（火） - 旧暦 1月30日（赤口）");

    // Nothing after the day table: no festival, no failure.
    WriteYear(2025, "@begin\n1/1,2/1\n");
    EXPECT_EQ(Caption(2025, 1, 1), "2025年（令和 7年） 1月 1日（水） - 旧暦 1月 1日（先勝）");
    // A row with fewer cells than the month: the row is read whole.
    EXPECT_EQ(Caption(2025, 5, 1), "2025年（令和 7年） 5月 1日（木） - 旧暦 1月 1日（先勝）");

    // No "@begin" at all, and a line too long on the way.
    WriteYear(2026, "1/1,1/1\n");
    EXPECT_EQ(Caption(2026, 1, 1), "2026年（令和 8年） 1月 1日（木） - ");
    WriteYear(2027, "@begin\n" + std::string(1100, '1') + "\n");
    EXPECT_EQ(Caption(2027, 1, 1), "2027年（令和 9年） 1月 1日（金） - ");
}

TEST_F(CaptionTest, LongFestivalNameNeverSpills)
{
    std::string name;
    while (name.size() < 1000) name += "祭";
    WriteYear(2024, YearFile({}, name + ",3,3\n"));
    const std::string caption = Caption(2024, 3, 3);
    EXPECT_LT(caption.size(), kCalendarCaptionBytes);
    EXPECT_EQ(caption.rfind("2024年（令和 6年） 3月 3日（日） - 旧暦 3月 3日（大安） - 祭祭", 0), 0u);
    // Cut at a whole character: the name part holds only whole 祭.
    const std::string tail = caption.substr(caption.rfind(" - ") + 3);
    EXPECT_EQ(tail.size() % 2, 0u);
    EXPECT_EQ(tail, name.substr(0, tail.size()));
    EXPECT_GE(caption.size(), kCalendarCaptionBytes - 2);
}

TEST_F(CaptionTest, SameDay)
{
    CDateTime a(2024, 5, 1), b(2024, 5, 1);
    b.kind = 3;
    EXPECT_EQ(IsSameDay(a, b), 1);
    EXPECT_EQ(IsSameDay(a, CDateTime(2024, 5, 2)), 0);
    EXPECT_EQ(IsSameDay(a, CDateTime(2024, 5, 1, 0, 0, 1)), 0);
}

namespace {

class FakeSource : public uiport::TickSource {
public:
    bool start(int intervalMs, std::function<void()> tick) override
    {
        interval = intervalMs;
        tick_ = std::move(tick);
        return true;
    }
    void stop() override { tick_ = nullptr; }
    void tick()
    {
        if (tick_) tick_();
    }
    int interval = 0;

private:
    std::function<void()> tick_;
};

class FakeFactory : public uiport::TickSourceFactory {
public:
    std::unique_ptr<uiport::TickSource> create() override
    {
        auto s = std::make_unique<FakeSource>();
        last = s.get();
        return s;
    }
    FakeSource* last = nullptr;
};

}  // namespace

TEST_F(CaptionTest, MinuteTimerPicksUpAChangeOfDay)
{
    WriteYear(2024, YearFile({}, "八十八夜,5,1\n"));
    FakeFactory factory;
    uiport::ports().ticks.store(&factory);
    int window = 0;
    {
        CMultiTimer timer;
        const MultiTimerCallback slots[1] = {&CheckDateChange};
        SetNow(2024, 4, 30, 23, 58);
        BuildCalendarCaption();
        ASSERT_EQ(timer.Start(&window, slots, 1, kCalendarCheckPeriodMs), 0);
        ASSERT_NE(factory.last, nullptr);
        EXPECT_EQ(factory.last->interval, 60000);
        timer.SetSlot(0, 0);

        SetNow(2024, 4, 30, 23, 59);
        factory.last->tick();
        CheckDateChange(&window);  // twice within one day: no build
        EXPECT_TRUE(g_posts.empty());
        EXPECT_EQ(std::string(GetCalendarCaption()).find("八十八夜"), std::string::npos);

        SetNow(2024, 5, 1, 0, 0, 30);
        factory.last->tick();
        ASSERT_EQ(g_posts.size(), 1u);
        EXPECT_EQ(g_posts[0].first, &window);
        EXPECT_EQ(g_posts[0].second, 1324);
        EXPECT_NE(std::string(GetCalendarCaption()).find(" - 八十八夜"), std::string::npos);
        factory.last->tick();
        EXPECT_EQ(g_posts.size(), 1u);

        // The clock set back a day is a change too.
        SetNow(2024, 4, 30, 12, 0);
        factory.last->tick();
        EXPECT_EQ(g_posts.size(), 2u);
        timer.Stop();
    }
    uiport::ports().ticks.store(nullptr);
}

namespace {

struct OldDate {
    int month = 0;
    int day = 0;
    bool leap = false;
};

// The old date of a caption; false when it has none.
bool ParseOld(const std::string& caption, OldDate& out)
{
    const size_t at = caption.find(" - 旧暦");
    if (at == std::string::npos) return false;
    const char* p = caption.c_str() + at + 3;
    out = OldDate{};
    if (std::sscanf(p, "旧暦 閏%d月%d日", &out.month, &out.day) == 2) {
        out.leap = true;
        return true;
    }
    return std::sscanf(p, "旧暦%d月%d日", &out.month, &out.day) == 2;
}

// The first festival of a caption ("" when none).
std::string Festival(const std::string& caption)
{
    const size_t close = caption.find("）", caption.find("旧暦"));
    const size_t at = caption.find(" - ", close);
    return at == std::string::npos ? std::string() : caption.substr(at + 3);
}

}  // namespace

// Every shipped year file, every day, through the caption code: each day
// has an old date, and the old dates run on without a gap from 1873 to 2100.
TEST_F(CaptionTest, EveryShippedYear)
{
    const std::string shipped = std::string(KESTRIN_SOURCE_DIR) + "/resources/program/OldTime";
    const std::string link = GetSettingText(kSetOldTimeFolder);
    ASSERT_TRUE(pfs::removeDir(link.c_str()));
    ASSERT_EQ(symlink(shipped.c_str(), link.c_str()), 0);

    OldDate prev;
    bool first = true;
    int leapMonths = 0;
    int leapRun = -1;  // days of the leap month under way; -1 none (or begun before 1873)
    for (int y = 1873; y <= 2100; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= CDateTime::MonthLength(y, m); ++d) {
                const std::string caption = Caption(y, m, d);
                OldDate old;
                ASSERT_TRUE(ParseOld(caption, old)) << y << "-" << m << "-" << d << ": " << caption;
                ASSERT_GE(old.month, 1) << caption;
                ASSERT_LE(old.month, 12) << caption;
                ASSERT_GE(old.day, 1) << caption;
                ASSERT_LE(old.day, 30) << caption;
                if (old.leap && old.day == 1) {
                    ++leapMonths;
                    leapRun = 0;
                }
                if (old.leap && leapRun >= 0) ++leapRun;
                if (!old.leap && leapRun >= 0) {
                    EXPECT_TRUE(leapRun == 29 || leapRun == 30) << y << "-" << m << "-" << d << ": " << leapRun;
                    leapRun = -1;
                }
                if (!first) {
                    const bool nextDay = old.day == prev.day + 1 && old.month == prev.month && old.leap == prev.leap;
                    const bool nextMonth = old.day == 1 && prev.day >= 29 &&
                                           ((old.leap && !prev.leap && old.month == prev.month) ||
                                            (!old.leap && old.month == prev.month % 12 + 1));
                    ASSERT_TRUE(nextDay || nextMonth) << y << "-" << m << "-" << d << ": " << caption;
                }
                prev = old;
                first = false;
            }
        }
    }
    // About seven leap months in nineteen years.
    EXPECT_GT(leapMonths, 228 * 7 / 19 - 3);
    EXPECT_LT(leapMonths, 228 * 7 / 19 + 3);

    // Published first days of old months, as the caption shows them.
    struct Start {
        int y, m, d;
        int month;
        bool leap;
    };
    const Start starts[] = {
        {2024, 2, 10, 1, false}, {2023, 1, 22, 1, false}, {1900, 1, 31, 1, false},
        {2012, 4, 21, 3, true},  {2014, 10, 24, 9, true}, {2017, 6, 24, 5, true},
        {2020, 5, 23, 4, true},  {2023, 3, 22, 2, true},  {2025, 7, 25, 6, true},
        {2033, 12, 22, 11, true}, {2034, 1, 20, 12, false},
    };
    for (const Start& s : starts) {
        OldDate old;
        const std::string caption = Caption(s.y, s.m, s.d);
        ASSERT_TRUE(ParseOld(caption, old)) << caption;
        EXPECT_EQ(old.day, 1) << caption;
        EXPECT_EQ(old.month, s.month) << caption;
        EXPECT_EQ(old.leap, s.leap) << caption;
    }

    // The first festival line of a day: a holiday before a seasonal day.
    struct Line {
        int y, m, d;
        const char* name;
    };
    const Line lines[] = {
        {2024, 1, 1, "元日"},         {2024, 3, 20, "春分の日"},   {2024, 5, 1, "八十八夜"},
        {2024, 2, 3, "節分"},         {2024, 5, 5, "こどもの日"}, {2019, 5, 1, "天皇の即位の日"},
        {2024, 2, 12, "振替休日"},    {1966, 2, 11, ""},           {1930, 4, 29, "天長節"},
        {2024, 6, 12, ""},
    };
    for (const Line& l : lines) EXPECT_EQ(Festival(Caption(l.y, l.m, l.d)), l.name) << l.y << "-" << l.m << "-" << l.d;
}
