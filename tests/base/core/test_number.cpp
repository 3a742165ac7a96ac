// Number parsing and formatting.
#include "base/core/LibString.h"
#include "base/core/Number.h"
#include "support/TempDir.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// A row passes only if both the value and the status match. Status 0 means the whole text was
// used, 1 that reading stopped at a character it could not take, 2 null or empty text, and 3
// overflow. The accepted range is symmetric, so -2147483648 is an overflow while -2147483647 is
// not. Blanks count as bad characters unless mode and flags ask for trimming. The row of three
// blanks ends with status 0, not 2, so text that only becomes empty by trimming is not reported as
// empty.
TEST(Number, ParseInt)
{
    struct Case {
        const char* text;
        int32_t mode;
        int32_t flags;
        int32_t value;  // checked unless status 3
        int32_t status;
    } cases[] = {
        {"123", -1, 0, 123, 0},
        {"-45", -1, 0, -45, 0},
        {"12a", -1, 0, 12, 1},
        {" 7", -1, 0, 0, 1},
        {" 7 ", 2, 0x01, 7, 0},
        {"2147483647", -1, 0, 2147483647, 0},
        {"-2147483647", -1, 0, -2147483647, 0},
        {"2147483648", -1, 0, 0, 3},
        {"-2147483648", -1, 0, 0, 3},
        {"12345678901", -1, 0, 0, 3},
        {"+5", -1, 0, 0, 1},
        {"-", -1, 0, 0, 0},
        {"   ", 2, 0x01, 0, 0},
        {"", -1, 0, 0, 2},
        {"0x10", -1, 0, 0, 1},
        {"　8", 0, 0x04, 8, 0},
    };
    for (const Case& c : cases) {
        // No row expects -1, so a call that forgets to write the status fails the check.
        int32_t st = -1;
        int32_t v = ParseInt(c.text, &st, c.mode, c.flags);
        EXPECT_EQ(st, c.status) << c.text;
        if (c.status != 3) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    int32_t st = -1;
    EXPECT_EQ(ParseInt(nullptr, &st, -1, 0), 0);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(ParseInt("99", nullptr, -1, 0), 99);
    // The caller's text is never trimmed in place.
    char text[] = " 5 ";
    // The text is a writable array, so trimming in place would show up as a changed string in the
    // next check.
    ParseInt(text, nullptr, 2, 0x01);
    EXPECT_STREQ(text, " 5 ");
}

// Overflow keeps the value of the first eight digits: "100000000" gives 0x10000000 with status 3.
// A "0x" prefix is not accepted; reading stops at the x with value 0 and status 1.
TEST(Number, ParseHex)
{
    struct Case {
        const char* text;
        uint32_t value;
        int32_t status;
    } cases[] = {
        {"ff", 255, 0},
        {"FFFFFFFF", 4294967295u, 0},
        {"100000000", 0x10000000u, 3},
        {"1FFFFFFFF", 0x1FFFFFFFu, 3},
        {"0x10", 0, 1},
        {"aBc9", 0xABC9, 0},
        {"12g", 0x12, 1},
        {"", 0, 2},
    };
    for (const Case& c : cases) {
        int32_t st = -1;
        EXPECT_EQ(ParseHex(c.text, &st, -1, 0), c.value) << c.text;
        EXPECT_EQ(st, c.status) << c.text;
    }
    // A character that is no hex digit gives -1, which keeps it apart from the digit 0.
    EXPECT_EQ(HexCharValue('a'), 10);
    EXPECT_EQ(HexCharValue('F'), 15);
    EXPECT_EQ(HexCharValue('9'), 9);
    EXPECT_EQ(HexCharValue('g'), -1);
}

TEST(Number, ParseDouble)
{
    struct Case {
        const char* text;
        double value;
        int32_t status;
    } cases[] = {
        {"1.5e3", 1500.0, 0},
        {"-0.25", -0.25, 0},
        {"2.5kg", 2.5, 1},
        {"abc", 0.0, 1},
        {"", 0.0, 2},
    };
    for (const Case& c : cases) {
        int32_t st = -1;
        EXPECT_DOUBLE_EQ(ParseDouble(c.text, &st, -1, 0), c.value) << c.text;
        EXPECT_EQ(st, c.status) << c.text;
    }
    int32_t st = -1;
    // Overflow is reported twice, as an infinite value and as status 3.
    EXPECT_TRUE(std::isinf(ParseDouble("1e999", &st, -1, 0)));
    EXPECT_EQ(st, 3);
    ParseDouble("-1e999", &st, -1, 0);
    EXPECT_EQ(st, 3);
    EXPECT_DOUBLE_EQ(ParseDouble(" 3.5 ", &st, 2, 0x01), 3.5);
    EXPECT_EQ(st, 0);
}

// A process locale with a decimal comma (as Qt sets from the user's
// settings) must not change how stored numbers are read.
TEST(Number, ParseDoubleIgnoresTheProcessLocale)
{
    testsupport::TempDir dir;
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
    // localedef may return non-zero for mere warnings and still write the locale, so the test
    // skips only when the directory is missing too.
    if (std::system(cmd.c_str()) != 0 && !dir.exists("de_DE.UTF-8"))
        GTEST_SKIP() << "localedef or the de_DE locale sources are not installed";
    // glibc looks for locales under LOCPATH, so it must be set before setlocale runs.
    setenv("LOCPATH", dir.path().c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!set) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "the generated locale could not be set";
    }
    // Without a decimal comma in force the checks below would prove nothing.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    int32_t st = -1;
    const double v = ParseDouble("1.5", &st, -1, 0);
    const double w = ParseDouble("1,5", &st, -1, 0);
    // Results are collected first and checked only after the "C" locale is back, so later tests
    // run under the usual locale. The status kept here is that of "1,5", where reading stops at
    // the comma with 1.0.
    int32_t st2 = st;
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_DOUBLE_EQ(v, 1.5);
    EXPECT_DOUBLE_EQ(w, 1.0);
    EXPECT_EQ(st2, 1);
}

// The output is exactly width characters, right-aligned: short numbers are filled on the left and
// long ones lose their left end. 1234567 becomes "1,234,567", and width 7 keeps the last seven
// characters, "234,567". Group 0 means no separators.
TEST(Number, FormatNumber)
{
    struct Case {
        uint64_t value;
        int32_t width;
        int32_t group;
        char sep;
        char fill;
        const char* out;
    } cases[] = {
        {1234567, 10, 3, ',', ' ', " 1,234,567"},
        {0, 3, 3, ',', ' ', "  0"},
        {1234567, 7, 3, ',', ' ', "234,567"},
        {1234567, 4, 3, ',', ' ', ",567"},
        {1234567, 10, 0, ',', '0', "0001234567"},
        {123, 3, 3, ',', ' ', "123"},
        {1234, 5, 3, ',', ' ', "1,234"},
        {18446744073709551615ull, 26, 3, ',', ' ', "18,446,744,073,709,551,615"},
        {5, 0, 3, ',', ' ', ""},
        {12, 4, 1, '.', '*', "*1.2"},
    };
    for (const Case& c : cases) {
        char buf[40];
        FormatNumber(c.value, buf, c.width, c.group, c.sep, c.fill);
        EXPECT_STREQ(buf, c.out) << c.value << " width " << c.width;
    }
    char buf[12];
    FormatNumber32(4294967295u, buf, 11, 0, ',', ' ');
    EXPECT_STREQ(buf, " 4294967295");
}

TEST(Number, LibStringForms)
{
    CLibString s(" 42 ");
    int32_t st = -1;
    EXPECT_EQ(s.ParseInt(&st, 2, 0x01), 42);
    EXPECT_EQ(st, 0);
    EXPECT_STREQ(s.Text(), " 42 ") << "parsing trims a copy";
    EXPECT_EQ(CLibString("ff").ParseHex(&st, -1, 0), 255u);
    EXPECT_DOUBLE_EQ(CLibString("2.5").ParseDouble(&st, -1, 0), 2.5);
    EXPECT_EQ(CLibString().ParseInt(&st, -1, 0), 0);
    EXPECT_EQ(st, 2);

    CLibString f;
    EXPECT_STREQ(f.FormatNumber(static_cast<uint64_t>(1234567), 20, 3, ',', ' '), "           1,234,567");
    EXPECT_EQ(f.Length(), 20);
    // The buffer holds the 20 characters of the width and the NUL.
    EXPECT_EQ(f.Capacity(), 21);
    EXPECT_STREQ(f.FormatNumber(static_cast<uint32_t>(7), 3, 3, ',', '0'), "007");
}

}  // namespace
