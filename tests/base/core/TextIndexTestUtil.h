// Helpers of the full-text index tests: building an index from texts, the
// files a build must write (computed here without the index's code), and
// reading hit lists.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/core/TextIndex.h"
#include "support/TempDir.h"

namespace textindex_test {

using Texts = std::map<int32_t, std::string>;

inline bool singleByte(uint8_t b) { return b < 0x80 || (b >= 0xA0 && b <= 0xDF); }

// The characters of a Shift-JIS text as (lead, trail) pairs.
inline std::vector<std::pair<uint8_t, uint8_t>> characters(const std::string& text) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (b == 0) break;
        if (singleByte(b)) {
            out.push_back({b, 0});
            i += 1;
        } else {
            if (i + 1 >= text.size() || text[i + 1] == '\0') break;
            out.push_back({b, static_cast<uint8_t>(text[i + 1])});
            i += 2;
        }
    }
    return out;
}

inline void putU16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void putU32(std::string& s, uint32_t v) {
    putU16(s, v & 0xFFFF);
    putU16(s, v >> 16);
}

struct Files {
    std::string index, contents, recleng;
};

// The three files of a fresh build of the texts: entries grouped by
// character (trail byte first, then lead), each character's entries by
// record and position; one length word per record up to the highest record
// that has a character.
inline Files modelFiles(const Texts& texts) {
    std::vector<std::tuple<uint8_t, uint8_t, uint32_t, uint32_t>> occ;  // trail, lead, rec, pos
    for (const auto& [record, text] : texts) {
        const auto chars = characters(text);
        for (size_t p = 0; p < chars.size(); ++p)
            occ.emplace_back(chars[p].second, chars[p].first, record, static_cast<uint32_t>(p));
    }
    std::sort(occ.begin(), occ.end());
    Files f;
    uint32_t highest = 0;
    for (size_t i = 0; i < occ.size(); ++i) {
        const auto& [trail, lead, rec, pos] = occ[i];
        putU16(f.index, pos);
        putU32(f.index, rec);
        highest = std::max(highest, rec);
        if (i == 0 || std::get<0>(occ[i - 1]) != trail || std::get<1>(occ[i - 1]) != lead) {
            size_t j = i;
            while (j < occ.size() && std::get<0>(occ[j]) == trail && std::get<1>(occ[j]) == lead) ++j;
            f.contents += static_cast<char>(lead);
            f.contents += static_cast<char>(trail);
            putU32(f.contents, static_cast<uint32_t>(i));
            putU32(f.contents, static_cast<uint32_t>(j - i));
        }
    }
    if (!occ.empty()) {
        std::vector<uint32_t> lengths(highest + 1, 0);
        for (const auto& [trail, lead, rec, pos] : occ) lengths[rec] = std::max(lengths[rec], pos);
        for (uint32_t v : lengths) putU32(f.recleng, v);
    }
    return f;
}

// A build with the notebook's parameters (no spill).
inline int32_t build(CTextIndex& ix, const Texts& texts) {
    int32_t rc = ix.BeginBuild(5000, 5000, 0, nullptr);
    if (rc != 0) return rc;
    for (const auto& [record, text] : texts) {
        rc = ix.AddText(text.c_str(), record);
        if (rc != 0) return rc;
    }
    return ix.FinishBuild();
}

inline Files readFiles(const testsupport::TempDir& dir, const std::string& name) {
    return Files{dir.read(name + ".index"), dir.read(name + ".contents"),
                 dir.read(name + ".recleng")};
}

inline void expectSameFiles(const Files& a, const Files& b) {
    EXPECT_TRUE(a.index == b.index) << "entry files differ (" << a.index.size() << " / "
                                    << b.index.size() << " bytes)";
    EXPECT_TRUE(a.contents == b.contents) << "character files differ (" << a.contents.size()
                                          << " / " << b.contents.size() << " bytes)";
    EXPECT_TRUE(a.recleng == b.recleng) << "length files differ (" << a.recleng.size() << " / "
                                        << b.recleng.size() << " bytes)";
}

struct Hit {
    uint32_t record;
    int start, end;
    bool operator==(const Hit& o) const {
        return record == o.record && start == o.start && end == o.end;
    }
};
inline void PrintTo(const Hit& h, std::ostream* os) {
    *os << "r" << h.record << ":" << h.start << ".." << h.end;
}

// The rows of a hit list up to its end row.
inline std::vector<Hit> hitsOf(const CSortedArray& list) {
    std::vector<Hit> out;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        TextIndexHit h;
        std::memcpy(&h, list.GetBuffer() + int64_t(i) * 8, 8);
        if (h.start == 0xFFFF) break;
        out.push_back({h.record, h.start, h.end});
    }
    return out;
}

inline std::vector<int32_t> bitsOf(const CBitSet& set) {
    std::vector<int32_t> out;
    for (int32_t b = set.NextSet(0); b >= 0; b = set.NextSet(b + 1)) out.push_back(b);
    return out;
}

}  // namespace textindex_test
