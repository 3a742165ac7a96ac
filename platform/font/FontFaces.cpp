/*
 * Asks fontconfig for the installed fonts and keeps those whose family name survives the way to
 * CP932 and back. listFaces queries with an empty pattern, lets FamilyOf choose the name of each
 * result and then reads its language coverage and scalability. A mutex lets one listing run at a
 * time, and the fontconfig objects are released before the return.
 */
#include "platform/font/FontFaces.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <mutex>

#include "platform/text/Cp932.h"

namespace pfont {

namespace {

// The family name to show: the one fontconfig tags as Japanese, else the
// first. Empty when there is none.
std::string FamilyOf(FcPattern* font)
{
    FcChar8* first = nullptr;
    FcChar8* japanese = nullptr;
    for (int i = 0;; ++i) {
        FcChar8* family = nullptr;
        // Names and their language tags are parallel lists, so index i reads both; the first
        // missing name ends the list.
        if (FcPatternGetString(font, FC_FAMILY, i, &family) != FcResultMatch) break;
        if (i == 0) first = family;
        FcChar8* lang = nullptr;
        if (!japanese && FcPatternGetString(font, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0)
            japanese = family;
    }
    const FcChar8* pick = japanese ? japanese : first;
    return pick ? std::string(reinterpret_cast<const char*>(pick)) : std::string();
}

}  // namespace

bool listFaces(std::vector<FontFace>& out)
{
    out.clear();
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (!FcInit()) return false;
    // An empty pattern matches every font; the object set names the properties the results will
    // carry, so one read below must be listed there.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_LANG, FC_SCALABLE, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            const std::string utf8 = FamilyOf(font);
            if (utf8.empty()) continue;
            std::string name, back;
            if (!cp932::fromUtf8(utf8, name) || !cp932::toUtf8(name, back) || back != utf8) continue;
            FontFace face;
            face.name = name;
            FcLangSet* langs = nullptr;
            // Only FcLangDifferentLang means no coverage; a match that differs just in territory
            // counts.
            face.japanese = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
                            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
            FcBool scalable = FcFalse;
            face.scalable = FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable;
            out.push_back(std::move(face));
        }
        FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    // The set is already destroyed and only its pointer is tested, so an empty list still returns
    // true.
    return set != nullptr;
}

}  // namespace pfont
