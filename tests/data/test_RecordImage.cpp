/*
 * Serializes small records and checks that reading several keys in one call agrees with reading
 * each key alone, and that a damaged image gives no fields at all. Each test fills a table, turns
 * it into bytes with imageOf and hands those bytes to the lookups under test. The single-key
 * lookup serves as the reference for the multi-key one, so the expected texts are never written
 * out by hand. Results are compared as text through fieldText, which keeps a missing field apart
 * from an empty one.
 */
#include "data/RecordImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/ZfvTable.h"

namespace {

// The buffer gets exactly the size the table announces, and Serialize must report that same
// number, so a mismatch shows up here rather than as a strange lookup result.
std::vector<BYTE> imageOf(CZfvTable& t)
{
    std::vector<BYTE> out(size_t(t.GetImageSize()));
    EXPECT_EQ(t.Serialize(1, out.data(), int32_t(out.size())), int32_t(out.size()));
    return out;
}

std::string fieldText(const BYTE* bytes, uint32_t length)
{
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string("<missing>");
}

// Several keys looked up in one call give what one lookup per key gives:
// present, missing between present ones, before the first and past the
// last field.
TEST(RecordImageFields, GiveWhatSingleLookupsGive)
{
    CZfvTable record;
    ASSERT_EQ(record.Create(8, 256, 8, 256), 0);
    record.SetString(10, "古池や");
    record.Set(90, 4, "\x05\0\0\0");
    record.Set(91, 4, "\x01\0\0\0");
    record.Set(99, 2, "\xFF\xFF");
    const std::vector<BYTE> image = imageOf(record);

    // The record holds keys 10, 90, 91 and 99. In the first list 98 falls between present keys, so
    // three of four are found; {1, 10, 95} starts before the first field, and {99, 100, 200} runs
    // past the last.
    const std::vector<std::vector<uint32_t>> keyLists = {
        {90, 91, 98, 99}, {10}, {1, 10, 95}, {91}, {99, 100, 200}, {5, 6}, {100}};
    for (const std::vector<uint32_t>& keys : keyLists) {
        std::vector<const BYTE*> bytes(keys.size());
        std::vector<uint32_t> lengths(keys.size());
        int32_t present = 0;
        const int32_t found = RecordImageFields(image.data(), uint32_t(image.size()), keys.data(),
                                                int32_t(keys.size()), bytes.data(), lengths.data());
        for (size_t k = 0; k < keys.size(); ++k) {
            SCOPED_TRACE(keys[k]);
            const BYTE* one = nullptr;
            uint32_t oneLength = 0;
            // A miss resets both outputs, so the comparison does not depend on what the single
            // lookup leaves in them.
            if (RecordImageField(image.data(), uint32_t(image.size()), keys[k], &one, &oneLength)) ++present;
            else one = nullptr, oneLength = 0;
            EXPECT_EQ(fieldText(bytes[k], lengths[k]), fieldText(one, oneLength));
        }
        EXPECT_EQ(found, present);
    }
}

TEST(RecordImageFields, DamagedImageHasNoFields)
{
    CZfvTable record;
    ASSERT_EQ(record.Create(8, 256, 8, 256), 0);
    record.Set(90, 4, "\x05\0\0\0");
    std::vector<BYTE> image = imageOf(record);
    const uint32_t keys[] = {90};
    const BYTE* bytes[1];
    uint32_t lengths[1];

    std::vector<BYTE> badMagic = image;
    badMagic[0] = 'x';
    EXPECT_EQ(RecordImageFields(badMagic.data(), uint32_t(badMagic.size()), keys, 1, bytes, lengths), 0);
    // The array starts uninitialised, so this null has to be written by the call itself even
    // though it found nothing.
    EXPECT_EQ(bytes[0], nullptr);
    // Cut short: the data block runs past the end of the value.
    EXPECT_EQ(RecordImageFields(image.data(), uint32_t(image.size() - 1), keys, 1, bytes, lengths), 0);
    EXPECT_EQ(bytes[0], nullptr);
}

}  // namespace
