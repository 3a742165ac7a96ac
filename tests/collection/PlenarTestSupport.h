// Shared helpers of the collection tests: a ui that records messages and
// wait windows, fixture paths, and deep comparison of two collections.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "collection/PlenarData.h"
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

inline std::string FixturePath(const std::string& name)
{
    return std::string(KESTRIN_SOURCE_DIR) + "/tests/collection/fixtures/" + name;
}

inline std::string FixtureBytes(const std::string& name)
{
    return testsupport::readFile(FixturePath(name));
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

}  // namespace plenartest
