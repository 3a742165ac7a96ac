// Record-table files. Every data file of the system is one CZfvTable saved
// whole. All numbers little-endian, no padding.
//
// "zfv2" (written by Save with scramble 0; the memory image, compacted, so
// M = 0 and the values are packed from offset 0):
//   0   "zfv2"
//   4   u32 N        index entries
//   8   u32 M        free extents
//   12  u32 D        data bytes
//   16  N x {u32 key, u32 offset, u32 size}   ascending unsigned keys
//   ..  M x {u32 offset, u32 length}          ascending offsets
//   ..  D bytes      data block
//
// "zfv3" (scramble nonzero): as "zfv2" with a 22-byte header
//   16  u32 seed     month * 31 + day of the local date when saved
//   20  u16 start    keystream position (a millisecond tick mod 65536)
//   22  entries, extents (plain), then the data block, byte i scrambled at
//       keystream position (start + i) mod 65536 (Scramble.h).
//
// "ZF" (older, read only):
//   0   "ZF"
//   2   u32 N        slots
//   6   u32 D        data bytes
//   10  N x {u32 offset, u32 size}   slot i is the value of key i; size 0 = none
//   ..  D bytes      data block, taken as fully used
//
// Load codes: 0 loaded; 1 cannot open; 2 none of "zfv2", "zfv3", "ZF";
// 3 no memory for the data block ("zfv2"/"zfv3"); 4 / 5 / 6 no memory for the
// data block / index / free map ("ZF"; 5 also for N = 0 with D > 0);
// read failed / short: 10 / 20 first 10 bytes, 11 / 21 "zfv2" bytes 10-15,
// 12 / 22 "zfv2" data, 13 / 23 "zfv3" bytes 10-21, 14 / 24 "zfv3" data,
// 15 / 25 "ZF" slots, 16 / 26 "ZF" data; 30 / 31 "zfv2" / "zfv3" index not
// read whole; 40 / 41 free extents not read whole; 50 index entries damaged
// (keys not ascending, size 0, a value outside the data block or overlapping
// another), 51 free extents damaged, 52 "ZF" slots damaged. Counts larger than
// the file are found before any memory is asked for.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/core/ProgressDlg.h"
#include "base/core/Scramble.h"
#include "base/core/WinFile.h"
#include "base/core/ZfvTable.h"

namespace {

inline uint32_t rd32(const BYTE* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void wr32(BYTE* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint16_t tickStart()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint16_t(ms & 0xFFFFu);
}

// Reads exactly n bytes: 0 ok, 1 the read failed, 2 short.
int readExact(CWinFile* file, void* buffer, int64_t n)
{
    BYTE* p = static_cast<BYTE*>(buffer);
    while (n > 0) {
        const int32_t chunk = n > 0x40000000 ? 0x40000000 : int32_t(n);
        const int32_t got = file->Read(p, chunk);
        if (got < 0) return 1;
        if (got < chunk) return 2;
        p += got;
        n -= got;
    }
    return 0;
}

}  // namespace

int32_t CZfvTable::Save(const char* path, int32_t scramble)
{
    if (IsDiskFreeSpaceAvailable() && GetDiskFreeBytes(path) < uint64_t(GetImageSize()) + 16) return 5;
    // Compact before the file is opened, so a table that cannot be compacted
    // leaves an existing file untouched.
    if (data_ && Compact() != 0) return 50;
    CWinFile file;
    if (!file.Open(path, 3)) return 1;
    const int32_t code = SaveTo(&file, scramble);
    file.Close();
    return code;
}

int32_t CZfvTable::SaveTo(CWinFile* file, int32_t scramble)
{
    if (!file) return 2;
    if (data_ && Compact() != 0) return 50;
    int32_t m = 0;
    uint32_t d = 0;
    freeMap_.GetStats(nullptr, &m, &d);
    const uint32_t n = data_ ? uint32_t(index_.GetCount()) : 0;
    if (!data_) {
        m = 0;
        d = 0;
    }
    // Every value must lie in what is written, or the file would not reload.
    for (uint32_t i = 0; i < n; ++i) {
        const ZfvEntry* e = index_.EntryAt(int32_t(i));
        if (uint64_t(e->offset) + e->size > d) return 50;
    }

    BYTE head[22];
    uint32_t seed = 0;
    uint16_t start = 0;
    int32_t headSize = 16;
    std::memcpy(head, scramble ? "zfv3" : "zfv2", 4);
    wr32(head + 4, n);
    wr32(head + 8, uint32_t(m));
    wr32(head + 12, d);
    if (scramble) {
        seed = ScrambleSeedToday();
        start = tickStart();
        wr32(head + 16, seed);
        head[20] = BYTE(start);
        head[21] = BYTE(start >> 8);
        headSize = 22;
    }
    if (!file->Write(head, headSize)) return 2;
    if (data_ && !index_.WriteTo(file)) return 2;
    if (data_ && !freeMap_.WriteTo(file)) return 3;
    if (d == 0) return 0;
    if (!scramble) {
        // In pieces, each a sign of progress for a worker that writes a
        // large table (the session's end waits for such a write).
        constexpr uint32_t kPiece = 8u << 20;
        for (uint32_t at = 0; at < d; at += kPiece) {
            if (!file->Write(data_ + at, int32_t(std::min(kPiece, d - at)))) return 4;
            ProgressDlgBeat();
        }
        return 0;
    }

    BYTE chunk[4096];
    for (uint32_t at = 0; at < d;) {
        const int32_t len = d - at < sizeof chunk ? int32_t(d - at) : int32_t(sizeof chunk);
        std::memcpy(chunk, data_ + at, size_t(len));
        ScrambleBuffer(chunk, len, seed, start);
        if (!file->Write(chunk, len)) return 4;
        start = uint16_t(start + len);
        at += uint32_t(len);
    }
    return 0;
}

int32_t CZfvTable::Load(const char* path) { return Load(path, nullptr); }

int32_t CZfvTable::Load(const char* path, ReadWatch* watch)
{
    CWinFile file;
    if (!file.Open(path, 2)) return 1;
    const int32_t code = LoadFrom(&file, watch);
    file.Close();
    return code;
}

int32_t CZfvTable::LoadFrom(CWinFile* file, ReadWatch* watch)
{
    if (!file) return 10;
    // Read into a fresh table with this table's growths and append mode;
    // only a complete, sound file replaces the contents (the block keeps
    // its place, so what a watch was shown stays valid).
    CZfvTable fresh(indexGrowth_, dataGrowth_);
    fresh.appendMode_ = appendMode_;
    const int32_t code = fresh.ReadFile(file, watch);
    if (code == 0) SwapContents(fresh);
    return code;
}

int32_t CZfvTable::ReadFile(CWinFile* file, ReadWatch* watch)
{
    int64_t size = 0;
    if (!file->GetSize64(&size)) return 10;

    BYTE head[22] = {};
    switch (readExact(file, head, 10)) {
    case 1: return 10;
    case 2: return 20;
    }

    const bool v2 = std::memcmp(head, "zfv2", 4) == 0;
    const bool v3 = std::memcmp(head, "zfv3", 4) == 0;
    if (v2 || v3) {
        const int32_t headSize = v2 ? 16 : 22;
        switch (readExact(file, head + 10, headSize - 10)) {
        case 1: return v2 ? 11 : 13;
        case 2: return v2 ? 21 : 23;
        }
        const uint32_t n = rd32(head + 4), m = rd32(head + 8), d = rd32(head + 12);
        int64_t left = size - headSize;

        // Counts that the file cannot hold are found before memory is asked.
        if (int64_t(n) * 12 > left || n > uint32_t(INT32_MAX / 12)) return v2 ? 30 : 31;
        if (!index_.ReadFrom(file, int32_t(n))) return v2 ? 30 : 31;
        index_.SetGrowth(indexGrowth_);
        left -= int64_t(n) * 12;
        if (int64_t(m) * 8 > left || m > uint32_t(INT32_MAX / 8)) return v2 ? 40 : 41;
        if (!freeMap_.ReadFrom(file, d, int32_t(m))) return v2 ? 40 : 41;
        left -= int64_t(m) * 8;

        uint64_t covered = 0;
        switch (ZfvCheckLayout(index_.GetBuffer(), n, freeMap_.GetBuffer(), m, d, &covered)) {
        case 0: break;
        case 1: return 50;
        case 2: return 51;
        default: return 3;
        }
        if (d == 0) {
            // No data: the table stays not created.
            index_.Free();
            freeMap_.Free();
            blockSize_ = 0;
            return 0;
        }
        if (int64_t(d) > left) return v2 ? 22 : 24;
        if (d > uint32_t(INT32_MAX)) return 3;
        BYTE* block = alloc_(int32_t(d));
        if (!block) return 3;
        data_ = block;
        blockSize_ = int32_t(d);
        if (v2 && watch) {
            // In steps of 1 MiB, each shown to the watch as it arrives.
            constexpr uint32_t kStep = ReadWatch::kStepBytes;
            watch->Begin(index_.Entries(), int32_t(n), data_, d);
            for (uint32_t at = 0; at < d;) {
                const uint32_t step = d - at < kStep ? d - at : kStep;
                const int rc = readExact(file, data_ + at, step);
                if (rc != 0) {
                    watch->End(false);
                    return rc == 1 ? 12 : 22;
                }
                at += step;
                watch->Arrived(at);
            }
            watch->End(true);
        } else {
            switch (readExact(file, data_, d)) {
            case 1: return v2 ? 12 : 14;
            case 2: return v2 ? 22 : 24;
            }
        }
        if (v3) {
            uint16_t start = uint16_t(head[20] | head[21] << 8);
            ScrambleBuffer(data_, int32_t(d), rd32(head + 16), start);
        }
        spaceLost_ = covered != d;
        return 0;
    }

    if (head[0] == 'Z' && head[1] == 'F') {
        const uint32_t n = rd32(head + 2), d = rd32(head + 6);
        if (d == 0) return CreateDefault() ? 0 : 4;
        if (n == 0) return 5;  // an index for no entries cannot be set up
        const int64_t left = size - 10;
        if (int64_t(n) * 8 > left) return 25;
        if (int64_t(d) > left - int64_t(n) * 8) return 26;
        BYTE* block = alloc_(int32_t(d));
        if (!block) return 4;
        data_ = block;
        blockSize_ = int32_t(d);
        if (!freeMap_.Init(500, 1000) || !freeMap_.Extend(d)) return 6;
        freeMap_.Take(d);
        if (!index_.Init(int32_t(n), indexGrowth_)) return 5;

        BYTE slots[4096];
        uint32_t i = 0;
        while (i < n) {
            const uint32_t batch = n - i < sizeof slots / 8 ? n - i : uint32_t(sizeof slots / 8);
            switch (readExact(file, slots, int64_t(batch) * 8)) {
            case 1: return 15;
            case 2: return 25;
            }
            for (uint32_t j = 0; j < batch; ++j, ++i) {
                const uint32_t off = rd32(slots + j * 8), len = rd32(slots + j * 8 + 4);
                if (len == 0) continue;
                if (uint64_t(off) + len > d) return 52;
                ZfvEntry e{i, off, len};
                index_.InsertAt(index_.GetCount(), &e);  // room for n was made
            }
        }
        // Values sharing bytes would be torn apart by a compaction.
        uint64_t covered = 0;
        switch (ZfvCheckLayout(index_.GetBuffer(), uint32_t(index_.GetCount()), nullptr, 0, d, &covered)) {
        case 0: break;
        case 3: return 5;
        default: return 52;
        }
        // Bytes between the values are neither free nor in use until the
        // next compaction.
        spaceLost_ = covered != d;
        switch (readExact(file, data_, d)) {
        case 1: return 16;
        case 2: return 26;
        }
        return 0;
    }
    return 2;
}

void CZfvTable::PeekFile(const char* path, uint32_t* lastKey, int32_t* count)
{
    if (lastKey) *lastKey = 0;
    if (count) *count = 0;
    CWinFile file;
    if (!file.Open(path, 2)) return;
    BYTE b[12];
    file.Seek(4, 0);
    if (file.Read(b, 4) != 4) return;
    const uint32_t n = rd32(b);
    if (count) *count = int32_t(n);
    if (lastKey) {
        file.Seek(int64_t(n) * 12 + 4, 0);
        if (file.Read(b, 12) == 12) *lastKey = rd32(b);
    }
}
