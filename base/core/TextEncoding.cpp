#include "base/core/TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text/Cp932.h"

namespace {

bool IsCp932Trail(unsigned c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
bool IsCp932Single(unsigned c) { return (c >= 0x01 && c <= 0x7F) || (c >= 0xA1 && c <= 0xDF); }

// "〓", in place of a character CP932 cannot hold.
const char kGeta[] = "\x81\xAC";

// Whether the conversion to CP932 takes the character c. CP932 holds
// nothing beyond the first plane; that plane is tried once, character by
// character, through the converter the text's own conversion uses.
bool Cp932Holds(uint32_t c)
{
    if (c < 0x80) return true;
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    static const std::vector<bool> held = [] {
        std::vector<bool> table(0x10000, false);
        std::string out;
        for (uint32_t u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            const char16_t unit = char16_t(u);
            table[u] = cp932::fromUtf16(std::u16string_view(&unit, 1), out);
        }
        return table;
    }();
    return held[c];
}

// The pairs (lead 80-FF, trail 00-FF) CP932 has a character for, one bit
// each: read once, pair by pair, through the converter that reads CP932
// text everywhere else.
struct HeldPairTable {
    uint64_t bits[128][4];
    bool Holds(unsigned lead, unsigned trail) const { return (bits[lead - 0x80][trail >> 6] >> (trail & 63)) & 1; }
};

const HeldPairTable& HeldPairs()
{
    static const HeldPairTable table = [] {
        HeldPairTable t{};
        std::string out;
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!cp932::isLeadByte(static_cast<unsigned char>(lead))) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (!IsCp932Trail(trail)) continue;
                const char pair[2] = {char(lead), char(trail)};
                if (cp932::toUtf8(std::string_view(pair, 2), out) && !out.empty())
                    t.bits[lead - 0x80][trail >> 6] |= uint64_t(1) << (trail & 63);
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

size_t FindUnheldCp932Pair(std::string_view text, size_t from)
{
    const HeldPairTable& pairs = HeldPairs();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = from; i < n; ++i) {
        const unsigned c = p[i];
        if (c < 0x81 || !cp932::isLeadByte(static_cast<unsigned char>(c))) continue;
        if (i + 1 == n) break;
        const unsigned t = p[i + 1];
        if (IsCp932Trail(t) && !pairs.Holds(c, t)) return i;
        ++i;
    }
    return std::string_view::npos;
}

namespace {

using JudgeState = CTextEncodingJudge::State;

// One byte for both readings.
inline void Step(JudgeState& s, const HeldPairTable& pairs, unsigned c)
{
    if (c == 0) s.nul = true;
    if (s.cp932) {
        if (s.lead) {
            s.lead = false;
            if (!IsCp932Trail(c)) s.cp932 = false;
            else if (!pairs.Holds(s.leadByte, c)) s.unheldPair = true;
        } else if (cp932::isLeadByte(static_cast<unsigned char>(c))) {
            s.lead = true;
            s.leadByte = c;
        } else if (c != 0 && !IsCp932Single(c)) {
            s.cp932 = false;
        }
    }
    if (!s.utf8) return;
    if (s.more > 0) {
        if ((c & 0xC0) != 0x80) {
            s.utf8 = false;
            return;
        }
        s.value = (s.value << 6) | (c & 0x3F);
        if (--s.more > 0) return;
        if (s.value < s.least || s.value > 0x10FFFF || (s.value >= 0xD800 && s.value <= 0xDFFF)) {
            s.utf8 = false;
            return;
        }
        if (s.least >= 0x800) s.longForm = true;
        if (s.least >= 0x10000) s.fourByte = true;
        if (s.value >= 0x3041 && s.value <= 0x30FF) s.kana = true;
        // Only bytes that are CP932 too need the answer.
        if (s.cp932 && !s.unheld && !Cp932Holds(s.value)) s.unheld = true;
        return;
    }
    if (c < 0x80) return;
    s.beyondAscii = true;
    if (c >= 0xC2 && c <= 0xDF) s.more = 1, s.value = c & 0x1F, s.least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) s.more = 2, s.value = c & 0x0F, s.least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) s.more = 3, s.value = c & 0x07, s.least = 0x10000;
    else s.utf8 = false;
}

// The bytes from i on when only the CP932 reading is left, a character at
// a time: to the end, or to the byte that ends it.
void FeedCp932(JudgeState& s, const HeldPairTable& pairs, const unsigned char* p, size_t i, size_t n)
{
    if (s.lead && i < n) {
        Step(s, pairs, p[i]);
        ++i;
    }
    while (i < n && s.cp932) {
        const unsigned c = p[i];
        if (c < 0x80) {
            if (c == 0) {
                s.nul = true;
                return;
            }
            ++i;
        } else if (cp932::isLeadByte(static_cast<unsigned char>(c))) {
            if (i + 1 == n) {
                s.lead = true;
                s.leadByte = c;
                return;
            }
            const unsigned t = p[i + 1];
            if (!IsCp932Trail(t)) s.cp932 = false;
            else if (!pairs.Holds(c, t)) s.unheldPair = true;
            i += 2;
        } else {
            if (!IsCp932Single(c)) s.cp932 = false;
            ++i;
        }
    }
}

// The bytes from i on when only the UTF-8 reading is left and no character
// is begun, a character at a time; the offset where it stopped: the end,
// a character the bytes cut short, or the byte that ends it. Only whether
// they are UTF-8 counts now: the kinds of character matter only to bytes
// that CP932 reads too.
size_t FeedUtf8(JudgeState& s, const unsigned char* p, size_t i, size_t n)
{
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            if (c == 0) {
                s.nul = true;
                return n;
            }
            ++i;
            continue;
        }
        s.beyondAscii = true;
        int32_t more;
        uint32_t value, least;
        if (c >= 0xC2 && c <= 0xDF) more = 1, value = c & 0x1F, least = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, value = c & 0x0F, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, value = c & 0x07, least = 0x10000;
        else {
            s.utf8 = false;
            return n;
        }
        if (n - i <= size_t(more)) return i;
        for (int32_t k = 1; k <= more; ++k) {
            const unsigned t = p[i + size_t(k)];
            if ((t & 0xC0) != 0x80) {
                s.utf8 = false;
                return n;
            }
            value = (value << 6) | (t & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            s.utf8 = false;
            return n;
        }
        i += size_t(more) + 1;
    }
    return n;
}

}  // namespace

void CTextEncodingJudge::Feed(const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; fed_ < 3 && i < n; ++i, ++fed_)
        bom_ = (fed_ == 0 || bom_) && p[i] == static_cast<unsigned char>(kUtf8Bom[size_t(fed_)]);
    const HeldPairTable& pairs = HeldPairs();
    // The state in a local for the loops (the bytes may alias the members).
    JudgeState s = s_;
    size_t i = 0;
    // Byte by byte while both readings hold; once one is left, the loop of
    // that reading takes the rest. A NUL, or neither reading, ends it.
    while (i < n && !s.nul && (s.cp932 || s.utf8)) {
        if (!s.utf8) {
            FeedCp932(s, pairs, p, i, n);
            break;
        }
        if (!s.cp932 && s.more == 0) {
            i = FeedUtf8(s, p, i, n);
            if (i == n) break;
        }
        Step(s, pairs, p[i]);
        ++i;
    }
    s_ = s;
}

bool CTextEncodingJudge::Marked() const { return bom_ && fed_ == 3; }

bool CTextEncodingJudge::NoText() const { return s_.nul || (!s_.cp932 && !s_.utf8) || (Marked() && !s_.utf8); }

int32_t CTextEncodingJudge::Result() const
{
    if (s_.nul) return kTextNotText;
    const bool utf8 = s_.utf8 && s_.more == 0 && s_.beyondAscii;
    const bool cp932 = s_.cp932 && !s_.lead;
    // The mark promises UTF-8: bytes it begins that are not UTF-8 are no
    // text, though CP932 would read them.
    if (Marked() && !utf8) return kTextNotText;
    if (utf8 && cp932) {
        if (Marked() || s_.fourByte || s_.kana || s_.unheldPair || (s_.longForm && !s_.unheld)) return kTextUtf8;
        return kTextCp932;
    }
    if (utf8) return kTextUtf8;
    if (cp932) return kTextCp932;
    return kTextNotText;
}

int32_t JudgeTextEncoding(std::string_view bytes)
{
    CTextEncodingJudge judge;
    judge.Feed(bytes.data(), bytes.size());
    return judge.Result();
}

bool Utf8ToCp932Text(std::string_view utf8, std::string& out)
{
    if (cp932::fromUtf8(utf8, out)) return true;
    // Character by character, so that only the characters CP932 lacks go.
    out.clear();
    std::string piece;
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned c = static_cast<unsigned char>(utf8[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string_view one = utf8.substr(i, n);
        if (cp932::fromUtf8(one, piece)) out += piece;
        else out += kGeta;
        i += n;
    }
    return false;
}

int32_t CTextLineReader::Open(const char* path) { return Open(path, nullptr); }

int32_t CTextLineReader::Open(const char* path, const TextFileKind& known) { return Open(path, &known); }

int32_t CTextLineReader::Open(const char* path, const TextFileKind* known)
{
    kind_ = TextFileKind();
    start_ = 0;
    if (!path || !reader_.Open(path)) return 0;
    char head[3];
    int32_t headLength = 0;
    if (known) {
        kind_ = *known;
        if (kind_.encoding == kTextUtf8) headLength = reader_.Read(head, 3);
    } else {
        // One reading of the whole file, through the reader's own buffer;
        // it ends early once the bytes can be no text.
        CTextEncodingJudge judge;
        bool cr = false, lf = false;
        char buf[0x4000];
        for (;;) {
            const int32_t n = reader_.Read(buf, int32_t(sizeof buf));
            if (n < 0) return 0;
            if (n == 0) break;
            if (headLength == 0) {
                headLength = n < 3 ? n : 3;
                std::memcpy(head, buf, size_t(headLength));
            }
            judge.Feed(buf, size_t(n));
            if (!cr) cr = std::memchr(buf, '\r', size_t(n)) != nullptr;
            if (!lf) lf = std::memchr(buf, '\n', size_t(n)) != nullptr;
            if (judge.NoText()) break;
        }
        kind_.encoding = judge.Result();
        kind_.crLines = cr && !lf;
        kind_.unheldPairs = kind_.encoding == kTextCp932 && judge.UnheldPairs();
    }
    if (kind_.encoding == kTextUtf8 && headLength == 3 && std::string_view(head, 3) == kUtf8Bom) start_ = 3;
    Rewind();
    return 1;
}

void CTextLineReader::Rewind() { reader_.Seek(start_); }

int32_t CTextLineReader::ReadCrLine(char* buffer, int32_t max)
{
    int32_t n = 0;
    bool quoted = false;
    bool any = false;
    for (;;) {
        BYTE c;
        const int32_t r = reader_.ReadByte(&c);
        if (r < 0) return -1;
        if (r == 0) {
            if (!any) return 0;
            break;
        }
        any = true;
        if (c == '\r' && !quoted) break;
        if (c == '"') quoted = !quoted;
        if (n >= max) {
            buffer[n] = 0;
            return -2;
        }
        buffer[n++] = char(c);
    }
    buffer[n] = 0;
    return n + 1;
}

int32_t CTextLineReader::ReadRaw(char* buffer, int32_t max)
{
    if (kind_.crLines) return ReadCrLine(buffer, max);
    const uint64_t before = reader_.GetPosition();
    const int32_t r = reader_.ReadLine(buffer, max, 0);
    if (r < 2 || buffer[r - 2] != '\r') return r;
    // The line took every byte it read (no LF ended it): it ends the file.
    // Its last CR, outside quotes, is the line's end, not its data.
    const size_t length = size_t(r - 1);
    if (reader_.GetPosition() - before != length) return r;
    if (std::count(buffer, buffer + length, '"') % 2 != 0) return r;
    buffer[length - 1] = 0;
    return r - 1;
}

int32_t CTextLineReader::ReadLine(char* buffer, int32_t max, bool* unheld)
{
    if (unheld) *unheld = false;
    if (max < 1 || !buffer) return 0;
    buffer[0] = 0;
    if (kind_.encoding == kTextCp932) {
        const int32_t r = ReadRaw(buffer, max);
        if (r <= 1 || !kind_.unheldPairs) return r;
        // A pair CP932 has no character for is never handed out as it is.
        const std::string_view line(buffer, size_t(r - 1));
        for (size_t at = FindUnheldCp932Pair(line); at != std::string_view::npos; at = FindUnheldCp932Pair(line, at + 2)) {
            buffer[at] = kGeta[0];
            buffer[at + 1] = kGeta[1];
            if (unheld) *unheld = true;
        }
        return r;
    }
    if (kind_.encoding != kTextUtf8) return 0;
    // A CP932 byte stands for at most three UTF-8 bytes (half-width kana).
    const int32_t rawMax = max > INT32_MAX / 3 - 1 ? INT32_MAX - 2 : 3 * max;
    raw_.resize(size_t(rawMax) + 1);
    const int32_t r = ReadRaw(raw_.data(), rawMax);
    if (r <= 0) return r;
    const bool held = Utf8ToCp932Text(std::string_view(raw_.data(), size_t(r - 1)), converted_);
    if (unheld) *unheld = !held;
    if (converted_.size() > size_t(max)) {
        std::memcpy(buffer, converted_.data(), size_t(max));
        buffer[max] = 0;
        return -2;
    }
    std::memcpy(buffer, converted_.data(), converted_.size());
    buffer[converted_.size()] = 0;
    return int32_t(converted_.size()) + 1;
}
