// Settings file: byte round trips, the syntax's edge cases as one table,
// and the safety of Save.
#include "base/core/FieldSplitter.h"
#include "base/core/Profile.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <unistd.h>

using testsupport::TempDirTest;

namespace {

std::string Cp932(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(cp932::fromUtf8(utf8, out)) << utf8;
    return out;
}

class ProfileTest : public TempDirTest {
public:
    // Names handed to CProfile are in code page 932, while the dir helpers take the bare name.
    // That is why tests use path() for the first and a plain string for the second.
    std::string path(const char* name = "Kestrin.ini") const { return Cp932(dir.file(name)); }
    // Loads text, runs the action, saves to another file and returns its bytes.
    std::string roundTrip(const std::string& text, const std::function<void(CProfile&)>& action,
                          int* loadResult = nullptr)
    {
        dir.write("in.ini", text);
        CProfile p;
        const int r = p.Load(path("in.ini").c_str(), nullptr);
        // A caller that passes loadResult judges the code itself, so a nonzero load is allowed
        // there. Without it, anything but 0 is a failure.
        if (loadResult) *loadResult = r;
        else EXPECT_EQ(r, 0);
        if (action) action(p);
        EXPECT_EQ(p.Save(path("out.ini").c_str()), 0);
        return dir.read("out.ini");
    }
    std::string get(CProfile& p, const char* section, const char* key, const char* def = nullptr)
    {
        char buf[2048];
        return p.GetString(section, key, buf, sizeof buf, def) ? std::string(buf) : std::string("<none>");
    }
};

}  // namespace

TEST_F(ProfileTest, FileInSaveFormRoundTripsToTheSameBytes)
{
    // Holds comments, odd blanks, a quoted line break, keyless lines and empty section names, all
    // already in the form Save writes.
    const std::string text =
        ";; 俳句帳の設定\r\n"
        "\r\n"
        "[KESTRIN]\r\n"
        "Title=俳句帳 ;; 表題\r\n"
        "  Width  =  800  // 幅\r\n"
        "Quoted=\"a;;b//c\" \"=\" ;; after\r\n"
        "Broken=\"one\r\ntwo\"\r\n"
        "keyless line ソフト表示\r\n"
        "\t \r\n"
        "[]\r\n"
        "[ 空白 ]\r\n"
        "x=1=2\r\n"
        "=no key\r\n"
        "[LAST]\r\n"
        "Empty=\r\n";
    // Read everything (without defaults) and save twice.
    const std::string once = roundTrip(text, [&](CProfile& p) {
        EXPECT_EQ(get(p, "KESTRIN", "Title"), "俳句帳");
        EXPECT_EQ(get(p, "KESTRIN", "Width"), "800");
        // An empty value reads as missing. As no default is passed, nothing is filled in and the
        // line is saved as it was.
        EXPECT_EQ(get(p, "LAST", "Empty"), "<none>");
    });
    // "x=1=2" loses "=2": everything else is byte for byte as it was.
    std::string want = text;
    want.replace(want.find("x=1=2"), 5, "x=1");
    EXPECT_EQ(once, want);
    // The first save has already dropped "=2", so a second pass must change nothing more.
    EXPECT_EQ(roundTrip(once, nullptr), once);

    // Saving over the loaded file gives the same bytes too.
    dir.write("Kestrin.ini", once);
    CProfile p;
    ASSERT_EQ(p.Load(path().c_str(), nullptr), 0);
    // A null name saves to the file that was loaded.
    ASSERT_EQ(p.Save(nullptr), 0);
    EXPECT_EQ(dir.read("Kestrin.ini"), once);
    // Save writes under this temporary name first; after a successful save it must be gone.
    EXPECT_FALSE(dir.exists("Kestrin.ini_$$$"));
}

TEST_F(ProfileTest, EdgeCases)
{
    // The rows below drop two of these bytes and put "k=" in front, so the whole line is again
    // 2047 bytes long.
    const std::string line2047(2047, 'v');
    // The action gets the fixture as well, so that a row can use get(). A row without an action
    // checks only what loading and saving do to the text. load is the code expected from Load.
    struct Case {
        const char* what;
        std::string input;
        std::function<void(ProfileTest&, CProfile&)> action;
        std::string output;
        int load = 0;
    };
    const Case cases[] = {
        {"blanks around '=' and a comment survive a change",
         "[s]\r\n  key \t=  value  ;; note\r\n",
         [](ProfileTest& t, CProfile& p) {
             EXPECT_EQ(t.get(p, "s", "key"), "value");
             const char* v = nullptr;
             // Lookup hands out the raw text between '=' and the comment, blanks included, where
             // GetString trims it.
             ASSERT_EQ(p.Lookup(&v, "s", "key", nullptr, 1), 1);
             EXPECT_STREQ(v, "  value  ");
             // The blanks around the old value belong to the value and go with it, so ";; note"
             // follows "new" directly. The blanks before '=' belong to the key side and stay.
             EXPECT_EQ(p.SetString("s", "key", "new"), 1);
         },
         "[s]\r\n  key \t=new;; note\r\n"},
        {"markers between double quotes start no comment",
         "[s]\r\na=\"x;;y\" ;; c1\r\nb=\"p//q\" \"r;;s\" // c2\r\nurl=\"http://example.com/\"\r\n",
         [](ProfileTest& t, CProfile& p) {
             // A quoted value keeps its quotes when read as a string; they only stop ";;" and "//"
             // from starting a comment.
             EXPECT_EQ(t.get(p, "s", "a"), "\"x;;y\"");
             EXPECT_EQ(t.get(p, "s", "b"), "\"p//q\" \"r;;s\"");
             EXPECT_EQ(t.get(p, "s", "url"), "\"http://example.com/\"");
             p.SetString("s", "b", "2");
         },
         "[s]\r\na=\"x;;y\" ;; c1\r\nb=2// c2\r\nurl=\"http://example.com/\"\r\n"},
        {"a second '=' ends the value; a quoted '=' makes no key",
         "[s]\r\na=b=c\r\nq=\"x=y\"\r\n\"p=q\"\r\n",
         [](ProfileTest& t, CProfile& p) {
             // Only the text up to the second '=' is kept, and "=c" is missing from the saved file
             // too.
             EXPECT_EQ(t.get(p, "s", "a"), "b");
             EXPECT_EQ(t.get(p, "s", "q"), "\"x=y\"");
             char buf[64];
             EXPECT_GT(p.GetStringNumbered("s", 0, buf, sizeof buf, nullptr), 0);
             EXPECT_STREQ(buf, "\"p=q\"");
         },
         "[s]\r\na=b\r\nq=\"x=y\"\r\n\"p=q\"\r\n"},
        {"section lines: [] is none, blanks kept, brackets win over '='",
         "[s]\r\n[]\r\n[ a b ]\r\nk=1\r\nx[t]=2\r\nm=3\r\nv=[u]\r\nw=4\r\n",
         [](ProfileTest& t, CProfile& p) {
             char buf[16];
             EXPECT_GT(p.GetStringNumbered("s", 0, buf, sizeof buf, nullptr), 0);
             EXPECT_STREQ(buf, "[]");
             EXPECT_EQ(t.get(p, " a b ", "k"), "1");
             // "x[t]=2" is taken as the start of section "t" and "v=[u]" as the start of "u". So m
             // belongs to "t", w to "u", and no key v exists. The lines themselves are saved in
             // full.
             EXPECT_EQ(t.get(p, "t", "m"), "3");
             EXPECT_EQ(t.get(p, "u", "w"), "4");
             EXPECT_EQ(t.get(p, "t", "v"), "<none>");
         },
         "[s]\r\n[]\r\n[ a b ]\r\nk=1\r\nx[t]=2\r\nm=3\r\nv=[u]\r\nw=4\r\n"},
        {"a section line restarts the keyless numbering",
         "[a]\r\nzero\r\none\r\n[b]\r\nzero-b\r\n",
         [](ProfileTest&, CProfile& p) {
             char buf[16];
             EXPECT_GT(p.GetStringNumbered("a", 1, buf, sizeof buf, nullptr), 0);
             EXPECT_STREQ(buf, "one");
             EXPECT_GT(p.GetStringNumbered("b", 0, buf, sizeof buf, nullptr), 0);
             EXPECT_STREQ(buf, "zero-b");
             // "b" has one keyless line, number 0. Counting on from "a" would have given it number
             // 2.
             EXPECT_EQ(p.GetStringNumbered("b", 1, buf, sizeof buf, nullptr), 0);
             p.SetStringNumbered("a", 0, "ZERO");
         },
         "[a]\r\nZERO\r\none\r\n[b]\r\nzero-b\r\n"},
        {"a keyed line above the first section is kept but unreachable",
         "top=1\r\n[s]\r\n",
         [](ProfileTest&, CProfile& p) {
             const char* v = nullptr;
             // An empty section name does not stand for the lines above the first section: reading
             // finds nothing and SetString refuses, so the line is saved untouched.
             EXPECT_EQ(p.Lookup(&v, "", "top", nullptr, 1), 0);
             EXPECT_EQ(p.SetString("", "top", "2"), 0);
         },
         "top=1\r\n[s]\r\n"},
        {"an empty value counts as missing: the default goes into its line",
         "[s]\r\nk=\r\nn=5\r\n",
         [](ProfileTest& t, CProfile& p) { EXPECT_EQ(t.get(p, "s", "k", "d"), "d"); },
         "[s]\r\nk=d\r\nn=5\r\n"},
        {"missing keys go after the last line, grouped by section",
         "[s]\r\na=1\r\n[t]\r\nb=2",
         [](ProfileTest& t, CProfile& p) {
             // A default that is used becomes a new key. Save leaves the loaded lines in place and
             // adds new keys at the end: two blank lines once, then a blank line and a header for
             // each section, even for "s", which already has a header above.
             EXPECT_EQ(t.get(p, "s", "x", "10"), "10");
             EXPECT_EQ(t.get(p, "s", "y", "11"), "11");
             EXPECT_EQ(t.get(p, "u", "z", "12"), "12");
             // Without a default this finds the 10 stored by the first call, before anything has
             // been saved.
             EXPECT_EQ(t.get(p, "s", "x"), "10");
         },
         "[s]\r\na=1\r\n[t]\r\nb=2\r\n\r\n\r\n\r\n[s]\r\nx=10\r\ny=11\r\n\r\n[u]\r\nz=12\r\n"},
        {"a default through a Numbered form is a line without key",
         "[s]\r\n",
         [](ProfileTest&, CProfile& p) {
             char buf[16];
             // The result counts the terminator: "1,2,3" is 5 bytes, so 6.
             EXPECT_EQ(p.GetStringNumbered("s", 0, buf, sizeof buf, "1,2,3"), 6);
         },
         "[s]\r\n\r\n\r\n\r\n[s]\r\n1,2,3\r\n"},
        {"a line of 2047 bytes ending in LF loads",
         "[s]\n" + std::string("k=") + line2047.substr(2) + "\nn=1\n",
         [](ProfileTest& t, CProfile& p) { EXPECT_EQ(t.get(p, "s", "n"), "1"); },
         "[s]\r\nk=" + line2047.substr(2) + "\r\nn=1\r\n"},
        {"the same line ending in CR LF fails with 3; it and the rest are kept",
         "[s]\r\nk=" + line2047.substr(2) + "\r\nn=1\r\n",
         [](ProfileTest& t, CProfile& p) {
             // The CR makes the line one byte longer than in the row before, which is enough for
             // Load to return 3. The key on that line cannot be read, but lines after it can, and
             // Save writes the long line back whole.
             EXPECT_EQ(t.get(p, "s", "n"), "1");
             EXPECT_EQ(t.get(p, "s", "k"), "<none>");
         },
         "[s]\r\nk=" + line2047.substr(2) + "\r\nn=1\r\n", 3},
        {"a line break between double quotes joins two lines",
         "[s]\nk=\"one\ntwo\"\nn=1\n",
         [](ProfileTest& t, CProfile& p) {
             // The LF inside the quotes is part of the value and stays a bare LF, while the LF
             // that ends a line is saved as CR LF.
             EXPECT_EQ(t.get(p, "s", "k"), "\"one\ntwo\"");
             EXPECT_EQ(t.get(p, "s", "n"), "1");
         },
         "[s]\r\nk=\"one\ntwo\"\r\nn=1\r\n"},
        {"the same key twice: the first line is read and changed",
         "[s]\r\nk=first\r\nk=second\r\n",
         [](ProfileTest& t, CProfile& p) {
             EXPECT_EQ(t.get(p, "s", "k"), "first");
             p.SetString("s", "k", "changed");
         },
         "[s]\r\nk=changed\r\nk=second\r\n"},
        {"names compare byte for byte (case counts)",
         "[S]\r\nK=1\r\n",
         [](ProfileTest& t, CProfile& p) {
             EXPECT_EQ(t.get(p, "s", "K"), "<none>");
             EXPECT_EQ(t.get(p, "S", "k"), "<none>");
             EXPECT_EQ(t.get(p, "S", "K"), "1");
         },
         "[S]\r\nK=1\r\n"},
        {"LF lines become CR LF; the last line gets a line break",
         "[s]\na=1\nb=2", nullptr, "[s]\r\na=1\r\nb=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int load = -1;
        // Passing &load turns off the check for 0 inside roundTrip, so a row can expect a failing
        // load and still compare the saved bytes.
        const std::string out = roundTrip(c.input, [&](CProfile& p) {
            if (c.action) c.action(*this, p);
        }, &load);
        EXPECT_EQ(load, c.load);
        EXPECT_EQ(out, c.output);
    }
}

TEST_F(ProfileTest, NumbersAndLists)
{
    dir.write("in.ini", "[s]\r\nv= 1 , 2 ,x3,4a,\r\nq=\"7\", -8 ,　9　\r\nlist= a ,\"b,c\", 　d\r\n");
    CProfile p;
    ASSERT_EQ(p.Load(path("in.ini").c_str(), nullptr), 0);
    int v[kProfileMaxInts] = {};
    // An item that does not start with a number gives 0 and trailing letters are ignored: "x3" is
    // 0 and "4a" is 4. The comma at the end opens a fifth, empty item, which is 0.
    ASSERT_EQ(p.GetInts("s", "v", v, kProfileMaxInts, nullptr), 5);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{1, 2, 0, 4, 0}));
    // Quotes around a number and both half-width and full-width blanks are skipped, which gives 7,
    // -8 and 9.
    ASSERT_EQ(p.GetInts("s", "q", v, kProfileMaxInts, nullptr), 3);
    EXPECT_EQ(std::vector<int>(v, v + 3), (std::vector<int>{7, -8, 9}));
    // The caller's room bounds what is written.
    int two[2] = {-1, -1};
    EXPECT_EQ(p.GetInts("s", "v", two, 2, nullptr), 2);
    // A missing key returns 0 but still writes to the array: two[0] held 1 from the call before
    // and must now be 0.
    EXPECT_EQ(p.GetInts("s", "none", two, 2, nullptr), 0);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(p.GetInts("s", "made", v, kProfileMaxInts, ""), 1);  // an empty default: one item, 0
    EXPECT_EQ(v[0], 0);

    CFieldSplitter split;
    ASSERT_EQ(p.GetList("s", "list", split, nullptr), 3);
    EXPECT_STREQ(split.GetFields().Get(0), "a");
    // The quotes protect the comma and are removed, so this is one field.
    EXPECT_STREQ(split.GetFields().Get(1), "b,c");
    EXPECT_STREQ(split.GetFields().Get(2), "　d");  // full-width spaces stay in lists
    EXPECT_EQ(p.GetList("s", "none", split, nullptr), 0);

    const int nums[] = {5, -12, 300};
    // The format applies to each number: "%3d" pads 5 to "  5" and leaves -12 and 300 alone,
    // giving "  5,-12,300".
    EXPECT_EQ(p.SetInts("s", "w", nums, 3, "%3d"), 1);
    EXPECT_EQ(p.SetInts("s", "w2", nums, 3, "%d"), 1);
    // A format has to hold exactly one integer conversion, and the count must not be 0. A refused
    // call stores nothing, so "bad" does not appear in the saved file.
    EXPECT_EQ(p.SetInts("s", "bad", nums, 3, "%s"), 0);
    EXPECT_EQ(p.SetInts("s", "bad", nums, 3, "%d%d"), 0);
    EXPECT_EQ(p.SetInts("s", "bad", nums, 0, "%d"), 0);
    const char* texts[] = {"x", "\"y\"", "z z"};
    EXPECT_EQ(p.SetStrings("s", "t", texts, 3), 1);
    // Joined with a comma the two texts take 3001 bytes, which is refused as a whole, not cut
    // short.
    const std::string big(1500, 'b');
    const char* bigs[] = {big.c_str(), big.c_str()};
    EXPECT_EQ(p.SetStrings("s", "toolong", bigs, 2), 0);
    // Numbers 3 and 4 can be set and read although 0 to 2 do not exist. The saved file has no
    // filler for the gap: the two become the first lines under [n].
    EXPECT_EQ(p.SetIntsNumbered("n", 3, nums, 2, "%d"), 1);
    EXPECT_EQ(p.GetIntsNumbered("n", 3, v, kProfileMaxInts, nullptr), 2);
    EXPECT_EQ(p.SetStringsNumbered("n", 4, texts, 2), 1);
    ASSERT_EQ(p.GetListNumbered("n", 4, split, nullptr), 2);
    EXPECT_STREQ(split.GetFields().Get(1), "y");

    ASSERT_EQ(p.Save(path("out.ini").c_str()), 0);
    // New sections and keys are written in name order, not in the order of the calls: [n] stands
    // before [s], and t before w although w was set first. "made=" comes from the empty default
    // used above.
    EXPECT_EQ(dir.read("out.ini"),
              "[s]\r\nv= 1 , 2 ,x3,4a,\r\nq=\"7\", -8 ,　9　\r\nlist= a ,\"b,c\", 　d\r\n"
              "\r\n\r\n"
              "\r\n[n]\r\n5,-12\r\nx,\"y\"\r\n"
              "\r\n[s]\r\nmade=\r\nt=x,\"y\",z z\r\nw=  5,-12,300\r\nw2=5,-12,300\r\n");
}

TEST_F(ProfileTest, GetStringFitsTheCallersBuffer)
{
    dir.write("in.ini", "[s]\r\nk= 　俳句帳 \r\n");
    CProfile p;
    ASSERT_EQ(p.Load(path("in.ini").c_str(), nullptr), 0);
    char big[64];
    // Each of the three characters takes two bytes in code page 932, so 6 bytes and the terminator
    // make 7. The blanks on both sides, the full-width one too, are trimmed.
    EXPECT_EQ(p.GetString("s", "k", big, sizeof big, nullptr), 7);
    EXPECT_STREQ(big, "俳句帳");
    char small[6];
    // Filled with a visible byte so that the string compare passes only if the call writes the
    // terminator itself.
    std::memset(small, 'X', sizeof small);
    // Six bytes have room for five and the terminator. The fifth would be the first half of the
    // third character, so the text stops after four bytes and the result is 5.
    EXPECT_EQ(p.GetString("s", "k", small, sizeof small, nullptr), 5);  // two whole characters
    EXPECT_STREQ(small, "俳句");
    char tiny[2];
    // One byte of room cannot hold half a character, so only the terminator is written. The result
    // 1 still tells this apart from a missing key, which gives 0.
    EXPECT_EQ(p.GetString("s", "k", tiny, sizeof tiny, nullptr), 1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(p.GetString("s", "none", big, sizeof big, nullptr), 0);
    // The buffer still held the text read earlier, so a missing key must also empty it.
    EXPECT_STREQ(big, "");
}

TEST_F(ProfileTest, LoadNamesAndFallback)
{
    CProfile p;
    // A file that does not exist gives 1 but does not count as incomplete, which is what allows
    // the Save below.
    EXPECT_EQ(p.Load(path("absent.ini").c_str(), nullptr), 1);
    EXPECT_FALSE(p.LoadIncomplete());
    EXPECT_EQ(p.SetString("s", "k", "v"), 1);
    EXPECT_EQ(p.Save(nullptr), 0);  // nothing to lose: the file is made
    EXPECT_EQ(dir.read("absent.ini"), "\r\n\r\n\r\n[s]\r\nk=v\r\n");

    dir.write("default.ini", "[s]\r\nk=shipped\r\n");
    CProfile q;
    // With neither file present the result is 1, as without a fallback.
    EXPECT_EQ(q.Load(path("new.ini").c_str(), path("missing-too.ini").c_str()), 1);
    CProfile r;
    EXPECT_EQ(r.Load(path("new.ini").c_str(), path("default.ini").c_str()), 0);
    // Load itself puts the fallback's content under the new name; no Save has been called.
    EXPECT_EQ(dir.read("new.ini"), "[s]\r\nk=shipped\r\n");

    // A relative name is taken from the current folder at construction.
    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The object is built while the temporary folder is current, and Load runs only after the
    // folder has been changed back. So the name can be found only if the constructor kept the
    // folder.
    CProfile rel;
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(rel.Load("new.ini", nullptr), 0);
    EXPECT_EQ(get(rel, "s", "k"), "shipped");
    EXPECT_EQ(std::string(rel.FileName()), path("new.ini"));
}

TEST_F(ProfileTest, SaveReplacesTheFileOnlyWhenTheNewOneIsComplete)
{
    const std::string original = "[s]\r\nk=old\r\n";
    struct Case { pfs::fault::Op op; int result; };
    // One row for each step of a save: opening the new file, writing it, and renaming it over the
    // old one. Each gives a different result.
    for (const Case c : {Case{pfs::fault::Op::Open, 1}, Case{pfs::fault::Op::Write, kProfileSaveNotFinished},
                         Case{pfs::fault::Op::Rename, kProfileSaveNotRenamed}}) {
        SCOPED_TRACE(int(c.op));
        dir.write("Kestrin.ini", original);
        CProfile p;
        ASSERT_EQ(p.Load(path().c_str(), nullptr), 0);
        p.SetString("s", "k", "new");
        {
            // The fault lasts only as long as this block, so the second Save below runs normally.
            pfs::fault::Scope seam;
            pfs::fault::failAt(c.op, 1, ENOSPC, -1);
            EXPECT_EQ(p.Save(nullptr), c.result);
        }
        // Whichever step fails, the old file keeps its bytes and no temporary file stays behind.
        EXPECT_EQ(dir.read("Kestrin.ini"), original);
        EXPECT_FALSE(dir.exists("Kestrin.ini_$$$"));
        // The failed Save has not dropped the change, so simply trying again writes "new".
        EXPECT_EQ(p.Save(nullptr), 0);
        EXPECT_EQ(dir.read("Kestrin.ini"), "[s]\r\nk=new\r\n");
    }
}

TEST_F(ProfileTest, AfterAnIncompleteLoadNoByteOfTheFileIsLost)
{
    std::string original = "[s]\r\nk=1\r\n";
    // The bulk makes Load need more than one read, so a failing second read leaves it with a
    // beginning of the file but not its end.
    for (int i = 0; i < 5000; ++i) original += ";; a comment line of the file " + std::to_string(i) + "\r\n";
    original += "last=2\r\n";  // about 180 KB: several reads of the 32 KB buffer
    struct Case { pfs::fault::Op op; int n; int load; };
    // Failing at read 2 leaves part of the text, failing at read 1 none of it. A file that exists
    // but cannot be opened returns 1, the same code as an absent one, so the code alone does not
    // tell whether saving could lose data; LoadIncomplete() does.
    for (const Case c : {Case{pfs::fault::Op::Read, 2, 2}, Case{pfs::fault::Op::Read, 1, 2},
                         Case{pfs::fault::Op::Open, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << int(c.op) << " at " << c.n);
        dir.write("Kestrin.ini", original);
        CProfile p;
        {
            pfs::fault::Scope seam;
            pfs::fault::failAt(c.op, c.n, EIO, -1);
            EXPECT_EQ(p.Load(path().c_str(), nullptr), c.load);
        }
        EXPECT_TRUE(p.LoadIncomplete());
        p.SetString("s", "k", "changed");
        EXPECT_EQ(p.Save(nullptr), kProfileSaveRefused);
        // Naming the same file explicitly must not get round the refusal that applies to a null
        // name.
        EXPECT_EQ(p.Save(path().c_str()), kProfileSaveRefused);
        EXPECT_EQ(dir.read("Kestrin.ini"), original);
        // Elsewhere it may write what it holds.
        EXPECT_EQ(p.Save(path("elsewhere.ini").c_str()), 0);
        // A later complete load lifts the refusal.
        EXPECT_EQ(p.Load(path().c_str(), nullptr), 0);
        EXPECT_FALSE(p.LoadIncomplete());
        EXPECT_EQ(p.Save(nullptr), 0);
    }
}
