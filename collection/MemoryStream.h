// A read-only stream over a picture's bytes in memory, so that a picture
// decoder can read an item's picture file without a temporary file.
//
// The stream is reference counted in the manner of a COM stream: it is
// made with one reference (CreateMemoryStream), every holder adds one and
// releases it, and the last Release deletes the stream. The byte block stays
// the caller's: the stream never frees or changes it.
#pragma once
#include <cstddef>
#include <cstdint>

// Result codes, with the values of the COM codes they stand for.
constexpr int32_t kStreamOk = 0;                                        // S_OK
constexpr int32_t kStreamFalse = 1;                                     // S_FALSE
constexpr int32_t kStreamNotImpl = static_cast<int32_t>(0x80004001u);   // E_NOTIMPL
constexpr int32_t kStreamNoInterface = static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE
constexpr int32_t kStreamPointer = static_cast<int32_t>(0x80004003u);   // E_POINTER
constexpr int32_t kStreamInvalidFunction = static_cast<int32_t>(0x80030001u);  // STG_E_INVALIDFUNCTION

// Interface ids the stream answers to.
enum StreamInterfaceId : int {
    kIidUnknown = 0,
    kIidSequentialStream = 1,
    kIidStream = 2,
};

// Seek origins.
enum StreamSeekOrigin : int {
    kSeekSet = 0,
    kSeekCur = 1,
    kSeekEnd = 2,
};

class CMemoryStream {
public:
    CMemoryStream(const unsigned char* block, size_t length);
    CMemoryStream(const CMemoryStream&) = delete;
    CMemoryStream& operator=(const CMemoryStream&) = delete;

    // For kIidUnknown, kIidSequentialStream and kIidStream: *out = this, one
    // reference added, kStreamOk. Any other id: *out = nullptr,
    // kStreamNoInterface.
    int32_t QueryInterface(int iid, CMemoryStream** out);
    uint32_t AddRef();
    // Drops one reference; the last one deletes the stream and gives 0.
    uint32_t Release();

    // Reads up to wanted bytes from the current position. kStreamFalse when
    // no byte was read (at the end), else kStreamOk. *readCount (when given)
    // gets the number of bytes read.
    int32_t Read(void* buffer, uint32_t wanted, uint32_t* readCount);
    // Moves the position by the low 32 bits of move, taken as a signed
    // offset, from the start, the current position or the end. A position
    // before the start or past the end of the block is refused with
    // kStreamInvalidFunction and the position stays.
    int32_t Seek(int64_t move, int origin, uint64_t* newPosition);

    // The stream is read-only and cannot be copied or described.
    int32_t Write(const void*, uint32_t, uint32_t*) { return kStreamNotImpl; }
    int32_t SetSize(uint64_t) { return kStreamNotImpl; }
    int32_t CopyTo(CMemoryStream*, uint64_t, uint64_t*, uint64_t*) { return kStreamNotImpl; }
    int32_t Commit(uint32_t) { return kStreamNotImpl; }
    int32_t Revert() { return kStreamNotImpl; }
    int32_t LockRegion(uint64_t, uint64_t, uint32_t) { return kStreamNotImpl; }
    int32_t UnlockRegion(uint64_t, uint64_t, uint32_t) { return kStreamNotImpl; }
    int32_t Stat(void*, uint32_t) { return kStreamNotImpl; }
    int32_t Clone(CMemoryStream** out)
    {
        if (out) *out = nullptr;
        return kStreamNotImpl;
    }

    size_t Length() const { return length_; }
    size_t Position() const { return position_; }
    int RefCount() const { return refs_; }

private:
    ~CMemoryStream() = default;  // only Release deletes

    const unsigned char* block_;
    size_t length_;
    size_t position_ = 0;
    int refs_ = 0;
};

// Makes a stream over the block with one reference in *out. 1 on success,
// 0 when out is null or the stream cannot be made.
int CreateMemoryStream(const unsigned char* block, size_t length, CMemoryStream** out);
