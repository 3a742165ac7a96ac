// Path and case helpers. Narrow literals are CP932: 表 is 95 5C, ソ 83 5C,
// ア 83 41 (a trail byte that looks like 'A').
#include "base/core/LibString.h"
#include "base/core/PathUtil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// The code page stays set after a test ends, so the destructor puts 0 back, also when a failed
// assertion leaves the test early.
struct CodePageGuard {
    ~CodePageGuard() { SetCodePage(0); }
};

// The removed character is returned, or 0 when nothing was removed. Only one slash goes per call,
// so "a//" keeps its first. 表 and ソ end in the byte 5C but must stay whole, so a look at the last
// byte alone is not enough.
TEST(PathUtil, RemoveTrailingSlash)
{
    struct Case {
        const char* in;
        char removed;
        const char* out;
    } cases[] = {
        {"/a/b/", '/', "/a/b"}, {"a\\", '\\', "a"}, {"表", 0, "表"}, {"ソ", 0, "ソ"},
        {"x/表", 0, "x/表"},     {"", 0, ""},       {"/", '/', ""},   {"a//", '/', "a/"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(RemoveTrailingSlash(s.data()), c.removed) << c.in;
        // The cut is made by writing a NUL, which leaves the size of the std::string as it was.
        // Going through c_str() compares only the text before that NUL.
        EXPECT_EQ(std::string(s.c_str()), c.out);
    }
    EXPECT_EQ(RemoveTrailingSlash(nullptr), 0);
}

// Both kinds of slash count, and trail bytes do not: "表/ソ\\" holds four slash-like bytes but gives
// 2.
TEST(PathUtil, Counting)
{
    EXPECT_EQ(CountSeparators("\\\\srv\\share"), 3);
    EXPECT_EQ(CountSeparators("//srv/share"), 3);
    EXPECT_EQ(CountSeparators("表/ソ\\"), 2);
    EXPECT_EQ(CountSeparators(nullptr), 0);
    EXPECT_EQ(CountChar("a.b.表", '.'), 2);
    EXPECT_EQ(CountChar("表", '\\'), 0);
    EXPECT_EQ(CountChar("ア", 'A'), 0);
    EXPECT_EQ(CountChar(nullptr, 'a'), 0);
}

std::string part(const char* path, int32_t p)
{
    // The X filling makes a missing NUL or leftover bytes visible in the result. The size is that
    // of the path plus the NUL, so no part may be longer than its path.
    std::string out(std::strlen(path ? path : "") + 1, 'X');
    GetPathPart(path, out.data(), p);
    return out.c_str();
}

// Parts 0 to 5 are the name, the folder, the path without extension, the extension with its dot,
// the name without extension, and the folder without leading slashes; 6 and 7 are empty. The last
// dot counts, and only within the name: "/a.tar.gz" gives ".gz", while "a.b/c" has no extension.
TEST(PathUtil, GetPathPart)
{
    struct Case {
        const char* path;
        const char* parts[8];
    } cases[] = {
        {"/home/u/b.txt", {"b.txt", "/home/u", "/home/u/b", ".txt", "b", "home/u", "", ""}},
        {"Data\\表\\句.dat", {"句.dat", "Data\\表", "Data\\表\\句", ".dat", "句", "Data\\表", "", ""}},
        {"//srv/share/x", {"x", "//srv/share", "//srv/share/x", "", "x", "srv/share", "", ""}},
        {"表", {"表", "", "表", "", "表", "", "", ""}},
        {"a.b/c", {"c", "a.b", "a.b/c", "", "c", "a.b", "", ""}},
        {"/x/.kt", {".kt", "/x", "/x/", ".kt", "", "x", "", ""}},
        {"/a.tar.gz", {"a.tar.gz", "", "/a.tar", ".gz", "a.tar", "", "", ""}},
        {"dir/", {"", "dir", "dir/", "", "", "dir", "", ""}},
        // No drive letters on this system: "C:" is part of the folder.
        {"C:\\a\\b.txt", {"b.txt", "C:\\a", "C:\\a\\b", ".txt", "b", "C:\\a", "", ""}},
    };
    for (const Case& c : cases)
        for (int32_t p = 0; p < 8; ++p) EXPECT_EQ(part(c.path, p), c.parts[p]) << c.path << " part " << p;
    EXPECT_EQ(part(nullptr, 0), "");
    EXPECT_EQ(part("", 1), "");
    EXPECT_EQ(part("a/b", -1), "");
    GetPathPart("a/b", nullptr, 0);  // nothing happens
}

TEST(PathUtil, GetPathPartInEucCodePage)
{
    CodePageGuard g;
    SetCodePage(1);
    // あ/い.txt in EUC-JP; い is A4 A4 (0xA4 is a half-width kana in Shift-JIS).
    EXPECT_EQ(part("\xA4\xA2/\xA4\xA4.txt", 0), "\xA4\xA4.txt");
    EXPECT_EQ(part("\xA4\xA2/\xA4\xA4.txt", 1), "\xA4\xA2");
}

// Only one-byte ASCII letters and slashes may change. ア ends in 41, the code of 'A', and
// lower-casing that trail byte would turn it into another character.
TEST(PathUtil, CaseAndSlashes)
{
    struct Case {
        void (*fn)(char*);
        const char* in;
        const char* out;
    } cases[] = {
        {ToUpperAscii, "abｱａア", "ABｱａア"},
        {ToLowerAscii, "ABアＡ", "abアＡ"},
        {BackslashToSlash, "a\\表\\b", "a/表/b"},
        {SlashToBackslash, "a/ソ/b", "a\\ソ\\b"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        c.fn(s.data());
        EXPECT_EQ(s, c.out) << c.in;
        c.fn(nullptr);
    }
}

TEST(PathUtil, LibStringFamilies)
{
    CLibString s;
    // The cast picks the overload that takes a text. Null on a string without a buffer allocates
    // nothing, while "" below gets a one-byte buffer.
    EXPECT_EQ(s.RemoveTrailingSlash(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(s.Buffer(), nullptr);
    ASSERT_NE(s.RemoveTrailingSlash(""), nullptr);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.Capacity(), 1);
    EXPECT_STREQ(s.RemoveTrailingSlash("a/b/"), "a/b");
    EXPECT_EQ(s.Length(), 3);
    s = "x\\";
    EXPECT_STREQ(s.RemoveTrailingSlash(), "x");
    EXPECT_EQ(s.Length(), 1);

    EXPECT_EQ(s.CountSeparators("//a/b"), 3);
    // The form without a text counts in the held text; 3 shows that the call before stored its
    // argument there.
    EXPECT_EQ(s.CountSeparators(), 3);
    EXPECT_EQ(s.CountChar("a.b.c", '.'), 2);
    EXPECT_EQ(s.CountChar('.'), 2);
    EXPECT_EQ(s.CountSeparators(static_cast<const char*>(nullptr)), 0);

    EXPECT_STREQ(s.GetPathPart("/d/f.kt", 4), "f");
    // Even a short path gets 261 bytes. The 410-character path further down shows that the buffer
    // grows beyond that.
    EXPECT_EQ(s.Capacity(), 261);
    s = "/d/g.kt";
    EXPECT_STREQ(s.GetPathPart(3), ".kt");
    CLibString empty;
    EXPECT_EQ(empty.GetPathPart(0), nullptr) << "an empty string stays";
    std::string longPath = "/" + std::string(400, 'd') + "/name.dat";
    EXPECT_STREQ(s.GetPathPart(longPath.c_str(), 0), "name.dat");
    EXPECT_EQ(s.GetPathPart(longPath.c_str(), 1), "/" + std::string(400, 'd'));

    CLibString src("ab/cd");
    EXPECT_STREQ(s.ToUpperAscii(src), "AB/CD");
    EXPECT_STREQ(src.Text(), "ab/cd");
    EXPECT_STREQ(s.SlashToBackslash(), "AB\\CD");
    EXPECT_STREQ(s.ToLowerAscii(), "ab\\cd");
    EXPECT_STREQ(s.BackslashToSlash("表\\x"), "表/x");
    EXPECT_STREQ(s.BackslashToSlash(CLibString("a\\b")), "a/b");
}

TEST(PathUtil, Facade)
{
    std::string a = " a\tb　c\x7F";
    StrRemoveBlanks(a.data());
    EXPECT_STREQ(a.c_str(), "abc");
    std::string b = "a \r\nb";
    StrRemoveBlanksAndBreaks(b.data());
    EXPECT_STREQ(b.c_str(), "ab");
    std::string c = "d/";
    EXPECT_EQ(StrRemoveTrailingSlash(c.data()), '/');
    EXPECT_EQ(StrCountSeparators("a/b\\c"), 2);
    char buf[32];
    StrFormatNumber(buf, 9, 3, 1234567u, ',', ' ');
    EXPECT_STREQ(buf, "1,234,567");
    // The 64-bit value comes as two halves, low one first: 0 and 1 make 1 * 2^32.
    StrFormatNumber64(buf, 14, 3, 0x00000000u, 0x00000001u, ',', ' ');  // 4294967296
    EXPECT_STREQ(buf, " 4,294,967,296");
    // Leading blanks are skipped here, whereas ParseInt with mode -1 stops at them.
    EXPECT_EQ(StrParseInt("  12"), 12);
    EXPECT_EQ(StrParseHex(" ff"), 255u);
    EXPECT_EQ(StrFind("あb", "b"), 2);
    char half[8];
    StrToHalfWidth("ガ", half);
    EXPECT_STREQ(half, "ｶﾞ");
    char fullBuf[8];
    StrToFullWidth("ｶﾞ", fullBuf);
    EXPECT_STREQ(fullBuf, "ガ");
    std::string e = "\xA4\xA2" "x";
    // Converting in place works for this text because both encodings use two bytes for あ.
    StrEucToSjis(e.data());
    EXPECT_STREQ(e.c_str(), "あx");
}

TEST(PathUtil, FileNameBufferIsPerThread)
{
    const char* mine = StrFileName("/x/y.dat");
    EXPECT_STREQ(mine, "y.dat");
    std::string other;
    // The result is copied into a std::string inside the thread, since a per-thread buffer does
    // not outlive its thread.
    std::thread t([&] { other = StrFileName("/p/q.kt"); });
    t.join();
    EXPECT_EQ(other, "q.kt");
    EXPECT_STREQ(mine, "y.dat") << "another thread's call does not overwrite it";
    EXPECT_STREQ(StrFileName(nullptr), "");
}

}  // namespace
