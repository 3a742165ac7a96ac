// Shared helpers of the collection tests: a ui that records messages and
// wait windows, fixture paths, and deep comparison of two collections.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/BenchCorpus.h"
#include "collection/PlenarData.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"
#include "support/TempDir.h"

namespace plenartest {

class RecordingUi : public PlenarUi {
public:
    int Show(const std::string& text, int flags) override
    {
        messages.emplace_back(text, flags);
        return kMbResultYes;
    }
    void BeginWait() override
    {
        ++waits;
        ++open;
    }
    void EndWait() override { --open; }

    std::string Last() const { return messages.empty() ? std::string() : messages.back().first; }

    std::vector<std::pair<std::string, int>> messages;
    int waits = 0;
    int open = 0;  // wait windows not yet removed
};

// A picture file's bytes in a block of their own, as a picture item takes
// them.
inline std::unique_ptr<char[]> PictureBlock(const char* bytes, size_t size)
{
    auto block = std::make_unique<char[]>(size + 1);
    std::memcpy(block.get(), bytes, size);
    return block;
}

// Puts a picture of the file bytes on page index, in the box {x, y, w, h}
// (page units).
inline void PutPicture(CPlenarData& data, int index, std::string_view bytes, const std::array<float, 4>& box)
{
    auto block = PictureBlock(bytes.data(), bytes.size());
    auto item = data.NewPictureItem(std::move(block), int32_t(bytes.size()), 10, 10, {400, 566, 96, 96});
    item->x = box[0];
    item->y = box[1];
    item->w = box[2];
    item->h = box[3];
    data.Pages()[static_cast<size_t>(index)]->items.push_back(std::move(item));
}

inline std::string FixturePath(const std::string& name)
{
    return std::string(KESTRIN_SOURCE_DIR) + "/tests/collection/fixtures/" + name;
}

inline std::string FixtureBytes(const std::string& name)
{
    return testsupport::readFile(FixturePath(name));
}

// Picture files of a known format whose bytes do not decode, made from a
// good BMP and a good baseline JPEG: a BMP whose header claims 60000 x 60000
// pixels, the BMP cut to 30 bytes, a JPEG whose frame header claims
// 60000 x 60000 pixels, and an empty file. Each with a file name of a
// picture format.
struct NamedBytes {
    std::string name, bytes;
};
inline std::vector<NamedBytes> UndecodablePictures(const std::string& bmp, const std::string& jpeg)
{
    std::vector<NamedBytes> out;
    const std::string huge("\x60\xEA\x00\x00", 4);  // 60000, little-endian
    std::string bigBmp = bmp;
    EXPECT_GE(bigBmp.size(), 26u);
    if (bigBmp.size() >= 26) bigBmp.replace(18, 8, huge + huge);  // biWidth, biHeight
    out.push_back({"huge.bmp", bigBmp});
    out.push_back({"cut.bmp", bmp.substr(0, 30)});
    std::string bigJpeg = jpeg;
    const size_t frame = bigJpeg.find("\xFF\xC0");  // SOF0: length, precision, height, width
    EXPECT_NE(frame, std::string::npos);
    if (frame != std::string::npos) bigJpeg.replace(frame + 5, 4, "\xEA\x60\xEA\x60");
    out.push_back({"huge.jpg", bigJpeg});
    out.push_back({"empty.gif", ""});
    return out;
}

inline std::string ItemData(const CollectionItem& item)
{
    if (!item.data) return std::string();
    return std::string(item.data.get(), static_cast<size_t>(item.dataLength));
}

// Every stored field of two collections is equal.
inline void ExpectSameCollection(const CPlenarData& a, const CPlenarData& b)
{
    EXPECT_EQ(a.settings.faces, b.settings.faces);
    EXPECT_EQ(a.settings.coverColor, b.settings.coverColor);
    EXPECT_EQ(a.settings.pageColor, b.settings.pageColor);
    EXPECT_EQ(a.settings.numberPosition, b.settings.numberPosition);
    EXPECT_EQ(a.settings.margins, b.settings.margins);
    EXPECT_EQ(a.settings.reserved, b.settings.reserved);
    ASSERT_EQ(a.PageCount(), b.PageCount());
    for (int p = 0; p < a.PageCount(); ++p) {
        const CollectionPage& pa = *a.Pages()[static_cast<size_t>(p)];
        const CollectionPage& pb = *b.Pages()[static_cast<size_t>(p)];
        EXPECT_EQ(pa.reserved, pb.reserved) << "page " << p;
        ASSERT_EQ(pa.items.size(), pb.items.size()) << "page " << p;
        for (size_t i = 0; i < pa.items.size(); ++i) {
            const CollectionItem& ia = *pa.items[i];
            const CollectionItem& ib = *pb.items[i];
            SCOPED_TRACE(testing::Message() << "page " << p << " item " << i);
            EXPECT_EQ(ia.kind, ib.kind);
            EXPECT_EQ(ia.reserved1, ib.reserved1);
            EXPECT_EQ(ia.x, ib.x);
            EXPECT_EQ(ia.y, ib.y);
            EXPECT_EQ(ia.w, ib.w);
            EXPECT_EQ(ia.h, ib.h);
            EXPECT_EQ(ia.fontSlot, ib.fontSlot);
            EXPECT_EQ(ia.size, ib.size);
            EXPECT_EQ(ia.characters, ib.characters);
            EXPECT_EQ(ia.lines, ib.lines);
            EXPECT_EQ(ia.reserved2, ib.reserved2);
            EXPECT_EQ(ItemData(ia), ItemData(ib));
        }
    }
}

// A collection as the editor first lays it out from a notebook of corpus
// haiku (the project's tools/corpus/haiku-corpus, seed 1): title and author on the
// cover, preface, contents, perPage haiku with their authors on each page,
// afterword. Saved as folder/name (CP932); false when the corpus or a file
// could not be made.
inline bool MakeCorpusCollection(const std::string& folder, const std::string& name,
                                 const std::string& titleCp932, int haiku, int perPage = 10)
{
    const std::string csv = benchcorpus::workCsv(haiku, titleCp932, benchcorpus::ownCorpusTool());
    if (csv.empty()) return false;
    const std::string csvPath = folder + "/work.csv";
    if (!pfs::writeFile(csvPath, csv)) return false;
    CPlenarData data;
    RecordingUi ui;
    data.SetUi(&ui);
    data.importPos = {20, 80, 10, 110, 10};  // the editor's defaults
    const int flags[3] = {1, 1, 1};
    if (data.ImportTabFile(csvPath, perPage, 1, flags) <= 0) return false;
    data.settings.margins = {20, 20, 20, 20};
    return data.Save(folder + "/" + name) == 0;
}

}  // namespace plenartest
