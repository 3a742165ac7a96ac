// Text files whose bytes are both CP932 by its ranges and well-formed UTF-8,
// shared by the tests of every reader of such a file (the judge, the text
// import, its preview, the editor's text paste), so that each is tried on
// the same bytes: each row as one line, the line as the reader hands it in
// CP932 ("〓" for a character CP932 lacks), and the generated one-line
// files "haiku,author" in UTF-8 with an emoji, 𠮷 or ♡ beside a kana.
#pragma once
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/TextEncoding.h"

namespace testsupport {

struct EncodingCase {
    const char* what;
    std::string bytes;  // the whole file
    int32_t kind;
    std::string line;   // CP932, as read; empty for no text
    bool unheld;        // the line holds a character CP932 lacks
};

inline std::string Utf8Of(const char8_t* s) { return reinterpret_cast<const char*>(s); }

inline const std::vector<EncodingCase>& SharedEncodingCases()
{
    static const std::vector<EncodingCase> cases = {
        // UTF-8 whose bytes pass the CP932 ranges too: a four-byte character
        // or a kana makes them UTF-8, and a character CP932 lacks is then
        // refused, not stored as the CP932 characters of its bytes.
        {"𠮷 before kana", Utf8Of(u8"𠮷あい,x"), kTextUtf8, "〓あい,x", true},
        {"an emoji after kana", Utf8Of(u8"あい😀"), kTextUtf8, "あい〓", true},
        {"𠮷 alone", Utf8Of(u8"𠮷"), kTextUtf8, "〓", true},
        {"an emoji alone", Utf8Of(u8"😀"), kTextUtf8, "〓", true},
        {"♡ beside kana", Utf8Of(u8"あ♡"), kTextUtf8, "あ〓", true},
        // The mark promises UTF-8: Shift-JIS after it is no text.
        {"the mark before Shift-JIS", "\xEF\xBB\xBF古池や", kTextNotText, "", false},
        // The price: Shift-JIS F09F (user-defined) 88A4 is UTF-8 U+1F224.
        {"a user-defined character that is four-byte UTF-8", "\xF0\x9F\x88\xA4", kTextUtf8, "〓", true},
        // Guards: CP932 as before.
        {"half-width kana pairs", "\xCE\xBC\xD0\xBF", kTextCp932, "ﾎｼﾐｿ", false},
        {"a kanji and a half-width kana", "\xE8\xA1\xB1", kTextCp932, "陦ｱ", false},
        {"UTF-8 Japanese", Utf8Of(u8"古池や蛙"), kTextUtf8, "古池や蛙", false},
        {"CP932 Japanese", "古池や蛙", kTextCp932, "古池や蛙", false},
    };
    return cases;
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

}  // namespace testsupport
