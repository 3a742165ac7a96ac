// Library string and byte buffer.
#include "base/core/ByteBuffer.h"
#include "base/core/LibString.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Goes by Length, so that NULs inside and text without a closing NUL are compared in full.
std::string bytes(const CLibString& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

// Makes every heap request of MemPool fail while alive; messages are muted.
class NoHeap {
public:
    NoHeap()
    {
        // The reporter is swapped before the hook is set, so that no failure reaches the former
        // one.
        prev_ = MemSetReporter([](const char*, const char*) {});
        // Ignores both arguments: fresh allocations and growth fail alike. Requests served from
        // the pool do not need the heap and still succeed.
        MemSetFailHook([](size_t, bool) { return true; });
    }
    ~NoHeap()
    {
        MemSetFailHook(nullptr);
        MemSetReporter(prev_);
    }

private:
    // The reporter found at construction, put back by the destructor.
    MemReporter prev_;
};

TEST(LibString, AssignAndAppendText)
{
    // An empty text takes no buffer, yet Text() still gives a readable "".
    CLibString s("");
    EXPECT_EQ(s.Buffer(), nullptr);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_STREQ(s.Text(), "");
    s += "ab";
    EXPECT_STREQ(s.Text(), "ab");
    EXPECT_EQ(s.Capacity(), 3);
    s += "cd";
    EXPECT_STREQ(s.Text(), "abcd");
    EXPECT_EQ(s.Length(), 4);
    EXPECT_EQ(s.Capacity(), 6) << "grown by the piece with its NUL";
    s = "xyz";
    EXPECT_EQ(s.Capacity(), 4) << "Assign takes exactly what the text needs";
    // Assigning null drops the buffer; appending null afterwards does not create one.
    s = nullptr;
    EXPECT_EQ(s.Buffer(), nullptr);
    s += nullptr;
    EXPECT_EQ(s.Buffer(), nullptr);
}

TEST(LibString, ReserveAndGrowStep)
{
    CLibString s;
    ASSERT_EQ(s.Reserve(4, 16), 1);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.GrowStep(), 16);
    // The capacity of 4 is one byte short, so one step of 16 is added: 4 + 16 = 20.
    s += "abcd";  // five bytes with the NUL
    EXPECT_EQ(s.Capacity(), 20);
    EXPECT_EQ(s.Length(), 4);
    EXPECT_STREQ(s.Text(), "abcd");

    // A piece larger than the room plus one step still fits.
    ASSERT_EQ(s.Reserve(2, 4), 1);
    // One step would give 2 + 4 = 6 bytes, too few for ten, so the growth has to follow the piece.
    ASSERT_EQ(s.Append("0123456789", 10), 1);
    EXPECT_GE(s.Capacity(), 10);
    EXPECT_EQ(s.Capacity() % 2, 0);
    EXPECT_EQ(bytes(s), "0123456789");

    // A size of 0 or less is refused, and the buffer held before is gone.
    EXPECT_EQ(s.Reserve(0, 4), 0);
    EXPECT_EQ(s.Buffer(), nullptr);
    EXPECT_EQ(s.Reserve(-3, 4), 0);
}

TEST(LibString, AppendBytes)
{
    CLibString s("ab");
    // The old capacity of 3 grows by the three bytes of the piece; the length counts 2 + 3 without
    // a NUL.
    ASSERT_EQ(s.Append("xyz", 3), 1);
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(bytes(s), "abxyz");
    EXPECT_EQ(s.Capacity(), 6);

    // Without a buffer, n bytes are taken, not a NUL-terminated text.
    CLibString t;
    const char data[] = {'q', 'r', 's', 't'};  // no NUL
    // Looking for a NUL here would read past the array, so the count alone must decide.
    ASSERT_EQ(t.Append(data, 3), 1);
    EXPECT_EQ(t.Length(), 3);
    EXPECT_EQ(bytes(t), "qrs");
    const char withNul[] = {'a', '\0', 'b'};
    ASSERT_EQ(t.Append(withNul, 3), 1);
    EXPECT_EQ(t.Length(), 6);
    EXPECT_EQ(std::memcmp(t.Buffer(), "qrsa\0b", 6), 0);
    EXPECT_EQ(t.Append("x", -1), 1) << "negative counts append nothing";
    EXPECT_EQ(t.Length(), 6);
}

TEST(LibString, PiecesFromTheOwnBuffer)
{
    CLibString s("abc");
    // The source is the buffer being extended. If growth moves that buffer, the piece must still
    // be read correctly.
    ASSERT_EQ(s.Append(s.Buffer(), s.Length()), 1);
    EXPECT_EQ(bytes(s), "abcabc");
    // Offset 4 of "abcabc" is "bc", which makes "abcabcbc".
    s += s.Buffer() + 4;
    EXPECT_STREQ(s.Text(), "abcabcbc");
    // The new text lies inside the old buffer, so the old buffer has to last until the copy is
    // done.
    s = s.Buffer() + 2;
    EXPECT_STREQ(s.Text(), "cabcbc");
}

TEST(LibString, EmptyDetachMove)
{
    CLibString s("hello");
    // Empty sets the length to 0 and keeps the six bytes for later use.
    s.Empty();
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.Capacity(), 6);
    s += "hi";
    // Detach hands the block to the caller, who must release it with MemHandleFree. The string is
    // left without a buffer, so a second Detach gives null.
    HGLOBAL h = s.Detach();
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(MemHandleData(h)), "hi");
    MemHandleFree(h);
    EXPECT_EQ(s.Buffer(), nullptr);
    EXPECT_EQ(s.Detach(), nullptr);

    CLibString a("moved");
    CLibString b(std::move(a));
    EXPECT_STREQ(b.Text(), "moved");
    EXPECT_EQ(a.Buffer(), nullptr);
    a = std::move(b);
    EXPECT_STREQ(a.Text(), "moved");
}

TEST(LibString, FailedGrowthKeepsTheText)
{
    CLibString s;
    // 4000 characters and the NUL fit a pool block of 4096 bytes; 200 more would need a slot from
    // the heap.
    std::string big(4000, 'k');
    s = big.c_str();
    {
        NoHeap noHeap;  // the pool block cannot move into a slot
        // A count of 0 means the text up to its NUL, not an empty piece.
        EXPECT_EQ(s.Append(std::string(200, 'z').c_str(), 0), 0);
        EXPECT_EQ(s.Length(), 4000);
        EXPECT_EQ(bytes(s), big);
        // 4001 + 2 bytes stay below 4096.
        EXPECT_EQ(s.Append("zz", 2) , 1) << "what still fits the pool block needs no heap";
    }
    EXPECT_EQ(s.Length(), 4002);
    // Now 4002 + 5000 = 9002 characters move into a slot, which prepares the reallocation failure
    // below.
    ASSERT_EQ(s.Append(std::string(5000, 'y').c_str(), 0), 1);
    EXPECT_EQ(s.Length(), 9002);
    {
        NoHeap noHeap;  // a slot that cannot be reallocated
        EXPECT_EQ(s.Append(std::string(100, 'w').c_str(), 0), 0);
        EXPECT_EQ(s.Length(), 9002);
        EXPECT_EQ(s.Text()[9001], 'y');
    }
    {
        NoHeap noHeap;
        CLibString t;
        // A failed Assign gives null and leaves the string without a buffer.
        EXPECT_EQ(t.Assign(std::string(5000, 'a').c_str()), nullptr);
        EXPECT_EQ(t.Buffer(), nullptr);
        EXPECT_EQ(t.Reserve(9000, 0), 0);
    }
}

TEST(ByteBuffer, Lifecycle)
{
    CByteBuffer none;
    EXPECT_EQ(none.Data(), nullptr);
    // Grow extends an existing block and does not create the first one; Alloc or the constructor
    // does that.
    EXPECT_EQ(none.Grow(10), nullptr);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(none.Size(), 0);
    CByteBuffer neg(-4);
    EXPECT_EQ(neg.Data(), nullptr);

    CByteBuffer b(10);
    ASSERT_NE(b.Data(), nullptr);
    EXPECT_EQ(b.Size(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.Data()[i], 0);
    std::memset(b.Data(), 7, 10);
    // 10 + 5000 bytes exceed a pool block, so the contents move. The old bytes stay and the added
    // ones are zero.
    ASSERT_NE(b.Grow(5000), nullptr);
    EXPECT_EQ(b.Size(), 5010);
    EXPECT_EQ(b.Data()[9], 7);
    EXPECT_EQ(b.Data()[10], 0);
    EXPECT_EQ(b.Data()[5009], 0);
    {
        NoHeap noHeap;
        BYTE* before = b.Data();
        EXPECT_EQ(b.Grow(100), nullptr);
        EXPECT_EQ(b.Data(), before) << "the old block stays";
        EXPECT_EQ(b.Size(), 5010);
        EXPECT_EQ(b.Data()[9], 7);
    }
    CByteBuffer c(std::move(b));
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(c.Size(), 5010);
    HGLOBAL h = c.Detach();
    ASSERT_NE(h, nullptr);
    // A slot keeps its exact size, so the handle reports 5010 rather than a rounded figure.
    EXPECT_EQ(MemHandleSize(h), 5010);
    MemHandleFree(h);
    EXPECT_EQ(c.Data(), nullptr);
    EXPECT_EQ(c.Size(), 0);
    EXPECT_NE(c.Alloc(3), nullptr);
    // A size of 0 gives up the three bytes allocated before and leaves the buffer empty.
    EXPECT_EQ(c.Alloc(0), nullptr);
    EXPECT_EQ(c.Size(), 0);
}

// ---- Shift-JIS members ----------------------------------------------------------

TEST(LibStringText, TrimAndFind)
{
    // Full-width spaces go as well as ASCII ones, at both ends, and Length follows.
    CLibString s("　 ab 　");
    EXPECT_STREQ(s.Trim(2, 0x05), "ab");
    EXPECT_EQ(s.Length(), 2);
    CLibString empty;
    EXPECT_EQ(empty.Trim(2, 0x05), nullptr);

    CLibString t;
    EXPECT_STREQ(t.AssignTrimmed("  x  ", 2, 0x01), "x");
    EXPECT_EQ(t.Length(), 1);
    EXPECT_EQ(t.AssignTrimmed(static_cast<const char*>(nullptr), 2, 1), nullptr);
    EXPECT_EQ(t.Buffer(), nullptr);
    // Unlike null, an empty source leaves a buffer with an empty text.
    ASSERT_NE(t.AssignTrimmed("", 2, 1), nullptr);
    EXPECT_STREQ(t.Text(), "");
    CLibString src(" y ");
    EXPECT_STREQ(t.AssignTrimmed(src, 2, 0x01), "y");
    EXPECT_STREQ(src.Text(), " y ") << "the source is not changed";

    CLibString q("\"a\"x");
    int32_t quotes = -1;
    // The second argument receives the number of quotes passed before the match, here the two
    // around a.
    EXPECT_EQ(q.Find("x", &quotes), 3);
    EXPECT_EQ(quotes, 2);
    EXPECT_EQ(q.Find(CLibString("a")), 1);
    // The second byte of this Shift-JIS character is 5C, the code of the backslash. A search byte
    // by byte would find it, so Find has to step by whole characters.
    EXPECT_EQ(CLibString("表").Find("\\"), -1);
}

TEST(LibStringText, WidthAndEuc)
{
    CLibString s;
    // ガ becomes two bytes, a kana and its voiced mark, and あ becomes a katakana of one byte: 3 in
    // all. The capacity follows the source's 4 bytes and a NUL.
    EXPECT_STREQ(s.AssignHalfWidth("ガあ"), "ｶﾞｱ");
    EXPECT_EQ(s.Capacity(), 5);
    EXPECT_EQ(s.Length(), 3);
    // Room is taken for the case that each byte becomes two: 2 * 3 + 1 = 7. The voiced mark merges
    // into its kana, so 4 bytes are used.
    EXPECT_STREQ(s.AssignFullWidth("ｶﾞA"), "ガＡ");
    EXPECT_EQ(s.Capacity(), 7);
    EXPECT_EQ(s.Length(), 4);
    EXPECT_EQ(s.AssignFullWidth(static_cast<const char*>(nullptr)), nullptr);

    CLibString m("ﾊﾟｿｺﾝ");
    EXPECT_STREQ(m.MakeFullWidth(), "パソコン");
    EXPECT_STREQ(m.MakeHalfWidth(), "ﾊﾟｿｺﾝ");
    CLibString none;
    EXPECT_EQ(none.MakeFullWidth(), nullptr);

    CLibString e;
    // A half-width kana is one byte in Shift-JIS but gets the prefix 8E in EUC, so the text grows
    // from 3 to 4 bytes.
    EXPECT_STREQ(e.AssignSjisToEuc("あｱ", nullptr, nullptr), "\xA4\xA2\x8E\xB1");
    EXPECT_STREQ(e.MakeSjis(nullptr, nullptr), "あｱ");
    EXPECT_STREQ(e.MakeEuc(nullptr, nullptr), "\xA4\xA2\x8E\xB1");
    CLibString back;
    EXPECT_STREQ(back.AssignEucToSjis(e, nullptr, nullptr), "あｱ");
    // A pair table that lengthens one-byte characters gets the room it needs.
    static const unsigned char from[] = {'~', 0}, to[] = {0x81, 0x50};
    // The list alternates source and replacement and ends with a null pointer. Three characters of
    // one byte become 6 bytes here.
    const unsigned char* pairs[] = {from, to, nullptr};
    EXPECT_STREQ(back.AssignEucToSjis("~~~", pairs, nullptr), "￣￣￣");
    back = "~~";
    EXPECT_STREQ(back.MakeSjis(pairs, nullptr), "￣￣");

    CharCell cells[4];
    // Each character fills one cell whatever its byte count. 82 is the first byte of あ, and the
    // cell after the last has a lead of 0.
    EXPECT_EQ(CLibString("aあ").SplitCharCells(cells, 1), 2);
    EXPECT_EQ(cells[1].lead, 0x82);
    EXPECT_EQ(cells[2].lead, 0);
    EXPECT_EQ(CLibString("a").SplitCharCells(nullptr, 1), 0);
}

TEST(LibStringText, BytesFillingTheBufferAreStillReadSafely)
{
    // A byte append that fills the buffer leaves no room for a NUL.
    CLibString s;
    ASSERT_EQ(s.Reserve(3, 0), 1);
    ASSERT_EQ(s.Append("abc", 3), 1);
    EXPECT_EQ(s.Capacity(), 3);
    // Find and Trim cannot look for a closing NUL here; they have to stop after Length() bytes.
    EXPECT_EQ(s.Find("c"), 2);
    EXPECT_STREQ(s.Trim(1, 0x01), "abc");
    EXPECT_EQ(s.Length(), 3);
}

}  // namespace
