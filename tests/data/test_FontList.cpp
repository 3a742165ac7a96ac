// The font list: which faces are taken, their order, each once, and the
// installed Japanese fonts through fontconfig.
#include "data/FontList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// fontconfig loses a few bytes while it parses its configuration files
// (inside the library, once per process); the leak checker of the
// sanitizer build is told to let them be.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// What FakeFaces hands out. TearDown resets g_ok but leaves g_faces as it is, so a test has to
// assign its own faces before it builds the list.
std::vector<pfont::FontFace> g_faces;
bool g_ok = true;

// Fills out even when it reports failure, so the last check of the first test shows that the faces
// of a failed source are not used.
bool FakeFaces(std::vector<pfont::FontFace>& out)
{
    out = g_faces;
    return g_ok;
}

// Walks the indices from 0 until GetFontName gives null, so it relies on the list answering null
// right behind its last name.
std::vector<std::string> List()
{
    std::vector<std::string> out;
    for (int32_t i = 0; GetFontName(i); ++i) out.push_back(GetFontName(i));
    return out;
}

// The two flags stand for Japanese and scalable; a face needs both to be taken.
pfont::FontFace Ja(const char* name) { return {name, true, true}; }

class FontListTest : public ::testing::Test {
protected:
    void SetUp() override { SetFontFaceSource(&FakeFaces); }
    void TearDown() override
    {
        // The source is a global, so it is set back for the tests that read the installed fonts.
        SetFontFaceSource(nullptr);
        g_ok = true;
    }
};

}  // namespace

TEST_F(FontListTest, WhichFacesAndInWhatOrder)
{
    struct Case {
        const char* what;
        std::vector<pfont::FontFace> faces;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {"each face with its vertical twin",
         {Ja("Z"), Ja("@Z"), Ja("X"), Ja("@X"), Ja("Y"), Ja("@Y")},
         {"X", "Y", "Z"}},
        {"a family once per style", {Ja("IPAex明朝"), Ja("IPAex明朝"), Ja("IPAex明朝")}, {"IPAex明朝"}},
        {"single names stay", {Ja("ＭＳ 明朝"), Ja("IPAexゴシック"), Ja("@ＭＳ 明朝")}, {"IPAexゴシック", "ＭＳ 明朝"}},
        {"a $ face is left out", {Ja("$Hidden"), Ja("Shown")}, {"Shown"}},
        {"not Japanese, not scalable", {{"Western", false, true}, {"Bitmap", true, false}, Ja("B")}, {"B"}},
        {"bytes order: ASCII before kana before kanji", {Ja("明朝"), Ja("あ"), Ja("a"), Ja("A")},
         {"A", "a", "あ", "明朝"}},
        {"nothing usable", {{"Western", false, true}, Ja("@")}, {}},
    };
    for (const Case& c : cases) {
        g_faces = c.faces;
        EXPECT_EQ(BuildFontNameList(nullptr), int32_t(c.list.size())) << c.what;
        EXPECT_EQ(List(), c.list) << c.what;
    }
    EXPECT_EQ(GetFontName(-1), nullptr);
    // A face that would be taken otherwise, so that the count of 0 can only come from the failing
    // source.
    g_faces = {Ja("A")};
    g_ok = false;
    EXPECT_EQ(BuildFontNameList(nullptr), 0);
    EXPECT_EQ(GetFontName(0), nullptr);
}

// Runs without the fixture and needs both IPAex fonts installed on the machine.
TEST(FontListInstalled, IpaFontsAreListed)
{
    SetFontFaceSource(nullptr);
    const int32_t n = BuildFontNameList(nullptr);
    ASSERT_GT(n, 0);
    const std::vector<std::string> names = List();
    ASSERT_EQ(int32_t(names.size()), n);
    for (const char* want : {"IPAex明朝", "IPAexゴシック"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    for (size_t i = 1; i < names.size(); ++i) {
        EXPECT_NE(names[i - 1], names[i]);
        // The order is checked on the first 64 bytes only: two longer names that share them may
        // stand either way round, but neighbours must still differ.
        EXPECT_LE(names[i - 1].substr(0, 64), names[i].substr(0, 64));
    }
    for (const std::string& s : names) EXPECT_NE(s[0], '@');
}
