// Image files: every format read and written, checked against independent
// readers and writers (ImageMagick's convert and identify, libtiff itself,
// tiffdump): BMP depths, codings and row orders; the Group 4 TIFF writer's
// header and data, plain and scrambled; TIFF pages; JPEG, PNG and GIF; the
// extension rules of SaveFile; failed and interrupted saves.
#include "dib/DibImage.h"

#include "dib/DibTiff.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Gtest runs SetUp before the first test, so the Qt application object is there before a test
// starts a QProcess or converts a QImage, and libtiff's message handlers are set before a file is
// decoded.
class App : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QGuiApplication takes argc by reference and goes on using argv after its constructor
        // returns. These are static because locals would be gone as soon as SetUp ends.
        static int argc = 1;
        static char arg0[] = "test_files";
        static char* argv[] = {arg0, nullptr};
        // Qt allows one application object per process, so one that is already there is kept. The
        // new one is left alive until the process ends.
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
        // The tests below feed libtiff damaged files on purpose. Without handlers it prints
        // nothing about them, and the failure still reaches the caller through the return values
        // that the tests check.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    }
};
// The call has to run before RUN_ALL_TESTS, which initialising a namespace-scope variable does.
// Gtest owns the App object and deletes it, so g_env must not be used to delete it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new App);

// The two palettes differ in which index is black. The Group 4 test uses both, since the same bits
// then mean opposite colours.
const RgbQuad kBlackWhite[2] = {{0, 0, 0, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
const RgbQuad kWhiteBlack[2] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0xFF}};

// Runs a tool with an argument vector; its standard output, or "" with the
// exit code in *code.
std::string RunTool(const QString& program, const QStringList& args, int* code = nullptr)
{
    // The arguments reach the tool without a shell, so paths need no quoting. A tool that cannot
    // be started and one still running after 60 seconds both give "" and -1. A caller that passes
    // no code sees such a failure as empty output, which no picture matches.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        if (code)
            *code = -1;
        return std::string();
    }
    if (code)
        *code = p.exitCode();
    const QByteArray out = p.readAllStandardOutput();
    // The length is passed because raw RGB output holds zero bytes; a string built from the
    // pointer alone would end at the first black pixel.
    return std::string(out.constData(), size_t(out.size()));
}

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

// ImageMagick's decoding of a file (first frame) as RGB bytes, top row first.
std::string MagickRgb(const std::string& path)
{
    // With "-alpha off" and "rgb:-" the output is exactly three bytes a pixel on standard output,
    // so a 29 x 11 picture gives 957 bytes. Transparency is left out of the comparison, as it is
    // in OurRgb.
    return RunTool("convert", {Q(path) + "[0]", "-alpha", "off", "-depth", "8", "rgb:-"});
}

std::string Identify(const std::string& path, const char* format)
{
    // The format string is ImageMagick's own, such as "%w %h". Without "[0]" a file of several
    // frames would give its answer once per frame, run together in one string.
    return RunTool("identify", {"-format", format, Q(path) + "[0]"});
}

// Our picture as RGB bytes, top row first.
std::string OurRgb(const CDibImage& img)
{
    // Rows are copied one at a time because QImage pads its scan lines to four bytes. At a width
    // of 29 a line takes 88 bytes, of which 87 are pixels, and ImageMagick's output has no such
    // padding.
    const QImage q = DibToQImage(img).convertToFormat(QImage::Format_RGB888);
    std::string out;
    for (int y = 0; y < q.height(); ++y)
        out.append(reinterpret_cast<const char*>(q.constScanLine(y)), size_t(q.width()) * 3);
    return out;
}

// Mean absolute difference per colour byte, not per pixel: 10, 20, 30 against 10, 23, 30 gives 3 /
// 3 = 1.0.
double MeanDiff(const std::string& a, const std::string& b)
{
    // A wrong size or two empty strings give a value above every tolerance used here. Otherwise a
    // tool that failed on both sides would count as a perfect match.
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    // The casts to uint8_t matter where char is signed: 0xFF against 0x00 has to count as 255, not
    // as 1.
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(a.size());
}

// A picture with something in every depth: colour index x + y (mod the
// palette) or a colour gradient.
void MakePicture(CDibImage& img, int w, int h, int bpp, int topDown, bool smooth = false)
{
    // The products are cut to eight bits, so the palette wraps: entry 100 has 700 & 255 = 188 as
    // its first byte when smooth is false.
    RgbQuad pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] = smooth ? RgbQuad{uint8_t(i * 3), uint8_t(i * 4), uint8_t(i * 5), 0xFF}
                        : RgbQuad{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0xFF};
    // A failed ASSERT leaves this helper but not the test that called it. The 1-bit and 4-bit
    // cases below set bits with |=, so the pattern comes out as computed only on rows that start
    // as zeros.
    ASSERT_EQ(img.Create(w, h, bpp, topDown, bpp == 1 ? kWhiteBlack : pal), 0);
    // The seed depends on size and depth alone, so the same arguments give the same picture in
    // every run: 29 x 11 at 24 bits seeds 3799 + 77 + 24 = 3900.
    std::mt19937 rng(uint32_t(w * 131 + h * 7 + bpp));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.DisplayRow(y);
        for (int x = 0; x < w; ++x) {
            switch (bpp) {
            case 1:
                // The leftmost pixel is the highest bit of its byte: x = 10 is mask 0x20 in byte
                // 1.
                if ((x * 3 + y * 5) % 7 < 3)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                break;
            // An even x goes to the high half of the byte: at x = 3, y = 4 the index 7 lands in
            // the low half of byte 1.
            case 4: row[x / 2] |= uint8_t(((x + y) & 15) << ((x & 1) ? 0 : 4)); break;
            case 8: row[x] = smooth ? uint8_t(x + y) : uint8_t((x * 5 + y * 11) & 255); break;
            case 16: {
                // Five bits for each colour with the top bit clear, stored low byte first. At x =
                // 3, y = 2 the value is 3072 + 64 + 5 = 0x0C45, so the bytes are 0x45, 0x0C.
                const uint16_t v = uint16_t(((x & 31) << 10) | ((y & 31) << 5) | ((x + y) & 31));
                row[2 * x] = uint8_t(v);
                row[2 * x + 1] = uint8_t(v >> 8);
                break;
            }
            case 24:
            case 32: {
                // When smooth is false the third byte is noise, which a lossless coding must carry
                // exactly but a lossy one cannot. Tests with a tolerance therefore ask for the
                // smooth variant.
                uint8_t* p = row + x * (bpp / 8);
                p[0] = uint8_t(x * 9);
                p[1] = uint8_t(y * 13);
                p[2] = smooth ? uint8_t((x + y) * 3) : uint8_t(rng());
                if (bpp == 32)
                    p[3] = 0xFF;
                break;
            }
            }
        }
    }
}

class FilesTest : public testsupport::TempDirTest {
protected:
    // Gtest builds a new fixture for each test, so this scope opens and closes with the test. As a
    // member of the derived class it is destroyed before the temporary folder's base part.
    pfs::fault::Scope seam;
};

// ---- BMP ----------------------------------------------------------------

TEST_F(FilesTest, OurBmpIsReadByImageMagick)
{
    struct Case {
        int bpp, topDown;
    };
    for (const Case& c : {Case{1, 0}, Case{4, 0}, Case{8, 0}, Case{8, 1}, Case{16, 0}, Case{24, 0}, Case{24, 1},
                          Case{32, 0}}) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, top-down " << c.topDown);
        CDibImage img;
        // A width of 29 makes row padding matter: a row takes 15 bytes at 4 bits, 29 at 8, 58 at
        // 16 and 87 at 24, which are padded to 16, 32, 60 and 88.
        MakePicture(img, 29, 11, c.bpp, c.topDown);
        const std::string path = dir.file("ours.bmp");
        ASSERT_EQ(img.WriteBmp(path.c_str()), 0);
        const std::string bytes = testsupport::readFile(path);
        // File header: "BM", size, offset of the rows.
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        // Three bytes are enough for the size here: the largest case, 32 bits, has 29 x 11 x 4 =
        // 1276 bytes of rows.
        const uint32_t size = uint8_t(bytes[2]) | (uint8_t(bytes[3]) << 8) | (uint8_t(bytes[4]) << 16);
        EXPECT_EQ(size, bytes.size());
        // One byte of the offset is compared, so the expected value is cut to eight bits as well.
        // With a palette the offset no longer fits in one byte.
        EXPECT_EQ(uint8_t(bytes[10]), uint8_t(14 + DibHeaderBytes(c.bpp)));
        EXPECT_EQ(Identify(path, "%w %h"), "29 11");
        EXPECT_EQ(MagickRgb(path), OurRgb(img));
        // And back through our own reader.
        CDibImage back;
        ASSERT_EQ(back.LoadFile(path.c_str(), 0, 0), 0);
        EXPECT_EQ(back.BitCount(), c.bpp);
        EXPECT_FALSE(back.IsTopDown());  // loaded pictures are bottom-up
        EXPECT_EQ(OurRgb(back), OurRgb(img));
    }
}

TEST_F(FilesTest, BmpFilesOfImageMagickAreRead)
{
    const std::string src = dir.file("src.png");
    int code = 0;
    // The gradient gives many colours to reduce, and the filled shapes give hard edges and long
    // runs of one colour. The exit code is checked first, because each case below is converted
    // from this file.
    RunTool("convert", {"-size", "40x21", "gradient:red-blue", "-fill", "black", "-draw", "rectangle 3,3 18,9", "-fill",
                    "yellow", "-draw", "circle 30,10 34,14", Q(src)},
        &code);
    ASSERT_EQ(code, 0);
    struct Case {
        const char* name;
        QStringList args;
        int depth;
    };
    const Case cases[] = {
        {"bilevel", {"-type", "Bilevel", "bmp3:"}, 1},
        {"pal16", {"-colors", "16", "-type", "Palette", "bmp3:"}, 4},
        {"pal256", {"-type", "Palette", "bmp3:"}, 8},
        {"rle8", {"-type", "Palette", "-compress", "RLE", "bmp3:"}, 8},
        {"rgb24", {"-type", "TrueColor", "bmp3:"}, 24},
        {"rgb565", {"-define", "bmp:subtype=RGB565", "bmp:"}, 24},
        {"argb32", {"-alpha", "on", "-type", "TrueColorAlpha", "bmp:"}, 32},
        {"os2", {"-type", "TrueColor", "bmp2:"}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".bmp");
        QStringList args = {Q(src)};
        args += c.args;
        // The last argument of each case is a bare format prefix, and the path is joined to it, as
        // in "bmp3:" + path. A new case must keep its prefix last.
        args.last() += Q(path);
        RunTool("convert", args, &code);
        ASSERT_EQ(code, 0);
        CDibImage img;
        ASSERT_EQ(img.LoadFile(path.c_str(), 0, 0), 0);
        EXPECT_EQ(img.BitCount(), c.depth);
        EXPECT_EQ(img.Width(), 40);
        EXPECT_EQ(img.Height(), 21);
        // RGB565 is loaded as 24 bits, and widening five or six bits to eight can round in two
        // ways: the 5-bit value 3 becomes 24 by repeating its bits and 25 by scaling. The other
        // cases have to match exactly.
        EXPECT_LE(MeanDiff(OurRgb(img), MagickRgb(path)), c.depth == 24 && std::string(c.name) == "rgb565" ? 1.0 : 0.0);
    }
}

// A hand-made top-down BMP, 3 x 2, 24 bits.
std::string TopDownBmp()
{
    // A row of three pixels is 9 bytes, padded to 12, so the file is 54 + 24 = 78 bytes. The zero
    // fill supplies the padding and the header fields that are not set below, among them the
    // coding, 0 for uncompressed.
    std::string b(54 + 2 * 12, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 3);
    // The negative height is what marks the rows as top-down; stored as 32 bits, -2 is 0xFFFFFFFE.
    put32(22, uint32_t(-2));
    b[26] = 1;
    b[28] = 24;
    const uint8_t rows[2][9] = {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 255, 255, 0, 0, 0, 9, 9, 9}};
    for (int r = 0; r < 2; ++r)
        std::memcpy(&b[54 + 12 * size_t(r)], rows[r], 9);
    return b;
}

TEST_F(FilesTest, TopDownAndDamagedBmp)
{
    dir.write("td.bmp", TopDownBmp());
    CDibImage img;
    ASSERT_EQ(img.LoadFile(dir.file("td.bmp").c_str(), 0, 0), 0);
    EXPECT_FALSE(img.IsTopDown());
    EXPECT_EQ(OurRgb(img), MagickRgb(dir.file("td.bmp")));

    // Damaged files are refused and the picture held stays.
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
        int code;
    };
    // A case without bytes cuts the file at the offset; the others overwrite it there. Cutting at
    // 60 leaves 6 of the 24 row bytes. The strings carry a length because they hold zeros, and
    // 0x1388 is 5000. The width of 2^30 has its own code, 11: one row of it would need over 3 GB.
    const Case cases[] = {
        {"rows cut short", 60, "", 10},
        {"width of 2^30", 18, std::string("\x00\x00\x00\x40", 4), 11},
        {"depth 7", 28, std::string("\x07\x00", 2), 10},
        {"unknown coding", 30, std::string("\x09\x00\x00\x00", 4), 10},
        {"header size 5000", 14, std::string("\x88\x13\x00\x00", 4), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good file again, so exactly one thing is wrong with it.
        std::string b = TopDownBmp();
        if (c.bytes.empty())
            b.resize(c.at);
        else
            b.replace(c.at, c.bytes.size(), c.bytes);
        dir.write("bad.bmp", b);
        EXPECT_EQ(img.LoadFile(dir.file("bad.bmp").c_str(), 0, 0), c.code);
        EXPECT_EQ(img.Width(), 3);
    }
    EXPECT_EQ(img.LoadFile(dir.file("missing.bmp").c_str(), 0, 0), 1);
}

TEST_F(FilesTest, WriteBmpReplacesTheOldFileWhole)
{
    const std::string path = dir.file("pic.bmp");
    dir.write("pic.bmp", std::string(100000, 'x'));  // a longer old file
    CDibImage img;
    MakePicture(img, 10, 10, 24, 0);
    ASSERT_EQ(img.WriteBmp(path.c_str()), 0);
    // Ten pixels of three bytes are 30, padded to 32 a row, so the file is 54 + 320 = 374 bytes.
    // Any of the 100000 old bytes left behind would show in the size.
    EXPECT_EQ(testsupport::readFile(path).size(), 54u + 32u * 10u);  // shortened to the new size

    CDibImage other;
    MakePicture(other, 20, 20, 8, 0);
    const std::string before = testsupport::readFile(path);
    struct Case {
        pfs::fault::Op op;
        int n;
        int err;
        int code;
    };
    // Each step of the save is made to fail in turn, the number choosing which call of that kind.
    // The three writes have codes of their own, while a failed rename shares 13 with the third
    // write.
    const Case cases[] = {
        {pfs::fault::Op::Open, 1, EACCES, 10},
        {pfs::fault::Op::Write, 1, ENOSPC, 11},
        {pfs::fault::Op::Write, 2, ENOSPC, 12},
        {pfs::fault::Op::Write, 3, ENOSPC, 13},
        {pfs::fault::Op::Rename, 1, EIO, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The reset comes before the new fault is armed, so that a fault of the previous case
        // cannot act in this one.
        pfs::fault::reset();
        pfs::fault::failAt(c.op, c.n, c.err);
        EXPECT_EQ(other.WriteBmp(path.c_str()), c.code);
        EXPECT_EQ(testsupport::readFile(path), before);  // the old file untouched
        EXPECT_FALSE(dir.exists("pic.bmp_$$$"));
    }
    pfs::fault::reset();
    CDibImage empty;
    EXPECT_EQ(empty.WriteBmp(path.c_str()), 1);
}

// ---- the Group 4 TIFF writer -------------------------------------------

uint32_t U32At(const std::string& b, size_t at)
{
    // Reads four bytes, lowest first; the caller must make sure that at + 3 is inside the string.
    // Without the uint8_t casts a byte such as 0xD2 would be sign-extended where char is signed
    // and spoil the bytes above it.
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) | (uint32_t(uint8_t(b[at + 2])) << 16) |
           (uint32_t(uint8_t(b[at + 3])) << 24);
}

TEST_F(FilesTest, G4TiffHeaderAndData)
{
    // Tag 262 is expected to be 0, which means that 0 is white, for both palettes. When colour 0
    // is black the coded pixels therefore have to be the inverse of the bits held, and the check
    // of the held bits further down shows that the inversion is not done in place.
    for (int dark0 = 0; dark0 < 2; ++dark0) {
        SCOPED_TRACE(dark0 ? "colour 0 black" : "colour 0 white");
        CDibImage img;
        // A width of 70 ends inside a byte, 8 x 8 + 6, so the unused bits at the end of each row
        // must not reach the decoded picture.
        ASSERT_EQ(img.Create(70, 33, 1, 0, dark0 ? kBlackWhite : kWhiteBlack), 0);
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 70; ++x)
                if ((x / 5 + y / 3) % 3 == 0 || x == y)
                    img.DisplayRow(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
        const std::string bitsBefore(reinterpret_cast<const char*>(img.GetBits()), size_t(img.Stride()) * 33);
        const std::string path = dir.file("g4.tif");
        ASSERT_EQ(img.SaveFile(path.c_str(), 80), 0);  // the frame's option: plain
        const std::string f = testsupport::readFile(path);
        ASSERT_GT(f.size(), 210u);
        // The exact header.
        EXPECT_EQ(f.substr(0, 4), std::string("II\x2A\x00", 4));
        EXPECT_EQ(U32At(f, 4), 8u);
        EXPECT_EQ(uint8_t(f[8]), 15);
        // The data starts at 210: 10 bytes up to the first entry, 15 entries of 12 make 190, the
        // offset of the next directory makes 194, and two resolutions of 8 bytes make 210. The
        // rest of the file is the strip, whose length tag 279 must give.
        const uint32_t n = uint32_t(f.size() - 210);
        struct Entry {
            uint16_t tag, type;
            uint32_t value;
        };
        // Tags are in ascending order, as TIFF asks. Type 3 is a 16-bit value, 4 a 32-bit one and
        // 5 a fraction, for which the value is the offset of its two numbers, 194 and 202.
        const Entry want[15] = {{254, 4, 0},   {256, 4, 70},  {257, 4, 33},  {258, 3, 1}, {259, 3, 4},
                                {262, 3, 0},   {273, 4, 210}, {274, 3, 1},   {277, 3, 1}, {278, 4, 33},
                                {279, 4, n},   {282, 5, 194}, {283, 5, 202}, {293, 4, 0}, {296, 3, 2}};
        for (int i = 0; i < 15; ++i) {
            const size_t at = 10 + 12 * size_t(i);
            // Tag and type are two 16-bit fields side by side, so one 32-bit read gives the tag in
            // its low half and the type in its high half.
            EXPECT_EQ(uint16_t(U32At(f, at)), want[i].tag) << i;
            EXPECT_EQ(uint16_t(U32At(f, at) >> 16), want[i].type) << i;
            EXPECT_EQ(U32At(f, at + 4), 1u) << i;
            EXPECT_EQ(U32At(f, at + 8), want[i].value) << i;
        }
        // No next directory, so the file has one page; after it come the two resolutions, each 0 /
        // 1.
        EXPECT_EQ(U32At(f, 190), 0u);
        EXPECT_EQ(U32At(f, 194), 0u);
        EXPECT_EQ(U32At(f, 198), 1u);
        EXPECT_EQ(U32At(f, 202), 0u);
        EXPECT_EQ(U32At(f, 206), 1u);
        EXPECT_EQ(n % 2, 0u);
        // tiffdump and ImageMagick read it; the pixels are the picture's.
        const std::string dump = RunTool("tiffdump", {Q(path)});
        EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<4>"), std::string::npos) << dump;
        EXPECT_NE(dump.find("StripOffsets (273) LONG (4) 1<210>"), std::string::npos) << dump;
        EXPECT_EQ(MagickRgb(path), OurRgb(img));
        // The picture held is unchanged.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.GetBits()), bitsBefore.size()), bitsBefore);
        CDibImage back;
        ASSERT_EQ(back.LoadFile(path.c_str(), 0, 0), 0);
        EXPECT_EQ(back.BitCount(), 1);
        EXPECT_EQ(OurRgb(back), OurRgb(img));
    }
}

TEST_F(FilesTest, ScrambledG4Tiff)
{
    CDibImage img;
    ASSERT_EQ(img.Create(50, 20, 1, 1, kWhiteBlack), 0);
    // Each row has four black pixels, starting at x = 0, 8 or 16, a step that moves right every
    // eight rows. A wrong row order or a wrong descrambling changes the picture.
    for (int y = 0; y < 20; ++y)
        img.DisplayRow(y)[y / 8] = 0xF0;
    const std::string plain = dir.file("plain.tif"), scr = dir.file("scr.tif");
    ASSERT_EQ(img.WriteTiffG4(plain.c_str(), 0), 0);
    ASSERT_EQ(img.WriteTiffG4(scr.c_str(), 1), 0);
    const std::string a = testsupport::readFile(plain), b = testsupport::readFile(scr);
    ASSERT_EQ(a.size(), b.size());
    // Scrambling keeps the length and leaves bytes 4 to 209 alone, that is the directory and the
    // resolutions. The first four bytes and the coded data from 210 on are what changes.
    EXPECT_EQ(a.substr(4, 206), b.substr(4, 206));
    EXPECT_NE(a.substr(0, 4), b.substr(0, 4));
    EXPECT_NE(a.substr(210), b.substr(210));
    // Seed: month x 31 + day of today.
    time_t now = time(nullptr);
    tm lt{};
    localtime_r(&now, &lt);
    // The seed replaces the "II" mark, low byte first. Its largest value, for 31 December, is 12 x
    // 31 + 31 = 403, so the second byte is 0 or 1 and a scrambled file cannot be mistaken for one
    // that begins with "II".
    const int seed = uint8_t(b[0]) | (uint8_t(b[1]) << 8);
    EXPECT_EQ(seed, (lt.tm_mon + 1) * 31 + lt.tm_mday);
    CDibImage back;
    ASSERT_EQ(back.LoadTiff(scr.c_str()), 0);
    EXPECT_EQ(OurRgb(back), OurRgb(img));
    EXPECT_EQ(back.GetPageCount(), 1);
}

TEST_F(FilesTest, G4WriterRefusals)
{
    CDibImage wide;
    // One more than the largest 16-bit number, 65535. The refusal has a code of its own and leaves
    // no file.
    ASSERT_EQ(wide.Create(65536, 1, 1, 0, kWhiteBlack), 0);
    EXPECT_EQ(wide.WriteTiffG4(dir.file("w.tif").c_str(), 0), 36);
    EXPECT_FALSE(dir.exists("w.tif"));
    CDibImage ok;
    ASSERT_EQ(ok.Create(8, 8, 1, 0, kWhiteBlack), 0);
    pfs::fault::failAt(pfs::fault::Op::Open, 1, EACCES);
    EXPECT_EQ(ok.WriteTiffG4(dir.file("a.tif").c_str(), 0), 30);
    pfs::fault::reset();
    // The second write fails when the first has already gone through, so there is a partly written
    // file to clear away. Neither the target name nor the one with "_$$$" may be left.
    pfs::fault::failAt(pfs::fault::Op::Write, 2, ENOSPC);
    EXPECT_EQ(ok.WriteTiffG4(dir.file("a.tif").c_str(), 0), 31);
    EXPECT_FALSE(dir.exists("a.tif"));
    EXPECT_FALSE(dir.exists("a.tif_$$$"));
}

// ---- TIFF pages -----------------------------------------------------------

// Writes pages with libtiff: each (width, height, kind) with kind 0 1-bit
// Group 4, 1 8-bit grey, 2 RGB, 3 RGBA.
void WriteTiff(const std::string& path, const std::vector<std::array<int, 3>>& pages, const char* mode = "w")
{
    // The mode goes straight to libtiff: "w" writes in the machine's byte order, "wb" forces
    // big-endian. A failed open leaves the helper but not the calling test.
    TIFF* t = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(t, nullptr);
    for (const auto& pg : pages) {
        const int w = pg[0], h = pg[1], kind = pg[2];
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // One strip holds the whole page. The fields have to be set before the first scan line is
        // written, because libtiff lays out the page from them.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
        int spp = 1, bps = 8;
        if (kind == 0) {
            bps = 1;
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        } else if (kind == 1) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        } else {
            spp = kind == 2 ? 3 : 4;
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            // The fourth sample must be declared as an extra one, here alpha not multiplied into
            // the colours, since RGB itself accounts for three.
            if (kind == 3) {
                const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
            }
        }
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bps));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
        // The row length follows from the fields set above, so it is asked for after them: 30
        // pixels of 1 bit are 4 bytes, 12 RGB pixels are 36.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
        for (int y = 0; y < h; ++y) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint8_t((i * 37 + size_t(y) * 11) & 0xFF);
            TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
        }
        // Ends the page; the fields set after this belong to the next one.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

TEST_F(FilesTest, TiffPages)
{
    const std::string path = dir.file("pages.tif");
    // The pages differ in width, height and depth, so a wrong page cannot pass for the right one.
    // Page 2 is chosen before page 1 to cover going back as well as forward.
    WriteTiff(path, {{{30, 20, 0}}, {{17, 9, 1}}, {{12, 34, 2}}});
    CDibImage img;
    ASSERT_EQ(img.LoadTiff(path.c_str()), 0);
    EXPECT_EQ(img.GetInfo(kDibInfoPageCount), 3);
    EXPECT_EQ(img.GetInfo(kDibInfoPage), 0);
    EXPECT_EQ(img.BitCount(), 1);
    EXPECT_EQ(OurRgb(img), MagickRgb(path));
    ASSERT_EQ(img.SelectPage(2), 0);
    EXPECT_EQ(img.GetInfo(kDibInfoPage), 2);
    EXPECT_EQ(img.Width(), 12);
    EXPECT_EQ(img.BitCount(), 24);
    EXPECT_EQ(OurRgb(img), RunTool("convert", {Q(path) + "[2]", "-depth", "8", "rgb:-"}));
    ASSERT_EQ(img.SelectPage(1), 0);
    EXPECT_EQ(img.BitCount(), 8);
    EXPECT_EQ(OurRgb(img), RunTool("convert", {Q(path) + "[1]", "-depth", "8", "rgb:-"}));
    EXPECT_EQ(img.SelectPage(3), 8);
    EXPECT_EQ(img.SelectPage(-1), 8);
    // The .tiff extension reads the same way.
    const std::string four = dir.file("pages.tiff");
    ASSERT_TRUE(pfs::copyFile(path.c_str(), four.c_str()));
    ASSERT_EQ(img.LoadFile(four.c_str(), 0, 0), 0);
    EXPECT_EQ(img.GetPageCount(), 3);

    // After a JPEG there is no TIFF to page through.
    const std::string jpg = dir.file("p.jpg");
    ASSERT_EQ(img.SaveFile(jpg.c_str(), 80), 0);  // page 0 (1-bit) as JPEG
    ASSERT_EQ(img.LoadFile(jpg.c_str(), 0, 0), 0);
    // Page 0 is refused too, with 9 and not the 8 of a page out of range: loading the JPEG has
    // closed the TIFF that was open.
    EXPECT_EQ(img.SelectPage(0), 9);
    EXPECT_EQ(img.GetPageCount(), 1);
}

TEST_F(FilesTest, TiffDepthRules)
{
    const std::string path = dir.file("rgba.tif");
    WriteTiff(path, {{{9, 5, 3}}});
    CDibImage img;
    ASSERT_EQ(img.LoadFile(path.c_str(), 0, 0), 0);
    EXPECT_EQ(img.BitCount(), 32);
    // Palette and 16-bit grey pages from ImageMagick.
    int code = 0;
    const std::string pal = dir.file("pal.tif"), g16 = dir.file("g16.tif");
    // The gradient runs from top to bottom, so 150 rows give at most 150 colours and fit into a
    // palette of 256.
    RunTool("convert", {"-size", "5x150", "gradient:red-blue", "-type", "Palette", Q(pal)}, &code);
    ASSERT_EQ(code, 0);
    RunTool("convert", {"-size", "5x4", "gradient:", "-depth", "16", "-type", "Grayscale", Q(g16)}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(img.LoadFile(pal.c_str(), 0, 0), 0);
    EXPECT_EQ(img.BitCount(), 8);
    EXPECT_LE(MeanDiff(OurRgb(img), MagickRgb(pal)), 1.0);  // 16-bit colour map rounding
    ASSERT_EQ(img.LoadFile(g16.c_str(), 0, 0), 0);
    // Grey of 16 bits has no palette depth of its own and is loaded as 32 bits, where 8-bit grey
    // stays at 8.
    EXPECT_EQ(img.BitCount(), 32);
    EXPECT_LE(MeanDiff(OurRgb(img), MagickRgb(g16)), 1.0);
}

TEST_F(FilesTest, ThousandPagesAtMost)
{
    const std::string path = dir.file("many.tif");
    std::vector<std::array<int, 3>> pages(1200, {{1, 1, 1}});
    // The last page that can be reached gets a width of its own, so choosing page 999 proves that
    // it was really loaded. Index 1000 is in the file but past the limit and is refused like any
    // other page out of range.
    pages[999] = {{3, 2, 1}};
    WriteTiff(path, pages);
    CDibImage img;
    ASSERT_EQ(img.LoadTiff(path.c_str()), 0);
    EXPECT_EQ(img.GetPageCount(), 1000);
    ASSERT_EQ(img.SelectPage(999), 0);
    EXPECT_EQ(img.Width(), 3);
    EXPECT_EQ(img.SelectPage(1000), 8);
}

TEST_F(FilesTest, ScrambledFilesThatAreNot)
{
    CDibImage img;
    ASSERT_EQ(img.Create(4, 4, 24, 0, nullptr), 0);
    // Shorter than the scrambled header: refused, not descrambled with a
    // negative length.
    dir.write("short.tif", std::string("MM\x00\x2A\x00\x00\x00\x08", 8));
    // Codes tell the failures apart: 11 for a file too short for the 210-byte header, an empty one
    // included, 10 for one that does not decode, and 1 for one that is not there.
    EXPECT_EQ(img.LoadTiff(dir.file("short.tif").c_str()), 11);
    EXPECT_FALSE(img.IsTiffOpen());
    EXPECT_EQ(img.Width(), 4);
    // A short plain "II" file is taken as TIFF and fails to decode.
    dir.write("ii.tif", std::string("II\x2A\x00\x08\x00\x00\x00", 8));
    EXPECT_EQ(img.LoadTiff(dir.file("ii.tif").c_str()), 10);
    dir.write("empty.tif", "");
    EXPECT_EQ(img.LoadTiff(dir.file("empty.tif").c_str()), 11);
    EXPECT_EQ(img.LoadTiff(dir.file("none.tif").c_str()), 1);
    // A big-endian TIFF is taken as scrambled and then does not decode.
    const std::string be = dir.file("be.tif");
    WriteTiff(be, {{{64, 64, 2}}}, "wb");
    // Makes sure that the file really begins with "MM"; otherwise the check below would not be
    // about byte order.
    ASSERT_EQ(testsupport::readFile(be).substr(0, 2), "MM");
    EXPECT_EQ(img.LoadTiff(be.c_str()), 10);
    EXPECT_EQ(img.Width(), 4);  // the old picture stays
}

// ---- JPEG, PNG, GIF -----------------------------------------------------

TEST_F(FilesTest, CodecsWriteFilesOthersRead)
{
    struct Case {
        const char* name;
        int bpp;
        const char* format;
        double tolerance;
    };
    const Case cases[] = {
        {"a.jpg", 24, "JPEG", 8.0}, {"b.jpg", 8, "JPEG", 8.0},  {"c.png", 24, "PNG", 0},  {"d.png", 8, "PNG", 0},
        {"e.png", 1, "PNG", 0},     {"f.png", 32, "PNG", 0},    {"g.gif", 8, "GIF", 0},   {"h.gif", 4, "GIF", 0},
        {"i.gif", 1, "GIF", 0},     {"j.gif", 24, "GIF", 20.0}, {"k.TIF", 24, "TIFF", 0}, {"l.tif", 8, "TIFF", 0},
        {"m.tif", 4, "TIFF", 0},    {"n.png", 16, "PNG", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDibImage img;
        // The tolerance also chooses the picture: 0 stands for a lossless coding and gets the
        // noisy one. The 24-bit GIF is allowed 20, because its colours must be reduced to at most
        // 256.
        MakePicture(img, 37, 23, c.bpp, 0, c.tolerance > 0);  // smooth pictures for the lossy codings
        const std::string path = dir.file(c.name);
        ASSERT_EQ(img.SaveFile(path.c_str(), 90), 0);
        EXPECT_EQ(Identify(path, "%m %w %h"), std::string(c.format) + " 37 23");
        // ImageMagick's decoding is compared with the picture saved, which tests the writer.
        // Further down our decoding is compared with ImageMagick's, which tests the reader, so a
        // failure shows which side is wrong.
        const double diff = MeanDiff(MagickRgb(path), OurRgb(img));
        EXPECT_LE(diff, c.tolerance);
        // Read back by us.
        CDibImage back;
        ASSERT_EQ(back.LoadFile(path.c_str(), 0, 0), 0);
        EXPECT_LE(MeanDiff(OurRgb(back), MagickRgb(path)), std::string(c.format) == "JPEG" ? 3.0 : 0.0);
    }
    // The quality reaches the JPEG encoder.
    CDibImage img;
    // The noisy picture is used here on purpose, as fine detail is what a low quality throws away.
    // "%Q" is ImageMagick's estimate of the quality from the file itself.
    MakePicture(img, 64, 64, 24, 0);
    ASSERT_EQ(img.SaveFile(dir.file("q10.jpg").c_str(), 10), 0);
    ASSERT_EQ(img.SaveFile(dir.file("q95.jpg").c_str(), 95), 0);
    EXPECT_LT(testsupport::readFile(dir.file("q10.jpg")).size(), testsupport::readFile(dir.file("q95.jpg")).size());
    EXPECT_NE(Identify(dir.file("q95.jpg"), "%Q"), Identify(dir.file("q10.jpg"), "%Q"));
}

TEST_F(FilesTest, FilesOfOthersAreReadWithTheirDepth)
{
    int code = 0;
    const std::string src = dir.file("src.png");
    RunTool("convert", {"-size", "31x17", "gradient:green-white", "-fill", "red", "-draw", "rectangle 2,2 9,9", Q(src)},
        &code);
    ASSERT_EQ(code, 0);
    struct Case {
        const char* name;
        QStringList args;
        int depth;
        double tolerance;
        const char* prefix = "";
    };
    // The prefix fixes the kind of PNG that is written, whatever ImageMagick would choose for
    // these colours. Samples of 16 bits come back as 32-bit pictures and may round by a fraction;
    // JPEG is allowed 3.0 because two decoders need not agree to the last bit.
    const Case cases[] = {
        {"rgb.png", {}, 24, 0, "png24:"},
        {"rgb48.png", {}, 32, 0.5, "png48:"},
        {"mono.png", {"-type", "Bilevel"}, 1, 0},
        {"pal4.png", {"-colors", "8", "-type", "Palette", "-define", "png:bit-depth=4"}, 4, 0},
        {"pal8.png", {"-type", "Palette", "-define", "png:format=png8"}, 8, 0},
        {"alpha.png", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel"}, 32, 0, "png32:"},
        {"grey.png", {"-type", "Grayscale", "-define", "png:color-type=0", "-depth", "8"}, 8, 0},
        {"rgb.jpg", {"-quality", "92"}, 24, 3.0},
        {"grey.jpg", {"-type", "Grayscale"}, 8, 3.0},
        {"pic.gif", {}, 8, 0},
        {"clear.gif", {"-fill", "none", "-draw", "rectangle 20,1 28,5"}, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        QStringList args = {Q(src)};
        args += c.args;
        args << QString::fromLatin1(c.prefix) + Q(path);
        RunTool("convert", args, &code);
        ASSERT_EQ(code, 0);
        CDibImage img;
        ASSERT_EQ(img.LoadFile(path.c_str(), 0, 0), 0);
        EXPECT_EQ(img.BitCount(), c.depth);
        EXPECT_FALSE(img.IsTopDown());
        // For the pictures with alpha just the colours are compared, since both sides leave alpha
        // out.
        EXPECT_LE(MeanDiff(OurRgb(img), MagickRgb(path)), c.tolerance);
    }
    CDibImage img;
    dir.write("junk.png", "this is no picture");
    EXPECT_EQ(img.LoadFile(dir.file("junk.png").c_str(), 0, 0), 10);
    EXPECT_EQ(img.LoadFile(dir.file("nothing.png").c_str(), 0, 0), 1);
}

TEST_F(FilesTest, SaveFileExtensionRules)
{
    CDibImage img;
    MakePicture(img, 8, 8, 24, 0);
    struct Case {
        const char* name;
        int code;
        const char* format;
    };
    // What counts is the text behind the last dot of the file name, in upper or lower case:
    // "a.png.bak" is refused, and the dot in "dir.x/plain" belongs to the folder. "jpeg" is
    // refused although "jpg" is taken.
    const Case cases[] = {
        {"a.jpeg", 99, nullptr}, {"a.png.bak", 99, nullptr}, {"noext", 99, nullptr},
        {"a.Bmp", 0, "BMP3"},     {"b.tiff", 0, "TIFF"},      {"c.PNG", 0, "PNG"},
        {"dir.x/plain", 99, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        EXPECT_EQ(img.SaveFile(path.c_str(), 80), c.code);
        if (c.format) {
            EXPECT_EQ(Identify(path, "%m"), c.format);
        }
    }
    // A 24-bit .tiff is a libtiff file with LZW rows.
    EXPECT_NE(RunTool("tiffinfo", {Q(dir.file("b.tiff"))}).find("LZW"), std::string::npos);
    // A 1-bit .tif is our Group 4 file.
    CDibImage mono;
    MakePicture(mono, 8, 8, 1, 0);
    ASSERT_EQ(mono.SaveFile(dir.file("m.tif").c_str(), 0), 0);
    EXPECT_NE(RunTool("tiffinfo", {Q(dir.file("m.tif"))}).find("CCITT Group 4"), std::string::npos);
    CDibImage empty;
    // An empty picture gives 1 even with an extension that is known, as it does in WriteBmp.
    EXPECT_EQ(empty.SaveFile(dir.file("e.bmp").c_str(), 0), 1);

    // A Japanese file name goes through the CP932 boundary both ways.
    ASSERT_EQ(img.SaveFile((dir.path() + "/\x89\xe6\x91\x9c.png").c_str(), 0), 0);  // 画像.png
    EXPECT_TRUE(dir.exists(reinterpret_cast<const char*>(u8"画像.png")));
    CDibImage back;
    EXPECT_EQ(back.LoadFile((dir.path() + "/\x89\xe6\x91\x9c.png").c_str(), 0, 0), 0);
}

TEST_F(FilesTest, SaveToMemory)
{
    CDibImage img;
    MakePicture(img, 12, 12, 8, 0);
    std::vector<uint8_t> out;
    // The types run from 0 to 3, for JPEG, PNG, TIFF and GIF; the values just outside on both
    // sides are refused.
    EXPECT_EQ(img.SaveToMemory(&out, 4, 80), 99);
    EXPECT_EQ(img.SaveToMemory(&out, -1, 80), 99);
    // The marks hold no zero byte, so strlen gives their full length. The TIFF mark leaves out the
    // zero that follows "II*" for that reason.
    const char* const magic[4] = {"\xFF\xD8", "\x89PNG", "II*", "GIF8"};
    for (int type = 0; type < 4; ++type) {
        ASSERT_EQ(img.SaveToMemory(&out, type, 80), 0) << type;
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ(std::memcmp(out.data(), magic[type], std::strlen(magic[type])), 0) << type;
        CDibImage back;
        // No type is passed, so the loader has to tell the format from the bytes alone.
        EXPECT_EQ(back.LoadFromMemory(out.data(), out.size()), 0) << type;
        EXPECT_EQ(back.Width(), 12);
    }
    CDibImage empty;
    EXPECT_EQ(empty.SaveToMemory(&out, 0, 80), 1);
    const char* mime = nullptr;
    // The numbers are those of SaveToMemory, so 2 is TIFF. The result is 1 when the type is known
    // and 0 when it is not, unlike the save and load calls, where 0 is success.
    EXPECT_EQ(FindEncoderClsid(&mime, 2), 1);
    EXPECT_STREQ(mime, "image/tiff");
    EXPECT_EQ(FindEncoderClsid(&mime, 7), 0);
}

TEST_F(FilesTest, FailedCodecSaveKeepsTheOldFile)
{
    CDibImage img;
    MakePicture(img, 16, 16, 24, 0);
    const std::string path = dir.file("keep.png");
    dir.write("keep.png", "old");
    // The old content is no PNG at all, so finding it unchanged shows that the save had not
    // touched the target when its first write failed.
    pfs::fault::failAt(pfs::fault::Op::Write, 1, ENOSPC);
    EXPECT_EQ(img.SaveFile(path.c_str(), 0), 22);
    EXPECT_EQ(testsupport::readFile(path), "old");
    EXPECT_FALSE(dir.exists("keep.png_$$$"));
}

}  // namespace
