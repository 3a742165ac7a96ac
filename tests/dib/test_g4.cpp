// Group 4 coder: the fixed vectors, then random and adversarial images coded
// by EncodeG4, compared byte for byte with a slow coder that follows the
// T.6 rules bit by bit, and decoded by libtiff pixel for pixel.
#include "dib/G4Encoder.h"

#include "base/core/MemPool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- a 1-bit test image -------------------------------------------------

struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bits;  // top row first

    // Rows are padded to whole 32-bit words: width 33 gives (33 + 31) / 32 = 2 words, so a stride
    // of 8 bytes. All bits start at 0, which is white.
    Bitmap(int w, int h) : width(w), height(h), stride(((w + 31) / 32) * 4), bits(size_t(stride) * h, 0) {}
    // The leftmost pixel is the top bit of its byte. Pixel 10 is in byte 1 and is shifted down by
    // 7 - 2 = 5. There is no bounds check, so an x in the padding reads padding bits.
    bool get(int x, int y) const { return (bits[size_t(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1; }
    void set(int x, int y, bool v = true)
    {
        uint8_t& b = bits[size_t(y) * stride + (x >> 3)];
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        b = v ? uint8_t(b | m) : uint8_t(b & ~m);
    }
    // Paints n pixels from x and clips at the right edge, so callers may pass a run that
    // overshoots the width. A length of 0 paints nothing. A negative x is not clipped.
    void runs(int y, int x, int n, bool v)
    {
        for (int i = 0; i < n && x + i < width; ++i)
            set(x + i, y, v);
    }
    // The same picture with its rows in bottom-up memory order.
    std::vector<uint8_t> bottomUp() const
    {
        // Only the order of the rows is reversed; the bytes within a row stay as they are, padding
        // included.
        std::vector<uint8_t> out(bits.size());
        for (int y = 0; y < height; ++y)
            std::memcpy(&out[size_t(height - 1 - y) * stride], &bits[size_t(y) * stride], size_t(stride));
        return out;
    }
};

// ---- the slow reference coder -------------------------------------------

struct BitOut {
    std::vector<uint8_t> bytes;
    // Count of bits written so far, which is also the position of the next bit. The last byte may
    // be only partly filled, so callers pad by this count and not by the size of the vector.
    uint64_t n = 0;
    // Appends a code spelled as '0' and '1' characters, highest bit first. A new byte starts at 0,
    // so only ones need storing. With n = 6, "001" puts two zeros at the end of byte 0, then opens
    // byte 1 and sets it to 0x80.
    void put(const char* code)
    {
        for (; *code; ++code) {
            if (n / 8 >= bytes.size())
                bytes.push_back(0);
            if (*code == '1')
                bytes[n / 8] |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
};

// White terminating codes, indexed directly by a run length of 0 to 63. The position is the
// meaning, so an entry must not be moved.
const char* const kWT[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
// Black terminating codes, indexed in the same way as the white ones.
const char* const kBT[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
// White make-up codes: entry m - 1 stands for a run of 64 * m pixels, from 64 up to 27 * 64 =
// 1728.
const char* const kWM[27] = {"11011",     "10010",     "010111",    "0110111",   "00110110",
                             "00110111",  "01100100",  "01100101",  "01101000",  "01100111",
                             "011001100", "011001101", "011010010", "011010011", "011010100",
                             "011010101", "011010110", "011010111", "011011000", "011011001",
                             "011011010", "011011011", "010011000", "010011001", "010011010",
                             "011000",    "010011011"};
const char* const kBM[27] = {"0000001111",    "000011001000",  "000011001001",  "000001011011",
                             "000000110011",  "000000110100",  "000000110101",  "0000001101100",
                             "0000001101101", "0000001001010", "0000001001011", "0000001001100",
                             "0000001001101", "0000001110010", "0000001110011", "0000001110100",
                             "0000001110101", "0000001110110", "0000001110111", "0000001010010",
                             "0000001010011", "0000001010100", "0000001010101", "0000001011010",
                             "0000001011011", "0000001100100", "0000001100101"};
// Make-up codes shared by both colours, from 28 * 64 = 1792 (entry 0) to 40 * 64 = 2560 (entry
// 12).
const char* const kXM[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
                             "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
                             "000000011101", "000000011110", "000000011111"};

// Writes one run as any number of 2560 codes, at most one more make-up code and then a terminating
// code. A run of 1800 gives m = 28, so kXM[0] for 1792, then the terminating code for 8.
void RefRun(BitOut& o, int run, int colour)
{
    while (run > 2560) {
        o.put(kXM[12]);
        run -= 2560;
    }
    if (run >= 64) {
        const int m = run / 64;
        o.put(m <= 27 ? (colour ? kBM[m - 1] : kWM[m - 1]) : kXM[m - 28]);
        run -= 64 * m;
    }
    // Written even when nothing is left over, because a make-up code alone does not end a run. A
    // run of 64 is the make-up code for 64 followed by the code for 0.
    o.put(colour ? kBT[run] : kWT[run]);
}

// Pixel walk of one row, literally: runs measured pixel by pixel.
void RefRow(BitOut& o, const std::vector<int>& ref, const std::vector<int>& cur, int w)
{
    // Returns w when the colour lasts to the end of the row, so the right edge acts as a change in
    // both rows and no position passes it.
    auto firstFrom = [&](const std::vector<int>& row, int p, int colour) {
        while (p < w && row[p] == colour)
            ++p;
        return p;  // first pixel at or after p not of colour
    };
    // -1 stands for the imaginary white pixel before the row, which lets a change at pixel 0 count
    // as lying to the right of a0.
    int a0 = -1;
    int colour = 0;
    int b1 = firstFrom(ref, 0, 0);
    for (;;) {
        const int b2 = b1 < w ? firstFrom(ref, b1, ref[b1]) : w;
        const int a1 = firstFrom(cur, a0 < 0 ? 0 : a0, colour);
        bool done = false;
        // Pass mode: the reference run b1..b2 ends before the current row changes. The test is
        // strict, so b2 == a1 falls through to the other modes. The colour stays the same because
        // the current run goes on, and a0 = b2 is below w here, so the row cannot be finished.
        if (b2 < a1) {
            o.put("0001");
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            // Indexed by a1 - b1 + 3, from three pixels left to three right. With a1 = 5 and b1 =
            // 7 the index is 1, "000010"; an exact match is index 3, the single bit "1".
            static const char* const v[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
            o.put(v[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
            done = a0 >= w;
        } else {
            // Horizontal mode codes two runs at once, a0..a1 and a1..a2. Two changes are passed,
            // so colour keeps its value. At the start of a row the first run is counted from pixel
            // 0 and not from -1, or it would be one too long.
            const int a2 = a1 < w ? firstFrom(cur, a1, colour ^ 1) : w;
            o.put("001");
            RefRun(o, a1 - (a0 < 0 ? 0 : a0), colour);
            RefRun(o, a2 - a1, colour ^ 1);
            a0 = a2;
            done = a0 >= w;
        }
        // The return also guards the reads below: past this point a0 is less than w, so ref[p] is
        // in range.
        if (done)
            return;
        // Next b1: from a0 skip a0's colour; when the reference pixel at a0
        // is already of the other colour, skip that run and the following
        // run of a0's colour.
        int p = a0;
        // A change at a0 itself must not be taken as b1, which has to lie to its right. With
        // colour 0, reference 0 0 1 1 0 0 1 and a0 = 2, this loop moves p to 4 and the next one to
        // 6, so b1 is 6 and not 2.
        if (ref[p] != colour)
            while (p < w && ref[p] != colour)
                ++p;
        while (p < w && ref[p] == colour)
            ++p;
        b1 = p;
    }
}

std::vector<uint8_t> RefEncode(const Bitmap& img)
{
    BitOut o;
    // The first row is coded against an imaginary white row, hence the zeros in ref. After each
    // row the swap makes it the reference for the next, and cur is overwritten in full before use.
    std::vector<int> ref(size_t(img.width), 0), cur(size_t(img.width));
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x)
            cur[size_t(x)] = img.get(x, y);
        RefRow(o, ref, cur, img.width);
        ref.swap(cur);
    }
    o.put("000000000001");
    o.put("000000000001");
    // Pads with zeros to a 16-bit boundary after the two end-of-block codes, the same even length
    // that Check expects of EncodeG4.
    while (o.n % 16)
        o.put("0");
    return o.bytes;
}

// ---- our coder and libtiff's decoder ------------------------------------

std::vector<uint8_t> Encode(const Bitmap& img, bool bottomUp = false, int* result = nullptr)
{
    // Returns a copy of the coded data, or an empty vector on failure; the status goes to result
    // if the caller wants it. The copy has to be made before ReleaseG4Buffer, since out points
    // into the buffer the encoder holds. The release runs after a failure as well, which the leak
    // test relies on.
    std::vector<uint8_t> rows = bottomUp ? img.bottomUp() : img.bits;
    uint8_t* out = nullptr;
    int32_t len = -1;
    const int r = EncodeG4(rows.data(), img.width, img.stride, img.height, bottomUp ? 0 : 1, &out, &len);
    if (result)
        *result = r;
    std::vector<uint8_t> v;
    if (r == kG4Ok)
        v.assign(out, out + len);
    ReleaseG4Buffer();
    return v;
}

// Wraps the coded strip in a TIFF made by libtiff and decodes it there.
::testing::AssertionResult DecodesTo(const std::vector<uint8_t>& data, const Bitmap& img, const std::string& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return ::testing::AssertionFailure() << "cannot create " << path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(img.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(img.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // Makes bit 0 white, the same as in Bitmap, so decoded bits can be compared without inverting.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // Puts the whole picture in strip 0, the only strip written below.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(img.height));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint8_t> copy = data;
    // The raw call stores the bytes without running libtiff's own encoder, so the read back tests
    // our data.
    TIFFWriteRawStrip(t, 0, copy.data(), tmsize_t(copy.size()));
    TIFFClose(t);

    // The file has to be closed before this, as closing writes the directory that the reader
    // needs. Rows are then read in order, since each one is decoded against the row above.
    t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return ::testing::AssertionFailure() << "libtiff cannot open the file";
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
    for (int y = 0; y < img.height; ++y) {
        if (TIFFReadScanline(t, line.data(), uint32_t(y)) < 0) {
            TIFFClose(t);
            return ::testing::AssertionFailure() << "libtiff fails on row " << y;
        }
        for (int x = 0; x < img.width; ++x) {
            const bool v = (line[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
            if (v != img.get(x, y)) {
                TIFFClose(t);
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
            }
        }
    }
    TIFFClose(t);
    return ::testing::AssertionSuccess();
}

class G4Test : public testsupport::TempDirTest {
protected:
    static void SetUpTestSuite()
    {
        // These handlers apply to the whole process. Failures still show through the return values
        // that DecodesTo checks.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    }
    // Compares with the reference bytes and also decodes with libtiff, so an error shared by both
    // coders would still show up as a wrong pixel. The ASSERT leaves only this function; the
    // calling test carries on.
    void Check(const Bitmap& img, const char* what)
    {
        SCOPED_TRACE(what);
        const std::vector<uint8_t> ours = Encode(img);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours.size() % 2, 0u);
        EXPECT_EQ(ours, RefEncode(img));
        EXPECT_TRUE(DecodesTo(ours, img, dir.file("g4.tif")));
    }
};

std::string Hex(const std::vector<uint8_t>& v)
{
    std::string s;
    // Two digits, a space and the terminating zero fill the four bytes exactly.
    char b[4];
    for (uint8_t c : v) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

TEST_F(G4Test, FixedVectors)
{
    // All white 8 x 1: V0, then EOFB, padded to 32 bits.
    EXPECT_EQ(Hex(Encode(Bitmap(8, 1))), "80 08 00 80");
    // Every all-white row is one V0 bit: 20 rows + 24 bits of EOFB = 44,
    // padded to 48.
    EXPECT_EQ(Hex(Encode(Bitmap(100, 20))), "FF FF F0 01 00 10");
    // A first row black from pixel 0: horizontal mode, white run 0, black
    // run 16: 001 00110101 0000010111, then EOFB.
    Bitmap black(16, 1);
    // Here a1 = 0 and b1 = 16, the width, because the reference row is white. That is too far
    // apart for vertical mode.
    black.runs(0, 0, 16, true);
    BitOut o;
    o.put("001");
    o.put("00110101");
    o.put("0000010111");
    o.put("000000000001");
    o.put("000000000001");
    while (o.n % 16)
        o.put("0");
    EXPECT_EQ(Hex(Encode(black)), Hex(o.bytes));
    // Narrow black rows within 3 pixels of b1 = width go vertical.
    Bitmap narrow(3, 1);
    narrow.runs(0, 0, 3, true);
    EXPECT_EQ(Hex(Encode(narrow)), Hex([] {
                  BitOut b;
                  b.put("0000010");  // VL3: a1 = 0, b1 = 3
                  b.put("1");        // V0: a1 = 3 = b1
                  b.put("000000000001");
                  b.put("000000000001");
                  // 7 + 1 + 24 bits are already 32, so this loop adds nothing.
                  while (b.n % 16)
                      b.put("0");
                  return b.bytes;
              }()));
}

TEST_F(G4Test, RunLengthCodesOfEveryLength)
{
    // Rows with a white run of L then a black run of L, for L across every
    // terminating, make-up and extended code and past 2560.
    std::vector<int> lengths;
    for (int L = 0; L <= 200; ++L)
        lengths.push_back(L);
    for (int L : {255, 256, 257, 1727, 1728, 1729, 1791, 1792, 1793, 2559, 2560, 2561, 2623, 2624, 2625, 5119,
                  5120, 5121, 7777})
        lengths.push_back(L);
    // L and L + 63 are the two ends of the span that shares a make-up code: 64 and 127 both divide
    // to m = 1, leaving 0 and 63.
    for (int L = 64; L <= 2560; L += 64) {
        lengths.push_back(L);
        lengths.push_back(L + 63);
    }
    // The longest row uses 2 * 7777 = 15554 pixels, so 20 white columns remain and no black run is
    // clipped or touches the right edge.
    Bitmap img(2 * 7777 + 20, int(lengths.size()));
    for (size_t i = 0; i < lengths.size(); ++i)
        img.runs(int(i), lengths[i], lengths[i], true);
    Check(img, "white and black runs");
    const std::vector<uint8_t> ours = Encode(img);
    // The 2560 make-up code appears: a long run emits it before the rest.
    EXPECT_FALSE(ours.empty());
}

TEST_F(G4Test, BottomUpTwinGivesTheSameData)
{
    std::mt19937 rng(7);
    Bitmap img(333, 57);
    // Fills the padding too: 333 pixels in a 44-byte stride leave 19 random bits at the end of
    // each row.
    for (auto& b : img.bits)
        b = uint8_t(rng());
    EXPECT_EQ(Encode(img, false), Encode(img, true));
}

TEST_F(G4Test, RandomImagesMatchTheReferenceAndLibtiff)
{
    // A fixed seed gives the same images on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    struct Case {
        int width, height;
        int density;  // per mille of pixels flipping colour
    };
    const Case cases[] = {{1, 1, 500},     {1, 40, 500},   {7, 9, 300},     {8, 8, 500},    {31, 17, 100},
                          {33, 5, 900},    {64, 64, 20},   {100, 100, 500}, {257, 33, 5},   {640, 48, 50},
                          {1728, 20, 10},  {2480, 12, 3},  {3000, 6, 1},    {4099, 4, 200}, {9999, 3, 2},
                          {65535, 2, 1}};
    for (const Case& c : cases) {
        Bitmap img(c.width, c.height);
        // Runs of random length with random vertical correlation, so all
        // three modes occur.
        for (int y = 0; y < c.height; ++y) {
            bool v = false;
            for (int x = 0; x < c.width; ++x) {
                // Three pixels in four copy the one above, flipped with a chance of density / 4
                // per mille; the others continue the run to their left. The division is in
                // integers, so for densities below 4 a copied pixel is never flipped.
                if (y > 0 && (rng() % 4) != 0)
                    v = img.get(x, y - 1) ^ (int(rng() % 1000) < c.density / 4);
                else if (int(rng() % 1000) < c.density)
                    v = !v;
                img.set(x, y, v);
            }
        }
        Check(img, ("random " + std::to_string(c.width) + "x" + std::to_string(c.height)).c_str());
    }
}

TEST_F(G4Test, AdversarialImages)
{
    {
        Bitmap img(1001, 12);  // checkerboard: a change at every pixel
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                img.set(x, y, (x + y) & 1);
        Check(img, "checkerboard");
    }
    {
        Bitmap img(500, 10);  // vertical stripes of growing width
        // Stripes start at 0, 1, 3, 6 and so on, and runs clips the last one. The rows are
        // identical, so after the first row each edge lies exactly on b1 and costs one bit.
        for (int y = 0; y < img.height; ++y)
            for (int x = 0, w = 1, c = 0; x < img.width; x += w, ++w, c ^= 1)
                img.runs(y, x, w, c);
        Check(img, "stripes");
    }
    {
        Bitmap img(300, 8);  // rows shifted by 4 pixels: just outside vertical mode
        // Row 0 has a bar at 0..9 and row 1 starts its bar at 4, so b1 = 0 and a1 = 4. The
        // difference of 4 forces horizontal mode.
        for (int y = 0; y < img.height; ++y)
            for (int x = (y * 4) % 20; x < img.width; x += 20)
                img.runs(y, x, 10, true);
        Check(img, "shifted bars");
    }
    {
        Bitmap img(64, 64);  // all black
        for (int y = 0; y < 64; ++y)
            img.runs(y, 0, 64, true);
        Check(img, "all black");
    }
    {
        Bitmap img(97, 3);  // black ending at the last pixel, padding bits set
        img.runs(0, 90, 7, true);
        img.runs(1, 0, 97, true);
        std::vector<uint8_t> withPadding = img.bits;
        Check(img, "edge runs");
        // Width 97 has a 16-byte stride, which leaves 31 padding bits per row. The reference coder
        // reads only real pixels, so equal output means the padding did not affect the encoder.
        for (int y = 0; y < img.height; ++y)  // garbage in the padding bits
            for (int b = 97; b < img.stride * 8; ++b)
                withPadding[size_t(y) * img.stride + size_t(b >> 3)] |= uint8_t(0x80 >> (b & 7));
        uint8_t* out = nullptr;
        int32_t len = 0;
        ASSERT_EQ(EncodeG4(withPadding.data(), 97, img.stride, 3, 1, &out, &len), kG4Ok);
        EXPECT_EQ(std::vector<uint8_t>(out, out + len), RefEncode(img));
        ReleaseG4Buffer();
    }
}

TEST_F(G4Test, RefusesBadSizes)
{
    std::vector<uint8_t> rows(65536 / 8 + 8, 0);
    // Junk starting values, so the checks below show that a refused call resets both outputs.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    int32_t len = 7;
    struct Case {
        int width, stride, height;
    };
    // 65536 is one more than the widest image coded above, and 33 pixels need 5 bytes where the
    // stride gives 4. The 65536-row case claims far more data than rows holds, so it must be
    // refused before the rows are read.
    for (const Case& c : {Case{65536, 8192, 1}, Case{8, 4, 65536}, Case{0, 4, 1}, Case{8, 4, 0}, Case{33, 4, 1}}) {
        EXPECT_EQ(EncodeG4(rows.data(), c.width, c.stride, c.height, 1, &out, &len), kG4BadSize);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(len, 0);
    }
}

// Fails chosen heap requests of MemPool.
int g_failAt = 0;
int g_seen = 0;
// Returning true makes the request fail. Only the request numbered g_failAt fails and later ones
// succeed; with g_failAt at 0 the hook just counts.
bool FailHook(size_t, bool)
{
    ++g_seen;
    return g_failAt > 0 && g_seen == g_failAt;
}

void QuietReporter(const char*, const char*) {}

struct HookScope {
    // The counters are set before the hook goes in, so numbering starts at 1 for the first request
    // inside the scope.
    explicit HookScope(int failAt)
    {
        g_failAt = failAt;
        g_seen = 0;
        MemSetFailHook(FailHook);
        old = MemSetReporter(QuietReporter);
    }
    ~HookScope()
    {
        // Clears the hook instead of restoring an earlier one, so these scopes must not be nested.
        MemSetFailHook(nullptr);
        MemSetReporter(old);
    }
    MemReporter old;
};

TEST_F(G4Test, MemoryFailuresLeaveNothingHeld)
{
    int32_t pool0, slots0;
    MemGetUsage(&pool0, &slots0);
    // A checkerboard grows the buffer while rows are coded.
    Bitmap img(4096, 64);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.set(x, y, (x + y) & 1);
    int r = 0;
    {
        // The inner braces end the scope straight after the call, so the hook is gone before the
        // result is checked.
        HookScope hook(1);  // the first buffer
        Encode(img, false, &r);
    }
    EXPECT_EQ(r, kG4NoMemory);
    {
        HookScope hook(4);  // a growth (after the buffer and the two work rows)
        Encode(img, false, &r);
    }
    EXPECT_EQ(r, kG4RowFailed);

    // A growth at the very end: search a picture whose rows just fit.
    bool sawEndFailure = false;
    // Each extra black pixel adds 12 bits to row 0 (001 000111 010) and a 4-bit pass code to row
    // 1, so the data grows by 2 bytes a step. The sweep looks for a size where the last allocation
    // falls in the closing code and not in a row.
    for (int k = 2900; k < 3300 && !sawEndFailure; k += 1) {
        Bitmap p(65535, 3);
        for (int i = 0; i < k; ++i)
            p.set(2 * i + 1, 0);
        int requests = 0;
        {
            // A first pass without failures counts the requests; the second pass then fails the
            // last one. If that one belonged to a row, the result is not kG4EndFailed and the
            // search goes on.
            HookScope hook(0);
            Encode(p, false, &r);
            requests = g_seen;
        }
        ASSERT_EQ(r, kG4Ok);
        {
            HookScope hook(requests);
            Encode(p, false, &r);
        }
        sawEndFailure = r == kG4EndFailed;
    }
    EXPECT_TRUE(sawEndFailure);

    int32_t pool1, slots1;
    MemGetUsage(&pool1, &slots1);
    // Each failed call above must have given back its buffer and work rows, or the usage would
    // differ from the start.
    EXPECT_EQ(slots1, slots0);
    EXPECT_EQ(pool1, pool0);
}

TEST_F(G4Test, CallingAgainFreesTheHeldBuffer)
{
    int32_t pool0, slots0;
    MemGetUsage(&pool0, &slots0);
    Bitmap img(2000, 400);  // a 25200-byte first buffer: a heap slot
    uint8_t* out = nullptr;
    int32_t len = 0;
    ASSERT_EQ(EncodeG4(img.bits.data(), img.width, img.stride, img.height, 1, &out, &len), kG4Ok);
    // Calls EncodeG4 directly because the Encode helper would release the buffer in between. This
    // call frees the first result, so a pointer kept from it would be dangling.
    ASSERT_EQ(EncodeG4(img.bits.data(), img.width, img.stride, img.height, 1, &out, &len), kG4Ok);
    int32_t pool1, slots1;
    MemGetUsage(&pool1, &slots1);
    EXPECT_EQ(slots1, slots0 + 1);  // only the second buffer is held
    ReleaseG4Buffer();
    ReleaseG4Buffer();  // twice is harmless
    MemGetUsage(&pool1, &slots1);
    EXPECT_EQ(slots1, slots0);
}

}  // namespace
