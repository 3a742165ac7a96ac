/*
 * Measures, trims, searches, converts and summarizes zero-terminated Japanese text. Trimming and
 * searching step through whole characters with the length function of the current code page (0
 * Shift-JIS, 1 EUC-JP), which is shared by the whole process; width conversion, cells, truncation
 * and dash replacement step as Shift-JIS whatever that setting is. Width conversion looks
 * characters up in parallel tables, and the EUC-JP and Shift-JIS converters combine row arithmetic
 * with replacement tables from the caller. Output buffers are passed without a size, so the caller
 * must provide room for the longest result.
 */
#include "base/core/SjisText.h"

#include <atomic>
#include <cstring>

// The tables are written as text: the build turns these literals into CP932
// bytes, and the sizes below check that every entry came out as one (half)
// or two (full) bytes.
#if KESTRIN_CP932_LITERALS
const char FullWidthForms[446] =
    "　！”＃＄％＆’（）＊＋，－．／０１２３４５６７８９：；＜＝＞？"
    "＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ［￥］＾＿"
    "‘ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ｛｜｝～"
    "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソ"
    "タチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"
    "ヮヰヱヵヶ"
    "をぁぃぅぇぉゃゅょっーあいうえおかきくけこさしすせそ"
    "たちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわん"
    "ゎゐゑ"
    "゛゜"
    "\0";

// Entry k is one byte here and the two bytes at 2 * k in FullWidthForms, 222 entries in both, so
// an insertion in one table needs its partner at the same place in the other.
const char HalfWidthForms[223] =
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~"
    "｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿ"
    "ﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ"
    "ﾜｲｴｶｹ"
    "ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿ"
    "ﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ"
    "ﾜｲｴ"
    "ﾞﾟ";

// 26 katakana, then 25 hiragana, each paired by index with the kana and mark in VoicedHalfForms.
// The hiragana part has no partner for ヴ, so it is one entry shorter.
const char VoicedFullForms[104] =
    "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ"
    "がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ"
    "\0";

const char VoicedHalfForms[104] =
    "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞ"
    "ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"
    "\0";
#else
// Builds whose narrow literals are not CP932 (the clang fuzz build) cannot
// hold these tables; width and voicing conversions change nothing there.
const char FullWidthForms[446] = {};
const char HalfWidthForms[223] = {};
const char VoicedFullForms[104] = {};
const char VoicedHalfForms[104] = {};
#endif

namespace {

// Atomic so that a change on one thread is no data race with readers on others. Relaxed order is
// enough because no other data is published along with it.
std::atomic<int32_t> gCodePage{0};

// Plain char may be signed, and bytes from 0x80 up would then be negative and miss the range tests
// below.
inline unsigned char u8(char c) { return static_cast<unsigned char>(c); }

// Length of the character at p by the current code page, without the
// marker bit of EUC-JP half-width kana.
inline int32_t curLen(CharLenFunc f, const char* p) { return f(p) & 0x7FFFFFFF; }

// Tells whether the character at p belongs to a class selected in flags. A carriage return answers
// to two flags, kTrimCrLf and kTrimCr. The full-width space depends on the code page: A1 A1 in
// EUC-JP, 81 40 in Shift-JIS.
bool isTrimChar(const char* p, int32_t len, int32_t flags, int32_t cp)
{
    if (len == 1) {
        switch (u8(*p)) {
        case ' ': return flags & kTrimSpace;
        case '\t': return flags & kTrimTab;
        case '\n': return flags & kTrimCrLf;
        case '\r': return flags & (kTrimCrLf | kTrimCr);
        case ',': return flags & kTrimComma;
        case 0x7F: return flags & kTrimDel;
        default: return false;
        }
    }
    if (len == 2 && (flags & kTrimFullSpace)) {
        return cp == 1 ? (u8(p[0]) == 0xA1 && u8(p[1]) == 0xA1) : (u8(p[0]) == 0x81 && u8(p[1]) == 0x40);
    }
    return false;
}

// Shift-JIS lead byte of a two-byte character.
inline bool sjisLead(unsigned char c) { return !SjisSingleByte(c); }

// A zero second byte marks a one-byte character, the form the converters and ReplaceCodePair
// share. d is a reference and moves past what was written.
void emitPair(char*& d, const unsigned char pair[2])
{
    *d++ = static_cast<char>(pair[0]);
    if (pair[1]) *d++ = static_cast<char>(pair[1]);
}

// JIS X 0208 row/cell conversions between EUC-JP and Shift-JIS.
void eucPairToSjis(unsigned char e1, unsigned char e2, unsigned char out[2])
{
    // Two JIS rows share one Shift-JIS lead byte: odd rows take the trail bytes from 0x40, leaving
    // out 0x7F, and even rows those from 0x9F. For A4 A2, j1 is 0x24 and j2 is 0x22, so s1 = 0x12
    // + 0x70 = 0x82 and s2 = 0x22 + 0x7E = 0xA0.
    int j1 = e1 - 0x80, j2 = e2 - 0x80;
    int s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    int s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    out[0] = static_cast<unsigned char>(s1);
    out[1] = static_cast<unsigned char>(s2);
}

// Inverse of eucPairToSjis. For 82 A0, a becomes 0x11 and then 0x23; b drops to 0x9F, which lies
// in the even row, so b = 0x22 and a = 0x24, giving A4 A2.
void sjisPairToEuc(unsigned char s1, unsigned char s2, unsigned char out[2])
{
    int a = s1, b = s2;
    a -= (a <= 0x9F) ? 0x71 : 0xB1;
    a = a * 2 + 1;
    // Closes the gap at 0x7F, after which the even row begins at 0x9E instead of 0x9F.
    if (b > 0x7F) b -= 1;
    if (b >= 0x9E) {
        b -= 0x7D;
        a += 1;
    } else {
        b -= 0x1F;
    }
    out[0] = static_cast<unsigned char>(a | 0x80);
    out[1] = static_cast<unsigned char>(b | 0x80);
}

}  // namespace

int32_t SjisCharLen(const char* p)
{
    const unsigned char c = u8(*p);
    if (c == 0) return 0;
    if (SjisSingleByte(c)) return 1;
    // A lead byte right before the terminator counts as one byte, so stepping by this length
    // cannot jump over the end of the text.
    return p[1] ? 2 : 1;
}

int32_t EucCharLen(const char* p)
{
    const unsigned char c = u8(*p);
    if (c == 0) return 0;
    if (c < 0x80) return 1;
    if (!p[1]) return 1;
    if (c == 0x8F) return p[2] ? 3 : 2;
    // The length 2 with the top bit set as a marker for half-width kana. The value is negative as
    // it stands, so code that steps by it has to mask the bit off first, as curLen does.
    if (c == 0x8E) return static_cast<int32_t>(0x80000002u);
    return 2;
}

CharLenFunc SetCodePage(int32_t id)
{
    // Any other id leaves the setting alone, and the caller gets the function of the page still in
    // force.
    if (id == 0 || id == 1) gCodePage.store(id, std::memory_order_relaxed);
    return GetCharLenFunc();
}

CharLenFunc GetCharLenFunc(int32_t* id)
{
    const int32_t cp = gCodePage.load(std::memory_order_relaxed);
    if (id) *id = cp;
    return cp == 1 ? EucCharLen : SjisCharLen;
}

// ---- trimming and searching -------------------------------------------------

void TrimText(char* text, int32_t mode, int32_t flags)
{
    // Mode 0 trims the start, 1 the end, 2 both, and 3 removes the characters everywhere. Null
    // text or another mode changes nothing.
    if (!text || mode < 0 || mode > 3) return;
    // Flags that name no character leave every text as it is.
    if (!(flags & (kTrimSpace | kTrimTab | kTrimFullSpace | kTrimCrLf | kTrimComma | kTrimCr | kTrimDel))) return;
    int32_t cp = 0;
    CharLenFunc f = GetCharLenFunc(&cp);

    if (mode == 0 || mode == 2) {
        size_t i = 0;
        while (text[i]) {
            int32_t len = curLen(f, text + i);
            if (len == 3 || !isTrimChar(text + i, len, flags, cp)) break;
            i += static_cast<size_t>(len);
        }
        // The ranges overlap, hence memmove; the extra byte carries the terminator along.
        if (i > 0) std::memmove(text, text + i, std::strlen(text + i) + 1);
    }
    if (mode == 1 || mode == 2) {
        size_t i = 0;
        // Start of the trimmable run that is still open, or -1. The scan goes forward because a
        // byte looked at from the end cannot be told apart from a trail byte. In "a b  " the run
        // opens at 1, is dropped at b, opens again at 3, and the text is cut there.
        long run = -1;
        while (text[i]) {
            int32_t len = curLen(f, text + i);
            if (len != 3 && isTrimChar(text + i, len, flags, cp)) {
                if (run < 0) run = static_cast<long>(i);
            } else {
                run = -1;
            }
            i += static_cast<size_t>(len);
        }
        if (run >= 0) text[run] = '\0';
    }
    if (mode == 3) {
        // Compacts in place: w never passes r, so the unread part of the text stays intact.
        size_t r = 0, w = 0;
        while (text[r]) {
            int32_t len = curLen(f, text + r);
            if (len == 3 || !isTrimChar(text + r, len, flags, cp)) {
                std::memmove(text + w, text + r, static_cast<size_t>(len));
                w += static_cast<size_t>(len);
            }
            r += static_cast<size_t>(len);
        }
        text[w] = '\0';
    }
}

// Returns the byte offset of the first match, or -1, and counts the double quotes before it. An
// odd count means the match lies inside an open quotation: for a comma in a"b",c the offset is 4
// and the count 2, so it is outside. Without a match the count covers the whole text.
int32_t FindTextCountingQuotes(const char* text, const char* sought, int32_t* quotes)
{
    if (quotes) *quotes = 0;
    if (!text || !sought || !*text || !*sought) return -1;
    CharLenFunc f = GetCharLenFunc();
    const size_t n = std::strlen(sought);
    int32_t count = 0;
    for (size_t i = 0; text[i];) {
        // Compared at character starts only, so a trail byte equal to the first sought byte cannot
        // begin a false match.
        if (std::strncmp(text + i, sought, n) == 0) {
            if (quotes) *quotes = count;
            return static_cast<int32_t>(i);
        }
        if (text[i] == '"') ++count;
        i += static_cast<size_t>(curLen(f, text + i));
    }
    if (quotes) *quotes = count;
    return -1;
}

int32_t FindText(const char* text, const char* sought) { return FindTextCountingQuotes(text, sought, nullptr); }

// ---- width conversion -------------------------------------------------------

int32_t CharToHalfWidth(char* buf)
{
    // The result is the number of bytes in buf that count. It is 1 for a plain form and 2 both for
    // a voiced kana split into kana and mark and for a character found in neither table, which
    // stays as it was.
    for (int32_t k = 0; k < kWidthFormCount; ++k) {
        if (FullWidthForms[2 * k] == buf[0] && FullWidthForms[2 * k + 1] == buf[1]) {
            buf[0] = HalfWidthForms[k];
            return 1;
        }
    }
    for (int32_t k = 0; k < kVoicedFormCount; ++k) {
        if (VoicedFullForms[2 * k] == buf[0] && VoicedFullForms[2 * k + 1] == buf[1]) {
            buf[0] = VoicedHalfForms[2 * k];
            buf[1] = VoicedHalfForms[2 * k + 1];
            return 2;
        }
    }
    return 2;
}

int32_t CharToFullWidth(char* buf)
{
    // Voiced pairs have to be tried first: ｶ followed by ﾞ must give ガ, while the search below
    // would already accept ｶ alone.
    if (buf[1]) {
        for (int32_t k = 0; k < kVoicedFormCount; ++k) {
            if (VoicedHalfForms[2 * k] == buf[0] && VoicedHalfForms[2 * k + 1] == buf[1]) {
                buf[0] = VoicedFullForms[2 * k];
                buf[1] = VoicedFullForms[2 * k + 1];
                return 2;
            }
        }
    }
    // The first match wins, and the half-width kana occur more than once in the table. ﾜ therefore
    // becomes ワ, not ヮ or ゎ, and hiragana that was narrowed comes back as katakana.
    for (int32_t k = 0; k < kWidthFormCount; ++k) {
        if (HalfWidthForms[k] == buf[0]) {
            buf[0] = FullWidthForms[2 * k];
            buf[1] = FullWidthForms[2 * k + 1];
            return 2;
        }
    }
    return 1;
}

// No character grows here, so dst needs at most the length of src plus the terminator. A null src
// gives an empty text.
void ToHalfWidth(const char* src, char* dst)
{
    if (!dst) return;
    if (!src) {
        *dst = '\0';
        return;
    }
    char* d = dst;
    while (*src) {
        if (SjisCharLen(src) == 2) {
            char b[2] = {src[0], src[1]};
            int32_t r = CharToHalfWidth(b);
            *d++ = b[0];
            if (r == 2) *d++ = b[1];
            src += 2;
        } else {
            *d++ = *src++;
        }
    }
    *d = '\0';
}

// A single byte can become two, so dst may need twice the length of src plus the terminator.
// Characters that already have two bytes are copied unchanged.
void ToFullWidth(const char* src, char* dst)
{
    if (!dst) return;
    if (!src) {
        *dst = '\0';
        return;
    }
    char* d = dst;
    while (*src) {
        if (SjisCharLen(src) == 2) {
            *d++ = *src++;
            *d++ = *src++;
            continue;
        }
        const unsigned char next = u8(src[1]);
        // DE and DF are the half-width voiced and semi-voiced marks. At the end of the text next
        // is the terminator, which is neither.
        const bool mark = next == 0xDE || next == 0xDF;
        char b[2] = {src[0], mark ? src[1] : '\0'};
        if (CharToFullWidth(b) == 2) {
            *d++ = b[0];
            *d++ = b[1];
            src += mark ? 2 : 1;
        } else {
            *d++ = *src++;
        }
    }
    *d = '\0';
}

// ---- EUC-JP <-> Shift-JIS ---------------------------------------------------

int32_t ReplaceCodePair(CodePairTable table, unsigned char pair[2])
{
    if (!table) return 0;
    // The table alternates codes to find and their replacements, and a null in either place ends
    // it. The first match is final; its result is not looked up again. One-byte codes are matched
    // with 0 as their second byte.
    for (size_t i = 0; table[i] && table[i + 1]; i += 2) {
        if (table[i][0] == pair[0] && table[i][1] == pair[1]) {
            pair[0] = table[i + 1][0];
            pair[1] = table[i + 1][1];
            return 1;
        }
    }
    return 0;
}

// The two tables are keyed differently: pairs is searched with the code after conversion to
// Shift-JIS, triples with the two raw bytes that follow 0x8F. A character cut short by the end of
// the text is dropped, and the output ends there.
void EucToSjis(const char* src, char* dst, CodePairTable pairs, CodePairTable triples)
{
    if (!dst) return;
    char* d = dst;
    const char* s = src ? src : "";
    while (*s) {
        const unsigned char c = u8(*s);
        unsigned char pair[2];
        if (c < 0x80) {
            pair[0] = c;
            pair[1] = 0;
            ReplaceCodePair(pairs, pair);
            s += 1;
        } else if (c == 0x8E) {
            if (!s[1]) break;
            pair[0] = u8(s[1]);
            pair[1] = 0;
            ReplaceCodePair(pairs, pair);
            s += 2;
        } else if (c == 0x8F) {
            if (!s[1] || !s[2]) break;
            pair[0] = u8(s[1]);
            pair[1] = u8(s[2]);
            if (!ReplaceCodePair(triples, pair)) {
                // 81 45 is the Shift-JIS middle dot, which stands in for a three-byte character
                // the table does not have.
                pair[0] = 0x81;
                pair[1] = 0x45;
            }
            s += 3;
        } else {
            if (!s[1]) break;
            eucPairToSjis(c, u8(s[1]), pair);
            ReplaceCodePair(pairs, pair);
            s += 2;
        }
        emitPair(d, pair);
    }
    *d = '\0';
}

// Mirrors EucToSjis: pairs is searched with the converted EUC-JP code, extensions with the raw
// Shift-JIS bytes. Half-width kana grow from one byte to two through their 0x8E prefix, so dst may
// need twice the length of src plus the terminator.
void SjisToEuc(const char* src, char* dst, CodePairTable pairs, CodePairTable extensions)
{
    if (!dst) return;
    char* d = dst;
    const char* s = src ? src : "";
    while (*s) {
        const unsigned char c = u8(*s);
        unsigned char pair[2];
        if (c < 0x80) {
            pair[0] = c;
            pair[1] = 0;
            ReplaceCodePair(pairs, pair);
            s += 1;
        } else if (c >= 0xA0 && c <= 0xDF) {
            pair[0] = 0x8E;
            pair[1] = c;
            ReplaceCodePair(pairs, pair);
            s += 1;
        } else {
            if (!s[1]) break;
            const unsigned code = c * 256u + u8(s[1]);
            // The arithmetic stops being valid here: lead byte 0xF0 would give row 0x7F or 0x80,
            // past the last JIS row 0x7E. Such codes convert through the table alone.
            if (code < 0xF040) {
                sjisPairToEuc(c, u8(s[1]), pair);
                ReplaceCodePair(pairs, pair);
            } else {
                pair[0] = c;
                pair[1] = u8(s[1]);
                if (!ReplaceCodePair(extensions, pair)) {
                    // A1 A6 is the middle dot in EUC-JP, the same substitute as in the other
                    // direction.
                    pair[0] = 0xA1;
                    pair[1] = 0xA6;
                }
            }
            s += 2;
        }
        emitPair(d, pair);
    }
    *d = '\0';
}

// ---- character cells --------------------------------------------------------

int32_t SplitCharCells(const char* text, CharCell* cells, int32_t endFlag)
{
    if (!cells) return 0;
    // Done first so that null or empty text still leaves a terminated list. With endFlag set, the
    // array needs one cell more than the text has characters.
    cells[0] = CharCell{0, 0};
    int32_t n = SplitCharCells(text, cells);
    if (endFlag) cells[n] = CharCell{0, 0};
    return n;
}

// Writes no end cell. CountCharCells stops at the first cell with both bytes 0, so a list meant
// for it has to come from the form with endFlag, or be ended by the caller.
int32_t SplitCharCells(const char* text, CharCell* cells)
{
    if (!cells || !text) return 0;
    int32_t n = 0;
    while (*text) {
        if (SjisCharLen(text) == 2) {
            cells[n++] = CharCell{u8(text[0]), u8(text[1])};
            text += 2;
        } else {
            cells[n++] = CharCell{u8(text[0]), 0};
            text += 1;
        }
    }
    return n;
}

int32_t CountCharCells(const CharCell* cells)
{
    if (!cells) return 0;
    int32_t n = 0;
    while (cells[n].lead || cells[n].trail) ++n;
    return n;
}

// ---- small helpers ----------------------------------------------------------

int32_t SjisByteLength(const char* text)
{
    if (!text) return 0;
    int32_t n = 0;
    while (text[n]) n += SjisCharLen(text + n);
    return n;
}

void TruncateToBytes(char* text, int32_t maxBytes)
{
    if (!text) return;
    if (maxBytes < 0) maxBytes = 0;
    int32_t i = 0;
    while (text[i]) {
        int32_t len = SjisCharLen(text + i);
        // Cuts before a character that would not fit whole. Three two-byte characters with a limit
        // of 5 are cut at 4, not in the middle of the third.
        if (i + len > maxBytes) {
            text[i] = '\0';
            return;
        }
        i += len;
    }
}

int32_t NormalizeDashes(char* text)
{
    if (!text) return 0;
    for (char* p = text; *p;) {
        if (SjisCharLen(p) == 2) {
            // Every replacement is as long as what it replaces, which is what allows the text to
            // be changed in place.
            const unsigned code = u8(p[0]) * 256u + u8(p[1]);
            switch (code) {
            case 0x8150:  // ￣
            case 0x8151:  // ＿
            case 0x815B:  // ー
            case 0x815C:  // ―
            case 0x815D:  // ‐
            case 0x849F:
            case 0x84AA:
                p[0] = static_cast<char>(0x81);
                p[1] = static_cast<char>(0x7C);  // －
                break;
            case 0x8395:  // ヵ
                // Both small kana share the lead byte 0x83 with their replacements, so only the
                // trail byte changes.
                p[1] = static_cast<char>(0x4A);  // カ
                break;
            case 0x8396:  // ヶ
                p[1] = static_cast<char>(0x50);  // ケ
                break;
            default: break;
            }
            p += 2;
        } else {
            // 0xB0 is the half-width long vowel mark. Testing it here is sound because two-byte
            // characters, whose trail byte may also be 0xB0, were handled above.
            if (u8(*p) == 0xB0 || *p == '_') *p = '-';
            ++p;
        }
    }
    return 0;
}

void GetCharClasses(const char* text, int32_t* flags, uint32_t* symbolMask)
{
    int32_t fl = 0;
    uint32_t mask = 0;
    for (const char* p = text ? text : ""; *p;) {
        const unsigned char c = u8(*p);
        // The trail byte is stepped over with its lead, as it may fall in the range of ASCII
        // letters and would otherwise set their flags.
        if ((c >= 0x80 && c <= 0x9F) || c >= 0xE0) {
            fl |= kClassTwoByte;
            p += p[1] ? 2 : 1;
            continue;
        }
        fl |= kClassOneByte;
        if (c >= '0' && c <= '9') fl |= kClassDigit;
        else if (c >= 'A' && c <= 'Z') fl |= kClassUpper;
        else if (c >= 'a' && c <= 'z') fl |= kClassLower;
        else if (c >= 0xA1 && c <= 0xDF) fl |= kClassHalfKana;
        int bit = -1;
        if (c >= 0x20 && c <= 0x2F) bit = c - 0x20;
        else if (c >= 0x3A && c <= 0x40) bit = c - 0x2A;
        else if (c >= 0x5B && c <= 0x60) bit = c - 0x44;
        else if (c >= 0x7B && c <= 0x7E) bit = c - 0x60;
        if (bit >= 0) {
            fl |= kClassSymbol;
            mask |= 1u << bit;
        }
        ++p;
    }
    if (flags) *flags = fl;
    if (symbolMask) *symbolMask = mask;
}

// Sum modulo 256: start 0xF0 plus a byte 0x20 gives 0x10. Passing one result as the next start
// continues the sum over several blocks. Null data or a length below 1 returns start.
unsigned char Sum8(unsigned char start, const void* data, int32_t length)
{
    unsigned v = start;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (int32_t i = 0; p && i < length; ++i) v += p[i];
    return static_cast<unsigned char>(v);
}

// Chains through start like Sum8. The order of the bytes has no influence on the result.
unsigned char Xor8(unsigned char start, const void* data, int32_t length)
{
    unsigned char v = start;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (int32_t i = 0; p && i < length; ++i) v ^= p[i];
    return v;
}

void SumAndXor8(const char* text, unsigned char* sum, unsigned char* xorOut)
{
    const int32_t n = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    if (sum) *sum = Sum8(0, text, n);
    if (xorOut) *xorOut = Xor8(0, text, n);
}

// '0' and every character that is no hex digit give 0, so malformed text yields zero digits
// instead of an error.
int32_t GuidHexValue(char c)
{
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Expects the 38-character form with braces and dashes, but reads fixed positions and does not
// check the punctuation. Text without the opening brace would be read one place off.
void GuidTextToBytes(const char* text, unsigned char out[16])
{
    if (!out) return;
    const size_t len = text ? strnlen(text, 38) : 0;
    // Positions past the end read as '0', so short or null text fills the remaining bytes with
    // zeros.
    auto at = [&](size_t i) { return i < len ? text[i] : '0'; };
    auto byteAt = [&](size_t i) {
        return static_cast<unsigned char>(GuidHexValue(at(i)) * 16 + GuidHexValue(at(i + 1)));
    };
    // Position of the high digit of each output byte. The first three groups are stored lowest
    // byte first and the rest in text order: {12345678-... gives 78 56 34 12, from positions 7, 5,
    // 3 and 1.
    static const unsigned char kPos[16] = {7, 5, 3, 1, 12, 10, 17, 15, 20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 16; ++i) out[i] = byteAt(kPos[i]);
}
