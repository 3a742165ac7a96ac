#include "base/core/Wildcard.h"

#include "base/core/SjisText.h"

#include <cstring>
#include <vector>

namespace {

// The characters of a text as codes (see FoldCharCode), folded.
std::vector<unsigned> Codes(const char* text, size_t bytes)
{
    std::vector<unsigned> out;
    out.reserve(bytes);
    size_t i = 0;
    while (i < bytes) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int len = SjisCharLen(text + i);
        if (len == 2 && i + 1 < bytes) {
            out.push_back(FoldCharCode((c << 8) | static_cast<unsigned char>(text[i + 1])));
            i += 2;
        } else {
            out.push_back(FoldCharCode(c));
            i += 1;
        }
    }
    return out;
}

constexpr unsigned kStar = '*';
constexpr unsigned kQuestion = '?';

// Classic two-pointer match with one backtrack point for the last '*'.
bool Match(const std::vector<unsigned>& p, size_t pn, const std::vector<unsigned>& n)
{
    size_t pi = 0, ni = 0;
    size_t starP = size_t(-1), starN = 0;
    while (ni < n.size()) {
        if (pi < pn && (p[pi] == kQuestion || p[pi] == n[ni]) && p[pi] != kStar) {
            ++pi;
            ++ni;
        } else if (pi < pn && p[pi] == kStar) {
            starP = pi++;
            starN = ni;
        } else if (starP != size_t(-1)) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == kStar) ++pi;
    return pi == pn;
}

}  // namespace

unsigned FoldCharCode(unsigned code)
{
    if (code >= 'a' && code <= 'z') return code - 0x20;
    if (code < 0x100) return code;
    // Full-width Latin: ａ 8281 .. ｚ 829A -> Ａ 8260 .. Ｚ 8279.
    if (code >= 0x8281 && code <= 0x829A) return code - 0x21;
    // Greek: α 83BF .. ω 83D6 -> Α 839F .. Ω 83B6.
    if (code >= 0x83BF && code <= 0x83D6) return code - 0x20;
    // Cyrillic: а 8470 .. 847E, 8480 .. 8491 -> А 8440 .. 8460 (7F is no
    // trail byte).
    if (code >= 0x8470 && code <= 0x847E) return code - 0x30;
    if (code >= 0x8480 && code <= 0x8491) return code - 0x31;
    // Small Roman numerals ⅰ .. ⅹ (two code ranges) -> Ⅰ 8754 .. Ⅹ 875D.
    if (code >= 0xEEEF && code <= 0xEEF8) return 0x8754 + (code - 0xEEEF);
    if (code >= 0xFA40 && code <= 0xFA49) return 0x8754 + (code - 0xFA40);
    return code;
}

int MatchWildcard(const char* pattern, const char* name)
{
    if (!pattern || !name) return 0;
    const std::vector<unsigned> p = Codes(pattern, std::strlen(pattern));
    const std::vector<unsigned> n = Codes(name, std::strlen(name));
    if (Match(p, p.size(), n)) return 1;
    const size_t m = p.size();
    if (m >= 2 && p[m - 2] == '.' && p[m - 1] == kStar && Match(p, m - 2, n)) return 1;
    if (m >= 1 && p[m - 1] == '.') {
        bool dot = false;
        for (unsigned c : n) dot = dot || c == '.';
        if (!dot && Match(p, m - 1, n)) return 1;
    }
    return 0;
}
