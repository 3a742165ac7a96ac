// The glyph layer: face names, vertical shaping against HarfBuzz's own
// hb-shape, and where the ink of vertical glyphs lands.
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"
#include "platform/text/qt/TextFont.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>
#include <string>

using namespace textqt;

namespace {

void ensureApp()
{
    static int argc = 1;
    static char arg0[] = "t_textfont";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* app = QGuiApplication::instance()
                                      ? nullptr
                                      : new QGuiApplication(argc, argv);
    (void)app;
}

QString u(const char16_t* s) { return QString::fromUtf16(s); }
std::string sj(const char16_t* s) { return qToCp932(u(s)); }

// Bounding box of the dark pixels inside an area of a white image.
QRect inkBox(const QImage& img, QRect area = {})
{
    if (area.isNull()) area = img.rect();
    int l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

// Glyph ids that hb-shape gives for the text in the font file.
std::vector<unsigned> hbShape(const QString& file, const QString& text, bool ttb)
{
    QString exe = QStandardPaths::findExecutable(QStringLiteral("hb-shape"));
    if (exe.isEmpty()) return {};
    QStringList args{QStringLiteral("--no-glyph-names"), QStringLiteral("--no-positions"),
                     QStringLiteral("--no-clusters"), QStringLiteral("--language=ja")};
    if (ttb) args << QStringLiteral("--direction=ttb");
    args << file << text;
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    out.remove(u'[').remove(u']');
    std::vector<unsigned> ids;
    for (const QString& part : out.split(u'|', Qt::SkipEmptyParts)) ids.push_back(part.toUInt());
    return ids;
}

}  // namespace

// A face that is not installed is drawn with an installed Japanese face of
// the same kind. Faces without P stand in for faces whose Latin letters and
// digits are one half-width wide each, as the text-cell layout's half-cell
// grid expects: they resolve to the fixed-pitch IPA faces, P faces to the
// proportional IPA P faces. The glyph fallback (nearestJapaneseFamily) keeps
// the same rule, and "@" names follow their base name.
TEST(FaceResolver, NamesResolveToTheNearestInstalledFace)
{
    struct Case {
        const char16_t* face;
        const char16_t* family;
        bool exact;
        bool at;
        const char16_t* nearest;  // the glyph fallback's family
    } cases[] = {
        {u"ＭＳ 明朝", u"IPA明朝", false, false, u"IPA明朝"},
        {u"@ＭＳ 明朝", u"IPA明朝", false, true, u"IPA明朝"},
        {u"ＭＳ ゴシック", u"IPAゴシック", false, false, u"IPAゴシック"},
        {u"@ＭＳ ゴシック", u"IPAゴシック", false, true, u"IPAゴシック"},
        {u"ＭＳ Ｐ明朝", u"IPA P明朝", false, false, u"IPA P明朝"},
        {u"ＭＳ Ｐゴシック", u"IPA Pゴシック", false, false, u"IPA Pゴシック"},
        {u"@ＭＳ Ｐゴシック", u"IPA Pゴシック", false, true, u"IPA Pゴシック"},
        {u"HG正楷書体明朝", u"IPA明朝", false, false, u"IPA明朝"},  // an unknown 明朝 name
        {u"MS PGothic", u"IPA Pゴシック", false, false, u"IPA Pゴシック"},
        {u"MS Mincho", u"IPA明朝", false, false, u"IPA明朝"},
        {u"どこにもない書体", u"IPA明朝", false, false, u"IPA明朝"},
        {u"IPAex明朝", u"IPAex明朝", true, false, u"IPA明朝"},
        {u"@IPAexゴシック", u"IPAexゴシック", true, true, u"IPAゴシック"},
        {u"IPAGothic", u"IPAGothic", true, false, u"IPAゴシック"},
    };
    for (const Case& c : cases) {
        const std::string name = u(c.face).toStdString();
        ResolvedFace r = resolveFace(sj(c.face));
        EXPECT_EQ(r.family.toStdString(), u(c.family).toStdString()) << name;
        EXPECT_EQ(r.exact, c.exact) << name;
        EXPECT_EQ(r.atFace, c.at) << name;
        EXPECT_FALSE(r.file.isEmpty()) << name;
        EXPECT_EQ(nearestJapaneseFamily(u(c.face)).toStdString(), u(c.nearest).toStdString()) << name;
    }
    QStringList ja = installedJapaneseFamilies();
    EXPECT_TRUE(ja.contains(QStringLiteral("IPAMincho")) || ja.contains(u(u"IPA明朝")));
}

// The stand-ins for faces without P put every Latin letter, digit, blank and
// bracket on one half-width cell, so text laid out on the half-cell grid is
// drawn without overlaps or gaps.
TEST(FaceResolver, StandInsForFacesWithoutPAreFixedPitch)
{
    ensureApp();
    for (const char16_t* face : {u"ＭＳ 明朝", u"ＭＳ ゴシック", u"@ＭＳ 明朝", u"HG正楷書体明朝"}) {
        TextFont f = TextFont::create(sj(face), 24, 0, 0);
        ASSERT_TRUE(f) << u(face).toStdString();
        for (const char* text : {"PDF test (1)", "Sato123", "ABC", "Ken", "iWm0"}) {
            EXPECT_EQ(f.textExtent(text).width(), 12 * int(std::strlen(text)))
                << u(face).toStdString() << " " << text;
        }
    }
}

TEST(TextFont, MetricsFollowTheFontHeight)
{
    ensureApp();
    TextFont v = TextFont::create(sj(u"@ＭＳ 明朝"), 24, 0, 2700);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v.isVertical());
    EXPECT_EQ(v.family(), u(u"IPA明朝"));
    EXPECT_EQ(v.cellHeight(), 24);
    EXPECT_DOUBLE_EQ(v.emPixels(), 24.0);  // the IPA faces' line is one em
    EXPECT_EQ(v.textExtent(sj(u"あい")), QSize(48, 24));
    EXPECT_EQ(v.textExtent("ab(").height(), 24);

    TextFont h = TextFont::create(sj(u"@ＭＳ 明朝"), 24, 12, 0);  // an "@" face upright
    EXPECT_FALSE(h.isVertical());
    EXPECT_EQ(h.textExtent(sj(u"漢")), QSize(24, 24));
    TextFont em = TextFont::create(sj(u"ＭＳ 明朝"), -30);
    EXPECT_DOUBLE_EQ(em.emPixels(), 30.0);
    TextFont wide = TextFont::create(sj(u"ＭＳ 明朝"), 20, 20);  // twice the natural width
    EXPECT_EQ(wide.textExtent(sj(u"あ")).width(), 40);
}

// The vertical font must pick exactly the glyphs HarfBuzz's own shaper picks
// for vertical text, and the horizontal glyphs for half-width characters.
TEST(TextFont, GlyphChoicesAgreeWithHbShape)
{
    ensureApp();
    const char16_t* fullWidth = u"、。ー〜「」（）『』【】…ッゃ" u"あ漢Ａ１";
    for (const char16_t* face : {u"@IPAex明朝", u"@IPAexゴシック", u"@IPA明朝"}) {
        TextFont v = TextFont::create(sj(face), 32, 0, 2700);
        ASSERT_TRUE(v);
        ResolvedFace r = resolveFace(sj(face));
        std::vector<unsigned> want = hbShape(r.file, u(fullWidth), true);
        ASSERT_FALSE(want.empty()) << "hb-shape missing (scripts/install-deps.sh installs it)";
        std::vector<GlyphInfo> got = v.glyphs(sj(fullWidth));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].glyph, want[i]) << u(face).toStdString() << " #" << i;
            EXPECT_TRUE(got[i].vertical);
            EXPECT_FALSE(got[i].rotated);
        }
        // Vertical forms differ from the horizontal glyphs for the marks and
        // brackets, not for kana, kanji and full-width letters.
        std::vector<unsigned> horizontal = hbShape(r.file, u(fullWidth), false);
        ASSERT_EQ(horizontal.size(), want.size());
        for (size_t i = 0; i < 15; ++i) EXPECT_NE(horizontal[i], want[i]) << "#" << i;
        for (size_t i = 15; i < want.size(); ++i) EXPECT_EQ(horizontal[i], want[i]) << "#" << i;

        // Half-width characters in the vertical font: horizontal glyphs, turned.
        const std::string half = "()-=<>[]{}";
        std::vector<unsigned> wantHalf = hbShape(r.file, QString::fromLatin1(half), false);
        std::vector<GlyphInfo> gotHalf = v.glyphs(half);
        ASSERT_EQ(gotHalf.size(), wantHalf.size());
        for (size_t i = 0; i < gotHalf.size(); ++i) {
            EXPECT_EQ(gotHalf[i].glyph, wantHalf[i]);
            EXPECT_TRUE(gotHalf[i].rotated);
        }
    }
}

TEST(TextFont, CharactersTheFaceLacksComeFromAJapaneseFace)
{
    ensureApp();
    QStringList all;
    // DejaVu (or any installed Latin-only face) has no kana.
    for (const char* fam : {"DejaVu Sans", "DejaVu Serif", "Liberation Sans"})
        if (isFamilyInstalled(QString::fromLatin1(fam))) all << QString::fromLatin1(fam);
    if (all.isEmpty()) GTEST_SKIP() << "no Latin-only face installed";
    TextFont f = TextFont::create(qToCp932(all.first()), 20);
    ASSERT_TRUE(f);
    std::vector<GlyphInfo> g = f.glyphs(sj(u"Aあ"));
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].family, all.first());
    EXPECT_EQ(g[1].family, resolveFace(nearestJapaneseFamily(all.first())).family);
    EXPECT_TRUE(g[1].family.startsWith(QStringLiteral("IPA")));
    EXPECT_NE(g[1].glyph, 0u);
}

// Where the ink lands: the checks a reader of vertical text makes at a glance.
TEST(TextFont, VerticalGlyphInkLiesWhereVerticalTextPutsIt)
{
    ensureApp();
    const int em = 48;
    TextFont v = TextFont::create(sj(u"@ＭＳ 明朝"), em, 0, 2700);
    TextFont h = TextFont::create(sj(u"@ＭＳ 明朝"), em, em / 2, 0);
    ASSERT_TRUE(v && h);
    const int right = 100, top = 20;
    const QRect cell(right - em, top, em, em);

    auto draw = [&](const TextFont& f, const char16_t* text, int x = 100) {
        QImage img = whiteImage(200, 120);
        QPainter p(&img);
        p.setPen(Qt::black);
        f.drawText(p, x, top, sj(text));
        p.end();
        return img;
    };
    struct Place {
        const char16_t* text;
        int across;  // -1 ink in the left half of the cell, 1 in the right half, 0 either
        int down;    // -1 ink in the upper half, 1 in the lower half
    } places[] = {
        {u"。", 1, -1}, {u"、", 1, -1},  // upper right
        {u"「", 0, 1}, {u"」", 0, -1},   // turned brackets open towards the text
        {u"（", 0, 1}, {u"）", 0, -1},
    };
    for (const Place& q : places) {
        const std::string name = u(q.text).toStdString();
        QRect ink = inkBox(draw(v, q.text));
        ASSERT_FALSE(ink.isNull()) << name;
        EXPECT_TRUE(cell.contains(ink)) << name;
        const int midX = cell.left() + em / 2, midY = cell.top() + em / 2;
        if (q.across > 0) {
            EXPECT_GE(ink.left(), midX) << name;
        }
        if (q.across < 0) {
            EXPECT_LE(ink.right(), midX) << name;
        }
        if (q.down < 0) {
            EXPECT_LE(ink.bottom(), midY) << name;
        }
        if (q.down > 0) {
            EXPECT_GE(ink.top(), midY) << name;
        }
    }
    // Lines that run down the column.
    for (const char16_t* t : {u"ー", u"〜", u"（"}) {
        QRect ink = inkBox(draw(v, t));
        if (t[0] == u'（') {
            EXPECT_GT(ink.width(), ink.height()) << "turned parenthesis";
        } else {
            EXPECT_GT(ink.height(), 2 * ink.width()) << u(t).toStdString();
        }
    }
    // The same marks drawn horizontally are not turned.
    EXPECT_GT(inkBox(draw(h, u"ー", 52)).width(), 2 * inkBox(draw(h, u"ー", 52)).height());
    // Kanji stands upright and fills the cell in both.
    QRect kanjiV = inkBox(draw(v, u"漢")), kanjiH = inkBox(draw(h, u"漢", 52));
    EXPECT_LE(std::abs(kanjiV.left() - kanjiH.left()), 1);
    EXPECT_LE(std::abs(kanjiV.top() - kanjiH.top()), 1);
    EXPECT_LE(std::abs(kanjiV.width() - kanjiH.width()), 1);
    // A half-width l: upright in the horizontal font, turned in the vertical.
    QRect lh = inkBox(draw(h, u"l", 52)), lv = inkBox(draw(v, u"l"));
    EXPECT_GT(lh.height(), 2 * lh.width());
    EXPECT_GT(lv.width(), 2 * lv.height());
    EXPECT_LT(lv.top(), top + em / 2 + 2);  // turned from the top of its cell
}

TEST(TextFont, AdvancesAndOpaqueBackground)
{
    ensureApp();
    TextFont v = TextFont::create(sj(u"@ＭＳ 明朝"), 20, 0, 2700);
    const std::string text = sj(u"あいう");
    const int dx[] = {15, 15, 5, 5, 0, 0};  // per byte: あ moves 30, い 10
    std::vector<GlyphInfo> g = v.glyphs(text, dx);
    ASSERT_EQ(g.size(), 3u);
    std::vector<GlyphInfo> plain = v.glyphs(text);
    EXPECT_NEAR(g[1].y - g[0].y, 30.0, 1e-6);
    EXPECT_NEAR(g[2].y - g[1].y, 10.0, 1e-6);
    EXPECT_NEAR(plain[1].y - plain[0].y, 20.0, 1e-6);
    EXPECT_NEAR(g[0].x, plain[0].x, 1e-6);

    QImage img = whiteImage(100, 100);
    QPainter p(&img);
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(QColor(0, 0, 255));
    v.drawText(p, 60, 10, text);
    p.end();
    // The column box [40, 60) x [10, 70) is blue where no ink is.
    EXPECT_EQ(img.pixelColor(41, 11), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(58, 68), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(61, 30), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(50, 72), QColor(Qt::white));

    // A lead byte cut off at the end draws nothing more and reads no further.
    std::string cut = sj(u"あ") + "\x82";
    EXPECT_EQ(v.glyphs(cut).size(), 1u);
    EXPECT_TRUE(TextFont().glyphs(text).empty());
}
