// "version.dat": the byte layout against an independent key stream, the
// round trip under a fixed local time, rejected contents, write failures
// through the fault seam, and ParseVersion.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/TempDir.h"
#include "base/core/DateTime.h"
#include "data/VersionFile.h"
#include "platform/fs/FaultSeam.h"

namespace {

// Checks writing, reading and parsing of the version file against a file image that MakeFile
// builds on its own, so a mistake shared by writer and reader still shows. The fixture pins the
// local clock through FixedNow, because the writer takes its seed and stream position from the
// date and time, and a known moment then gives known bytes. Tests either compare written bytes
// with MakeFile, or put a MakeFile image on disk and read it back. Damaged images and injected I/O
// faults pin the result code of each kind of failure.
SystemTimeFields g_now;
bool FixedNow(SystemTimeFields& out)
{
    out = g_now;
    return true;
}

class VersionFileTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        path = dir.file("version.dat");
        SetNow(2024, 5, 17, 10, 23, 45);
        SetLocalTimeSource(FixedNow);
    }
    // The time source is set outside this object, so FixedNow has to be taken out again or it
    // would stay in force after the test.
    void TearDown() override { SetLocalTimeSource(nullptr); }
    static void SetNow(int y, int mo, int d, int h, int mi, int s)
    {
        // Starting from a zeroed struct keeps fields that are not set below from carrying over an
        // earlier moment.
        g_now = SystemTimeFields{};
        g_now.year = static_cast<uint16_t>(y);
        g_now.month = static_cast<uint16_t>(mo);
        g_now.day = static_cast<uint16_t>(d);
        g_now.hour = static_cast<uint16_t>(h);
        g_now.minute = static_cast<uint16_t>(mi);
        g_now.second = static_cast<uint16_t>(s);
    }
    std::string path;
};

// The key stream as the scrambler documents it, computed here on its own.
unsigned char KeyByte(uint32_t seed, uint32_t index)
{
    uint32_t state = seed;
    unsigned char k = 0;
    // The loop runs at least once, so index 0 already uses an advanced state. Each call replays
    // the stream from the seed, and the unsigned arithmetic wraps modulo 2^32.
    for (uint32_t i = 0; i <= index; ++i) {
        state = state * 214013u + 2531011u;
        // The cast keeps the low 8 of the 15 bits, that is bits 16 to 23 of the state. With seed 0
        // and index 0 the state is 2531011, which shifted by 16 gives 38.
        k = static_cast<unsigned char>((state >> 16) & 0x7FFF);
    }
    return k;
}

// A 21-byte file holding text scrambled under seed and start, with right
// (or deliberately wrong) check bytes.
std::string MakeFile(const std::string& text, int32_t seed, uint16_t start, int sumDelta = 0)
{
    // Bytes 0 to 3 hold the seed, 4 and 5 the start position, 6 the sum, 7 the exclusive-or, and 8
    // to 20 the 13 text bytes. The two numbers are copied in the byte order of the host.
    std::string out(21, '\0');
    std::memcpy(&out[0], &seed, 4);
    std::memcpy(&out[4], &start, 2);
    unsigned sum = 0, x = 0;
    for (int i = 0; i < 13; ++i) {
        // Text shorter than 13 bytes is filled up with zeros, which are scrambled and counted in
        // the checks like the rest.
        const unsigned char c = i < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[i]) : 0;
        // The stream position wraps at 16 bits: start 65535 with i = 1 uses key byte 0.
        const unsigned char s = c ^ KeyByte(static_cast<uint32_t>(seed), (start + i) & 0xFFFF);
        out[8 + i] = static_cast<char>(s);
        // Both checks run over the scrambled bytes, not the plain text.
        sum += s;
        x ^= s;
    }
    out[6] = static_cast<char>((sum + sumDelta) & 0xFF);
    out[7] = static_cast<char>(x);
    return out;
}

TEST_F(VersionFileTest, WrittenLayoutUsesTheLocalDateAndTime)
{
    const std::string text = " 1.02.03.α07";
    ASSERT_EQ(text.size(), 13u);
    ASSERT_EQ(WriteVersionFile(path.c_str(), text.c_str()), 0);
    // Month and day give the seed, 172 here; minute and second give the start, 1425. Year and hour
    // take no part.
    const int32_t seed = 5 * 31 + 17;
    const uint16_t start = 23 * 60 + 45;
    EXPECT_EQ(dir.read("version.dat"), MakeFile(text, seed, start));

    char got[14];
    ASSERT_EQ(ReadVersionFile(path.c_str(), got), 0);
    EXPECT_STREQ(got, text.c_str());

    // Another moment scrambles differently and reads the same.
    SetNow(2025, 12, 31, 23, 59, 59);
    ASSERT_EQ(WriteVersionFile(path.c_str(), text.c_str()), 0);
    EXPECT_EQ(dir.read("version.dat"), MakeFile(text, 12 * 31 + 31, 59 * 60 + 59));
    ASSERT_EQ(ReadVersionFile(path.c_str(), got), 0);
    EXPECT_STREQ(got, text.c_str());
}

TEST_F(VersionFileTest, MadeTextsReadBackAndParse)
{
    struct Case {
        int major, minor, patch, stage, build;
        const char* text;
    };
    const Case cases[] = {
        {12, 34, 56, kStageRelease, 0, "12.34.56     "},
        {1, 2, 3, kStageAlpha, 7, " 1.02.03.α07"},
        {0, 0, 0, kStageBeta, 99, " 0.00.00.β99"},
        {99, 99, 99, kStageTest, 0, "99.99.99.試00"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MakeVersionFile(path.c_str(), c.major, c.minor, c.patch, c.stage, c.build), 0);
        char got[14];
        ASSERT_EQ(ReadVersionFile(path.c_str(), got), 0);
        EXPECT_STREQ(got, c.text);
        // No expected value is -1, so an output that ParseVersion leaves unset fails the
        // comparisons below.
        int32_t a = -1, b = -1, p = -1, s = -1, n = -1;
        ASSERT_EQ(ParseVersion(path.c_str(), &a, &b, &p, &s, &n), 0) << c.text;
        EXPECT_EQ(a, c.major);
        EXPECT_EQ(b, c.minor);
        EXPECT_EQ(p, c.patch);
        EXPECT_EQ(s, c.stage);
        EXPECT_EQ(n, c.stage == kStageRelease ? 0 : c.build);
    }
    // A release build number is not written.
    ASSERT_EQ(MakeVersionFile(path.c_str(), 1, 0, 0, kStageRelease, 5), 0);
    char got[14];
    ASSERT_EQ(ReadVersionFile(path.c_str(), got), 0);
    EXPECT_STREQ(got, " 1.00.00     ");

    // Numbers that do not fit write nothing; another stage writes an empty
    // text, which no reader accepts.
    unlink(path.c_str());
    EXPECT_EQ(MakeVersionFile(path.c_str(), 100, 0, 0, kStageRelease, 0), 6);
    EXPECT_EQ(MakeVersionFile(path.c_str(), 1, -1, 0, kStageBeta, 0), 6);
    EXPECT_EQ(MakeVersionFile(path.c_str(), 1, 0, 0, kStageBeta, 100), 6);
    // This relies on the unlink above; the file from the previous step would otherwise still be
    // there.
    EXPECT_FALSE(dir.exists("version.dat"));
    EXPECT_EQ(MakeVersionFile(path.c_str(), 1, 0, 0, 60, 0), 0);
    // The empty text is stored as 13 scrambled zeros with matching checks, so the reader refuses
    // it for its contents.
    EXPECT_EQ(ReadVersionFile(path.c_str(), got), 3);
    EXPECT_STREQ(got, "");
}

TEST_F(VersionFileTest, ParseVersionCases)
{
    struct Case {
        const char* text;
        int32_t rc, major, minor, patch, stage, build;
    };
    const Case cases[] = {
        {"12.34.56     ", 0, 12, 34, 56, 90, 0},
        {" 1.02.03.α07", 0, 1, 2, 3, 50, 7},
        {" 1.02.03.β 7", 0, 1, 2, 3, 70, 7},
        {" 1.02.03.試07", 0, 1, 2, 3, 30, 7},
        {" 1.02.03.4   ", 0, 1, 2, 3, 90, 0},   // no stage mark: a release
        {"  . 2. 3     ", 0, 0, 2, 3, 90, 0},  // blanks only read as 0
        {"999.9.9.β077", 3, 0, 0, 0, 0, 0},     // major above 99
        {" 1.100.3.β07", 3, 0, 0, 0, 0, 0},     // minor above 99
    };
    for (const Case& c : cases) {
        // Guards the literals' encoding: a stage mark has to take two bytes, as in 9 + 2 + 2 = 13.
        ASSERT_EQ(std::strlen(c.text), 13u) << c.text;
        dir.write("version.dat", MakeFile(c.text, 1234, 777));
        int32_t a = -1, b = -1, p = -1, s = -1, n = -1;
        ASSERT_EQ(ParseVersion(path.c_str(), &a, &b, &p, &s, &n), c.rc) << c.text;
        // The numbers in the rejected rows are fillers and are not compared.
        if (c.rc != 0) continue;
        EXPECT_EQ(a, c.major) << c.text;
        EXPECT_EQ(b, c.minor) << c.text;
        EXPECT_EQ(p, c.patch) << c.text;
        EXPECT_EQ(s, c.stage) << c.text;
        EXPECT_EQ(n, c.build) << c.text;
    }
    int32_t a, b, p, s, n;
    EXPECT_EQ(ParseVersion(dir.file("missing").c_str(), &a, &b, &p, &s, &n), 1);
}

TEST_F(VersionFileTest, DamagedFilesAreRejected)
{
    struct Case {
        const char* what;
        std::string bytes;
        int32_t rc;
    };
    // Fifteen bytes are the full 8-byte header and only 7 of the 13 text bytes.
    std::string truncated = MakeFile("12.34.56     ", 5, 6).substr(0, 15);
    const Case cases[] = {
        {"sum byte off", MakeFile("12.34.56     ", 5, 6, 1), 3},
        {"xor byte off", [] {
             // Byte 7 is not part of the sum, so only the exclusive-or check can catch this
             // change.
             std::string f = MakeFile("12.34.56     ", 5, 6);
             f[7] = static_cast<char>(f[7] ^ 0x10);
             return f;
         }(), 3},
        {"a letter", MakeFile("12.34.56    a", 5, 6), 3},
        {"a NUL inside", std::string(MakeFile(std::string("12.34", 5) + std::string(1, '\0') + "56     ", 5, 6)), 3},
        {"half-width kana", MakeFile("12.34.56    \xB1", 5, 6), 3},
        {"another double-byte character", MakeFile(" 1.02.03.表07", 5, 6), 3},
        {"a lead byte in the last place", MakeFile(" 1.02.03.07 \x83", 5, 6), 3},
        {"short file", truncated, 3},
        {"empty file", "", 3},
    };
    for (const Case& c : cases) {
        dir.write("version.dat", c.bytes);
        // The old contents show that a rejected read empties the caller's buffer instead of
        // leaving it alone.
        char got[14] = "junk";
        EXPECT_EQ(ReadVersionFile(path.c_str(), got), c.rc) << c.what;
        EXPECT_STREQ(got, "") << c.what;
    }
    // A longer file: only its first 21 bytes count.
    dir.write("version.dat", MakeFile("12.34.56     ", 5, 6) + "tail");
    char got[14];
    EXPECT_EQ(ReadVersionFile(path.c_str(), got), 0);
    EXPECT_STREQ(got, "12.34.56     ");

    EXPECT_EQ(ReadVersionFile(dir.file("missing").c_str(), got), 1);
    pfs::fault::Scope seam;
    // A read that fails gives 2, whereas a file that is merely too short gives 3 above.
    pfs::fault::failAt(pfs::fault::Op::Read, 1, EIO);
    EXPECT_EQ(ReadVersionFile(path.c_str(), got), 2);
    EXPECT_STREQ(got, "");
    pfs::fault::failAt(pfs::fault::Op::Open, 1, EACCES);
    EXPECT_EQ(ReadVersionFile(path.c_str(), got), 1);
}

TEST_F(VersionFileTest, EachFailingWriteHasItsCode)
{
    struct Case {
        pfs::fault::Op op;
        int n;
        int32_t rc;
    };
    // Each row fails the n-th call of one operation. The third and fourth writes share code 4, so
    // five writes map to four codes.
    const Case cases[] = {
        {pfs::fault::Op::Open, 1, 1},  {pfs::fault::Op::Write, 1, 2}, {pfs::fault::Op::Write, 2, 3},
        {pfs::fault::Op::Write, 3, 4}, {pfs::fault::Op::Write, 4, 4}, {pfs::fault::Op::Write, 5, 5},
    };
    for (const Case& c : cases) {
        pfs::fault::Scope seam;
        pfs::fault::failAt(c.op, c.n, ENOSPC);
        EXPECT_EQ(WriteVersionFile(path.c_str(), "12.34.56     "), c.rc) << c.n;
    }
    // No fault is armed here: a folder that really is missing gives the same code as the injected
    // open failure.
    EXPECT_EQ(WriteVersionFile(dir.file("no/such/folder/version.dat").c_str(), "12.34.56     "), 1);
}

}  // namespace
