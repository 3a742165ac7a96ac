/*
 * Collects font faces from the installed source or from fontconfig, filters them, and keeps the
 * names sorted in one static table that is rebuilt as a whole. A failed build leaves the count at
 * 0, so GetFontName then returns null for every index.
 */
#include "data/FontList.h"

#include <set>
#include <string>

#include "base/core/ZfvTable.h"

namespace {

struct State {
    CZfvTable names{1000, 100000};
    int32_t count = 0;
    FontFaceSource source = nullptr;
};

State& S()
{
    static State s;
    return s;
}

}  // namespace

int32_t BuildFontNameList(const void*)
{
    State& s = S();
    s.names.Reset();
    s.count = 0;

    std::vector<pfont::FontFace> faces;
    if (!(s.source ? s.source(faces) : pfont::listFaces(faces))) return 0;
    // Every name once: a family comes once per style, and a face reported
    // with its vertical twin comes twice.
    std::set<std::string> seen;
    int32_t n = 0;
    for (const pfont::FontFace& f : faces) {
        if (!f.japanese || !f.scalable) continue;
        const char* name = f.name.c_str();
        if (name[0] == '$') continue;
        // Stepping over the at sign lets "@X" and "X" meet as one name in the set.
        if (name[0] == '@') ++name;
        if (!name[0] || !seen.insert(name).second) continue;
        // n grows only after a successful store, so the keys stay 0, 1, 2 without gaps.
        if (s.names.SetString(uint32_t(n), name) == 0) ++n;
    }
    if (n == 0) return 0;

    const KeySpec keys[2] = {{0, 64, 1, 0}, {-1, 0, 0, 0}};
    if (s.names.Sort(-1, keys) != 1) {
        s.names.Reset();
        return 0;
    }
    s.count = s.names.GetCount();
    return s.count;
}

const char* GetFontName(int32_t index)
{
    State& s = S();
    if (index < 0 || index >= s.count) return nullptr;
    return s.names.Get(uint32_t(index));
}

void SetFontFaceSource(FontFaceSource source) { S().source = source; }
