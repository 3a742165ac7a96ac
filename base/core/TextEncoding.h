// The encoding of a text file the user brings in (an import, a pasted text),
// decided once for the whole file from its bytes:
//
// - kTextUtf8: well-formed UTF-8 holding at least one byte beyond ASCII (a
//   byte-order mark counts) that is not CP932 by the ranges below. A Linux
//   program writes this by default.
// - kTextCp932: every byte a CP932 character by its lead and trail ranges
//   (one byte 01-7F, A1-DF; lead 81-9F, E0-FC with trail 40-7E, 80-FC), the
//   user-defined area F040-F9FC and the NEC and IBM rows included. Plain
//   ASCII is this kind. A pair in these ranges that CP932 has no character
//   for (rows 85-86, EB-EC and EF, FC4C onwards, the gaps of the others) is
//   never kept: CTextLineReader gives it as "〓" and tells the line as one
//   holding a character CP932 cannot hold, which the caller refuses.
//   Every file the program writes is taken again, but a notebook that
//   already holds such a pair (imported or pasted before, or old data)
//   exports it as it is, and taking that export again refuses its line.
// - Bytes that are both: CP932 half-width kana in pairs (C2-DF A1-BF) are
//   two-byte UTF-8 too, a kanji of lead E0-EF before a half-width kana can
//   be a three-byte one, and a two-byte UTF-8 character (accented Latin,
//   Greek, Cyrillic) is a half-width kana followed by a half-width kana or
//   by a lead byte whose pair takes the next byte. They are UTF-8 when they begin with the
//   byte-order mark, or hold a four-byte UTF-8 character (an emoji, 𠮷), or
//   hold a UTF-8 hiragana or katakana (U+3041-U+30FF), or hold a pair that
//   CP932 has no character for, or hold a UTF-8 character of three or more
//   bytes and every character they decode to is one CP932 holds; else
//   CP932. A UTF-8 character CP932 lacks is then told to the caller, which
//   refuses it, never stored as the CP932 characters its bytes would be.
//   The price: unmarked UTF-8 without kana or a four-byte character is
//   read as CP932 (half-width kana, kanji) when every pair of its CP932
//   reading is a CP932 character and its characters beyond ASCII are all
//   two-byte ones ("Café naïve", "зима дом") or hold a three-byte one CP932
//   lacks. And a Shift-JIS text that is also well-formed UTF-8 and holds a
//   user-defined character F090-F48F (a four-byte UTF-8 lead) or a pair
//   CP932 has no character for is read as UTF-8: a line whose UTF-8
//   reading holds a character CP932 lacks is refused, the others take that
//   reading.
// - kTextNotText: a NUL byte anywhere (UTF-16 files, binary data), bytes
//   that are not CP932 (81 20, a lead byte before a line end or at the end,
//   a lone 80, A0, FD-FF) and are not UTF-8 either, or bytes that begin
//   with the byte-order mark but are not well-formed UTF-8.
//
// CTextLineReader reads such a file line by line as CBufferedReader does
// (quote-aware, CR LF or LF) and hands out CP932: UTF-8 lines are converted,
// the byte-order mark dropped, and the line limit counts converted bytes.
// A file with CR but no LF anywhere has lines ended by CR alone: CR then
// ends a line outside double quotes as LF does in other files, and inside
// them belongs to the field. In every file a lone CR at the very end,
// outside an open quote, is dropped (it ends the last line, no more).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/BufferedIO.h"

enum : int32_t {
    kTextNotText = -1,
    kTextCp932 = 0,
    kTextUtf8 = 1,
};

// The judge fed piece by piece (a file through a buffer); pieces may cut a
// character anywhere.
class CTextEncodingJudge {
public:
    void Feed(const void* data, size_t n);
    // The kind of all bytes fed so far, taken as the whole text.
    int32_t Result() const;
    // Whether no further bytes can make the text one (a NUL, or bytes that
    // are neither CP932 nor UTF-8): Result() is then kTextNotText.
    bool NoText() const;

    // Whether the bytes, read as CP932, hold a pair in the lead and trail
    // ranges that CP932 has no character for.
    bool UnheldPairs() const { return s_.unheldPair; }

    // What the bytes fed so far have shown.
    struct State {
        bool nul = false;
        bool cp932 = true;
        bool utf8 = true;
        bool beyondAscii = false;
        bool longForm = false;    // a UTF-8 character of three or more bytes
        bool fourByte = false;    // a UTF-8 character of four bytes
        bool kana = false;        // a UTF-8 hiragana or katakana (U+3041-U+30FF)
        bool unheld = false;      // a UTF-8 character CP932 cannot hold
        bool unheldPair = false;  // a CP932 pair CP932 has no character for
        bool lead = false;        // a CP932 lead byte waits for its trail
        unsigned leadByte = 0;    // that lead byte
        int32_t more = 0;         // UTF-8 continuation bytes still wanted
        uint32_t value = 0;       // the UTF-8 character being read
        uint32_t least = 0;       // its smallest value (overlong forms refused)
    };

private:
    // The first three bytes fed are the byte-order mark.
    bool Marked() const;

    State s_;
    bool bom_ = false;   // the bytes begin with the byte-order mark
    int32_t fed_ = 0;    // bytes fed, counted up to the mark's length
};

int32_t JudgeTextEncoding(std::string_view bytes);

// The offset of the first pair from from on (a lead byte and a trail byte
// in their ranges, stepping character by character) that CP932 has no
// character for; npos when there is none.
size_t FindUnheldCp932Pair(std::string_view text, size_t from = 0);

// UTF-8 (well-formed) to CP932. A character CP932 cannot hold becomes "〓"
// and the result is false; true when every character was held.
bool Utf8ToCp932Text(std::string_view utf8, std::string& out);

// The UTF-8 byte-order mark.
constexpr std::string_view kUtf8Bom{"\xEF\xBB\xBF", 3};

// What CTextLineReader::Open judged of a file.
struct TextFileKind {
    int32_t encoding = kTextNotText;
    bool crLines = false;      // lines ended by CR alone
    bool unheldPairs = false;  // CP932 with pairs CP932 has no character for
};

class CTextLineReader {
public:
    explicit CTextLineReader(int32_t bufferSize = 0x8000) : reader_(bufferSize) {}

    // Opens the file and judges it: 1, or 0 when it cannot be opened or
    // read. A file that is no text opens too; Encoding() says so and
    // ReadLine gives nothing.
    int32_t Open(const char* path);
    // Opens the file taking known as its kind, as an earlier reading
    // judged it; the file is not judged again.
    int32_t Open(const char* path, const TextFileKind& known);
    TextFileKind Kind() const { return kind_; }
    int32_t Encoding() const { return kind_.encoding; }
    // One line in CP932 into buffer (max + 1 bytes), as
    // CBufferedReader::ReadLine(buffer, max, 0): length + 1, 0 at the end
    // (and always for a file that is no text), -1 read error, -2 longer than
    // max. *unheld (when given) tells whether the line held characters CP932
    // cannot hold (UTF-8 characters, or CP932 pairs it has no character
    // for); each is "〓" in the line.
    int32_t ReadLine(char* buffer, int32_t max, bool* unheld = nullptr);
    // Back to the first line.
    void Rewind();

private:
    int32_t Open(const char* path, const TextFileKind* known);
    // One line of the file's own bytes, as ReadLine gives it.
    int32_t ReadRaw(char* buffer, int32_t max);
    // A line of CR-ended lines.
    int32_t ReadCrLine(char* buffer, int32_t max);

    CBufferedReader reader_;
    TextFileKind kind_;
    int64_t start_ = 0;  // after a byte-order mark
    std::vector<char> raw_;
    std::string converted_;
};
