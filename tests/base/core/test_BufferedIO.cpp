/*
 * Runs the buffered reader and writer against real files in a temporary directory. Line reading is
 * table-driven: a helper turns each result into a string, and the whole list must be the same for
 * a large buffer and for tiny ones. The remaining tests walk one open reader or writer through a
 * sequence of calls, where each expectation depends on the position left by the call before, and
 * then check that write errors surface even when they happen late.
 */
#include "base/core/BufferedIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/FaultSeam.h"
#include "support/TempDir.h"

namespace {

class BufferedIO : public testsupport::TempDirTest {
protected:
    // Every ReadLine result (text or code) until the end of the file.
    std::vector<std::string> lines(const std::string& bytes, int32_t max, char quote, int32_t bufferSize)
    {
        dir.write("in", bytes);
        CBufferedReader r(bufferSize);
        EXPECT_EQ(r.Open(dir.file("in").c_str()), 1);
        std::vector<std::string> out;
        // One byte more than max, for the terminating NUL of a line that uses the full limit.
        std::vector<char> buf(size_t(max) + 1);
        // The bound ends the loop even if the reader never reports the end of the file; the list
        // comparison then fails instead of the test hanging.
        for (int guard = 0; guard < 100; ++guard) {
            const int32_t n = r.ReadLine(buf.data(), max, quote);
            if (n == 0) break;
            // A line returns its length plus one, so an empty line gives 1 and 0 is left to mean
            // the end of the file.
            out.push_back(n < 0 ? "#" + std::to_string(n) : std::string(buf.data()) + "|" + std::to_string(n));
        }
        return out;
    }
};

TEST_F(BufferedIO, ReadLineCases)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string bytes;
        int32_t max;
        char quote;
        V expect;
    };
    // Without a quote character, a line break inside double quotes belongs to the line. With one,
    // each double quote is replaced and breaks end the line even between quotes. In "max fits",
    // the d of "abcd" is consumed by the failing read, so the next read finds only the line break
    // and returns an empty line.
    const Case cases[] = {
        {"lines", "ab\ncd\r\nef", 10, 0, V{"ab|3", "cd|3", "ef|3"}},
        {"quoted CR LF stays in the line", "a,\"x\r\ny\",b\r\nnext\r\n", 20, 0,
         V{"a,\"x\r\ny\",b|11", "next|5"}},
        {"quote character replaces quotes", "a\"b\nc\"d\n", 10, '\'', V{"a'b|4", "c'd|4"}},
        {"empty lines", "\n\r\n", 10, 0, V{"|1", "|1"}},
        {"CR alone is data", "a\rb\n", 10, 0, V{"a\rb|4"}},
        {"max fits", "abc\r\nabcd\n", 3, 0, V{"abc|4", "#-2", "|1"}},
        {"too long: the next read goes on behind the byte that did not fit", "0123456789\r\nx\n", 5, 0,
         V{"#-2", "6789|5", "x|2"}},
        {"quote and break right at the limit", "ab\"c\"\nd", 5, 0, V{"ab\"c\"|6", "d|2"}},
        {"NUL shortens the length", std::string("ab\0cd\n", 6), 10, 0, V{"ab|3"}},
        {"empty file", "", 10, 0, V{}},
    };
    for (const Case& c : cases) {
        // Buffers of 2 and 3 bytes force refills in the middle of lines, so pairs such as CR LF
        // get split between two fills.
        for (int32_t bufferSize : {0x8000, 2, 3}) {
            EXPECT_EQ(lines(c.bytes, c.max, c.quote, bufferSize), c.expect) << c.name << " / buffer " << bufferSize;
        }
    }
}

TEST_F(BufferedIO, ReadUntilReadAndSeek)
{
    dir.write("in", "one--two--three");
    // With four bytes per fill, the first "--" at offsets 3 and 4 is split across two fills. The
    // returned count includes the terminator.
    CBufferedReader r(4);
    BYTE buf[32];
    EXPECT_EQ(r.ReadByte(buf), -1);  // closed
    ASSERT_EQ(r.Open(dir.file("in").c_str()), 1);
    const BYTE dash[] = "--";
    EXPECT_EQ(r.ReadUntil(buf, 32, dash, 2), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "one--");
    EXPECT_EQ(r.ReadUntil(buf, 3, dash, 2), -2);  // "two" fills it first
    EXPECT_EQ(r.ReadUntil(buf, 32, dash, 0), 0);
    r.Seek(10);
    EXPECT_EQ(r.ReadUntil(buf, 32, dash, 2), 0);  // the end came first
    r.Seek(3);
    // Longer than the buffer, so one call needs several fills. Three of the 15 bytes remain, and
    // the next read returns just those.
    EXPECT_EQ(r.Read(buf, 9), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 9), "--two--th");
    EXPECT_EQ(r.Read(buf, 32), 3);
    EXPECT_EQ(r.Read(buf, 32), 0);
    r.Seek(0);
    EXPECT_EQ(r.ReadByte(buf), 1);
    EXPECT_EQ(buf[0], 'o');
    EXPECT_EQ(r.GetPosition(), 1u);
    CBufferedReader missing;
    EXPECT_EQ(missing.Open(dir.file("none").c_str()), 0);
}

TEST_F(BufferedIO, WriterReplacesOrAppends)
{
    const std::string path = dir.file("out");
    for (int32_t append : {0, 1}) {
        dir.write("out", std::string(100, 'x'));
        CBufferedWriter w;
        ASSERT_EQ(w.Open(path.c_str(), append), 1);
        EXPECT_EQ(w.Write("0123456789", 10), 1);
        EXPECT_EQ(w.Close(1), 1);
        EXPECT_EQ(dir.read("out").size(), append ? 110u : 10u);
    }
    CBufferedWriter w(4);
    EXPECT_EQ(w.Write("a", 1), 0);  // closed
    ASSERT_EQ(w.Open(dir.file("fresh").c_str(), 0), 1);
    EXPECT_EQ(w.Write("a", -1), 0);
    EXPECT_EQ(w.Write("a", 0), 1);
    EXPECT_EQ(w.PutByte('['), 1);
    // The '[' already holds one of the four buffer bytes. In total 1 + 10 + 2 + 1 = 14 bytes are
    // written.
    EXPECT_EQ(w.Write("abcdefghij", 10), 1);  // fills the buffer, writes the rest
    EXPECT_EQ(w.Write("kl", 2), 1);
    EXPECT_EQ(w.PutByte(']'), 1);
    EXPECT_EQ(w.GetPosition(), 14u);
    // Going back overwrites the first byte without shortening the file; mode 0 counts from the
    // start, mode 2 from the end.
    w.Seek(0, 0);
    EXPECT_EQ(w.PutByte('{'), 1);
    w.Seek(0, 2);
    EXPECT_EQ(w.GetPosition(), 14u);
    EXPECT_EQ(w.Close(1), 1);
    EXPECT_EQ(dir.read("fresh"), "{abcdefghijkl]");
}

TEST_F(BufferedIO, CloseReportsALostLastWrite)
{
    pfs::fault::Scope seam;
    CBufferedWriter w;
    ASSERT_EQ(w.Open(dir.file("out").c_str(), 0), 1);
    // The text fits in the buffer, so Write succeeds before anything reaches the disk. Only the
    // result of Close tells the caller that the data was lost.
    EXPECT_EQ(w.Write("kept in the buffer", 18), 1);
    pfs::fault::failAt(pfs::fault::Op::Write, 1, 28);
    EXPECT_EQ(w.Close(1), 0);

    // A failed buffer write makes every later write fail.
    CBufferedWriter small(4);
    ASSERT_EQ(small.Open(dir.file("out2").c_str(), 0), 1);
    pfs::fault::failAt(pfs::fault::Op::Write, 1, 28);
    // Four bytes fill the buffer and force the failing disk write inside this call. The next byte
    // would fit, so its failure comes from the remembered error.
    EXPECT_EQ(small.Write("abcd", 4), 0);
    EXPECT_EQ(small.Write("e", 1), 0);
    EXPECT_EQ(small.PutByte('f'), 0);
    EXPECT_EQ(small.Close(1), 0);
    EXPECT_EQ(small.Close(1), 1);  // nothing open any more
}

}  // namespace
