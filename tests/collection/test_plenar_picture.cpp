// The picture memory stream and the Qt picture decoder: BMP, GIF and JPEG
// decode from memory, WMF and EMF play through the metafile player, other
// formats are refused with their codes; the model sizes a decoded picture
// from its natural size.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstring>

#include "PlenarTestSupport.h"
#include "collection/MemoryStream.h"
#include "collection/PlenarData.h"
#include "collection/QtPicture.h"
#include "support/TempDir.h"
#include "support/TextEncodingCases.h"

using plenartest::FixtureBytes;
using plenartest::ItemData;
using plenartest::RecordingUi;

namespace {

// The steps share one stream, and its position carries over from step to step. The reads move it
// to 3 and then to 5, the seeks set it to 5, 3 and 1, and the refused seeks leave it at 1. A step
// added in the middle shifts what the later ones expect.
TEST(PlenarMemoryStream, ReadsSeeksAndCountsReferences)
{
    const unsigned char block[5] = {1, 2, 3, 4, 5};
    CMemoryStream* s = nullptr;
    ASSERT_EQ(CreateMemoryStream(block, sizeof block, &s), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->RefCount(), 1);

    unsigned char buf[8] = {};
    // Starts at a value no read here can give, so the checks below show that the stream wrote the
    // count itself.
    uint32_t got = 99;
    EXPECT_EQ(s->Read(buf, 3, &got), kStreamOk);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buf[2], 3);
    // Eight bytes are asked for and two are left: a short read still counts as success. Only a
    // read that gets no byte returns kStreamFalse, as the next one does.
    EXPECT_EQ(s->Read(buf, 8, &got), kStreamOk);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(s->Read(buf, 8, &got), kStreamFalse);
    EXPECT_EQ(got, 0u);
    // The count is optional, so a null pointer for it must be accepted even at the end of the
    // block.
    EXPECT_EQ(s->Read(buf, 8, nullptr), kStreamFalse);

    uint64_t pos = 0;
    EXPECT_EQ(s->Seek(0, kSeekEnd, &pos), kStreamOk);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(s->Seek(-2, kSeekCur, &pos), kStreamOk);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(s->Seek(0x100000001LL, kSeekSet, &pos), kStreamOk);  // low 32 bits: 1
    EXPECT_EQ(pos, 1u);
    // Three kinds of refused seek: before the start, past the end (5 + 1 in a block of 5) and from
    // an unknown origin. None may move the position, which the check after them still finds at 1.
    EXPECT_EQ(s->Seek(-1, kSeekSet, &pos), kStreamInvalidFunction);
    EXPECT_EQ(s->Seek(1, kSeekEnd, nullptr), kStreamInvalidFunction);
    EXPECT_EQ(s->Seek(0, 7, nullptr), kStreamInvalidFunction);
    EXPECT_EQ(s->Position(), 1u);

    // A junk pointer that is not null, so that the check for null proves the failed query cleared
    // it. It is never dereferenced.
    CMemoryStream* other = reinterpret_cast<CMemoryStream*>(0x1);
    EXPECT_EQ(s->QueryInterface(99, &other), kStreamNoInterface);
    EXPECT_EQ(other, nullptr);
    // A query that succeeds hands out the same object with one more reference. The Release in the
    // loop gives that reference back, so the count returns to 1 before the next round.
    for (int iid : {kIidUnknown, kIidSequentialStream, kIidStream}) {
        CMemoryStream* same = nullptr;
        EXPECT_EQ(s->QueryInterface(iid, &same), kStreamOk);
        EXPECT_EQ(same, s);
        EXPECT_EQ(s->Release(), 1u);
    }
    EXPECT_EQ(s->Write(buf, 1, nullptr), kStreamNotImpl);
    EXPECT_EQ(s->SetSize(1), kStreamNotImpl);
    EXPECT_EQ(s->Commit(0), kStreamNotImpl);
    EXPECT_EQ(s->Revert(), kStreamNotImpl);
    EXPECT_EQ(s->LockRegion(0, 1, 0), kStreamNotImpl);
    EXPECT_EQ(s->UnlockRegion(0, 1, 0), kStreamNotImpl);
    EXPECT_EQ(s->Stat(nullptr, 0), kStreamNotImpl);
    // Set to the stream first, so that the null found afterwards must come from Clone, which
    // clears its output although it is not implemented.
    CMemoryStream* clone = s;
    EXPECT_EQ(s->Clone(&clone), kStreamNotImpl);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(s->CopyTo(nullptr, 1, nullptr, nullptr), kStreamNotImpl);

    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);  // deleted; the block stays the caller's
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[4], 5);
    // Creation reports success as 1 and failure as 0, the reverse of the stream's own codes if
    // read carelessly; a null output pointer is a failure.
    EXPECT_EQ(CreateMemoryStream(block, 1, nullptr), 0);
}

// A null block of length 0 is a valid stream whose start is also its end. The count and the
// position begin at 7 and 9, so the zeros checked below must have been written by the calls.
TEST(PlenarMemoryStream, EmptyBlockReadsNothing)
{
    CMemoryStream* s = nullptr;
    ASSERT_EQ(CreateMemoryStream(nullptr, 0, &s), 1);
    unsigned char b;
    uint32_t got = 7;
    EXPECT_EQ(s->Read(&b, 1, &got), kStreamFalse);
    EXPECT_EQ(got, 0u);
    uint64_t pos = 9;
    EXPECT_EQ(s->Seek(0, kSeekEnd, &pos), kStreamOk);
    EXPECT_EQ(pos, 0u);
    s->Release();
}

// Lets Qt write the image into memory in the named format. A failed save is recorded as a test
// failure with the format's name, but the function still returns whatever was written, since a
// fatal assertion cannot be used in a function that returns a value.
std::string Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Wraps the bytes in a stream without copying them, so they must stay alive during the decoding.
// Callers often pass a temporary string that is gone once the call ends, so the picture given back
// must not depend on those bytes. The caller gets the decoder's code unchanged, and failing codes
// are expected in some tests.
int DecodeBytes(const std::string& bytes, std::unique_ptr<CollectionPicture>& out)
{
    CMemoryStream* s = nullptr;
    CreateMemoryStream(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &s);
    const int code = DefaultPictureDecoder().Decode(*s, out);
    EXPECT_EQ(s->Release(), 0u);  // the decoder keeps no reference
    return code;
}

// The classic 1 x 1 GIF.
const unsigned char kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
    0x3B};

// Unequal sides make swapped widths and heights show up. Colours are checked only for the fixture,
// whose pixels are known exactly; JPEG would not keep them to the bit.
TEST(PlenarQtPicture, DecodesBmpGifAndJpegFromMemory)
{
    QImage source(40, 20, QImage::Format_RGB32);
    source.fill(QColor(10, 200, 30));
    const struct {
        const char* name;
        std::string bytes;
        int w, h;
    } cases[] = {
        {"BMP fixture", FixtureBytes("pictures/tiny.bmp"), 2, 1},
        {"BMP", Encode(source, "BMP"), 40, 20},
        {"JPEG", Encode(source, "JPEG"), 40, 20},
        {"GIF", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CollectionPicture> picture;
        ASSERT_EQ(DecodeBytes(c.bytes, picture), kPictureOk);
        ASSERT_TRUE(picture);
        const auto* qt = dynamic_cast<QtCollectionPicture*>(picture.get());
        ASSERT_NE(qt, nullptr);
        EXPECT_EQ(qt->Image().width(), c.w);
        EXPECT_EQ(qt->Image().height(), c.h);
        // HIMETRIC counts 2540 units to the inch, taken here at 96 pixels an inch; adding 48, half
        // the divisor, rounds to the nearest. The fixture's 2 pixels give (5080 + 48) / 96 = 53,
        // where plain division would give 52.
        EXPECT_EQ(picture->WidthHimetric(), (c.w * 2540 + 48) / 96);
        EXPECT_EQ(picture->HeightHimetric(), (c.h * 2540 + 48) / 96);
    }
    // The fixture's left pixel is red, the right one blue.
    std::unique_ptr<CollectionPicture> tiny;
    ASSERT_EQ(DecodeBytes(FixtureBytes("pictures/tiny.bmp"), tiny), kPictureOk);
    // The cast is unchecked because the loop above has already proved the type for these same
    // bytes. The reference points into the picture, so tiny must outlive it.
    const QImage& image = static_cast<QtCollectionPicture*>(tiny.get())->Image();
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(1, 0)), QColor(0, 0, 255));
}

// Writes the low byte first whatever the machine's own order, and drops anything above 16 bits:
// 500, or 0x01F4, becomes F4 01.
void Put16(std::string& s, int v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low word first, so the whole value is little-endian: 0x9AC6CDD7 comes out as D7 CD C6 9A.
void Put32(std::string& s, uint32_t v)
{
    Put16(s, static_cast<int>(v & 0xFFFF));
    Put16(s, static_cast<int>(v >> 16));
}

// A placeable WMF of 1 x 0.5 inch (box 1000 x 500 at 1000 units per inch)
// that fills its whole window with a red rectangle.
std::string RedWmf()
{
    // The records are built before the header, because the header has to state their total length.
    std::string records;
    // A record's size is counted in 16-bit words and includes itself: two words for the size, one
    // for the function and one for each parameter. SetWindowExt with two parameters is therefore 5
    // words long.
    auto record = [&](int fn, std::initializer_list<int> params) {
        Put32(records, static_cast<uint32_t>(3 + params.size()));
        Put16(records, fn);
        for (int p : params) Put16(records, p);
    };
    record(0x020B, {0, 0});          // SetWindowOrg
    record(0x020C, {500, 1000});     // SetWindowExt (y, x)
    // Written by hand because its colour takes 32 bits, which the helper cannot write. The 7 words
    // are size 2, function 1, style 1, colour 2 and hatch 1. Red is the lowest byte of the colour.
    Put32(records, 7);               // CreateBrushIndirect: solid red
    Put16(records, 0x02FC);
    Put16(records, 0);
    Put32(records, 0x000000FF);
    Put16(records, 0);
    // Handles are numbered from 0 in the order of creation, so 0 is the brush just made. It must
    // be selected before the rectangle, or the rectangle would not be filled red.
    record(0x012D, {0});             // SelectObject
    record(0x041B, {500, 1000, 0, 0});  // Rectangle (bottom, right, top, left)
    record(0x0000, {});              // end of file
    std::string wmf;
    Put16(wmf, 1);
    Put16(wmf, 9);
    Put16(wmf, 0x0300);
    // The file's length in words, with the 18 bytes of this header: the records take 62 bytes, so
    // (18 + 62) / 2 = 40.
    Put32(wmf, static_cast<uint32_t>((18 + records.size()) / 2));
    // One object, the brush; the 7 after it is the length in words of the longest record. A change
    // to the records above may need both changed.
    Put16(wmf, 1);
    Put32(wmf, 7);
    Put16(wmf, 0);
    wmf += records;

    std::string head;
    Put32(head, 0x9AC6CDD7u);
    Put16(head, 0);
    // Left, top, right and bottom of the box, then the units per inch. 1000 / 1000 inch across and
    // 500 / 1000 down become the 2540 x 1270 HIMETRIC the test expects.
    for (int v : {0, 0, 1000, 500, 1000}) Put16(head, v);
    Put32(head, 0);
    // The checksum is the exclusive or of the ten words before it, so it must be worked out after
    // they are all written. Here the two 1000s cancel out and leave 0xCDD7 ^ 0x9AC6 ^ 500 =
    // 0x56E5. The casts to unsigned char keep bytes above 0x7F from spreading their sign into the
    // high byte.
    int sum = 0;
    for (size_t i = 0; i < head.size(); i += 2)
        sum ^= static_cast<unsigned char>(head[i]) | (static_cast<unsigned char>(head[i + 1]) << 8);
    Put16(head, sum);
    return head + wmf;
}

// An EMF header of 88 bytes whose frame is 2540 x 1270 (0.01 mm).
std::string EmfHeader()
{
    // Only a header and an end record, with nothing to draw: enough to test the size, and the
    // reason the test never draws this file.
    std::string emf;
    Put32(emf, 1);
    Put32(emf, 88);
    for (int v : {0, 0, 95, 47}) Put32(emf, static_cast<uint32_t>(v));  // bounds
    // Hundredths of a millimetre are HIMETRIC units already, so the frame's 2540 x 1270 is the
    // expected size without conversion.
    for (int v : {0, 0, 2540, 1270}) Put32(emf, static_cast<uint32_t>(v));  // frame
    Put32(emf, 0x464D4520u);  // " EMF"
    Put32(emf, 0x10000);
    // Must be the length of the whole file: the header's 88 bytes and the end record's 20. The
    // record count after it covers the same two.
    Put32(emf, 88 + 20);      // bytes
    Put32(emf, 2);            // records
    Put16(emf, 1);
    Put16(emf, 0);
    Put32(emf, 0);
    Put32(emf, 0);
    Put32(emf, 0);
    // The reference device, first in pixels and then in millimetres.
    for (int v : {1024, 768, 320, 240}) Put32(emf, static_cast<uint32_t>(v));
    // EMR_EOF
    for (uint32_t v : {14u, 20u, 0u, 0u, 20u}) Put32(emf, v);
    return emf;
}

TEST(PlenarQtPicture, MetafilesKeepTheirNaturalSizeAndDrawIntoTheTarget)
{
    std::unique_ptr<CollectionPicture> wmf;
    ASSERT_EQ(DecodeBytes(RedWmf(), wmf), kPictureOk);
    auto* qt = dynamic_cast<QtCollectionPicture*>(wmf.get());
    ASSERT_NE(qt, nullptr);
    EXPECT_TRUE(qt->IsMetafile());
    EXPECT_EQ(wmf->WidthHimetric(), 2540);
    EXPECT_EQ(wmf->HeightHimetric(), 1270);

    QImage canvas(200, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        // The target covers x 50 to 146 and y 25 to 73. The first pixel checked, (98, 49), is its
        // centre; the other two lie outside it and must stay white, so drawing over the whole
        // canvas would fail.
        qt->Draw(painter, QRectF(50, 25, 96, 48));
    }
    EXPECT_EQ(QColor(canvas.pixel(98, 49)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(canvas.pixel(10, 10)), QColor(Qt::white));
    EXPECT_EQ(QColor(canvas.pixel(190, 90)), QColor(Qt::white));

    std::unique_ptr<CollectionPicture> emf;
    ASSERT_EQ(DecodeBytes(EmfHeader(), emf), kPictureOk);
    EXPECT_EQ(emf->WidthHimetric(), 2540);
    EXPECT_EQ(emf->HeightHimetric(), 1270);
}

// Bytes of no accepted format, a known format that fails to decode, and no bytes at all have
// separate codes. A sound PNG belongs to the first group, and so does a placeable key with too
// little behind it.
TEST(PlenarQtPicture, RefusesWhatItCannotDecode)
{
    QImage source(8, 8, QImage::Format_RGB32);
    source.fill(Qt::white);
    std::string jpeg = Encode(source, "JPEG");
    // A plain WMF header without a window extent has no size to show.
    std::string plainWmf = std::string("\x01\x00\x09\x00\x00\x03", 6) + std::string(12, '\0');
    // The JPEG's frame header made to claim 60000 x 60000 pixels.
    std::string huge = jpeg;
    // FF C0 starts the baseline frame header. Two bytes of marker, two of length and one of
    // precision come before the height and the width, hence the offset of 5; 0xEA60 is 60000, high
    // byte first.
    const size_t sof = huge.find("\xFF\xC0");
    // Must stop the test here: npos + 5 wraps round to 4, so the replacement would silently
    // overwrite other header bytes.
    ASSERT_NE(sof, std::string::npos);
    huge.replace(sof + 5, 4, "\xEA\x60\xEA\x60");
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"PNG", Encode(source, "PNG"), kPictureUnknownFormat},
        {"text", "just some text", kPictureUnknownFormat},
        {"placeable key alone", std::string("\xD7\xCD\xC6\x9A", 4) + std::string(8, '\0'),
         kPictureUnknownFormat},
        {"cut JPEG", jpeg.substr(0, 20), kPictureDamaged},
        {"JPEG claiming 60000 x 60000", huge, kPictureDamaged},
        {"BMP header only", FixtureBytes("pictures/tiny.bmp").substr(0, 20), kPictureDamaged},
        {"WMF without size", plainWmf, kPictureDamaged},
        {"nothing", "", kPictureEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CollectionPicture> picture;
        EXPECT_EQ(DecodeBytes(c.bytes, picture), c.code);
        // A refused picture leaves the pointer empty, so a caller can go by the pointer as well as
        // by the code.
        EXPECT_FALSE(picture);
    }
}

TEST(PlenarQtPicture, ModelPlacesAPastedPicture)
{
    QImage source(800, 400, QImage::Format_RGB32);
    source.fill(Qt::black);
    testsupport::TempDir dir;
    dir.write("wide.bmp", Encode(source, "BMP"));

    CPlenarData data;
    data.SetPictureDecoder(&DefaultPictureDecoder());
    data.Pages().push_back(std::make_unique<CollectionPage>());
    ASSERT_EQ(data.PasteFile(data.Page(0), dir.file("wide.bmp"), 0, 0, {400, 566}), 0);
    ASSERT_EQ(data.Page(0)->items.size(), 1u);
    // The page owns the item. The plain pointer follows that same item while its picture is
    // released and decoded again.
    CollectionItem* item = data.Page(0)->items[0].get();
    ASSERT_TRUE(item->picture);
    EXPECT_EQ(item->characters, 800);
    EXPECT_EQ(item->lines, 400);
    EXPECT_FLOAT_EQ(item->w, 100);
    // The 800 x 400 picture shrinks to the page's 400 pixels, which makes it 200 high. A page is
    // 100 units wide and 141.5 high, so the height is 200 / 566 * 141.5 = 50 units.
    EXPECT_NEAR(item->h, 200.0 * 100 / 566 * 1.415, 1e-4);

    // Released and decoded again page by page.
    EXPECT_EQ(data.LoadPictures(0, 0), 1);
    EXPECT_FALSE(item->picture);
    // The second argument chooses between releasing (0) and decoding (1). The item itself stays in
    // the page throughout, and only its picture comes and goes.
    EXPECT_EQ(data.LoadPictures(0, 1), 1);
    EXPECT_TRUE(item->picture);
}

TEST(PlenarPaste, TheExtensionDecidesAndTheBytesAreChecked)
{
    QImage source(40, 20, QImage::Format_RGB32);
    source.fill(Qt::blue);
    const std::string jpeg = Encode(source, "JPEG");
    const std::string haiku = "古池や\r\n蛙飛び込む\r\n水の音";  // CP932 bytes
    const std::string utf8 = "\xE5\x8F\xA4\xE6\xB1\xA0\xE3\x82\x84";  // 古池や in UTF-8
    // UTF-8 that happens to be valid CP932 byte by byte (縺ゅ… when read as CP932).
    const std::string utf8AsCp932 = "\xE3\x81\x82\xE3\x81\x84";  // あい in UTF-8
    // kRefused and kUnheld both make PasteFile return 1 and differ only in the message. kNothing
    // returns 0 like a successful paste, but leaves no item and no undo step.
    enum Outcome { kPicture, kText, kRefused, kUnheld, kNothing };
    struct Case {
        std::string name;
        std::string bytes;
        Outcome outcome;
        std::string pasted = "";  // when not the file's bytes as they are
        int lines = 0;            // the text item's lines, when given
    };
    // The extension is matched in any mix of cases and belongs to the last part of the path, so
    // dir.txt/inner has none. Lone CRs are changed only in a text without any LF: cr-and-lf.txt
    // keeps its bytes and counts 2 lines, one break for its single LF.
    std::vector<Case> cases = {
        {"photo.jpg", jpeg, kPicture},
        {"PHOTO.JPEG", jpeg, kPicture},
        {"tiny.Bmp", FixtureBytes("pictures/tiny.bmp"), kPicture},
        // A picture that does not decode would show nothing: refused.
        {"cut.jpg", jpeg.substr(0, 30), kRefused},
        {"text.gif", "not a picture at all", kRefused},
        {"png.bmp", Encode(source, "PNG"), kRefused},
        {"drawing.wmf", std::string("\x01\x00\x09\x00", 4), kRefused},
        {"haiku.txt", haiku, kText},
        {"ascii.TXT", "abc\r\n", kText},
        // UTF-8 comes in as CP932, without its byte-order mark; it is
        // refused only for a character CP932 cannot hold.
        {"utf8.txt", utf8, kText, "古池や"},
        {"utf8-bom.txt", "\xEF\xBB\xBF" + utf8AsCp932 + "\r\n", kText, "あい\r\n"},
        {"utf8-valid-cp932.txt", utf8AsCp932, kText, "あい"},
        {"utf8-unheld.txt", reinterpret_cast<const char*>(u8"\uFEFF𠮷野家"), kUnheld},
        // Without the mark too, though the bytes are CP932 throughout.
        {"utf8-unheld-no-mark.txt", reinterpret_cast<const char*>(u8"𠮷野家"), kUnheld},
        {"utf8-emoji.txt", reinterpret_cast<const char*>(u8"雪とけて😀村いつぱいの子どもかな\r\n"), kUnheld},
        // Lines ended by CR alone get CR LF, so that they are counted.
        {"cr-lines.txt", "古池や\r蛙飛び込む\r水の音", kText, "古池や\r\n蛙飛び込む\r\n水の音", 3},
        {"utf8-cr-lines.txt", reinterpret_cast<const char*>(u8"\uFEFF古池や\r蛙\r"), kText, "古池や\r\n蛙\r\n", 3},
        {"cr-in-quotes.txt", "\"古池や\r蛙\"", kText, "\"古池や\r\n蛙\"", 2},
        {"cr-and-lf.txt", "古池や\r蛙\n水の音", kText, "", 2},
        {"bad-cp932.txt", "\x81\x20\x82", kRefused},
        {"nul.txt", std::string("ab\0cd", 5), kRefused},
        {"picture.png", Encode(source, "PNG"), kRefused},
        {"noextension", haiku, kRefused},
        {"dir.txt/inner", haiku, kRefused},
        {"empty.txt", "", kNothing},
        // An empty picture is one that does not decode.
        {"empty.jpg", "", kRefused},
        {"empty.BMP", "", kRefused},
    };
    // The shared encoding cases as text files.
    int shared = 0;
    for (const testsupport::EncodingCase& c : testsupport::SharedEncodingCases()) {
        bool unheld = false;
        // One line with a character CP932 cannot hold is enough for the whole file to be refused.
        for (const testsupport::EncodingLine& line : c.lines) unheld = unheld || line.unheld;
        // Bytes that are not text at all are tested for first, so they get the general message
        // even if a line is also marked as unheld. The running number keeps the file names apart.
        cases.push_back({"shared" + std::to_string(shared++) + ".txt", c.bytes,
                         c.kind == kTextNotText ? kRefused
                         : unheld               ? kUnheld
                                                : kText,
                         testsupport::JoinedLines(c), int(c.lines.size())});
    }
    // Shared by all the cases and needed after the loop: the last checks use haiku.txt and the
    // folder dir.txt, which the loop leaves behind.
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        RecordingUi ui;
        CPlenarData data;
        data.SetUi(&ui);
        data.SetPictureDecoder(&DefaultPictureDecoder());
        data.Pages().push_back(std::make_unique<CollectionPage>());
        const int result = data.PasteFile(data.Page(0), dir.file(c.name), 10, 20, {400, 566});
        CollectionPage& page = *data.Page(0);
        if (c.outcome == kRefused || c.outcome == kUnheld) {
            EXPECT_EQ(result, 1);
            const std::string message = c.outcome == kRefused ? "このファイルは貼付できません"
                                                              : "シフトJISにない文字があり貼付できません";
            // Comparing the whole list shows that exactly one message appeared, with its text and
            // its buttons.
            EXPECT_EQ(ui.messages, (std::vector<std::pair<std::string, int>>{{message, kMbWarnClose}}));
            EXPECT_TRUE(page.items.empty());
            EXPECT_EQ(data.UndoSteps(), 0);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(ui.messages.empty());
        if (c.outcome == kNothing) {
            EXPECT_TRUE(page.items.empty());
            EXPECT_EQ(data.UndoSteps(), 0);
            continue;
        }
        ASSERT_EQ(page.items.size(), 1u);
        const CollectionItem& item = *page.items[0];
        EXPECT_EQ(data.UndoSteps(), 1);
        // An empty pasted field means that the item must hold the file's bytes unchanged.
        EXPECT_EQ(ItemData(item), c.pasted.empty() ? c.bytes : c.pasted);
        EXPECT_FLOAT_EQ(item.x, 10);
        if (c.outcome == kText) {
            EXPECT_EQ(item.kind, kItemText);
            EXPECT_EQ(item.size, 6);
            if (c.lines > 0) {
                EXPECT_EQ(item.lines, c.lines);
            }
        } else {
            EXPECT_EQ(item.kind, kItemPicture);
            EXPECT_TRUE(item.picture);
        }
    }

    // A missing file or a folder adds nothing and asks nothing.
    RecordingUi ui;
    CPlenarData data;
    data.SetUi(&ui);
    data.Pages().push_back(std::make_unique<CollectionPage>());
    EXPECT_EQ(data.PasteFile(data.Page(0), dir.file("missing.txt"), 0, 0, {400, 566}), 0);
    // This folder exists because the loop wrote dir.txt/inner; its name has an accepted extension,
    // so the name alone does not rule it out.
    EXPECT_EQ(data.PasteFile(data.Page(0), dir.file("dir.txt"), 0, 0, {400, 566}), 0);
    // A page that is not in the collection gets nothing.
    CollectionPage stray;
    // The loop has pasted haiku.txt successfully, so only the foreign page can be the reason that
    // nothing is added here.
    EXPECT_EQ(data.PasteFile(&stray, dir.file("haiku.txt"), 0, 0, {400, 566}), 0);
    EXPECT_TRUE(data.Page(0)->items.empty());
    EXPECT_TRUE(stray.items.empty());
    EXPECT_TRUE(ui.messages.empty());
}

// Pictures whose header the decoder takes but whose bytes it cannot decode
// (a size too large to hold, a file cut short) are refused before anything
// is added; the good pictures they were made from are stored as their bytes.
TEST(PlenarPaste, PicturesThatDoNotDecodeAreRefused)
{
    QImage source(40, 20, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    const std::string bmp = FixtureBytes("pictures/tiny.bmp");
    const std::string jpeg = Encode(source, "JPEG");
    struct Case {
        plenartest::NamedBytes file;
        bool refused;
    };
    // The intact files come first as a control: if they were refused too, the refusals of their
    // damaged forms would prove nothing.
    std::vector<Case> cases = {{{"good.bmp", bmp}, false}, {{"good.jpg", jpeg}, false}};
    for (const plenartest::NamedBytes& bad : plenartest::UndecodablePictures(bmp, jpeg)) cases.push_back({bad, true});
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.name);
        dir.write(c.file.name, c.file.bytes);
        RecordingUi ui;
        CPlenarData data;
        data.SetUi(&ui);
        data.SetPictureDecoder(&DefaultPictureDecoder());
        data.Pages().push_back(std::make_unique<CollectionPage>());
        const int result = data.PasteFile(data.Page(0), dir.file(c.file.name), 10, 20, {400, 566});
        const CollectionPage& page = *data.Page(0);
        if (c.refused) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(ui.messages,
                      (std::vector<std::pair<std::string, int>>{{"このファイルは貼付できません", kMbWarnClose}}));
            EXPECT_TRUE(page.items.empty());
            EXPECT_EQ(data.UndoSteps(), 0);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(ui.messages.empty());
        ASSERT_EQ(page.items.size(), 1u);
        EXPECT_TRUE(page.items[0]->picture);
        // The item keeps the file exactly as it was read, not an image encoded anew from the
        // decoded picture.
        EXPECT_EQ(ItemData(*page.items[0]), c.file.bytes);
        EXPECT_EQ(data.UndoSteps(), 1);
    }
}

}  // namespace
