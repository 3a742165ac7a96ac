/*
 * Finds, changes, combines and stores bits packed into a byte array. The free scans work on a
 * plain pointer and length, and the class wraps them with a buffer it either owns or borrows,
 * checking that there is a buffer before it calls them. Single-bit and whole-set operations act on
 * that buffer in place, while the copy, AND, OR and XOR forms all pass through CombineBytes.
 * Loading reads into a new buffer and swaps it in only once every byte has arrived; saving writes
 * a 16-byte header followed by the raw bytes.
 */
#include "base/core/BitSet.h"

#include <cstring>

#include "base/core/WinFile.h"

namespace {

// Bits set in each byte value.
struct PopTable {
    // Indexed directly by a byte, so 256 entries cover every value and a lookup needs no range
    // check.
    BYTE n[256];
    constexpr PopTable() : n()
    {
        for (int v = 0; v < 256; ++v) {
            int c = 0;
            // For v = 13 (binary 1101) the shifts pick out 1, 0, 1, 1 and then zeros, so the entry
            // is 3.
            for (int b = 0; b < 8; ++b) c += (v >> b) & 1;
            n[v] = static_cast<BYTE>(c);
        }
    }
};
constexpr PopTable kPop;

inline bool bitAt(const BYTE* data, int32_t k) { return (data[k >> 3] >> (k & 7)) & 1; }

inline uint32_t readLe32(const BYTE* p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeLe32(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// v must not be 0, for which the builtin has no defined result; the callers test for that first.
inline int32_t lowestBit(unsigned v)
{
    return __builtin_ctz(v);
}

}  // namespace

int32_t BitCount(const BYTE* data, int32_t bytes)
{
    // A zero or negative length also gives 0, since the loop never runs.
    if (!data) return 0;
    int32_t c = 0;
    for (int32_t i = 0; i < bytes; ++i) c += kPop.n[data[i]];
    return c;
}

// The next set (or, with flip all ones, clear) bit at or after from: bit
// by bit up to a byte boundary, then eight bytes at a time (bit k of the
// set is bit k % 64 of little-endian word k / 64), then byte by byte.
static int32_t nextBit(const BYTE* data, int32_t bytes, int32_t from, uint64_t flip)
{
    if (!data || bytes < 1) return -1;
    if (from < 0) from = 0;
    const int64_t bits = int64_t(bytes) * 8;
    // 64-bit, because eight times a large byte count does not fit in int32_t.
    int64_t k = from;
    for (; k < bits && (k & 7) != 0; ++k)
        if (bitAt(data, int32_t(k)) != (flip != 0)) return int32_t(k);
    // k is now on a byte boundary or at the end. With bytes 00 20 and from = 3, bits 3 to 7 fail,
    // i becomes 1, too few bytes remain for a word, and the byte loop finds bit 5 of 0x20: 1 * 8 +
    // 5 = 13.
    int64_t i = k >> 3;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        // memcpy because data + i need not be aligned for a 64-bit read.
        std::memcpy(&w, data + i, 8);
        w ^= flip;
        if (w != 0) return int32_t(i * 8 + __builtin_ctzll(w));
    }
    for (; i < bytes; ++i) {
        // The mask drops the upper bits that an all-ones flip sets; without it a full 0xFF byte
        // would look as if it had a clear bit.
        const unsigned v = (data[i] ^ unsigned(flip)) & 0xFFu;
        if (v != 0) return int32_t(i * 8 + lowestBit(v));
    }
    return -1;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word scan reads bits in little-endian order");

int32_t BitNextSet(const BYTE* data, int32_t bytes, int32_t from) { return nextBit(data, bytes, from, 0); }

int32_t BitNextClear(const BYTE* data, int32_t bytes, int32_t from)
{
    return nextBit(data, bytes, from, ~uint64_t(0));
}

int32_t BitFirstSet(const BYTE* data, int32_t bytes)
{
    if (!data) return -1;
    for (int32_t i = 0; i < bytes; ++i)
        if (data[i] != 0x00) return i * 8 + lowestBit(data[i]);
    return -1;
}

int32_t BitFirstClear(const BYTE* data, int32_t bytes)
{
    if (!data) return -1;
    // Inverting turns the lowest clear bit into the lowest set one: 0x0F becomes 0xF0, giving bit
    // 4. The cast back to BYTE removes the high bits that integer promotion adds.
    for (int32_t i = 0; i < bytes; ++i)
        if (data[i] != 0xFF) return i * 8 + lowestBit(BYTE(~data[i]));
    return -1;
}

int32_t BitPrevSet(const BYTE* data, int32_t from)
{
    if (!data) return -1;
    // There is no length to check against, so the caller must keep from inside the array; a
    // negative from skips the loop and gives -1.
    for (int32_t k = from; k >= 0; --k)
        if (bitAt(data, k)) return k;
    return -1;
}

int32_t BitPrevClear(const BYTE* data, int32_t from)
{
    if (!data) return -1;
    for (int32_t k = from; k >= 0; --k)
        if (!bitAt(data, k)) return k;
    return -1;
}

// Hops from run to run, r being the start of a clear run and s the set bit that ends it. For the
// single byte 0x13 and n = 3, the run 2..3 is too short, so the search resumes at 4; the next run
// starts at 5, has no set bit after it, and 8 - 5 = 3 is enough, so 5 is returned.
int32_t BitFindFirstClearRun(const BYTE* data, int32_t bytes, int32_t n)
{
    if (!data || bytes < 1) return -1;
    const int64_t bits = int64_t(bytes) * 8;
    int32_t p = 0;
    for (;;) {
        int32_t r = BitNextClear(data, bytes, p);
        if (r < 0) return -1;
        int32_t s = BitNextSet(data, bytes, r);
        if (s < 0) return (bits - r >= n) ? r : -1;
        if (s - r >= n) return r;
        // Bit s is set, so the next search for a clear bit moves past it and the loop always
        // advances.
        p = s;
    }
}

// ---------------------------------------------------------------------------

CBitSet::CBitSet(int32_t bytes, BYTE* external) : alloc_(MemAlloc), free_(MemFree)
{
    if (bytes != 0) Create(bytes, external);
}

CBitSet::~CBitSet() { Free(); }

int32_t CBitSet::Create(int32_t bytes, BYTE* external)
{
    // The old buffer goes first, so a failed call leaves the set empty rather than as it was.
    Free();
    if (bytes < 1) return 0;
    if (external) {
        // The caller's bytes are taken as they stand, not zeroed, and must outlive their use here.
        buffer_ = external;
        bytes_ = bytes;
        ownership_ = 2;
        return 1;
    }
    BYTE* b = alloc_(bytes);
    if (!b) return 0;
    buffer_ = b;
    bytes_ = bytes;
    ownership_ = 1;
    return 1;
}

void CBitSet::Free()
{
    // Only an owned buffer is released; a borrowed one is merely forgotten. The reset below makes
    // a second call harmless.
    if (ownership_ == 1 && buffer_) free_(buffer_);
    buffer_ = nullptr;
    bytes_ = 0;
    ownership_ = 0;
}

int32_t CBitSet::Set(int32_t bit)
{
    // The widening keeps bytes_ * 8 from overflowing. Bit 10 passes for a 2-byte set and becomes
    // byte 1, mask 4.
    if (!buffer_ || bit < 0 || int64_t(bit) >= int64_t(bytes_) * 8) return 0;
    buffer_[bit >> 3] |= BYTE(1u << (bit & 7));
    return 1;
}

int32_t CBitSet::Clear(int32_t bit)
{
    if (!buffer_ || bit < 0 || int64_t(bit) >= int64_t(bytes_) * 8) return 0;
    buffer_[bit >> 3] &= BYTE(~(1u << (bit & 7)));
    return 1;
}

int32_t CBitSet::Toggle(int32_t bit)
{
    if (!buffer_ || bit < 0 || int64_t(bit) >= int64_t(bytes_) * 8) return 0;
    buffer_[bit >> 3] ^= BYTE(1u << (bit & 7));
    return 1;
}

int32_t CBitSet::Test(int32_t bit) const
{
    // A bit outside the set reads as 0, the same as a clear one.
    if (!buffer_ || bit < 0 || int64_t(bit) >= int64_t(bytes_) * 8) return 0;
    return bitAt(buffer_, bit) ? 1 : 0;
}

int32_t CBitSet::Apply(int32_t bit, int32_t op)
{
    switch (op) {
    case 0: return Clear(bit);
    case 1: return Set(bit);
    case 2: return Toggle(bit);
    default: return 0;
    }
}

int32_t CBitSet::ClearAll()
{
    if (!buffer_ || bytes_ < 1) return 0;
    std::memset(buffer_, 0x00, size_t(bytes_));
    return 1;
}

int32_t CBitSet::SetAll()
{
    if (!buffer_ || bytes_ < 1) return 0;
    std::memset(buffer_, 0xFF, size_t(bytes_));
    return 1;
}

int32_t CBitSet::InvertAll()
{
    if (!buffer_ || bytes_ < 1) return 0;
    for (int32_t i = 0; i < bytes_; ++i) buffer_[i] = BYTE(~buffer_[i]);
    return 1;
}

int32_t CBitSet::Fill(int32_t op)
{
    switch (op) {
    case 0: return ClearAll();
    case 1: return SetAll();
    case 2: return InvertAll();
    default: return 0;
    }
}

int32_t CBitSet::CombineBytes(const BYTE* data, int32_t length, int32_t op)
{
    if (op < 0 || op > 3) return 0;
    if (!buffer_ || !data || length <= 0) return 0;
    // Bytes past the shorter length are left alone, even for AND: a 4-byte set ANDed with 2 bytes
    // keeps its last two unchanged.
    const int32_t n = length < bytes_ ? length : bytes_;
    switch (op) {
    case 0:
        // memmove, as data may point into this same buffer and overlap the target.
        if (data != buffer_) std::memmove(buffer_, data, size_t(n));
        break;
    case 1:
        for (int32_t i = 0; i < n; ++i) buffer_[i] &= data[i];
        break;
    case 2:
        for (int32_t i = 0; i < n; ++i) buffer_[i] |= data[i];
        break;
    case 3:
        for (int32_t i = 0; i < n; ++i) buffer_[i] ^= data[i];
        break;
    }
    return 1;
}

int32_t CBitSet::CopyBytes(const BYTE* data, int32_t length) { return CombineBytes(data, length, 0); }
int32_t CBitSet::AndBytes(const BYTE* data, int32_t length) { return CombineBytes(data, length, 1); }
int32_t CBitSet::OrBytes(const BYTE* data, int32_t length) { return CombineBytes(data, length, 2); }
int32_t CBitSet::XorBytes(const BYTE* data, int32_t length) { return CombineBytes(data, length, 3); }

int32_t CBitSet::Combine(const CBitSet* other, int32_t op)
{
    if (!other) return 0;
    // If the other set has no buffer, its null pointer makes CombineBytes return 0 and nothing
    // changes.
    return CombineBytes(other->buffer_, other->bytes_, op);
}

int32_t CBitSet::CopyFrom(const CBitSet* other) { return Combine(other, 0); }
int32_t CBitSet::And(const CBitSet* other) { return Combine(other, 1); }
int32_t CBitSet::Or(const CBitSet* other) { return Combine(other, 2); }
int32_t CBitSet::Xor(const CBitSet* other) { return Combine(other, 3); }

CBitSet& CBitSet::operator=(const CBitSet& other)
{
    if (&other == this) return *this;
    if (!buffer_ && other.buffer_ && other.bytes_ > 0) {
        if (!Create(other.bytes_)) return *this;
    }
    CopyFrom(&other);
    return *this;
}

CBitSet& CBitSet::operator|=(const CBitSet& other)
{
    Or(&other);
    return *this;
}

int32_t CBitSet::AndWith(const CBitSet& other) { return And(&other); }

int32_t CBitSet::Count() const { return buffer_ ? BitCount(buffer_, bytes_) : 0; }

int32_t CBitSet::NextSet(int32_t from) const { return buffer_ ? BitNextSet(buffer_, bytes_, from) : -1; }

int32_t CBitSet::NextClear(int32_t from) const
{
    return buffer_ ? BitNextClear(buffer_, bytes_, from) : -1;
}

int32_t CBitSet::FirstSet() const { return buffer_ ? BitFirstSet(buffer_, bytes_) : -1; }

int32_t CBitSet::FirstClear() const { return buffer_ ? BitFirstClear(buffer_, bytes_) : -1; }

int32_t CBitSet::PrevSet(int32_t from) const
{
    if (!buffer_ || bytes_ < 1 || from < 0) return -1;
    // The free scan does not check its start, so it is limited here: in a 2-byte set, from = 100
    // starts at bit 15.
    const int64_t last = int64_t(bytes_) * 8 - 1;
    return BitPrevSet(buffer_, from > last ? int32_t(last) : from);
}

int32_t CBitSet::PrevClear(int32_t from) const
{
    if (!buffer_ || bytes_ < 1 || from < 0) return -1;
    const int64_t last = int64_t(bytes_) * 8 - 1;
    return BitPrevClear(buffer_, from > last ? int32_t(last) : from);
}

int32_t CBitSet::FindSet(int32_t from, int32_t forward) const
{
    return forward ? NextSet(from) : PrevSet(from);
}

int32_t CBitSet::FindClearRun(int32_t n) const
{
    return buffer_ ? BitFindFirstClearRun(buffer_, bytes_, n) : -1;
}

// ---------------------------------------------------------------------------
// Files

int32_t CBitSet::Load(const char* path)
{
    CWinFile file;
    if (!file.Open(path, 2)) return 1;
    int32_t r = LoadFrom(&file);
    file.Close();
    return r;
}

int32_t CBitSet::LoadFrom(CWinFile* file)
{
    int64_t size = 0;
    if (!file || !file->GetSize64(&size)) return 4;
    if (size < 16) return 2;

    BYTE head[16];
    int32_t got = file->Read(head, 16);
    if (got < 0) return 4;
    if (got < 16) return 2;

    // A nonzero first word is the older form's byte count; zero marks the newer header, whose
    // count is at offset 8.
    uint32_t b = readLe32(head);
    int64_t bitsAt;
    if (b != 0) {
        bitsAt = 4;  // older form: u32 B, then the bits
    } else {
        b = readLe32(head + 8);
        // A nonzero order word means the count was stored high byte first: bytes 00 02 00 00 read
        // as 0x200 and swap to 0x20000. The bits themselves are bytes and need no swap.
        if (readLe32(head + 4) != 0) b = __builtin_bswap32(b);
        bitsAt = 16;
    }
    // Reached only when the newer header holds a zero count.
    if (b == 0) return 3;
    // Bits that the file does not hold are a damaged file, not a short set.
    if (int64_t(b) > size - bitsAt || b > 0x7FFFFFFFu) return 4;

    BYTE* fresh = alloc_(int32_t(b));
    if (!fresh) return 3;
    if (bitsAt == 4) {
        // Twelve of the bits are already in the header buffer.
        int32_t have = b < 12 ? int32_t(b) : 12;
        // The 16-byte read already went past the older form's 4-byte count, so these bits must
        // come from head; a further read supplies only what follows them.
        std::memcpy(fresh, head + 4, size_t(have));
        if (int32_t(b) > have) {
            int32_t r = file->Read(fresh + have, int32_t(b) - have);
            if (r != int32_t(b) - have) {
                free_(fresh);
                return 4;
            }
        }
    } else {
        int32_t r = file->Read(fresh, int32_t(b));
        if (r != int32_t(b)) {
            free_(fresh);
            return 4;
        }
    }
    // Nothing can fail from here on, so the old buffer is given up only now. A borrowed buffer is
    // let go without being written to, and the set owns its bits afterwards.
    Free();
    buffer_ = fresh;
    bytes_ = int32_t(b);
    ownership_ = 1;
    return 0;
}

int32_t CBitSet::Save(const char* path)
{
    if (!buffer_) return 1;
    // Tested before the file is opened, so a refusal does not touch the path. The 32 covers the
    // 16-byte header with 16 to spare.
    if (IsDiskFreeSpaceAvailable() && GetDiskFreeBytes(path) < uint64_t(bytes_) + 32) return 5;
    CWinFile file;
    if (!file.Open(path, 3)) return 2;
    int32_t r = WriteTo(&file);
    file.Close();
    return r;
}

int32_t CBitSet::WriteTo(CWinFile* file)
{
    if (!buffer_) return 1;
    BYTE head[16];
    // The leading zero is what tells LoadFrom this is the newer form, and the zero after it that
    // the count needs no swap.
    writeLe32(head, 0);
    writeLe32(head + 4, 0);
    writeLe32(head + 8, uint32_t(bytes_));
    writeLe32(head + 12, 0);
    if (!file || !file->Write(head, 16)) return 3;
    if (!file->Write(buffer_, bytes_)) return 4;
    return 0;
}
