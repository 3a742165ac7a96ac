// CLibString: the library's growable byte string (CP932 bytes, no
// Shift-JIS logic of its own) on MemPool memory, with the Shift-JIS text
// conversions of SjisText.h, the number parsing and formatting of Number.h
// and the path and case helpers of PathUtil.h as members.
//
// The buffer is NULL when the string has none (the text is empty); Text()
// never returns NULL. The text is followed by a NUL whenever the buffer has
// room for one (only a byte Append that fills the buffer exactly leaves
// none; the members below cope with that). Assign allocates exactly length + 1 bytes; appends grow
// by the step chosen with Reserve (0: by what the append needs).
//
// Memory contract: a growth that fails leaves the string as it was (text,
// length and buffer kept) and appends nothing; Append returns 0 then.
// Copying is deleted; moving hands the buffer over.
#pragma once
#include <cstdint>

#include "base/core/ByteBuffer.h"
#include "base/core/MemPool.h"
#include "base/core/SjisText.h"

class CLibString {
public:
    explicit CLibString(const char* text = nullptr);
    ~CLibString();
    CLibString(const CLibString&) = delete;
    CLibString& operator=(const CLibString&) = delete;
    CLibString(CLibString&& other) noexcept;
    CLibString& operator=(CLibString&& other) noexcept;

    // Frees the buffer; capacity, grow step and length 0.
    void Clear();
    // Clear, then a copy of text in a buffer of exactly length + 1 bytes;
    // NULL or "" leave no buffer. Returns the buffer (NULL without one or
    // when there was no memory; the string is then cleared).
    char* Assign(const char* text);
    // Appends n bytes (no NUL added), or with n = 0 the NUL-terminated text.
    // NULL text or n < 0: nothing. 1 done, 0 no memory (string unchanged).
    int32_t Append(const char* text, int32_t n);
    // Clear, then an empty buffer of n bytes with the given grow step;
    // 1 ok, 0 for n <= 0 or no memory (the string stays cleared).
    int32_t Reserve(int32_t n, int32_t step);
    // Text "" keeping the buffer and capacity (nothing without a buffer).
    void Empty();
    // Hands the buffer over (MemDetach); NULL without one. Leaves it cleared.
    HGLOBAL Detach();

    CLibString& operator=(const char* text)
    {
        Assign(text);
        return *this;
    }
    CLibString& operator+=(const char* text)
    {
        Append(text, 0);
        return *this;
    }

    char* Buffer() const { return buffer_; }
    const char* Text() const { return buffer_ ? buffer_ : ""; }
    int32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }
    int32_t GrowStep() const { return growStep_; }

    // ---- Shift-JIS text (SjisText.h) ----------------------------------------
    // TrimText on the string, length updated; without buffer: cleared, NULL.
    char* Trim(int32_t mode, int32_t flags);
    // The trimmed copy of text; NULL clears and gives NULL; "" gives an empty
    // one-byte buffer.
    char* AssignTrimmed(const char* text, int32_t mode, int32_t flags);
    char* AssignTrimmed(const CLibString& text, int32_t mode, int32_t flags);
    int32_t Find(const char* sought, int32_t* quotes = nullptr) const;
    int32_t Find(const CLibString& sought, int32_t* quotes = nullptr) const;
    // The converted copy (buffer of length + 1, resp. 2 * length + 1); NULL
    // clears and gives NULL.
    char* AssignHalfWidth(const char* text);
    char* AssignHalfWidth(const CLibString& text);
    char* AssignFullWidth(const char* text);
    char* AssignFullWidth(const CLibString& text);
    // In place, into a new buffer; an empty string stays.
    char* MakeHalfWidth();
    char* MakeFullWidth();
    char* AssignEucToSjis(const char* text, CodePairTable pairs, CodePairTable triples);
    char* AssignEucToSjis(const CLibString& text, CodePairTable pairs, CodePairTable triples);
    char* AssignSjisToEuc(const char* text, CodePairTable pairs, CodePairTable extensions);
    char* AssignSjisToEuc(const CLibString& text, CodePairTable pairs, CodePairTable extensions);
    char* MakeSjis(CodePairTable pairs, CodePairTable triples);
    char* MakeEuc(CodePairTable pairs, CodePairTable extensions);
    // 0 for NULL cells.
    int32_t SplitCharCells(CharCell* cells, int32_t endFlag) const;

    // ---- numbers (Number.h) ----------------------------------------------------
    int32_t ParseInt(int32_t* status, int32_t trimMode, int32_t trimFlags) const;
    uint32_t ParseHex(int32_t* status, int32_t trimMode, int32_t trimFlags) const;
    double ParseDouble(int32_t* status, int32_t trimMode, int32_t trimFlags) const;
    // Reserves width + 1 bytes and formats into them; the string then holds
    // the width characters. NULL when there is no memory or width < 0.
    char* FormatNumber(uint64_t value, int32_t width, int32_t group, char separator, char fill);
    char* FormatNumber(uint32_t value, int32_t width, int32_t group, char separator, char fill);

    // ---- paths and case (PathUtil.h) ----------------------------------------
    // X() works on the string itself (returns the buffer, or the count);
    // X(text) / X(CLibString): NULL clears and returns NULL (0); "" gives an
    // empty one-byte buffer; otherwise a copy of the text, then X on it.
    char* RemoveTrailingSlash();
    char* RemoveTrailingSlash(const char* text);
    char* RemoveTrailingSlash(const CLibString& text);
    int32_t CountSeparators() const;
    int32_t CountSeparators(const char* text);
    int32_t CountSeparators(const CLibString& text);
    int32_t CountChar(char c) const;
    int32_t CountChar(const char* text, char c);
    int32_t CountChar(const CLibString& text, char c);
    // The part of the own text, or of text; an empty string stays.
    char* GetPathPart(int32_t part);
    char* GetPathPart(const char* text, int32_t part);
    char* GetPathPart(const CLibString& text, int32_t part);
    char* ToUpperAscii();
    char* ToUpperAscii(const char* text);
    char* ToUpperAscii(const CLibString& text);
    char* ToLowerAscii();
    char* ToLowerAscii(const char* text);
    char* ToLowerAscii(const CLibString& text);
    char* BackslashToSlash();
    char* BackslashToSlash(const char* text);
    char* BackslashToSlash(const CLibString& text);
    char* SlashToBackslash();
    char* SlashToBackslash(const char* text);
    char* SlashToBackslash(const CLibString& text);

private:
    // Copies text (NULL: Clear, false; "": a one-byte empty buffer) into
    // the string for an in-place operation; false when nothing is there.
    bool takeCopy(const char* text);
    // Makes sure the own text is followed by a NUL inside the buffer.
    bool terminate();
    // A buffer of exactly n bytes (zeroed) replacing the old one; false
    // without memory (the string is then cleared).
    bool fresh(int32_t n);
    // Runs conv(src, dst) into a new buffer of n bytes and takes it.
    template <class Conv>
    char* convertInto(const char* src, int32_t n, Conv conv);
    void syncLength();

    MemAllocFn alloc_ = MemAlloc;
    MemGrowFn grow_ = MemGrow;
    MemFreeFn free_ = MemFree;
    MemDetachFn detach_ = MemDetach;
    int32_t capacity_ = 0;
    int32_t growStep_ = 0;
    char* buffer_ = nullptr;
    int32_t length_ = 0;
};
