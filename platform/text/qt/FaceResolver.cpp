/*
 * Turns a face name into the family, file and index of an installed font by asking fontconfig.
 * resolveFace() strips the "@", looks in its cache and otherwise calls resolveUncached(), which
 * tries the exact family, then a fixed order of IPA families, then fontconfig's own match. The
 * public functions that query fontconfig first call ensureInit() and then hold the one mutex; the
 * helpers above them take no lock and rely on their caller holding it. nearestJapaneseFamily()
 * looks only at the name and needs neither.
 */
#include "platform/text/qt/FaceResolver.h"

#include "platform/text/qt/QtText.h"

#include <fontconfig/fontconfig.h>

#include <QHash>
#include <QRegularExpression>
#include <cstdlib>
#include <mutex>

namespace textqt {
namespace {

// Guards the fontconfig calls and the cache of resolveFace(). It is not recursive, so a function
// that holds it must not call resolveFace() or isFamilyInstalled().
std::mutex& lock()
{
    static std::mutex m;
    return m;
}

QString fcString(FcPattern* p, const char* object, int n = 0)
{
    FcChar8* s = nullptr;
    // The string belongs to the pattern and is copied into the QString, so the result outlives the
    // pattern. An n past the last value gives an empty string, which findFamily() uses to end its
    // loop.
    if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(s));
}

int fcInt(FcPattern* p, const char* object, int fallback)
{
    int v = 0;
    return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

// How far a font is from the plain upright regular style; 0 is best.
int styleDistance(FcPattern* p)
{
    int weight = fcInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    int slant = fcInt(p, FC_SLANT, FC_SLANT_ROMAN);
    // The 1000 for a slant outweighs any difference in weight: upright bold (200 against 80)
    // scores 120 and slanted regular 1000, so the upright face wins.
    int d = std::abs(weight - FC_WEIGHT_REGULAR);
    if (slant != FC_SLANT_ROMAN) d += 1000;
    return d;
}

struct FontFile {
    QString family;
    QString file;
    int index = 0;
};

// The regular face of an installed family, by its exact (any-language) name.
bool findFamily(const QString& family, FontFile& out)
{
    if (family.isEmpty()) return false;
    QByteArray name = family.toUtf8();
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    // The listed fonts carry only the properties named here; one that is read below but not
    // requested would always look absent.
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                       FC_OUTLINE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    bool found = false;
    int best = 1 << 30;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* f = set->fonts[i];
            FcBool outline = FcTrue;
            // Bitmap fonts are skipped; a font that does not state the property counts as an
            // outline font.
            if (FcPatternGetBool(f, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline)
                continue;
            // fontconfig matches names ignoring case and blanks; take only
            // fonts that carry this very name among their family names.
            bool named = false;
            for (int n = 0;; ++n) {
                QString fam = fcString(f, FC_FAMILY, n);
                if (fam.isEmpty()) break;
                // Case may differ but blanks must agree: a font named "IPA P明朝" is not taken for
                // "IPAP明朝".
                if (fam.compare(family, Qt::CaseInsensitive) == 0) named = true;
            }
            QString file = fcString(f, FC_FILE);
            if (!named || file.isEmpty()) continue;
            int d = styleDistance(f);
            // On equal distance the font listed first stays.
            if (d < best) {
                best = d;
                // The name as asked for is kept, not the first name in the font, which may be in
                // another language.
                out.family = family;
                out.file = file;
                out.index = fcInt(f, FC_INDEX, 0);
                found = true;
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

// fontconfig's own best match for Japanese text in a serif or sans style.
bool matchJapanese(bool gothic, FontFile& out)
{
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(gothic ? "sans-serif" : "serif"));
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // Both substitutions must come before FcFontMatch: they put the configured families for the
    // generic name, and the defaults, into the pattern.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult r = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &r);
    bool found = false;
    if (m) {
        out.family = fcString(m, FC_FAMILY);
        out.file = fcString(m, FC_FILE);
        out.index = fcInt(m, FC_INDEX, 0);
        found = !out.file.isEmpty();
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    return found;
}

bool isGothicName(const QString& face)
{
    // Whatever fails this test is treated as a 明朝 face, so an uninstalled "Arial" goes to the 明朝
    // order.
    return face.contains(u"ゴシック") || face.contains(u"Gothic", Qt::CaseInsensitive) ||
           face.contains(u"Sans", Qt::CaseInsensitive);
}

bool isProportionalName(const QString& face)
{
    // The P, full or half width, must stand directly before the style word, with only blanks
    // between: "ＭＳ Ｐゴシック" and "MS PGothic" match, "IPAゴシック" does not.
    static const QRegularExpression re(
        QStringLiteral(u"(Ｐ|P)\\s*(明朝|ゴシック|Mincho|Gothic)"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(face).hasMatch();
}

ResolvedFace resolveUncached(const QString& requested, bool atFace)
{
    ResolvedFace r;
    r.requested = requested;
    r.atFace = atFace;
    FontFile f;
    if (findFamily(requested, f)) {
        r.family = f.family;
        r.file = f.file;
        r.index = f.index;
        r.exact = true;
        return r;
    }
    bool gothic = isGothicName(requested);
    bool prop = isProportionalName(requested);
    // A face without P stands for one whose Latin letters and digits are one
    // half-width cell each, as the text-cell layout places them: the
    // fixed-pitch IPA face first, then IPAex (proportional Latin), then the
    // P face. A P face goes to the P face first.
    QStringList order;
    if (gothic) {
        if (prop) order << QStringLiteral(u"IPA Pゴシック");
        order << QStringLiteral(u"IPAゴシック") << QStringLiteral(u"IPAexゴシック") << QStringLiteral(u"IPA Pゴシック");
        order << QStringLiteral(u"IPA明朝") << QStringLiteral(u"IPAex明朝");
    } else {
        if (prop) order << QStringLiteral(u"IPA P明朝");
        order << QStringLiteral(u"IPA明朝") << QStringLiteral(u"IPAex明朝") << QStringLiteral(u"IPA P明朝");
        order << QStringLiteral(u"IPAゴシック") << QStringLiteral(u"IPAexゴシック");
    }
    // The first installed family wins, and exact stays false. For "ＭＳ Ｐゴシック" the search begins
    // with IPA Pゴシック, then IPAゴシック, then IPAexゴシック, and reaches the 明朝 faces last.
    for (const QString& fam : order) {
        if (findFamily(fam, f)) {
            r.family = f.family;
            r.file = f.file;
            r.index = f.index;
            return r;
        }
    }
    // If this fails too, family and file stay empty, which tells the caller that no font was
    // found.
    if (matchJapanese(gothic, f)) {
        r.family = f.family;
        r.file = f.file;
        r.index = f.index;
    }
    return r;
}

void ensureInit()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait here until FcInit has finished.
    std::call_once(once, [] { FcInit(); });
}

}  // namespace

QString nearestJapaneseFamily(const QString& face)
{
    // Only the name decides: "@ＭＳ Ｐゴシック" gives IPA Pゴシック whether or not that is installed.
    QString name = face.startsWith(u'@') ? face.mid(1) : face;
    bool prop = isProportionalName(name);
    if (isGothicName(name)) return prop ? QStringLiteral(u"IPA Pゴシック") : QStringLiteral(u"IPAゴシック");
    return prop ? QStringLiteral(u"IPA P明朝") : QStringLiteral(u"IPA明朝");
}

bool isFamilyInstalled(const QString& family)
{
    ensureInit();
    std::lock_guard<std::mutex> g(lock());
    FontFile f;
    return findFamily(family, f);
}

ResolvedFace resolveFace(const QString& face)
{
    ensureInit();
    bool at = face.startsWith(u'@');
    QString requested = (at ? face.mid(1) : face).trimmed();
    std::lock_guard<std::mutex> g(lock());
    static QHash<QString, ResolvedFace> cache;
    // The key is the name as given, so "@X" and "X" have separate entries that differ in atFace.
    // Entries are never removed: a name keeps its first answer, even an empty one.
    auto it = cache.constFind(face);
    if (it != cache.constEnd()) return it.value();
    ResolvedFace r = resolveUncached(requested, at);
    cache.insert(face, r);
    return r;
}

ResolvedFace resolveFace(std::string_view faceCp932)
{
    return resolveFace(qFromCp932(faceCp932));
}

std::string installedFamilyCp932(const char* faceCp932)
{
    // A null name is looked up as an empty one, which matches no family and so takes the fallback
    // order.
    const ResolvedFace r = resolveFace(std::string_view(faceCp932 ? faceCp932 : ""));
    if (r.family.isEmpty()) return {};
    bool ok = false;
    std::string out = qToCp932(r.family, &ok);
    return ok ? out : std::string();
}

QStringList installedJapaneseFamilies()
{
    ensureInit();
    std::lock_guard<std::mutex> g(lock());
    QStringList out;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            QString fam = fcString(set->fonts[i], FC_FAMILY);
            // Several fonts can share a first family name while their other names differ, so
            // repeats are dropped here.
            if (!fam.isEmpty() && !out.contains(fam)) out << fam;
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    out.sort();
    return out;
}

}  // namespace textqt
