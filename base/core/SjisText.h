// Shift-JIS (and for a few functions EUC-JP) text functions of the library:
// character length and code page, trimming, searching by whole characters,
// full-width/half-width conversion, EUC-JP <-> Shift-JIS, character cells,
// dash normalisation, character classes, byte checksums, cutting at a
// character boundary, GUID texts. The CLibString forms are in LibString.h.
//
// All work on NUL-terminated byte texts and never read past the NUL: a lone
// lead byte right before the NUL counts as a one-byte character.
//
// Character length: SjisCharLen (1 below 0x80 and 0xA0-0xDF, else 2),
// EucCharLen (1 below 0x80, 3 for 0x8F, 0x80000002 for 0x8E: take the
// value & 0x7FFFFFFF, 2 otherwise); 0 at the NUL. The current code page
// (0 Shift-JIS, the start; 1 EUC-JP) is process-wide: set it once at start.
// Trimming and searching follow the current code page; everything else
// always uses the Shift-JIS classes.
#pragma once
#include <cstdint>

using CharLenFunc = int32_t (*)(const char* p);

// A byte that is a character of its own (below 0x80, or 0xA0-0xDF); any
// other byte leads a two-byte character, the byte after it its trail. The
// one statement of the rule for the Shift-JIS walks of the library and the
// full-text index.
constexpr bool SjisSingleByte(uint8_t b) { return b < 0x80 || (b >= 0xA0 && b <= 0xDF); }

int32_t SjisCharLen(const char* p);
int32_t EucCharLen(const char* p);
// Selects code page 0 or 1 (other ids change nothing); returns the current
// character-length function.
CharLenFunc SetCodePage(int32_t id);
// The current function; its id goes to *id when given.
CharLenFunc GetCharLenFunc(int32_t* id = nullptr);

// ---- trimming and searching -------------------------------------------------

// Trim flag bits.
enum : int32_t {
    kTrimSpace = 0x01,
    kTrimTab = 0x02,
    kTrimFullSpace = 0x04,  // 81 40 (Shift-JIS) or A1 A1 (EUC-JP)
    kTrimCrLf = 0x08,
    kTrimComma = 0x10,
    kTrimCr = 0x20,
    kTrimDel = 0x80,
};

// In place: mode 0 the front, 1 the end, 2 both, 3 every trim character
// anywhere; other modes and NULL nothing.
void TrimText(char* text, int32_t mode, int32_t flags);

// Byte offset of the first occurrence of sought starting at a character
// start, or -1 (also for NULL or empty arguments). *quotes (when given)
// receives the number of '"' characters passed before the hit.
int32_t FindTextCountingQuotes(const char* text, const char* sought, int32_t* quotes);
int32_t FindText(const char* text, const char* sought);

// ---- width conversion -------------------------------------------------------

// 222 two-byte full-width forms + a zero pair, and their 222 one-byte forms
// + a zero byte; entry k corresponds to entry k. Where a one-byte form occurs
// twice, the first entry (katakana, ASCII) wins in lookups.
extern const char FullWidthForms[446];
extern const char HalfWidthForms[223];
// 51 voiced kana + a zero pair, and their pairs of half-width kana and
// a voicing mark + a zero pair.
extern const char VoicedFullForms[104];
extern const char VoicedHalfForms[104];
constexpr int32_t kWidthFormCount = 222;
constexpr int32_t kVoicedFormCount = 51;

// buf holds a two-byte character. A full-width form becomes its one-byte form
// in buf[0] (result 1); a voiced kana becomes its two-byte half form (2);
// anything else stays (2).
int32_t CharToHalfWidth(char* buf);
// buf = {one-byte character, voicing mark 0xDE/0xDF or 0}. With a mark, a
// matching voiced pair becomes the voiced kana (2); else a half-width form
// becomes its two-byte form (2); else unchanged (1).
int32_t CharToFullWidth(char* buf);
// dst needs as many bytes as src (with its NUL).
void ToHalfWidth(const char* src, char* dst);
// A one-byte character takes a following 0xDE/0xDF mark with it.
// dst needs 2 * strlen(src) + 1 bytes.
void ToFullWidth(const char* src, char* dst);

// ---- EUC-JP <-> Shift-JIS ---------------------------------------------------

// Replacement table: pointers in pairs {from, to}, each to two bytes, ended
// by a NULL pointer. May itself be NULL.
using CodePairTable = const unsigned char* const*;
// Replaces pair by the "to" of the first entry whose "from" equals it: 1;
// else 0 (also for a NULL table).
int32_t ReplaceCodePair(CodePairTable table, unsigned char pair[2]);
// EUC-JP to Shift-JIS; the triple table maps the two bytes after 0x8F
// (no entry: "・"). dst needs strlen(src) + 1 bytes, or 2 * strlen(src) + 1
// when the pair table turns one-byte characters into two.
void EucToSjis(const char* src, char* dst, CodePairTable pairs, CodePairTable triples);
// Shift-JIS to EUC-JP; codes from 0xF040 go through the extension table
// (no entry: "・" A1 A6). dst needs 2 * strlen(src) + 1 bytes.
void SjisToEuc(const char* src, char* dst, CodePairTable pairs, CodePairTable extensions);

// ---- character cells --------------------------------------------------------

struct CharCell {
    unsigned char lead;
    unsigned char trail;  // 0 for a one-byte character
};

// One cell per character. This form zeroes the first cell first and, with
// endFlag, writes a zero cell after the last. Returns the character count.
int32_t SplitCharCells(const char* text, CharCell* cells, int32_t endFlag);
// The same without zeroing anything.
int32_t SplitCharCells(const char* text, CharCell* cells);
// Cells before the first zero cell; 0 for NULL.
int32_t CountCharCells(const CharCell* cells);

// ---- small helpers ----------------------------------------------------------

// Length stepping by whole characters.
int32_t SjisByteLength(const char* text);
// Cuts before the first character that would end beyond maxBytes.
void TruncateToBytes(char* text, int32_t maxBytes);
// In place: ｰ and '_' -> '-'; ￣ ＿ ー ― ‐ and 84 9F, 84 AA -> －;
// ヵ -> カ, ヶ -> ケ. Returns 0.
int32_t NormalizeDashes(char* text);

// Class flags of GetCharClasses.
enum : int32_t {
    kClassDigit = 0x01,
    kClassUpper = 0x02,
    kClassLower = 0x04,
    kClassHalfKana = 0x08,
    kClassSymbol = 0x10,
    kClassOneByte = 0x40,
    kClassTwoByte = 0x80,
};
// ORs the classes of the text's characters into *flags and the ASCII symbols
// met into *symbolMask (bit c-0x20 for 0x20-0x2F, c-0x2A for 0x3A-0x40,
// c-0x44 for 0x5B-0x60, c-0x60 for 0x7B-0x7E); either may be NULL.
void GetCharClasses(const char* text, int32_t* flags, uint32_t* symbolMask);

unsigned char Sum8(unsigned char start, const void* data, int32_t length);
unsigned char Xor8(unsigned char start, const void* data, int32_t length);
// Both over the text's bytes (without the NUL), each stored when asked.
void SumAndXor8(const char* text, unsigned char* sum, unsigned char* xorOut);

// The 38-character registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// to the in-memory GUID layout (first three fields little-endian).
// Characters are not checked; a shorter text reads as '0' past its end.
void GuidTextToBytes(const char* text, unsigned char out[16]);
// 1-9, 10-15 for A-F/a-f; 0 for '0' and anything else.
int32_t GuidHexValue(char c);
