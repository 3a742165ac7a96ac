// Buffered file plumbing over CWinFile.
//
// CBufferedWriter: writes bytes through a memory buffer (32768 bytes by
// default). Open(path, append) opens without truncating (mode 1); Close(1)
// sets the end of the file at the last byte written, so writing a file anew
// through a writer replaces its whole content. After a failed write every
// later write fails too, and Close reports it: callers see a lost last write.
//
// CBufferedReader: reads bytes, lines and delimited records through a
// buffer. ReadLine(buffer, max, 0) knows the comma-separated convention:
// a line feed inside double quotes belongs to the field; a CR before the
// ending LF is dropped. Results: length + 1, 0 at the end of the file,
// -1 read error, -2 the line is longer than max.
//
// The field splitters are in FieldSplitter.h.
#pragma once
#include <cstdint>

#include "base/core/ByteBuffer.h"
#include "base/core/MemPool.h"
#include "base/core/WinFile.h"

class CBufferedWriter {
public:
    // A size below 2 gives 32768.
    explicit CBufferedWriter(int32_t bufferSize = 0x8000);
    ~CBufferedWriter();
    CBufferedWriter(const CBufferedWriter&) = delete;
    CBufferedWriter& operator=(const CBufferedWriter&) = delete;

    // Closes any open file (with truncation), opens with mode 1; position 0,
    // or with append 1 the end of the file. 1 ok, 0 failure.
    int32_t Open(const char* path, int32_t append);
    // When open: writes the buffered bytes, with truncate 1 sets the end of
    // the file at the file pointer, closes. 1 when every write since Open
    // succeeded (also when nothing was open), 0 when one failed.
    int32_t Close(int32_t truncate);
    // 1, or 0 when closed or a write failed.
    int32_t PutByte(BYTE byte);
    // 1 (also for n = 0); 0 when n < 0, closed or a write failed.
    int32_t Write(const void* data, int32_t n);
    // Writes out the buffer and moves the file pointer (origin 0 begin,
    // 1 current, 2 end); position := offset from the start, else the size.
    void Seek(int64_t offset, int32_t origin);

    bool IsOpen() const { return file_.IsOpen(); }
    uint64_t GetPosition() const { return position_; }

private:
    int32_t Flush();

    CWinFile file_;
    uint64_t position_ = 0;
    BYTE* buffer_ = nullptr;
    int32_t bufferSize_;
    int32_t fill_ = 0;
    bool failed_ = false;
};

class CBufferedReader {
public:
    explicit CBufferedReader(int32_t bufferSize = 0x8000);
    ~CBufferedReader();
    CBufferedReader(const CBufferedReader&) = delete;
    CBufferedReader& operator=(const CBufferedReader&) = delete;

    // Closes any open file, opens with mode 2. 1 ok, 0 failure.
    int32_t Open(const char* path);
    void Close();
    // 1 a byte; 0 end of file; -1 closed or read error.
    int32_t ReadByte(BYTE* out);
    // One line without its line end into buffer (max + 1 bytes). quote 0:
    // a double quote toggles the quoted state and a line feed inside quotes
    // is data; quote != 0: every double quote becomes that character.
    int32_t ReadLine(char* buffer, int32_t max, char quote);
    // Bytes up to and including the delimiter; 0 for bad sizes or the end of
    // the file first; -1 closed or read error; -2 the buffer filled up first.
    int32_t ReadUntil(BYTE* buffer, int32_t size, const BYTE* delimiter, int32_t delimiterLength);
    // Bytes copied (fewer at the end); -1 closed or read error.
    int32_t Read(void* buffer, int32_t n);
    // From the start of the file; the buffer is dropped.
    void Seek(int64_t offset);

    bool IsOpen() const { return file_.IsOpen(); }
    uint64_t GetPosition() const { return position_; }

private:
    int32_t Refill();
    void Unread();

    CWinFile file_;
    uint64_t position_ = 0;
    CByteBuffer buffer_;
    int32_t bufferSize_;
    int32_t readIndex_ = 0;
    int32_t bytesLeft_ = 0;
};
