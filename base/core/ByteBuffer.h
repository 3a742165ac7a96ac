// CByteBuffer: a plain {pointer, size} block of MemPool memory for work
// buffers (sort work arrays, line buffers, printer data).
//
// Growth follows the MemPool contract: Grow(n) enlarges BY n bytes (new
// bytes zero) and returns the block, which may have moved; on failure it
// returns NULL and the buffer keeps its old block, size and content.
// Copying is deleted; moving hands the block over.
#pragma once
#include <cstdint>

#include "base/core/MemPool.h"

class CByteBuffer {
public:
    // n <= 0: no block; else a zeroed block of n bytes (no block when there
    // is no memory).
    explicit CByteBuffer(int32_t n = 0);
    ~CByteBuffer();
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;

    // Frees the old block, then as the constructor; the block or NULL.
    BYTE* Alloc(int32_t n);
    // Without a block: NULL, nothing changes. Else the grown block (size + n)
    // or NULL with the old block kept.
    BYTE* Grow(int32_t n);
    void Free();
    // Hands the block over (MemDetach); NULL without a block. The buffer is
    // left without a block.
    HGLOBAL Detach();

    BYTE* Data() const { return data_; }
    int32_t Size() const { return size_; }

private:
    BYTE* data_ = nullptr;
    int32_t size_ = 0;
};
