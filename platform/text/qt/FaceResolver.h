// Font face names to installed font files.
//
// The system stores face names as the user or the settings give them; many
// are faces that are not installed here ("ＭＳ 明朝", "@ＭＳ Ｐゴシック", the
// built-in defaults and faces kept in older settings and collection files).
// resolveFace() finds the installed face that draws such a name:
//   - "@X" is the face X: the at sign marks the vertical-writing form of a
//     face; whether text runs down is the font's escapement (TextFont.h);
//   - an installed family of that name is used as it is;
//   - otherwise the nearest installed Japanese face. A name without P asks
//     for a face whose Latin letters and digits are one half-width cell
//     each, as the text-cell layout's half-cell grid places them: 明朝
//     faces go to IPA明朝, ゴシック faces to IPAゴシック (both fixed-pitch),
//     then to IPAex明朝 / IPAexゴシック, then to the P face. Proportional (P)
//     faces go to IPA P明朝 or IPA Pゴシック first. After those the faces of
//     the other kind, then any face that fontconfig offers for Japanese.
// Lookups go through fontconfig and are cached per name; thread-safe.
#pragma once
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace textqt {

struct ResolvedFace {
    QString requested;  // the face name without a leading "@"
    QString family;     // the family that is drawn (empty when no font at all)
    QString file;       // its font file
    int index = 0;      // face index inside the file (font collections)
    bool exact = false; // the requested family is installed itself
    bool atFace = false;  // the name began with "@"
};

// CP932 face name (as stored by the system) to the face that draws it.
ResolvedFace resolveFace(std::string_view faceCp932);
ResolvedFace resolveFace(const QString& face);

// The installed family that draws a face, as CP932 (empty when no font at
// all, or when CP932 cannot hold its name): what a default face setting
// such as "ＭＳ 明朝" becomes on a system without that face.
std::string installedFamilyCp932(const char* faceCp932);

// The stand-in family for a face that is not installed, by the rules above,
// before checking what is installed: "IPA明朝", "IPAゴシック", "IPA P明朝"
// or "IPA Pゴシック". The glyph fallback of the screen and the PDF for
// characters a face lacks.
QString nearestJapaneseFamily(const QString& face);

// True when fontconfig knows a family of exactly this name.
bool isFamilyInstalled(const QString& family);

// Families of the installed fonts that cover Japanese, sorted, each once
// (the name fontconfig lists first for each font).
QStringList installedJapaneseFamilies();

}  // namespace textqt
