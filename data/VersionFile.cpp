/*
 * Reads, checks, builds and writes the small scrambled file that holds the program's version.
 * Writing formats the numbers into a fixed 13-byte text, scrambles it and takes the check bytes
 * from the scrambled form. Reading goes the other way: check bytes first, then unscrambling, then
 * a test of each character, and only then are the numbers taken from fixed positions. Both sides
 * must agree on the text width, the field positions and the order of scrambling and checking.
 */
#include "data/VersionFile.h"

#include <cstdio>
#include <cstring>

#include "base/core/DateTime.h"
#include "base/core/Scramble.h"
#include "base/core/SjisText.h"
#include "base/core/WinFile.h"

namespace {

// The three double-byte stage marks of a version text.
const char kMarkBeta[] = "β";
const char kMarkAlpha[] = "α";
const char kMarkTest[] = "試";

// Reads two bytes, so the caller must make sure that p[1] still belongs to the text.
bool IsStageMark(const unsigned char* p)
{
    for (const char* mark : {kMarkBeta, kMarkAlpha, kMarkTest}) {
        if (p[0] == static_cast<unsigned char>(mark[0]) && p[1] == static_cast<unsigned char>(mark[1]))
            return true;
    }
    return false;
}

void CheckBytes(const unsigned char* text, unsigned char* sum, unsigned char* xorOut)
{
    unsigned s = 0, x = 0;
    for (int i = 0; i < kVersionTextBytes; ++i) {
        s += text[i];
        x ^= text[i];
    }
    *sum = static_cast<unsigned char>(s & 0xFF);
    *xorOut = static_cast<unsigned char>(x);
}

// The decimal at text[pos]: leading blanks skipped, digits up to the first
// other byte (at most to the end of the 13 bytes).
int32_t DecimalAt(const char* text, int pos)
{
    while (pos < kVersionTextBytes && text[pos] == ' ') ++pos;
    int32_t value = 0;
    while (pos < kVersionTextBytes && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        // Stopping here keeps a long digit run from overflowing; the callers refuse anything above
        // 99 anyway.
        if (value > 1000) break;  // already out of range
        ++pos;
    }
    return value;
}

}  // namespace

int32_t ReadVersionFile(const char* path, char* text)
{
    text[0] = '\0';
    unsigned char raw[kVersionFileBytes];
    // A file shorter than 21 bytes is not a read error: the missing bytes stay zero and the checks
    // below decide.
    std::memset(raw, 0, sizeof raw);
    {
        CWinFile file;
        if (!file.Open(path, 2)) return 1;
        if (file.Read(raw, kVersionFileBytes) < 0) return 2;
        file.Close();
    }
    unsigned char sum, x;
    // The sums cover the bytes as stored, so this must come before ScrambleBuffer changes them in
    // place.
    CheckBytes(raw + 8, &sum, &x);
    if (sum != raw[6] || x != raw[7]) return 3;

    int32_t seed;
    uint16_t start;
    std::memcpy(&seed, raw, 4);
    std::memcpy(&start, raw + 4, 2);
    unsigned char* t = raw + 8;
    // The writer makes the same call with the same seed and start; running it again brings the
    // text back.
    ScrambleBuffer(t, kVersionTextBytes, static_cast<uint32_t>(seed), start);

    for (int i = 0; i < kVersionTextBytes;) {
        const unsigned char c = t[i];
        // A text that was padded with NULs when written is therefore refused on reading.
        if (c == 0) return 3;
        if (SjisSingleByte(c)) {
            if (!((c >= '0' && c <= '9') || c == ' ' || c == '.')) return 3;
            ++i;
        } else {
            // A double-byte character must end inside the 13 bytes.
            if (i + 1 >= kVersionTextBytes || !IsStageMark(t + i)) return 3;
            i += 2;
        }
    }
    // The caller's buffer is filled only once all 13 bytes have passed.
    std::memcpy(text, t, kVersionTextBytes);
    text[kVersionTextBytes] = '\0';
    return 0;
}

int32_t ParseVersion(const char* path, int32_t* major, int32_t* minor, int32_t* patch,
                     int32_t* stage, int32_t* build)
{
    char text[kVersionTextBytes + 1];
    const int32_t rc = ReadVersionFile(path, text);
    if (rc != 0) return rc;
    // The fields start at 0, 3 and 6: "12.03.04" gives 12, 3 and 4. A leading blank, as in "
    // 1.02.03", is skipped.
    const int32_t a = DecimalAt(text, 0), b = DecimalAt(text, 3), c = DecimalAt(text, 6);
    if (a > 99 || b > 99 || c > 99) return 3;
    *major = a;
    *minor = b;
    *patch = c;
    const unsigned char* mark = reinterpret_cast<const unsigned char*>(text + 9);
    auto is = [mark](const char* m) {
        return mark[0] == static_cast<unsigned char>(m[0]) && mark[1] == static_cast<unsigned char>(m[1]);
    };
    int32_t st;
    if (is(kMarkBeta)) st = kStageBeta;
    else if (is(kMarkAlpha)) st = kStageAlpha;
    else if (is(kMarkTest)) st = kStageTest;
    else {
        *stage = kStageRelease;
        *build = 0;
        return 0;
    }
    // The build follows the two-byte mark at 9 and 10. The first three numbers are already stored
    // by now, so the outputs count only when the result is 0.
    const int32_t d = DecimalAt(text, 11);
    if (d > 99) return 3;
    *stage = st;
    *build = d;
    return 0;
}

int32_t WriteVersionFile(const char* path, const char* text)
{
    unsigned char t[kVersionTextBytes];
    std::memset(t, 0, sizeof t);
    const size_t n = strnlen(text, kVersionTextBytes);
    std::memcpy(t, text, n);

    CDateTime now;
    now.SetNow();
    // 12 March gives 3 * 31 + 12 = 105. The seed need not be unique, as it is stored in the file
    // for the reader.
    const int32_t seed = now.month * 31 + now.day;
    // At most 59 * 60 + 59 = 3599, which fits 16 bits.
    const uint16_t start = static_cast<uint16_t>(now.minute * 60 + now.second);
    ScrambleBuffer(t, kVersionTextBytes, static_cast<uint32_t>(seed), start);
    unsigned char check[2];
    CheckBytes(t, &check[0], &check[1]);

    CWinFile file;
    if (!file.Open(path, 3)) return 1;
    // The order of the writes is the file layout: seed at 0, start at 4, check bytes at 6 and 7,
    // text at 8.
    if (!file.Write(&seed, 4)) return 2;
    if (!file.Write(&start, 2)) return 3;
    if (!file.Write(&check[0], 1) || !file.Write(&check[1], 1)) return 4;
    if (!file.Write(t, kVersionTextBytes)) return 5;
    file.Close();
    return 0;
}

int32_t FormatVersionText(char* text, int32_t major, int32_t minor, int32_t patch, int32_t stage,
                          int32_t build)
{
    text[0] = '\0';
    // Two digits at most keep each field at its fixed position; 100 would shift all that follows
    // and break the 13 bytes.
    auto ok = [](int32_t v) { return v >= 0 && v <= 99; };
    if (!ok(major) || !ok(minor) || !ok(patch)) return 0;
    const char* mark = nullptr;
    switch (stage) {
    case kStageTest: mark = kMarkTest; break;
    case kStageAlpha: mark = kMarkAlpha; break;
    case kStageBeta: mark = kMarkBeta; break;
    case kStageRelease:
        // Eight characters and five blanks make up the 13 bytes; the build is not looked at for a
        // release.
        std::snprintf(text, kVersionTextBytes + 1, "%2d.%02d.%02d     ", major, minor, patch);
        return 1;
    default:
        // An unknown stage still counts as success, so MakeVersionFile goes on to write a text of
        // 13 NULs.
        return 1;
    }
    if (!ok(build)) return 0;
    std::snprintf(text, kVersionTextBytes + 1, "%2d.%02d.%02d.%s%02d", major, minor, patch, mark, build);
    return 1;
}

int32_t MakeVersionFile(const char* path, int32_t major, int32_t minor, int32_t patch,
                        int32_t stage, int32_t build)
{
    char text[kVersionTextBytes + 1];
    if (!FormatVersionText(text, major, minor, patch, stage, build)) return 6;
    return WriteVersionFile(path, text);
}
