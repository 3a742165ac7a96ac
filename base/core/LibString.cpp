/*
 * Manages one heap buffer with its capacity, grow step and length, and fills it by copying,
 * appending or converting text. Operations that replace the text build the new buffer first and
 * free the old one afterwards, so their source may lie in the string itself. Conversions go
 * through convertInto, which takes the result and measures its length. Sources held in another
 * string pass through TerminatedText, because a buffer filled to its last byte has no closing NUL.
 */
#include "base/core/LibString.h"

#include <cstring>

CLibString::CLibString(const char* text)
{
    if (text) Assign(text);
}

CLibString::~CLibString() { Clear(); }

CLibString::CLibString(CLibString&& other) noexcept
    : capacity_(other.capacity_), growStep_(other.growStep_), buffer_(other.buffer_), length_(other.length_)
{
    // The source must forget the buffer, or both destructors would free it.
    other.capacity_ = other.growStep_ = other.length_ = 0;
    other.buffer_ = nullptr;
}

CLibString& CLibString::operator=(CLibString&& other) noexcept
{
    // Without this test a self-move would free the buffer and then lose the text.
    if (this != &other) {
        Clear();
        capacity_ = other.capacity_;
        growStep_ = other.growStep_;
        buffer_ = other.buffer_;
        length_ = other.length_;
        other.capacity_ = other.growStep_ = other.length_ = 0;
        other.buffer_ = nullptr;
    }
    return *this;
}

void CLibString::Clear()
{
    if (buffer_) free_(reinterpret_cast<BYTE*>(buffer_));
    buffer_ = nullptr;
    capacity_ = growStep_ = length_ = 0;
}

// The new block is obtained before the old one is freed, but a failure still clears the string.
// The grow step is reset too, so a caller sets it afterwards.
bool CLibString::fresh(int32_t n)
{
    BYTE* p = alloc_(n);
    if (!p) {
        Clear();
        return false;
    }
    if (buffer_) free_(reinterpret_cast<BYTE*>(buffer_));
    buffer_ = reinterpret_cast<char*>(p);
    capacity_ = n;
    growStep_ = 0;
    length_ = 0;
    return true;
}

char* CLibString::Assign(const char* text)
{
    if (!text || !*text) {
        Clear();
        return nullptr;
    }
    const size_t len = std::strlen(text);
    // The length plus its NUL has to fit the int32_t capacity.
    if (len >= static_cast<size_t>(INT32_MAX)) {
        Clear();
        return nullptr;
    }
    // The copy is made before the old buffer goes: text may lie inside it.
    BYTE* p = alloc_(static_cast<int32_t>(len + 1));
    if (!p) {
        Clear();
        return nullptr;
    }
    std::memcpy(p, text, len + 1);
    // Clear zeroes the fields, so it must run before they are set. It also drops a grow step
    // chosen earlier with Reserve.
    Clear();
    buffer_ = reinterpret_cast<char*>(p);
    capacity_ = static_cast<int32_t>(len + 1);
    length_ = static_cast<int32_t>(len);
    return buffer_;
}

int32_t CLibString::Append(const char* text, int32_t n)
{
    if (!text || n < 0) return 1;
    if (!buffer_) {
        // With no buffer, appending "" counts as done and still leaves none; other text gets an
        // exact-size buffer from Assign.
        if (n == 0) return (!*text || Assign(text)) ? 1 : 0;
        // n bytes, followed by a zero byte that is not part of the text.
        if (n == INT32_MAX) return 0;
        BYTE* p = alloc_(n + 1);
        if (!p) return 0;
        std::memcpy(p, text, static_cast<size_t>(n));
        buffer_ = reinterpret_cast<char*>(p);
        capacity_ = n + 1;
        growStep_ = 0;
        length_ = n;
        return 1;
    }
    const size_t textLen = n > 0 ? 0 : std::strlen(text);
    // For n = 0 the piece includes the NUL. Sums are 64-bit so that the limit check below sees the
    // true size.
    const int64_t piece = n > 0 ? n : static_cast<int64_t>(textLen) + 1;
    const int64_t need = static_cast<int64_t>(length_) + piece;
    if (need > INT32_MAX) return 0;
    // The piece may come from this very buffer, which growth can move.
    const bool inside = text >= buffer_ && text < buffer_ + capacity_;
    // Kept as an offset because the pointer itself is stale once grow_ has moved the block.
    const ptrdiff_t offset = inside ? text - buffer_ : 0;
    if (capacity_ < need) {
        const int64_t shortfall = need - capacity_;
        int64_t add = piece;
        // Rounds the shortfall up to whole steps. "abc" in 4 bytes plus "de" needs 3 + 3 = 6, a
        // shortfall of 2: step 16 adds 16, while step 0 adds the piece, 3.
        if (growStep_ > 0) add = (shortfall + growStep_ - 1) / growStep_ * growStep_;
        // If the rounded growth would pass the int32_t limit, exactly the missing bytes are added;
        // need was already checked, so that fits.
        if (capacity_ + add > INT32_MAX) add = shortfall;
        BYTE* p = grow_(reinterpret_cast<BYTE*>(buffer_), static_cast<int32_t>(add));
        if (!p) return 0;  // the old buffer and text stay
        buffer_ = reinterpret_cast<char*>(p);
        capacity_ += static_cast<int32_t>(add);
        if (inside) text = buffer_ + offset;
    }
    // The ranges can overlap when a string is appended to itself: for "abc" the source's NUL sits
    // at index 3, where the copy begins.
    std::memmove(buffer_ + length_, text, static_cast<size_t>(piece));
    // The NUL copied for n = 0 is not counted in the length.
    length_ += n > 0 ? n : static_cast<int32_t>(textLen);
    // Spare room after the text holds a zero, so the text stays terminated.
    if (length_ < capacity_) buffer_[length_] = '\0';
    return 1;
}

int32_t CLibString::Reserve(int32_t n, int32_t step)
{
    Clear();
    if (n <= 0 || !fresh(n)) return 0;
    // Set after fresh, which resets it to 0. A negative step counts as 0.
    growStep_ = step > 0 ? step : 0;
    return 1;
}

void CLibString::Empty()
{
    if (!buffer_) return;
    // Every buffer made here has at least one byte, so this write needs no capacity check.
    buffer_[0] = '\0';
    length_ = 0;
}

HGLOBAL CLibString::Detach()
{
    HGLOBAL h = buffer_ ? detach_(reinterpret_cast<BYTE*>(buffer_)) : nullptr;
    // The pointer is dropped without free_, since the block now goes with the returned handle.
    buffer_ = nullptr;
    capacity_ = growStep_ = length_ = 0;
    return h;
}

// Unlike Assign, "" gives a one-byte buffer and true, so an in-place operation has something to
// work on. The copy precedes Clear because text may be the string's own.
bool CLibString::takeCopy(const char* text)
{
    if (!text) {
        Clear();
        return false;
    }
    const size_t n = std::strlen(text);
    if (n >= static_cast<size_t>(INT32_MAX)) {
        Clear();
        return false;
    }
    BYTE* p = alloc_(static_cast<int32_t>(n + 1));
    if (!p) {
        Clear();
        return false;
    }
    std::memcpy(p, text, n + 1);
    Clear();
    buffer_ = reinterpret_cast<char*>(p);
    capacity_ = static_cast<int32_t>(n + 1);
    length_ = static_cast<int32_t>(n);
    return true;
}

bool CLibString::terminate()
{
    if (!buffer_) return false;
    if (length_ < capacity_) {
        buffer_[length_] = '\0';
        return true;
    }
    // Appending "" adds just the NUL: with length and capacity both 4, need is 5 and the buffer
    // grows. The block may move, so pointers taken earlier are no longer valid.
    return Append("", 0) != 0;
}

void CLibString::syncLength()
{
    // The search stops at the capacity, so a buffer without a NUL is not overrun; a NUL inside the
    // text ends the length there.
    length_ = buffer_ ? static_cast<int32_t>(strnlen(buffer_, static_cast<size_t>(capacity_))) : 0;
}

// n must cover the longest output of conv plus its NUL, because conv is not told the size. When
// memory runs out the string is cleared, unlike after a failed Append.
template <class Conv>
char* CLibString::convertInto(const char* src, int32_t n, Conv conv)
{
    BYTE* p = alloc_(n);
    if (!p) {
        Clear();
        return nullptr;
    }
    conv(src, reinterpret_cast<char*>(p));
    Clear();  // after the conversion: src may be the old buffer
    buffer_ = reinterpret_cast<char*>(p);
    capacity_ = n;
    syncLength();
    return buffer_;
}

namespace {

// The text of a string as a NUL-terminated C text: a buffer filled to the
// last byte by a byte append has no room for the NUL, so it is copied.
class TerminatedText {
public:
    // Borrows the string's own buffer when a NUL fits behind the text and copies only when it is
    // full. A borrowed pointer lasts only until that string changes or frees its buffer.
    explicit TerminatedText(const CLibString& s)
    {
        if (!s.Buffer()) {
            text_ = "";
        } else if (s.Length() < s.Capacity()) {
            text_ = s.Buffer();
        } else if (copy_.Alloc(s.Length() + 1)) {
            std::memcpy(copy_.Data(), s.Buffer(), static_cast<size_t>(s.Length()));
            text_ = reinterpret_cast<const char*>(copy_.Data());
        }
    }
    const char* get() const { return text_; }

private:
    CByteBuffer copy_;
    // Stays null when the copy could not be allocated, which the in-place conversions test for.
    const char* text_ = nullptr;
};

size_t len32(const char* t)
{
    size_t n = std::strlen(t);
    // The cap keeps 2 * n + 1 within int32_t: 2 * 1073741822 + 1 = 2147483645.
    return n < static_cast<size_t>(INT32_MAX / 2 - 1) ? n : static_cast<size_t>(INT32_MAX / 2 - 1);
}

}  // namespace

// ---- Shift-JIS members --------------------------------------------------------

char* CLibString::Trim(int32_t mode, int32_t flags)
{
    if (!buffer_) {
        Clear();
        return nullptr;
    }
    // When no room for the NUL can be had, the text is returned untrimmed, because TrimText needs
    // a terminated one.
    if (!terminate()) return buffer_;
    TrimText(buffer_, mode, flags);
    syncLength();
    return buffer_;
}

char* CLibString::AssignTrimmed(const char* text, int32_t mode, int32_t flags)
{
    if (!text) {
        Clear();
        return nullptr;
    }
    const size_t n = len32(text);
    // Trimming happens in the new buffer, so the source is never modified.
    return convertInto(text, static_cast<int32_t>(n + 1), [&](const char* s, char* d) {
        std::memcpy(d, s, n);
        d[n] = '\0';
        TrimText(d, mode, flags);
    });
}

char* CLibString::AssignTrimmed(const CLibString& text, int32_t mode, int32_t flags)
{
    // The argument may be this very string: convertInto frees the old buffer only after reading
    // it. If no terminated copy could be made, the null pointer clears the string.
    TerminatedText t(text);
    return AssignTrimmed(t.get(), mode, flags);
}

int32_t CLibString::Find(const char* sought, int32_t* quotes) const
{
    // A const string cannot be grown to fit a NUL, so a full buffer is searched through a
    // temporary copy.
    TerminatedText t(*this);
    return FindTextCountingQuotes(t.get(), sought, quotes);
}

int32_t CLibString::Find(const CLibString& sought, int32_t* quotes) const
{
    TerminatedText s(sought);
    return Find(s.get(), quotes);
}

char* CLibString::AssignHalfWidth(const char* text)
{
    if (!text) {
        Clear();
        return nullptr;
    }
    // Room for the input length and a NUL only, so ToHalfWidth must never write more bytes than it
    // reads.
    return convertInto(text, static_cast<int32_t>(len32(text) + 1), ToHalfWidth);
}

char* CLibString::AssignHalfWidth(const CLibString& text)
{
    TerminatedText t(text);
    return AssignHalfWidth(t.get());
}

char* CLibString::AssignFullWidth(const char* text)
{
    if (!text) {
        Clear();
        return nullptr;
    }
    // A one-byte character can become two bytes: "AB" needs up to 2 * 2 + 1 = 5.
    return convertInto(text, static_cast<int32_t>(2 * len32(text) + 1), ToFullWidth);
}

char* CLibString::AssignFullWidth(const CLibString& text)
{
    TerminatedText t(text);
    return AssignFullWidth(t.get());
}

char* CLibString::MakeHalfWidth()
{
    if (!buffer_ || length_ == 0) return buffer_;
    TerminatedText t(*this);
    // Without memory for the terminated copy the string stays as it was; a failure inside
    // convertInto clears it.
    return t.get() ? convertInto(t.get(), length_ + 1, ToHalfWidth) : buffer_;
}

char* CLibString::MakeFullWidth()
{
    if (!buffer_ || length_ == 0) return buffer_;
    TerminatedText t(*this);
    return t.get() ? convertInto(t.get(), 2 * length_ + 1, ToFullWidth) : buffer_;
}

char* CLibString::AssignEucToSjis(const char* text, CodePairTable pairs, CodePairTable triples)
{
    if (!text) {
        Clear();
        return nullptr;
    }
    // A pair table may turn one byte into two.
    const size_t n = len32(text);
    return convertInto(text, static_cast<int32_t>(pairs ? 2 * n + 1 : n + 1),
                       [&](const char* s, char* d) { EucToSjis(s, d, pairs, triples); });
}

char* CLibString::AssignEucToSjis(const CLibString& text, CodePairTable pairs, CodePairTable triples)
{
    TerminatedText t(text);
    return AssignEucToSjis(t.get(), pairs, triples);
}

char* CLibString::AssignSjisToEuc(const char* text, CodePairTable pairs, CodePairTable extensions)
{
    if (!text) {
        Clear();
        return nullptr;
    }
    // A one-byte half-width kana takes two bytes in EUC-JP, so three of them need 2 * 3 + 1 = 7.
    return convertInto(text, static_cast<int32_t>(2 * len32(text) + 1),
                       [&](const char* s, char* d) { SjisToEuc(s, d, pairs, extensions); });
}

char* CLibString::AssignSjisToEuc(const CLibString& text, CodePairTable pairs, CodePairTable extensions)
{
    TerminatedText t(text);
    return AssignSjisToEuc(t.get(), pairs, extensions);
}

char* CLibString::MakeSjis(CodePairTable pairs, CodePairTable triples)
{
    if (!buffer_ || length_ == 0) return buffer_;
    TerminatedText t(*this);
    if (!t.get()) return buffer_;
    // Only a pair table can lengthen the text, so without one the own length plus the NUL is
    // enough.
    return convertInto(t.get(), pairs ? 2 * length_ + 1 : length_ + 1,
                       [&](const char* s, char* d) { EucToSjis(s, d, pairs, triples); });
}

char* CLibString::MakeEuc(CodePairTable pairs, CodePairTable extensions)
{
    if (!buffer_ || length_ == 0) return buffer_;
    TerminatedText t(*this);
    if (!t.get()) return buffer_;
    return convertInto(t.get(), 2 * length_ + 1,
                       [&](const char* s, char* d) { SjisToEuc(s, d, pairs, extensions); });
}

int32_t CLibString::SplitCharCells(CharCell* cells, int32_t endFlag) const
{
    if (!cells) return 0;
    TerminatedText t(*this);
    // The leading :: picks the free function, which this member's name would otherwise hide. The
    // size of cells is not passed on, so the caller must provide enough of them; without memory
    // for a copy, an empty text is split.
    return ::SplitCharCells(t.get() ? t.get() : "", cells, endFlag);
}
