// Group 4 coder. Each row is first reduced to its changing elements (the
// positions where the colour differs from the pixel before, the pixel before
// pixel 0 being white), found a 64-bit word at a time; the two-dimensional
// coding then walks the changing elements of the coding row and of the
// reference row (the row coded before, white for the first row) with the
// mode rules of T.6: pass mode when b2 lies left of a1, vertical mode when
// |a1 - b1| <= 3, horizontal mode otherwise.
#include "dib/G4Encoder.h"

#include "base/core/MemPool.h"

#include <cstring>

namespace {

struct Code {
    uint16_t bits;  // right-aligned
    uint8_t len;
};

// Code tables of ITU-T T.4, written as their bit strings.
constexpr const char* kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

constexpr const char* kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

// Make-up codes 64, 128, ... 1728 (27 entries).
constexpr const char* kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

constexpr const char* kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// Extended make-up codes 1792, 1856, ... 2560 (13 entries), both colours.
constexpr const char* kExtMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

constexpr Code Parse(const char* s)
{
    Code c{0, 0};
    for (; *s; ++s) {
        c.bits = static_cast<uint16_t>((c.bits << 1) | (*s == '1' ? 1 : 0));
        ++c.len;
    }
    return c;
}

template <size_t N>
constexpr void ParseAll(const char* const (&src)[N], Code (&dst)[N])
{
    for (size_t i = 0; i < N; ++i)
        dst[i] = Parse(src[i]);
}

struct Tables {
    Code term[2][64];
    Code makeup[2][27];
    Code ext[13];
    constexpr Tables() : term{}, makeup{}, ext{}
    {
        ParseAll(kWhiteTerm, term[0]);
        ParseAll(kBlackTerm, term[1]);
        ParseAll(kWhiteMakeup, makeup[0]);
        ParseAll(kBlackMakeup, makeup[1]);
        ParseAll(kExtMakeup, ext);
    }
};
constexpr Tables kTables;

constexpr Code kPass{0b0001, 4};
constexpr Code kHoriz{0b001, 3};
// Vertical codes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr Code kVert[7] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3}, {0b1, 1},
                           {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};
constexpr Code kEol{0b000000000001, 12};

// Program-wide coder state.
struct G4Encoder {
    uint8_t* buffer = nullptr;
    int64_t size = 0;
    int64_t growth = 0;
    int64_t pos = 0;   // bytes written
    uint64_t acc = 0;  // bits not yet written, the newest in the low bits
    int nacc = 0;      // how many (0..31 between calls)
};
G4Encoder g_coder;

bool Grow(int64_t need)
{
    int64_t newSize = g_coder.size;
    while (newSize < need)
        newSize += g_coder.growth;
    if (newSize > INT32_MAX) {
        MemFree(g_coder.buffer);
        g_coder.buffer = nullptr;
        return false;
    }
    uint8_t* b = MemAlloc(static_cast<int32_t>(newSize));
    if (!b) {
        MemFree(g_coder.buffer);
        g_coder.buffer = nullptr;
        return false;
    }
    std::memcpy(b, g_coder.buffer, size_t(g_coder.pos));
    MemFree(g_coder.buffer);
    g_coder.buffer = b;
    g_coder.size = newSize;
    return true;
}

inline bool PutBits(unsigned bits, int len)
{
    g_coder.acc = (g_coder.acc << len) | bits;
    g_coder.nacc += len;
    if (g_coder.nacc >= 32) {
        if (g_coder.pos + 4 > g_coder.size && !Grow(g_coder.pos + 4))
            return false;
        const uint32_t v = static_cast<uint32_t>(g_coder.acc >> (g_coder.nacc - 32));
        uint8_t* p = g_coder.buffer + g_coder.pos;
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
        g_coder.pos += 4;
        g_coder.nacc -= 32;
    }
    return true;
}

inline bool Put(const Code& c) { return PutBits(c.bits, c.len); }

// A run in colour (0 white, 1 black): 2560 make-ups while longer than 2560,
// then the make-up of its multiple of 64, then the terminating code.
bool PutRun(int run, int colour)
{
    while (run > 2560) {
        if (!Put(kTables.ext[12]))
            return false;
        run -= 2560;
    }
    if (run >= 64) {
        const int m = run / 64;
        if (!Put(m <= 27 ? kTables.makeup[colour][m - 1] : kTables.ext[m - 28]))
            return false;
        run -= m * 64;
    }
    return Put(kTables.term[colour][run]);
}

// First pixel at or after x (x < width) whose colour differs from colour;
// width when none. Never reads past the row's (width + 7) / 8 bytes.
inline int NextChange(const uint8_t* row, int x, int width, int colour)
{
    const int nbytes = (width + 7) >> 3;
    const unsigned flip = colour ? 0xFFu : 0u;
    int bi = x >> 3;
    unsigned b = ((row[bi] ^ flip) & 0xFFu) & (0xFFu >> (x & 7));
    if (b) {
        const int p = (bi << 3) + __builtin_clz(b) - 24;
        return p < width ? p : width;
    }
    ++bi;
    const uint64_t flip64 = colour ? ~uint64_t(0) : 0;
    while (bi + 8 <= nbytes) {
        uint64_t w;
        std::memcpy(&w, row + bi, 8);
        w = __builtin_bswap64(w) ^ flip64;
        if (w) {
            const int p = (bi << 3) + __builtin_clzll(w);
            return p < width ? p : width;
        }
        bi += 8;
    }
    for (; bi < nbytes; ++bi) {
        b = (row[bi] ^ flip) & 0xFFu;
        if (b) {
            const int p = (bi << 3) + __builtin_clz(b) - 24;
            return p < width ? p : width;
        }
    }
    return width;
}

// Changing elements of a row, followed by three copies of width.
void FindChanges(const uint8_t* row, int width, int* out)
{
    int n = 0;
    int colour = 0;
    int x = 0;
    for (;;) {
        x = NextChange(row, x, width, colour);
        if (x >= width)
            break;
        out[n++] = x;
        colour ^= 1;
    }
    out[n] = out[n + 1] = out[n + 2] = width;
}

// Codes one row given the changing elements of the reference row (ref) and
// of the coding row (cur).
bool EncodeRow(const int* ref, const int* cur, int width)
{
    int a0 = -1;  // the imaginary white pixel before pixel 0
    int colour = 0;
    int ri = 0;  // first reference change right of a0
    int ci = 0;  // first coding change right of a0
    for (;;) {
        while (ref[ri] <= a0)
            ++ri;
        // b1: the first reference change right of a0 to the colour opposite
        // a0's. Changes alternate, even ones to black: its index has the
        // parity of a0's colour.
        const int bi = ri + ((ri & 1) != colour ? 1 : 0);
        const int b1 = ref[bi];
        const int b2 = ref[bi + 1];
        while (cur[ci] <= a0)
            ++ci;
        const int a1 = cur[ci];
        if (b2 < a1) {
            if (!Put(kPass))
                return false;
            a0 = b2;
            continue;
        }
        const int d = a1 - b1;
        if (d >= -3 && d <= 3) {
            if (!Put(kVert[d + 3]))
                return false;
            a0 = a1;
            colour ^= 1;
        } else {
            const int a2 = cur[ci + 1];
            const int start = a0 < 0 ? 0 : a0;
            if (!Put(kHoriz) || !PutRun(a1 - start, colour) || !PutRun(a2 - a1, colour ^ 1))
                return false;
            a0 = a2;
        }
        if (a0 >= width)
            return true;
    }
}

}  // namespace

void ReleaseG4Buffer()
{
    if (g_coder.buffer)
        MemFree(g_coder.buffer);
    g_coder.buffer = nullptr;
}

int EncodeG4(const uint8_t* bits, int width, int stride, int height, int topDown, uint8_t** out,
             int32_t* length)
{
    if (out)
        *out = nullptr;
    if (length)
        *length = 0;
    // A buffer still held from an earlier call is freed, not leaked.
    ReleaseG4Buffer();
    if (!bits || !out || !length || width < 1 || width > 65535 || height < 1 || height > 65535 ||
        stride < (width + 7) / 8)
        return kG4BadSize;

    int64_t size = int64_t(stride) * height / 4;
    if (size & 1)
        ++size;
    if (size < 2)
        size = 2;
    if (size > INT32_MAX)
        return kG4NoMemory;
    g_coder = G4Encoder{};
    g_coder.buffer = MemAlloc(static_cast<int32_t>(size));
    if (!g_coder.buffer)
        return kG4NoMemory;
    g_coder.size = size;
    g_coder.growth = size;

    const int32_t changesBytes = static_cast<int32_t>((int64_t(width) + 4) * int64_t(sizeof(int)));
    int* changesA = reinterpret_cast<int*>(MemAlloc(changesBytes));
    int* changesB = reinterpret_cast<int*>(MemAlloc(changesBytes));
    if (!changesA || !changesB) {
        MemFree(reinterpret_cast<uint8_t*>(changesA));
        MemFree(reinterpret_cast<uint8_t*>(changesB));
        ReleaseG4Buffer();
        return kG4NoMemory;
    }
    int* ref = changesA;
    int* cur = changesB;
    ref[0] = ref[1] = ref[2] = width;  // the white row above the first

    int result = kG4Ok;
    for (int r = 0; r < height; ++r) {
        const int memRow = topDown ? r : height - 1 - r;
        FindChanges(bits + int64_t(memRow) * stride, width, cur);
        if (!EncodeRow(ref, cur, width)) {
            result = kG4RowFailed;
            break;
        }
        int* t = ref;
        ref = cur;
        cur = t;
    }
    MemFree(reinterpret_cast<uint8_t*>(changesA));
    MemFree(reinterpret_cast<uint8_t*>(changesB));
    if (result != kG4Ok) {
        ReleaseG4Buffer();
        return result;
    }

    // EOFB, then zero bits up to a multiple of 16 bits of the whole output.
    bool ok = Put(kEol) && Put(kEol);
    if (ok) {
        const int64_t total = g_coder.pos * 8 + g_coder.nacc;
        const int pad = int((16 - total % 16) % 16);
        ok = PutBits(0, pad);
    }
    if (ok && g_coder.nacc > 0) {
        // nacc is a multiple of 8 here: write the remaining whole bytes.
        const int n = g_coder.nacc / 8;
        if (g_coder.pos + n > g_coder.size && !Grow(g_coder.pos + n)) {
            ok = false;
        } else {
            for (int i = n - 1; i >= 0; --i)
                g_coder.buffer[g_coder.pos++] = uint8_t(g_coder.acc >> (8 * i));
            g_coder.nacc = 0;
        }
    }
    if (!ok) {
        ReleaseG4Buffer();
        return kG4EndFailed;
    }
    *out = g_coder.buffer;
    *length = static_cast<int32_t>(g_coder.pos);
    return kG4Ok;
}
