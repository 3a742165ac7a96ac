// Text files whose bytes are both CP932 by its ranges and well-formed UTF-8,
// or CP932 by its ranges with a pair CP932 has no character for, shared by
// the tests of every reader of such a file (the judge, the text import, its
// preview, the editor's text paste), so that each is tried on the same
// bytes: each row's lines as the reader hands them in CP932 ("〓" for a
// character CP932 lacks); the generated one-line files "haiku,author" in
// UTF-8 with an emoji, 𠮷 or ♡ beside a kana; lines of accented Latin and
// Cyrillic words in UTF-8; and a CP932 file with a pair CP932 has no
// character for at a given offset.
#pragma once
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/TextEncoding.h"

namespace testsupport {

struct EncodingLine {
    std::string text;  // CP932, as read
    bool unheld;       // the line holds a character CP932 lacks
};

struct EncodingCase {
    const char* what;
    std::string bytes;  // the whole file; lines ended by CR LF, none after the last
    int32_t kind;
    std::vector<EncodingLine> lines;  // none for no text
};

inline std::string Utf8Of(const char8_t* s) { return reinterpret_cast<const char*>(s); }

inline const std::vector<EncodingCase>& SharedEncodingCases()
{
    static const std::vector<EncodingCase> cases = {
        // UTF-8 whose bytes pass the CP932 ranges too: a four-byte character
        // or a kana makes them UTF-8, and a character CP932 lacks is then
        // refused, not stored as the CP932 characters of its bytes.
        {"𠮷 before kana", Utf8Of(u8"𠮷あい,x"), kTextUtf8, {{"〓あい,x", true}}},
        {"an emoji after kana", Utf8Of(u8"あい😀"), kTextUtf8, {{"あい〓", true}}},
        {"𠮷 alone", Utf8Of(u8"𠮷"), kTextUtf8, {{"〓", true}}},
        {"an emoji alone", Utf8Of(u8"😀"), kTextUtf8, {{"〓", true}}},
        {"♡ beside kana", Utf8Of(u8"あ♡"), kTextUtf8, {{"あ〓", true}}},
        // The kana's bounds, U+3041 and U+30FF, and katakana: each pair of
        // their CP932 reading is a CP932 character, and ♡ is one CP932
        // lacks, so only the kana makes them UTF-8.
        {"ぁ beside ♡", Utf8Of(u8"ぁ♡"), kTextUtf8, {{"ぁ〓", true}}},
        {"ヿ beside ♡", Utf8Of(u8"ヿ♡"), kTextUtf8, {{"〓〓", true}}},
        {"katakana beside ♡", Utf8Of(u8"カ♡"), kTextUtf8, {{"カ〓", true}}},
        // UTF-8 two-byte characters whose CP932 reading holds a pair CP932
        // has no character for (81 D0, 85 6E): UTF-8.
        {"Cyrillic, 81 D0 as CP932", Utf8Of(u8"снег Москва,снег"), kTextUtf8, {{"снег Москва,снег", false}}},
        {"accented Latin, 85 6E as CP932", Utf8Of(u8"façade Ångström,façade"), kTextUtf8,
         {{"fa〓ade 〓ngstr〓m,fa〓ade", true}}},
        // The mark promises UTF-8: Shift-JIS after it is no text.
        {"the mark before Shift-JIS", "\xEF\xBB\xBF古池や", kTextNotText, {}},
        // The price: Shift-JIS F09F (user-defined) 88A4 is UTF-8 U+1F224.
        {"a user-defined character that is four-byte UTF-8", "\xF0\x9F\x88\xA4", kTextUtf8, {{"〓", true}}},
        // Shift-JIS with pairs CP932 has no character for: each such line
        // is refused, the others read as they are.
        {"Shift-JIS with 85 6E on its second line", "古池や蛙飛び込む水の音,\r\n閑さや,芭\x85\x6E\r\n菜の花や,蕪村",
         kTextCp932, {{"古池や蛙飛び込む水の音,", false}, {"閑さや,芭〓", true}, {"菜の花や,蕪村", false}}},
        {"Shift-JIS with 81 D0 and EB 40", "古池\x81\xD0や\xEB\x40", kTextCp932, {{"古池〓や〓", true}}},
        {"Shift-JIS FC4C, past the IBM rows", "\xFC\x4B\xFC\x4C", kTextCp932, {{"\xFC\x4B〓", true}}},
        // Guards: CP932 as before.
        {"half-width kana pairs", "\xCE\xBC\xD0\xBF", kTextCp932, {{"ﾎｼﾐｿ", false}}},
        {"a kanji and a half-width kana", "\xE8\xA1\xB1", kTextCp932, {{"陦ｱ", false}}},
        {"UTF-8 Japanese", Utf8Of(u8"古池や蛙"), kTextUtf8, {{"古池や蛙", false}}},
        {"CP932 Japanese", "古池や蛙", kTextCp932, {{"古池や蛙", false}}},
        {"the NEC and IBM rows, the user-defined area", "\x87\x40\xED\x40\xFA\x40\xF0\x40\xF9\xFC", kTextCp932,
         {{"\x87\x40\xED\x40\xFA\x40\xF0\x40\xF9\xFC", false}}},
    };
    return cases;
}

// A CP932 file of haiku lines "haiku,author" whose only pair CP932 has no
// character for (85 6E, in the haiku of line *line) has its lead byte at
// offset at (at least 40), and at least 64 lines after it.
inline std::string Cp932FileWithUnheldPairAt(size_t at, int32_t* line)
{
    const std::string filler = "古池や蛙飛び込む水の音,芭蕉\r\n";
    const std::string target = "蛙\x85\x6E,芭蕉\r\n";
    const size_t start = at - 2;  // the target line's
    const size_t fillers = (start - 6) / filler.size();
    std::string file;
    for (size_t i = 0; i < fillers; ++i) file += filler;
    // "句," and an author of 1 to 29 bytes bring the target to start.
    file += "句," + std::string(start - file.size() - 5, 'a') + "\r\n";
    file += target;
    for (int i = 0; i < 64; ++i) file += filler;
    *line = int32_t(fillers) + 2;
    return file;
}

// The lines of a case joined as its file has them.
inline std::string JoinedLines(const EncodingCase& c)
{
    std::string out;
    for (size_t i = 0; i < c.lines.size(); ++i) out += (i ? "\r\n" : "") + c.lines[i].text;
    return out;
}

// The comma-separated fields of one line of a case (its texts hold no
// quotes).
inline std::vector<std::string> CommaFields(const std::string& text)
{
    std::vector<std::string> fields(1);
    for (const char c : text) {
        if (c == ',') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

// UTF-8 of the characters of s.
inline std::string Utf8FromCodePoints(std::u32string_view s)
{
    std::string out;
    for (const char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One-line files "haiku,author\r\n" in UTF-8 (no mark): each haiku with one
// of an emoji, 𠮷 or ♡ put after each of its kana in turn. Each holds a
// character CP932 lacks; two in three of them pass the CP932 ranges too.
inline std::vector<std::string> GeneratedUtf8Lines()
{
    const std::u32string haiku[] = {
        U"古池や蛙飛び込む水の音", U"閑さや岩にしみ入る蝉の声", U"菜の花や月は東に日は西に",
        U"柿食へば鐘が鳴るなり法隆寺", U"五月雨をあつめて早し最上川", U"雪とけて村いつぱいの子どもかな",
    };
    // Authors whose UTF-8 bytes pass the CP932 ranges too.
    const std::u32string authors[] = {U"山頭火", U"久女", U"波郷", U"草田男", U"去来", U"嵐雪"};
    const char32_t marks[] = {U'\U0001F600', U'\U0001F338', U'\U0001F438', U'\U00020BB7', U'\u2661'};
    std::vector<std::string> out;
    size_t n = 0;
    for (const std::u32string& h : haiku) {
        for (size_t at = 0; at < h.size(); ++at) {
            if (h[at] < 0x3041 || h[at] > 0x30FF) continue;
            for (const char32_t mark : marks) {
                std::u32string line = h;
                line.insert(at + 1, 1, mark);
                line += U',';
                line += authors[n++ % std::size(authors)];
                line += U"\r\n";
                out.push_back(Utf8FromCodePoints(line));
            }
        }
    }
    return out;
}

// Words of accented Latin (French, German, Nordic, Spanish, Polish, Czech)
// and of Russian, plain ones among them, for lines a writer might type.
inline const std::vector<std::u32string>& AccentedLatinWords()
{
    static const std::vector<std::u32string> words = {
        U"café", U"naïve", U"façade", U"crème", U"brûlée", U"déjà", U"vu", U"élan", U"résumé", U"fiancée",
        U"forêt", U"été", U"hiver", U"neige", U"lune", U"fleur", U"où", U"là", U"Noël", U"Étienne", U"Émile",
        U"Chloé", U"garçon", U"Québec", U"über", U"Straße", U"Mädchen", U"Frühling", U"Blüte", U"Schnee",
        U"Mond", U"Zürich", U"Köln", U"Müller", U"Gödel", U"Jürgen", U"Ångström", U"Åse", U"Håkon", U"blåbær",
        U"Øresund", U"sjö", U"hjärta", U"Göteborg", U"Björk", U"smörgåsbord", U"mañana", U"corazón",
        U"canción", U"niño", U"año", U"señor", U"jalapeño", U"São", U"Paulo", U"coração", U"Łódź",
        U"Kraków", U"Wałęsa", U"źródło", U"Dvořák", U"Čapek", U"Škoda", U"říjen", U"pond", U"frog",
        U"water", U"moon",
    };
    return words;
}

inline const std::vector<std::u32string>& CyrillicWords()
{
    static const std::vector<std::u32string> words = {
        U"снег", U"Москва", U"зима", U"дом", U"луна", U"весна", U"лето", U"осень", U"ветер", U"река",
        U"небо", U"звезда", U"цветок", U"сакура", U"тишина", U"лягушка", U"пруд", U"вода", U"гора",
        U"солнце", U"дождь", U"птица", U"ночь", U"утро", U"вечер", U"туман", U"листья", U"старый",
        U"белый", U"тихий", U"прыгнула", U"плеск", U"ёлка", U"поле", U"берёза", U"облако", U"море",
        U"Пушкин", U"Толстой", U"Чехов", U"Ахматова", U"Цветаева", U"Есенин", U"Блок", U"Бунин",
        U"Пастернак", U"Волга", U"Байкал", U"Нева", U"Сибирь", U"Ирина", U"Наталья", U"Юрий", U"Фёдор",
        U"Эльвира", U"Щукин", U"Шишкин", U"Жуковский", U"Хлебников",
    };
    return words;
}

// A line "w w w,w" of the words, each picked by the next step of a fixed
// sequence from seed.
inline std::string WordLine(const std::vector<std::u32string>& words, uint32_t& seed)
{
    std::u32string line;
    for (int i = 0; i < 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (i) line += i == 3 ? U',' : U' ';
        line += words[(seed >> 16) % words.size()];
    }
    return Utf8FromCodePoints(line);
}

}  // namespace testsupport
