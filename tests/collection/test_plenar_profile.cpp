// "俳句集.ini": reads and single-key writes on files with other sections,
// comments, CR LF and LF line ends, quotes and CP932 names and values; the
// file is byte-identical apart from the changed key, a failed write leaves
// the old file, and an unreadable file is never written over.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "collection/PlenarProfile.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"

namespace {

// The value column counts only when found is true. Rows that expect no hit carry "" there, and it
// is not compared.
struct ReadCase {
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    bool found;
    const char* value;
};

TEST(PlenarProfileRead, Lookup)
{
    // Outer spaces go first and then one matching pair of quotes, so k="  v " yields two spaces, v
    // and one space, while a lone leading quote stays part of the value. The first = ends the key,
    // which makes k=a=b give a=b. The last row looks up 0x98 0x61 against 0x98 0x41 in the
    // content: a fold that went byte by byte would take the two for the same key.
    const ReadCase cases[] = {
        {"plain", "[PLENAR_VIEW]\r\nWIN_RECT_LEFT=10\r\n", "PLENAR_VIEW", "WIN_RECT_LEFT", true,
         "10"},
        {"LF only", "[A]\nk=v\n", "A", "k", true, "v"},
        {"no line end at the end", "[A]\nk=v", "A", "k", true, "v"},
        {"case of names", "[plenar_view]\nwin_rect_left=3\n", "PLENAR_VIEW", "WIN_RECT_LEFT",
         true, "3"},
        {"spaces around", "  [ A ]  \n  k  =  v w  \n", "A", "k", true, "v w"},
        {"quotes taken off", "[A]\nk=\"  v \"\n", "A", "k", true, "  v "},
        {"single quotes", "[A]\nk='v'\n", "A", "k", true, "v"},
        {"unmatched quote kept", "[A]\nk=\"v\n", "A", "k", true, "\"v"},
        {"empty value", "[A]\nk=\n", "A", "k", true, ""},
        {"value with =", "[A]\nk=a=b\n", "A", "k", true, "a=b"},
        {"comment is no key", "[A]\n;k=1\n", "A", "k", false, ""},
        {"key of another section", "[A]\nk=1\n[B]\nj=2\n", "B", "k", false, ""},
        {"first key wins", "[A]\nk=1\nk=2\n", "A", "k", true, "1"},
        {"first section wins", "[A]\nk=1\n[A]\nk=2\n", "A", "k", true, "1"},
        {"missing section", "[A]\nk=1\n", "B", "k", false, ""},
        {"keys above every section", "k=1\n[A]\n", "A", "k", false, ""},
        {"CP932 value", "[PLENAR_EDIT]\nFONT_1=@ＭＳ 明朝\n", "PLENAR_EDIT", "FONT_1", true,
         "@ＭＳ 明朝"},
        // 表 is 0x95 0x5C and ソ 0x83 0x5C; 連 is 0x98 0x41, whose second byte
        // is an 'A' that must not compare equal to 'a'.
        {"double-byte key", "[A]\n表ソ=1\n", "A", "表ソ", true, "1"},
        {"second byte not folded", "[A]\n連=1\n", "A", "\x98\x61", false, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is claimed about what a failed Lookup leaves in this string, since it is
        // examined only for rows with found set.
        std::string value;
        EXPECT_EQ(CPrivateProfile::Lookup(c.content, c.section, c.key, &value), c.found);
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(PlenarProfileRead, Integers)
{
    // Parsing stops at the first character that is not part of the number, so 12mm gives 12 and
    // abc gives 0. Numbers beyond the range of int stick at its ends instead of wrapping. The
    // lowest one is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"16777215", 16777215}, {"-20", -20}, {"+7", 7}, {"12mm", 12}, {"abc", 0},
        {"", 0},                {" 42 ", 42}, {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CPrivateProfile::ParseInt(c.text), c.value) << c.text;
}

// Both before and after are the whole content, so a stray change anywhere in the file fails the
// row.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(PlenarProfileWrite, OneKeyChangesOnlyItsBytes)
{
    // A replacement covers everything behind the =, so " Key = old ; x" becomes " Key =new" and
    // the text after the semicolon goes with the old value. A new key is placed right after the
    // last key of its section, ahead of blank lines and comments that lead to the next one. Added
    // lines take over the line end already used in the content; with "[A]\nk=1" the missing break
    // is put in before n=2 and the end stays without one.
    const WriteCase cases[] = {
        {"value replaced, CR LF kept",
         "; settings\r\n[PLENAR_EDIT]\r\nFONT_1=@ＭＳ 明朝\r\n\r\n[PLENAR_VIEW]\r\n"
         "WIN_RECT_LEFT=0\r\nWIN_RECT_TOP=0\r\n",
         "PLENAR_VIEW", "WIN_RECT_LEFT", "120",
         "; settings\r\n[PLENAR_EDIT]\r\nFONT_1=@ＭＳ 明朝\r\n\r\n[PLENAR_VIEW]\r\n"
         "WIN_RECT_LEFT=120\r\nWIN_RECT_TOP=0\r\n"},
        {"key as written in the file kept", "[a]\n Key = old ; x\n", "A", "KEY", "new",
         "[a]\n Key =new\n"},
        {"new key after the last key of its section",
         "[A]\nk=1\n\n; about B\n[B]\nj=2\n", "A", "n", "v",
         "[A]\nk=1\nn=v\n\n; about B\n[B]\nj=2\n"},
        {"new key in an empty section", "[A]\r\n[B]\r\n", "A", "k", "v",
         "[A]\r\nk=v\r\n[B]\r\n"},
        {"new key, last line without line end", "[A]\nk=1", "A", "n", "2", "[A]\nk=1\nn=2"},
        {"new section at the end, LF file", "[A]\nk=1\n", "PLENAR_VIEW", "WIN_RECT_TOP", "5",
         "[A]\nk=1\n[PLENAR_VIEW]\nWIN_RECT_TOP=5\n"},
        {"new section after a last line without line end", "[A]\r\nk=1", "B", "j", "2",
         "[A]\r\nk=1\r\n[B]\r\nj=2\r\n"},
        {"empty file gets CR LF", "", "PLENAR_VIEW", "WIN_RECT_LEFT", "-8",
         "[PLENAR_VIEW]\r\nWIN_RECT_LEFT=-8\r\n"},
        {"CP932 value", "[PLENAR_EDIT]\nPASTE_DIR=x\n", "PLENAR_EDIT", "PASTE_DIR",
         "/home/俳句集/表/", "[PLENAR_EDIT]\nPASTE_DIR=/home/俳句集/表/\n"},
        {"only the first of two keys", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = c.before;
        ASSERT_TRUE(CPrivateProfile::Replace(content, c.section, c.key, c.value));
        EXPECT_EQ(content, c.after);
        // Reading the key back ties the writer to the reader's rules. With k=1 and k=2 in one
        // section, only a change to the first is seen by Lookup, which returns 3.
        std::string back;
        EXPECT_TRUE(CPrivateProfile::Lookup(content, c.section, c.key, &back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(PlenarProfileWrite, RefusesWhatWouldBreakTheFile)
{
    // Each row would read back as something other than what was asked for. Key a=b with value v
    // would become the line a=b=v, which reads as key a with value b=v, and " k" would be trimmed
    // to k on the next lookup. A value holding a line break could even open a section of its own.
    const struct {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"line break in a value", "A", "k", "a\r\n[B]\r\nx=1"},
        {"LF in a value", "A", "k", "a\nb"},
        {"empty key", "A", "", "v"},
        {"= in a key", "A", "a=b", "v"},
        {"key starting a section", "A", "[k", "v"},
        {"key starting a comment", "A", ";k", "v"},
        {"empty section", "", "k", "v"},
        {"] in a section", "A]", "k", "v"},
        {"spaces around a key", "A", " k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The content is set up anew for each row and already holds section A, so a refusal cannot
        // be put down to a missing section.
        std::string content = "[A]\nk=1\n";
        EXPECT_FALSE(CPrivateProfile::Replace(content, c.section, c.key, c.value));
        EXPECT_EQ(content, "[A]\nk=1\n");
    }
}

// The file's name is CP932 like every path of the system, so it is written
// and read through the file layer.
class PlenarProfileFileTest : public testsupport::TempDirTest {
protected:
    std::string Path(const char* name = "俳句集.ini") const { return dir.file(name); }
    CPrivateProfile Profile() const { return CPrivateProfile(Path()); }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test carries on and fails
    // later on the file's content.
    void Write(const std::string& bytes) const { ASSERT_TRUE(pfs::writeFile(Path(), bytes)); }
    std::string Read() const
    {
        // The result of readFile is not checked, so a failed read shows up as bytes that do not
        // match the expected ones.
        std::string bytes;
        pfs::readFile(Path(), bytes);
        return bytes;
    }
    bool Exists(const char* name) const { return pfs::exists(Path(name)); }
};

TEST_F(PlenarProfileFileTest, MissingFileGivesDefaultsAndIsMadeByTheFirstWrite)
{
    const CPrivateProfile p = Profile();
    EXPECT_EQ(p.GetProfileInt(kPlenarViewSection, "WIN_RECT_LEFT", 33), 33);
    EXPECT_EQ(p.GetProfileString(kPlenarEditSection, "FONT_0", "@ＭＳ 明朝"), "@ＭＳ 明朝");
    // Reading with defaults must not create the file as a side effect.
    EXPECT_FALSE(Exists("俳句集.ini"));

    ASSERT_TRUE(WriteWindowRect(p, kPlenarViewSection, {10, 20, 810, 620}));
    EXPECT_EQ(Read(),
              "[PLENAR_VIEW]\r\nWIN_RECT_LEFT=10\r\nWIN_RECT_TOP=20\r\nWIN_RECT_RIGHT=810\r\n"
              "WIN_RECT_BOTTOM=620\r\n");
    const ProfileRect r = ReadWindowRect(p, kPlenarViewSection, {});
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 810);
    EXPECT_EQ(r.bottom, 620);
    EXPECT_FALSE(Exists("俳句集.ini.$$$"));
}

TEST_F(PlenarProfileFileTest, ViewerKeysLeaveTheEditorSectionAlone)
{
    // Both sections use the same WIN_RECT names. A writer that matched on the key alone would
    // overwrite the 1 to 4 of the editor here.
    const std::string before =
        "[PLENAR_EDIT]\r\nPAGE_HAIKU_SU=7\r\nFONT_3=@IPAex明朝\r\nWIN_RECT_LEFT=1\r\n"
        "WIN_RECT_TOP=2\r\nWIN_RECT_RIGHT=3\r\nWIN_RECT_BOTTOM=4\r\n";
    Write(before);
    const CPrivateProfile p = Profile();
    ASSERT_TRUE(WriteWindowRect(p, kPlenarViewSection, {5, 6, 7, 8}));
    const std::string after = Read();
    // The old bytes must be an exact prefix, which means the viewer's section is added behind
    // them.
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(ReadWindowRect(p, kPlenarEditSection, {}).right, 3);
    EXPECT_EQ(ReadWindowRect(p, kPlenarViewSection, {}).right, 7);
    EXPECT_EQ(p.GetProfileString(kPlenarEditSection, "FONT_3", ""), "@IPAex明朝");
}

TEST_F(PlenarProfileFileTest, FailedWriteKeepsTheOldFile)
{
    Write("[PLENAR_VIEW]\r\nWIN_RECT_LEFT=1\r\n");
    const CPrivateProfile p = Profile();
    // One fault strikes while the bytes are written (disk full), the other at the rename. In both
    // cases the old value 1 must survive and no .$$$ file may stay beside the profile.
    const struct {
        pfs::fault::Op op;
        int err;
    } faults[] = {{pfs::fault::Op::Write, ENOSPC}, {pfs::fault::Op::Rename, EIO}};
    for (const auto& f : faults) {
        pfs::fault::Scope seam;
        pfs::fault::failAt(f.op, 1, f.err);
        EXPECT_FALSE(p.WriteProfileInt(kPlenarViewSection, "WIN_RECT_LEFT", 2));
        EXPECT_EQ(Read(), "[PLENAR_VIEW]\r\nWIN_RECT_LEFT=1\r\n");
        EXPECT_FALSE(Exists("俳句集.ini.$$$"));
    }
}

TEST_F(PlenarProfileFileTest, UnreadableFileIsNotWrittenOver)
{
    Write("[PLENAR_EDIT]\r\nPAGE_HAIKU_SU=3\r\n");
    // The fault is armed after Write has made the file. It has to be used up by the read inside
    // WriteProfileInt, because Read below runs in the same scope and expects the real bytes.
    pfs::fault::Scope seam;
    pfs::fault::failAt(pfs::fault::Op::Read, 1, EIO);
    // A failed read must not be taken for a missing file, where a write starts from nothing: that
    // would leave only the viewer's section and lose PAGE_HAIKU_SU.
    EXPECT_FALSE(Profile().WriteProfileInt(kPlenarViewSection, "WIN_RECT_LEFT", 2));
    EXPECT_EQ(Read(), "[PLENAR_EDIT]\r\nPAGE_HAIKU_SU=3\r\n");
}

TEST(PlenarProfilePathTest, WithoutAPathNothingIsWritten)
{
    // A default-constructed profile has no path: reads fall back to the given default, and writes
    // report failure.
    const CPrivateProfile p;
    EXPECT_EQ(p.GetProfileInt(kPlenarViewSection, "WIN_RECT_LEFT", 4), 4);
    EXPECT_FALSE(p.WriteProfileInt(kPlenarViewSection, "WIN_RECT_LEFT", 4));
}

}  // namespace
