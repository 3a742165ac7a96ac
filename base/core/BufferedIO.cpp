/*
 * Puts a memory buffer between callers and a file, so that small reads and writes cost few file
 * operations. Written bytes gather in buffer_ up to fill_ and go out when it is full, on Seek or
 * on Close; failed_ latches the first failed write and holds until Close reports it. Unread bytes
 * are the bytesLeft_ bytes at readIndex_, and Refill runs once they are used up. In both classes
 * position_ is the caller's logical place, which differs from the file pointer while bytes are
 * buffered.
 */
#include "base/core/BufferedIO.h"

#include <cstring>

// ===========================================================================
// CBufferedWriter

CBufferedWriter::CBufferedWriter(int32_t bufferSize) : bufferSize_(bufferSize < 2 ? 0x8000 : bufferSize)
{
    buffer_ = MemAlloc(bufferSize_);
}

CBufferedWriter::~CBufferedWriter()
{
    Close(1);
    if (buffer_) MemFree(buffer_);
}

int32_t CBufferedWriter::Open(const char* path, int32_t append)
{
    Close(1);
    if (!buffer_) return 0;
    if (!file_.Open(path, 1)) return 0;
    fill_ = 0;
    failed_ = false;
    position_ = 0;
    if (append == 1) {
        int64_t size = 0;
        file_.GetSize64(&size);
        file_.Seek(0, 2);
        position_ = uint64_t(size);
    } else {
        file_.Seek(0, 0);
    }
    return 1;
}

int32_t CBufferedWriter::Flush()
{
    if (fill_ == 0) return 1;
    if (!file_.Write(buffer_, fill_)) {
        failed_ = true;
        return 0;
    }
    fill_ = 0;
    return 1;
}

int32_t CBufferedWriter::Close(int32_t truncate)
{
    if (!file_.IsOpen()) {
        return 1;
    }
    if (!failed_) Flush();
    // Has to follow the flush: the end of the file is set at the file pointer, which lags by fill_
    // bytes until then. After a Seek backwards this cuts off what lies beyond that point.
    if (truncate == 1) file_.Truncate();
    file_.Close();
    const int32_t ok = failed_ ? 0 : 1;
    fill_ = 0;
    failed_ = false;
    return ok;
}

int32_t CBufferedWriter::PutByte(BYTE byte)
{
    if (!file_.IsOpen() || failed_) return 0;
    buffer_[fill_++] = byte;
    position_ += 1;
    // Flushing as soon as the buffer is full keeps fill_ below bufferSize_ between successful
    // calls, so the store above needs no room check.
    if (fill_ == bufferSize_) return Flush();
    return 1;
}

int32_t CBufferedWriter::Write(const void* data, int32_t n)
{
    if (n < 0) return 0;
    if (n == 0) return 1;
    if (!file_.IsOpen() || failed_ || !data) return 0;
    position_ += uint64_t(n);
    const BYTE* p = static_cast<const BYTE*>(data);
    const int32_t room = bufferSize_ - fill_;
    if (n > room) {
        // With a buffer of 8 holding 5 bytes, writing 6 tops it up with 3, flushes, and buffers
        // the other 3; writing 20 tops it up with 3 and hands the remaining 17 straight to the
        // file. Topping up first keeps the bytes in order.
        if (fill_ > 0) {
            std::memcpy(buffer_ + fill_, p, size_t(room));
            fill_ = bufferSize_;
            if (!Flush()) return 0;
            p += room;
            n -= room;
            if (n < bufferSize_) {
                std::memcpy(buffer_, p, size_t(n));
                fill_ = n;
                return 1;
            }
        }
        if (!file_.Write(p, n)) {
            failed_ = true;
            return 0;
        }
        return 1;
    }
    std::memcpy(buffer_ + fill_, p, size_t(n));
    fill_ += n;
    if (fill_ == bufferSize_) return Flush();
    return 1;
}

void CBufferedWriter::Seek(int64_t offset, int32_t origin)
{
    if (!file_.IsOpen()) return;
    // The buffered bytes belong at the old file pointer, so they must go out before it moves.
    Flush();
    file_.Seek(offset, origin);
    if (origin == 0) {
        position_ = uint64_t(offset);
    } else if (origin == 1) {
        position_ = uint64_t(int64_t(position_) + offset);
    } else {
        int64_t size = 0;
        file_.GetSize64(&size);
        position_ = uint64_t(size);
    }
}

// ===========================================================================
// CBufferedReader

CBufferedReader::CBufferedReader(int32_t bufferSize)
    : buffer_(bufferSize < 2 ? 0x8000 : bufferSize), bufferSize_(bufferSize < 2 ? 0x8000 : bufferSize)
{
}

CBufferedReader::~CBufferedReader() { Close(); }

int32_t CBufferedReader::Open(const char* path)
{
    Close();
    if (!buffer_.Data()) return 0;
    if (!file_.Open(path, 2)) return 0;
    std::memset(buffer_.Data(), 0, size_t(bufferSize_));
    position_ = 0;
    readIndex_ = 0;
    bytesLeft_ = 0;
    return 1;
}

void CBufferedReader::Close()
{
    file_.Close();
    readIndex_ = 0;
    bytesLeft_ = 0;
}

// Overwrites the whole buffer, so a caller must have used up its bytes first; both callers get
// here with bytesLeft_ at 0.
int32_t CBufferedReader::Refill()
{
    std::memset(buffer_.Data(), 0, size_t(bufferSize_));
    const int32_t got = file_.Read(buffer_.Data(), bufferSize_);
    if (got < 0) return -1;
    readIndex_ = 0;
    bytesLeft_ = got;
    return got > 0 ? 1 : 0;
}

int32_t CBufferedReader::ReadByte(BYTE* out)
{
    if (!file_.IsOpen()) return -1;
    if (bytesLeft_ == 0) {
        const int32_t r = Refill();
        if (r <= 0) return r;
    }
    *out = buffer_.Data()[readIndex_++];
    --bytesLeft_;
    ++position_;
    return 1;
}

// Steps back over the byte that the last ReadByte delivered (it is still in
// the buffer).
void CBufferedReader::Unread()
{
    // Valid only straight after a successful ReadByte, which leaves readIndex_ at 1 or more even
    // when it has just refilled the buffer.
    --readIndex_;
    ++bytesLeft_;
    --position_;
}

// The quoted state starts afresh on each call. An empty line gives 1 and the end of the file 0;
// the flag any tells them apart, so a last line without a line end is still delivered. The length
// comes from strlen, so a zero byte in the data shortens it.
int32_t CBufferedReader::ReadLine(char* buffer, int32_t max, char quote)
{
    if (max < 1 || !buffer) return 0;
    buffer[0] = 0;
    int32_t n = 0;
    bool quoted = false;
    bool any = false;
    for (;;) {
        if (bytesLeft_ > 0 && file_.IsOpen()) {
            // The run of bytes up to the next line break or quote is copied
            // whole; those bytes go in one by one below.
            const BYTE* p = buffer_.Data() + readIndex_;
            int32_t k = 0;
            while (k < bytesLeft_ && p[k] != '\r' && p[k] != '\n' && p[k] != '"') ++k;
            if (k > 0) {
                any = true;
                // With max 4 and the run abcdef, abcd is stored, e is consumed and -2 returned;
                // the next call goes on at f. The single-byte path below drops its overflowing
                // byte the same way.
                const bool full = k > max - n;
                const int32_t take = full ? max - n : k;
                std::memcpy(buffer + n, p, size_t(take));
                n += take;
                // A line too long has taken the byte that did not fit.
                const int32_t used = full ? take + 1 : take;
                readIndex_ += used;
                bytesLeft_ -= used;
                position_ += uint64_t(used);
                if (full) {
                    buffer[n] = 0;
                    return -2;
                }
                continue;
            }
        }
        BYTE c;
        int32_t r = ReadByte(&c);
        if (r < 0) return -1;
        if (r == 0) {
            if (!any) return 0;
            break;
        }
        any = true;
        if (c == '\r') {
            // A CR right before the line's LF is dropped.
            BYTE next;
            int32_t r2 = ReadByte(&next);
            if (r2 < 0) return -1;
            if (r2 > 0) {
                // Inside quotes with quote 0 the pair is data: LF is put back, CR stored, and the
                // next round stores LF. A CR before another byte or at the end of the file is
                // stored too.
                if (next == '\n' && (quote != 0 || !quoted)) break;
                Unread();
            }
        } else if (c == '\n' && (quote != 0 || !quoted)) {
            break;
        }
        if (c == '"') {
            if (quote != 0)
                c = BYTE(quote);
            else
                quoted = !quoted;
        }
        if (n >= max) {
            buffer[n] = 0;
            return -2;
        }
        buffer[n++] = char(c);
    }
    buffer[n] = 0;
    return int32_t(std::strlen(buffer)) + 1;
}

int32_t CBufferedReader::ReadUntil(BYTE* buffer, int32_t size, const BYTE* delimiter,
                                   int32_t delimiterLength)
{
    if (size < 1 || delimiterLength < 1 || !buffer || !delimiter) return 0;
    if (!file_.IsOpen()) return -1;
    int32_t n = 0;
    for (;;) {
        BYTE c;
        const int32_t r = ReadByte(&c);
        if (r < 0) return -1;
        if (r == 0) return 0;
        // Tested after the byte was taken, so on -2 that byte is gone from the stream. A record of
        // exactly size bytes, delimiter included, still fits.
        if (n >= size) return -2;
        buffer[n++] = c;
        if (n >= delimiterLength &&
            std::memcmp(buffer + n - delimiterLength, delimiter, size_t(delimiterLength)) == 0)
            return n;
    }
}

int32_t CBufferedReader::Read(void* buffer, int32_t n)
{
    if (!file_.IsOpen()) return -1;
    if (n <= 0 || !buffer) return 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    int32_t done = 0;
    if (bytesLeft_ > 0) {
        const int32_t take = n < bytesLeft_ ? n : bytesLeft_;
        std::memcpy(out, buffer_.Data() + readIndex_, size_t(take));
        readIndex_ += take;
        bytesLeft_ -= take;
        done = take;
    }
    if (done < n) {
        const int32_t rest = n - done;
        // A rest of at least a buffer's length bypasses the buffer. With a buffer of 8 and 3 bytes
        // left, asking for 20 copies 3 and requests 17 directly; asking for 6 copies 3, refills,
        // and takes 3 more.
        if (rest >= bufferSize_) {
            const int32_t got = file_.Read(out + done, rest);
            if (got < 0) return -1;
            done += got;
        } else {
            const int32_t r = Refill();
            if (r < 0) return -1;
            const int32_t take = rest < bytesLeft_ ? rest : bytesLeft_;
            std::memcpy(out + done, buffer_.Data() + readIndex_, size_t(take));
            readIndex_ += take;
            bytesLeft_ -= take;
            done += take;
        }
    }
    position_ += uint64_t(done);
    return done;
}

void CBufferedReader::Seek(int64_t offset)
{
    if (!file_.IsOpen()) return;
    file_.Seek(offset, 0);
    // The file was read ahead of position_, so the bytes still buffered belong to the old place
    // and must be dropped.
    readIndex_ = 0;
    bytesLeft_ = 0;
    position_ = uint64_t(offset);
}
