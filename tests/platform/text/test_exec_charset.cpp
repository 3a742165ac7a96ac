// The build compiles narrow literals as CP932 bytes; everything that stores
// text relies on it.
#include <gtest/gtest.h>
#include <cstring>

TEST(ExecCharset, NarrowLiteralsAreCp932)
{
    const char* s = "あ表";  // あ = 82 A0, 表 = 95 5C
    ASSERT_EQ(std::strlen(s), 4u);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), 0x82);
    EXPECT_EQ(static_cast<unsigned char>(s[1]), 0xA0);
    EXPECT_EQ(static_cast<unsigned char>(s[2]), 0x95);
    EXPECT_EQ(static_cast<unsigned char>(s[3]), 0x5C);
}
