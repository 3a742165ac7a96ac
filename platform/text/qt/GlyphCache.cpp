#include "platform/text/qt/GlyphCache.h"

#include "platform/text/Cp932.h"

#include <hb-ot.h>
#include <hb.h>

#include <QGuiApplication>
#include <QFont>
#include <QHash>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace textqt {

struct FaceData {
    QString family;
    QString file;
    int index = 0;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;
    unsigned upem = 1000;
    double ascent = 0.88;
    double descent = 0.12;

    // Guarded by the registry lock.
    mutable std::unordered_map<uint32_t, ShapedChar> shapes;
    mutable QRawFont base;
    mutable bool baseTried = false;
    mutable std::map<int, QRawFont> sizes;

    ~FaceData()
    {
        if (hbFont) hb_font_destroy(hbFont);
        if (hbFace) hb_face_destroy(hbFace);
    }
};

namespace {

std::mutex& registryLock()
{
    static std::mutex m;
    return m;
}

// Never destroyed: QRawFont objects must not be torn down by the exit
// handlers, after Qt's own globals are gone.
std::map<std::pair<QString, int>, std::unique_ptr<FaceData>>& registry()
{
    static auto* r = new std::map<std::pair<QString, int>, std::unique_ptr<FaceData>>;
    return *r;
}

// QRawFont objects must not outlive the application object: drop them when
// it goes (they are loaded again if another one is made).
bool postRoutineSet = false;
void dropQtFonts()
{
    std::lock_guard<std::mutex> g(registryLock());
    for (auto& [key, face] : registry()) {
        face->sizes.clear();
        face->base = QRawFont();
        face->baseTried = false;
    }
    postRoutineSet = false;
}

hb_buffer_t* threadBuffer()
{
    struct Holder {
        hb_buffer_t* b = hb_buffer_create();
        ~Holder() { hb_buffer_destroy(b); }
    };
    thread_local Holder h;
    return h.b;
}

// Calls fn(info, xOffset, yOffset, xAdvance, yAdvance) for each glyph HarfBuzz
// left in buf, with the positions in ems of face.
template <class Fn>
void forEachGlyph(hb_buffer_t* buf, const FaceData* face, Fn&& fn)
{
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    const float em = static_cast<float>(face->upem);
    for (unsigned i = 0; i < n; ++i)
        fn(info[i], static_cast<float>(pos[i].x_offset) / em, static_cast<float>(pos[i].y_offset) / em,
           static_cast<float>(pos[i].x_advance) / em, static_cast<float>(pos[i].y_advance) / em);
}

bool hasAllGlyphs(const ShapedChar& s)
{
    if (s.glyphs.empty()) return false;
    for (const GlyphPos& g : s.glyphs)
        if (g.glyph == 0) return false;
    return true;
}

ShapedChar shapeWith(const FaceData* face, char32_t ch, bool vertical)
{
    ShapedChar out;
    out.face = face;
    hb_buffer_t* buf = threadBuffer();
    hb_buffer_reset(buf);
    uint32_t cp = ch;
    hb_buffer_add_utf32(buf, &cp, 1, 0, 1);
    hb_buffer_set_direction(buf, vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR);
    hb_buffer_set_language(buf, hb_language_from_string("ja", 2));
    hb_buffer_guess_segment_properties(buf);
    static const hb_feature_t verticalFeatures[] = {
        {HB_TAG('v', 'e', 'r', 't'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('v', 'r', 't', '2'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(face->hbFont, buf, vertical ? verticalFeatures : nullptr, vertical ? 2 : 0);
    forEachGlyph(buf, face, [&](const hb_glyph_info_t& info, float dx, float dy, float ax, float ay) {
        GlyphPos g;
        g.glyph = info.codepoint;
        g.xOffset = dx;
        g.yOffset = dy;
        // TTB advances run downwards as negative y.
        g.advance = vertical ? -ay : ax;
        out.advance += g.advance;
        out.glyphs.push_back(g);
    });
    return out;
}

// Loads a face that is not in the registry yet (registry lock held).
std::unique_ptr<FaceData> makeFace(const QString& file, int index, const QString& family)
{
    QByteArray path = file.toLocal8Bit();
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.constData());
    if (!blob) return nullptr;
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(index));
    hb_blob_destroy(blob);
    if (!hbFace || hb_face_get_glyph_count(hbFace) == 0) {
        if (hbFace) hb_face_destroy(hbFace);
        return nullptr;
    }
    auto f = std::make_unique<FaceData>();
    f->family = family;
    f->file = file;
    f->index = index;
    f->hbFace = hbFace;
    f->hbFont = hb_font_create(hbFace);
    f->upem = hb_face_get_upem(hbFace);
    if (f->upem == 0) f->upem = 1000;
    hb_font_set_scale(f->hbFont, static_cast<int>(f->upem), static_cast<int>(f->upem));
    hb_position_t asc = 0, desc = 0;
    if (hb_ot_metrics_get_position(f->hbFont, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc) &&
        hb_ot_metrics_get_position(f->hbFont, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc) &&
        asc - desc > 0) {
        f->ascent = static_cast<double>(asc) / f->upem;
        f->descent = static_cast<double>(-desc) / f->upem;
    }
    return f;
}

// Qt's view of the same face (registry lock held).
void loadBase(const FaceData* face)
{
    if (face->baseTried || !qGuiApp) return;  // Qt draws fonts only with a GUI application
    face->baseTried = true;
    if (!postRoutineSet) {
        qAddPostRoutine(dropQtFonts);
        postRoutineSet = true;
    }
    // Through Qt's font database first: a raw font made from there knows
    // its file, so a PDF embeds it with the text's characters (one loaded
    // from the bytes of a file is drawn into a PDF as outlines only). The
    // database's face must be this one (a collection member, or another
    // file of the same family name, would differ): the head tables match.
    QFont f(face->family);
    f.setPixelSize(12);
    QRawFont raw = QRawFont::fromFont(f);
    hb_blob_t* head = hb_face_reference_table(face->hbFace, HB_TAG('h', 'e', 'a', 'd'));
    unsigned len = 0;
    const char* data = hb_blob_get_data(head, &len);
    if (raw.fontTable("head") != QByteArray(data, static_cast<qsizetype>(len))) raw = QRawFont();
    hb_blob_destroy(head);
    // QRawFont reads the first face of a file only.
    if (!raw.isValid() && face->index == 0) raw = QRawFont(face->file, 12.0, QFont::PreferDefaultHinting);
    if (raw.isValid()) face->base = raw;
}

std::array<char32_t, 65536>& cp932Table()
{
    static std::array<char32_t, 65536> table{};
    static std::once_flag once;
    std::call_once(once, [] {
        std::u16string u;
        auto decode = [&u](const char* bytes, size_t n) -> char32_t {
            if (!cp932::toUtf16(std::string_view(bytes, n), u) || u.empty()) return 0;
            if (u.size() == 2 && u[0] >= 0xD800 && u[0] < 0xDC00)
                return 0x10000 + ((char32_t(u[0]) - 0xD800) << 10) + (char32_t(u[1]) - 0xDC00);
            return u.size() == 1 ? char32_t(u[0]) : 0;
        };
        for (unsigned b = 0; b < 0x100; ++b) {
            if (cp932CharLen(static_cast<unsigned char>(b)) != 1) continue;
            char c = static_cast<char>(b);
            table[b] = b == 0 ? 0 : decode(&c, 1);
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (lead >= 0xA0 && lead <= 0xDF) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) continue;
                char c[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                table[(lead << 8) | trail] = decode(c, 2);
            }
        }
    });
    return table;
}

}  // namespace

const FaceData* loadFace(const QString& file, int index, const QString& family)
{
    if (file.isEmpty()) return nullptr;
    std::lock_guard<std::mutex> g(registryLock());
    auto& reg = registry();
    auto key = std::make_pair(file, index);
    auto it = reg.find(key);
    if (it != reg.end()) return it->second.get();
    std::unique_ptr<FaceData> f = makeFace(file, index, family);
    const FaceData* p = f.get();
    reg.emplace(key, std::move(f));  // a file that failed stays as nullptr
    return p;
}

FaceMetrics faceMetrics(const FaceData* face)
{
    FaceMetrics m;
    if (!face) return m;
    m.ascent = face->ascent;
    m.descent = face->descent;
    m.upem = face->upem;
    m.family = face->family;
    m.file = face->file;
    m.index = face->index;
    return m;
}

const ShapedChar& shapeChar(const FaceData* face, const FaceData* fallback, char32_t ch,
                            bool vertical)
{
    static const ShapedChar empty;
    if (!face) return empty;
    const uint32_t key = (static_cast<uint32_t>(ch) << 1) | (vertical ? 1u : 0u);
    {
        std::lock_guard<std::mutex> g(registryLock());
        auto it = face->shapes.find(key);
        if (it != face->shapes.end()) return it->second;
    }
    // Shape outside the lock; HarfBuzz fonts may be shared between threads.
    ShapedChar s = shapeWith(face, ch, vertical);
    if (!hasAllGlyphs(s) && fallback && fallback != face) {
        ShapedChar f = shapeWith(fallback, ch, vertical);
        if (hasAllGlyphs(f)) s = std::move(f);
    }
    std::lock_guard<std::mutex> g(registryLock());
    auto [it, inserted] = face->shapes.emplace(key, std::move(s));
    return it->second;
}

namespace {

// Glyphs of text[from, from + length) shaped left to right with face, at pen
// x (ems); the pen moves on by their advance.
void shapeRange(const FaceData* face, const QString& text, int from, int length, float* pen,
                std::vector<ShapedGlyph>* out)
{
    hb_buffer_t* buf = threadBuffer();
    hb_buffer_reset(buf);
    hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()),
                        unsigned(from), length);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(face->hbFont, buf, nullptr, 0);
    forEachGlyph(buf, face, [&](const hb_glyph_info_t& info, float dx, float dy, float ax, float) {
        ShapedGlyph g;
        g.face = face;
        g.glyph = info.codepoint;
        g.x = *pen + dx;
        g.y = dy;
        g.cluster = int(info.cluster);
        *pen += ax;
        out->push_back(g);
    });
}

}  // namespace

std::vector<ShapedGlyph> shapeText(const FaceData* face, const FaceData* fallback, const QString& text)
{
    std::vector<ShapedGlyph> out;
    float pen = 0;
    if (face && !text.isEmpty()) {
        std::vector<ShapedGlyph> all;
        shapeRange(face, text, 0, int(text.size()), &pen, &all);
        bool missing = false;
        for (const ShapedGlyph& g : all) missing = missing || g.glyph == 0;
        if (!missing || !fallback || fallback == face) {
            out = std::move(all);
        } else {
            // Again cluster by cluster: the ones with a missing glyph from
            // the fallback face.
            pen = 0;
            size_t i = 0;
            while (i < all.size()) {
                size_t j = i;
                bool bad = false;
                while (j < all.size() && all[j].cluster == all[i].cluster) bad = bad || all[j++].glyph == 0;
                int end = int(text.size());
                for (const ShapedGlyph& g : all)
                    if (g.cluster > all[i].cluster && g.cluster < end) end = g.cluster;
                shapeRange(bad ? fallback : face, text, all[i].cluster, end - all[i].cluster, &pen, &out);
                i = j;
            }
        }
    }
    return out;
}

QRawFont rawFont(const FaceData* face, double pixelSize)
{
    if (!face || pixelSize <= 0) return {};
    std::lock_guard<std::mutex> g(registryLock());
    const int key = static_cast<int>(pixelSize * 64.0 + 0.5);
    auto it = face->sizes.find(key);
    if (it != face->sizes.end()) return it->second;
    loadBase(face);
    if (!face->base.isValid()) return {};
    QRawFont r = face->base;
    r.setPixelSize(key / 64.0);
    face->sizes.emplace(key, r);
    return r;
}

char32_t cp932CharToUcs(unsigned code)
{
    return code < 65536 ? cp932Table()[code] : 0;
}

}  // namespace textqt
