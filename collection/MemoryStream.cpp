/*
 * Serves a caller's byte block as a seekable, reference-counted stream. Read and Seek share
 * position_, which stays between 0 and length_. The block has to outlive the stream, since only
 * its pointer is kept.
 */
#include "collection/MemoryStream.h"

#include <cstring>
#include <new>

// A null block counts as empty whatever length is given, so Read never copies from it.
CMemoryStream::CMemoryStream(const unsigned char* block, size_t length)
    : block_(block), length_(block ? length : 0)
{
}

int32_t CMemoryStream::QueryInterface(int iid, CMemoryStream** out)
{
    if (!out) return kStreamPointer;
    if (iid == kIidUnknown || iid == kIidSequentialStream || iid == kIidStream) {
        *out = this;
        AddRef();
        return kStreamOk;
    }
    *out = nullptr;
    return kStreamNoInterface;
}

uint32_t CMemoryStream::AddRef()
{
    return static_cast<uint32_t>(++refs_);
}

uint32_t CMemoryStream::Release()
{
    if (--refs_ <= 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(refs_);
}

int32_t CMemoryStream::Read(void* buffer, uint32_t wanted, uint32_t* readCount)
{
    size_t n = 0;
    if (buffer && position_ < length_) {
        n = length_ - position_;
        if (n > wanted) n = wanted;
        std::memcpy(buffer, block_ + position_, n);
        position_ += n;
    }
    if (readCount) *readCount = static_cast<uint32_t>(n);
    return n == 0 ? kStreamFalse : kStreamOk;
}

int32_t CMemoryStream::Seek(int64_t move, int origin, uint64_t* newPosition)
{
    // Only the low half counts: 0xFFFFFFFF becomes -1, which from the end of a 10-byte block leads
    // to position 9.
    const int64_t offset = static_cast<int32_t>(static_cast<uint32_t>(move & 0xFFFFFFFF));
    int64_t base;
    switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = static_cast<int64_t>(position_); break;
    case kSeekEnd: base = static_cast<int64_t>(length_); break;
    default: return kStreamInvalidFunction;
    }
    const int64_t target = base + offset;
    // The end itself is a valid position; a Read there gives kStreamFalse.
    if (target < 0 || target > static_cast<int64_t>(length_)) return kStreamInvalidFunction;
    position_ = static_cast<size_t>(target);
    if (newPosition) *newPosition = static_cast<uint64_t>(target);
    return kStreamOk;
}

int CreateMemoryStream(const unsigned char* block, size_t length, CMemoryStream** out)
{
    if (!out) return 0;
    *out = nullptr;
    auto* s = new (std::nothrow) CMemoryStream(block, length);
    if (!s) return 0;
    // The count starts at 0, so this call adds the one reference the caller must release.
    s->QueryInterface(kIidStream, out);
    return 1;
}
