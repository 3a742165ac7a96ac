/*
 * Owns one pool block through data_ and size_, which change together: a null data_ goes with size
 * 0, and Free, Detach or being moved from leaves the object empty and ready for another Alloc.
 */
#include "base/core/ByteBuffer.h"

CByteBuffer::CByteBuffer(int32_t n) { Alloc(n); }

CByteBuffer::~CByteBuffer() { Free(); }

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept
{
    if (this != &other) {
        Free();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

BYTE* CByteBuffer::Alloc(int32_t n)
{
    Free();
    if (n <= 0) return nullptr;
    data_ = MemAlloc(n);
    size_ = data_ ? n : 0;
    return data_;
}

BYTE* CByteBuffer::Grow(int32_t n)
{
    if (!data_) return nullptr;
    if (n < 1) return data_;
    // Subtracting keeps the check itself from overflowing: at size 2147483600 only 47 more bytes
    // are allowed.
    if (n > INT32_MAX - size_) return nullptr;
    BYTE* p = MemGrow(data_, n);
    if (!p) return nullptr;  // the old block stays ours
    data_ = p;
    size_ += n;
    return p;
}

void CByteBuffer::Free()
{
    MemFree(data_);
    data_ = nullptr;
    size_ = 0;
}

HGLOBAL CByteBuffer::Detach()
{
    if (!data_) return nullptr;
    HGLOBAL h = MemDetach(data_);
    data_ = nullptr;
    size_ = 0;
    return h;
}
