// Settings file.
//
// Save's codes name the write that failed:
//   1  the new file cannot be made
//   2  a line without an entry
//   3, 4, 5     keyless line: value, comment, CR LF
//   6, 7, 8, 9  keyed line: text up to the '=', value, comment, CR LF
//   20     the two blank lines before the added entries
//   21     the blank line before a section header
//   22, 23, 24  section header: "[", the name, "]" CR LF
//   25, 26 key of an added entry, "="
//   27, 28 value of an added entry, CR LF
//   10, 29, 30  see Profile.h
// (The writer is buffered: a failing disk shows at the write that fills the
// buffer, or at the end as 29.)
#include "base/core/Profile.h"

#include "base/core/BufferedIO.h"
#include "base/core/FieldSplitter.h"
#include "base/core/FormatPattern.h"
#include "base/core/Number.h"
#include "base/core/PathUtil.h"
#include "base/core/SjisText.h"
#include "platform/fs/Fs.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The fixed part of an entry value; the NUL-ended name follows.
struct EntryHead {
    int32_t line;        // raw line, -1 for an entry added since loading
    int32_t valueNo;     // key in the value table
    int32_t eqPos;       // '=' ending the key in the raw line (added: key length); -1 keyless
    int32_t commentPos;  // where the comment begins, 0 none; -1 added
};
// Sorting and searching by name start at this offset, so the layout of EntryHead and this value
// must change together.
constexpr int32_t kNameOffset = sizeof(EntryHead);
static_assert(kNameOffset == 16, "entry names follow 16 bytes");

// A double-byte lead at the very end of the text counts as one byte, so that callers never step
// past the end or cut a piece that is too long.
int CharLen(const std::string& s, size_t i)
{
    const int32_t n = SjisCharLen(s.c_str() + i);
    if (n <= 0) return 1;  // an embedded NUL
    return (i + size_t(n) <= s.size()) ? n : 1;
}

bool StartsAt(const std::string& s, size_t i, const char* marker)
{
    return s.compare(i, std::strlen(marker), marker) == 0;
}

std::string Trimmed(const std::string& s, int32_t flags)
{
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    TrimText(buf.data(), 2, flags);
    return std::string(buf.data());
}

// Trimmed of spaces, tabs and full-width spaces, and one pair of
// surrounding double quotes removed.
std::string TrimmedUnquoted(const std::string& s)
{
    std::string t = Trimmed(s, kTrimSpace | kTrimTab | kTrimFullSpace);
    // The quotes go after the trimming, so blanks inside them stay. A lone double quote is shorter
    // than 2 and is kept.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
}

// Makes the key of a keyless line: 0 gives "0000". ParseLine and the ...Numbered methods both use
// it, which is how a line number given by a caller finds a line read from the file.
std::string Numbered(int line)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", line);
    return buf;
}

// One integer conversion and nothing else but text and "%%".
bool SingleNumberPattern(const char* p) { return CountIntConversions(p, "diuxXo") == 1; }

}  // namespace

// A copy of one stored entry, unpacked by GetEntry; changing it does not change the table.
struct CProfile::Entry {
    EntryHead head;
    std::string name;
};

CProfile::CProfile() : rawLines_(1000, 100000), entries_(1000, 100000), values_(1000, 100000)
{
    rawLines_.Reset();
    entries_.Reset();
    values_.Reset();
    std::string cwd;
    if (pfs::currentDir(cwd)) {
        std::vector<char> buf(cwd.begin(), cwd.end());
        buf.push_back('\0');
        // Resolve adds its own "/", so the folder is kept without one. A current folder of "/"
        // becomes empty, and "a.ini" then resolves to "/a.ini".
        RemoveTrailingSlash(buf.data());
        baseFolder_ = buf.data();
    }
}

CProfile::~CProfile() = default;

std::string CProfile::Resolve(const char* name) const
{
    if (!name) return std::string();
    if (name[0] == '/' || name[0] == '\\') return name;
    return baseFolder_ + "/" + name;
}

// One line into `line` without its line end. 1 a line, 0 the end of the
// file, -1 a read error, -2 the line (kept whole in `line`) is longer than
// 2047 bytes, its CR counted.
int CProfile::ReadLine(CBufferedReader& reader, std::string& line)
{
    line.clear();
    bool quoted = false;
    bool any = false;
    bool crDropped = false;
    for (;;) {
        BYTE c;
        const int32_t r = reader.ReadByte(&c);
        if (r < 0) return -1;
        if (r == 0) {
            if (!any) return 0;
            break;
        }
        any = true;
        // A line feed inside double quotes belongs to the line, so a quoted value can run over
        // several physical lines. The carriage return is dropped only directly before the line
        // feed that ends the line.
        if (c == '\n' && !quoted) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
                crDropped = true;
            }
            break;
        }
        if (c == '"') quoted = !quoted;
        line.push_back(char(c));
    }
    return line.size() + (crDropped ? 1 : 0) > size_t(kProfileLineMax) ? -2 : 1;
}

// Appends an entry as EntryHead, name and NUL under the next free key, the present count. It does
// not sort: Load sorts once after the last line and SetValue after each addition, and FindEntry
// must not run before that.
void CProfile::AddEntry(int line, int valueNo, int eqPos, int commentPos, const std::string& name)
{
    std::vector<char> value(kNameOffset + name.size() + 1, '\0');
    const EntryHead head{line, valueNo, eqPos, commentPos};
    std::memcpy(value.data(), &head, sizeof head);
    std::memcpy(value.data() + kNameOffset, name.c_str(), name.size());
    int32_t count = 0;
    entries_.GetCounts(nullptr, &count);
    entries_.Set(uint32_t(count), int32_t(value.size()), value.data());
    if (int(name.size()) > longestName_) longestName_ = int(name.size());
}

// Sorts over the longest name seen so far, at least one byte, so that names differing only near
// their end still get a definite order. The spec with -1 ends the key list. Sorting changes which
// key an entry has, so a key from FindEntry must not be kept across it.
void CProfile::SortByName()
{
    const KeySpec keys[] = {{kNameOffset, longestName_ > 0 ? longestName_ : 1, 1, 0}, {-1, 0, 0, 0}};
    entries_.Sort(-1, keys);
}

// Gives WriteAll the order it needs: the entries from the file by rising line, then the added ones
// with line -1. Lookups do not work in this order until SortByName has run again.
void CProfile::SortByLine()
{
    const KeySpec keys[] = {{0, 4, 0, 0}, {-1, 0, 0, 0}};
    entries_.Sort(-1, keys);
}

bool CProfile::GetEntry(uint32_t key, Entry& out) const
{
    int32_t found = 0;
    const char* v = entries_.Get(key, &found);
    if (!found || entries_.GetSize(key) <= kNameOffset) return false;
    // Copied out instead of read through a cast pointer, as the stored bytes need not be aligned
    // for EntryHead.
    std::memcpy(&out.head, v, sizeof out.head);
    out.name = v + kNameOffset;
    return true;
}

int CProfile::FindEntry(const std::string& name, uint32_t* key) const
{
    return entries_.FindByText(name.c_str(), kNameOffset, key) == 0 ? 1 : 0;
}

// Files one raw line as a section header or an entry; blank and comment lines leave nothing. For
// "a=1 ;;x" in section "s" the entry is "s^a" with eqPos 1, commentPos 4 and value "1 ". The blank
// before the comment stays in the value, so an unchanged line is written back as it was. section
// and keyless carry over from line to line.
void CProfile::ParseLine(const std::string& raw, int lineNo, std::string& section, int& keyless)
{
    // The comment: the first ";;" or "//" with an even number of double
    // quotes before it.
    size_t cut = raw.size();
    // 0 can stand for no comment because a comment in the first column leaves an empty line, which
    // returns below without an entry.
    int commentPos = 0;
    int quotes = 0;
    for (size_t i = 0; i < raw.size(); i += CharLen(raw, i)) {
        if (raw[i] == '"') {
            ++quotes;
        } else if (quotes % 2 == 0 && (StartsAt(raw, i, ";;") || StartsAt(raw, i, "//"))) {
            cut = i;
            commentPos = int(i);
            break;
        }
    }
    const std::string line = raw.substr(0, cut);
    if (line.find_first_not_of(" \t") == std::string::npos) return;  // blank

    size_t open = std::string::npos, close = std::string::npos;
    for (size_t i = 0; i < line.size(); i += CharLen(line, i)) {
        if (line[i] == '[' && open == std::string::npos) open = i;
        if (line[i] == ']' && close == std::string::npos) close = i;
    }
    // At least one byte must stand between the brackets, so "[]" is no header. A header restarts
    // the numbering of keyless lines.
    if (open != std::string::npos && close != std::string::npos && close >= open + 2) {
        section = line.substr(open + 1, close - open - 1);
        keyless = 0;
        return;
    }

    int32_t valueCount = 0;
    values_.GetCounts(nullptr, &valueCount);
    // The value's number is the present count of the value table. That table is never sorted, so
    // the number stays right however the entries are reordered.
    const int valueNo = int(valueCount);

    size_t eq = std::string::npos, end = line.size();
    quotes = 0;
    for (size_t i = 0; i < line.size(); i += CharLen(line, i)) {
        if (line[i] == '"') ++quotes;
        else if (line[i] == '=' && quotes % 2 == 0) {
            if (eq == std::string::npos) {
                eq = i;
            } else {
                // A second '=' outside quotes ends the value: "a=b=c" gives "b", while a quoted
                // "b=c" is kept whole.
                end = i;
                break;
            }
        }
    }
    std::string name;
    std::string value;
    int eqPos = -1;
    if (eq != std::string::npos) {
        name = section + "^" + Trimmed(line.substr(0, eq), kTrimSpace | kTrimTab);
        value = line.substr(eq + 1, end - eq - 1);
        eqPos = int(eq);
    } else {
        name = section + "^" + Numbered(keyless++);
        value = line;
    }
    values_.SetString(uint32_t(valueNo), value.c_str());
    AddEntry(lineNo, valueNo, eqPos, commentPos, name);
}

// Returns 0 on success, 1 if there is no file to read, 2 after a read error, 3 if a line was too
// long and 4 if a line could not be stored. After 2 and 4 the lines read so far stay usable, but
// incomplete_ makes Save refuse to write over this file. Code 3 does not block saving, because the
// long line is held whole.
int CProfile::Load(const char* fileName, const char* fallbackName)
{
    fileName_ = Resolve(fileName);
    incomplete_ = false;
    incompletePath_.clear();
    if (!fileName || !*fileName) return 1;
    if (!pfs::exists(fileName_.c_str()) && fallbackName && *fallbackName) {
        const std::string fallback = Resolve(fallbackName);
        if (!pfs::exists(fallback.c_str())) return 1;
        pfs::makeWritable(fallback.c_str());
        pfs::copyFile(fallback.c_str(), fileName_.c_str());
    }
    pfs::makeWritable(fileName_.c_str());

    rawLines_.Reset();
    entries_.Reset();
    values_.Reset();
    longestName_ = 0;
    lineCount_ = 0;

    CBufferedReader reader(0x8000);
    if (!reader.Open(fileName_.c_str())) {
        // A file that is there but cannot be read must not be replaced by
        // an empty one.
        if (pfs::exists(fileName_.c_str())) {
            incomplete_ = true;
            incompletePath_ = fileName_;
        }
        return 1;
    }
    int result = 0;
    std::string section;
    int keyless = 0;
    std::string line;
    for (;;) {
        const int r = ReadLine(reader, line);
        if (r == 0) break;
        if (r == -1) {
            result = 2;
            incomplete_ = true;
            break;
        }
        const std::string stored = line;
        std::vector<char> bytes(stored.begin(), stored.end());
        bytes.push_back('\0');
        // Stored with its NUL, so the size is one more than the text; WriteAll takes that one off
        // again.
        if (rawLines_.Set(uint32_t(lineCount_), int32_t(bytes.size()), bytes.data()) != 0) {
            result = 4;
            incomplete_ = true;
            break;
        }
        if (r == -2) {
            // Kept as it is, without an entry; the reading goes on.
            if (result == 0) result = 3;
        } else {
            ParseLine(stored, lineCount_, section, keyless);
        }
        ++lineCount_;
    }
    if (incomplete_) incompletePath_ = fileName_;
    // Also needed after a broken read, so that the entries gathered so far can be found.
    SortByName();
    return result;
}

// Replaces the value of a known entry, which keeps its line, key spelling and comment, or adds a
// new entry with line -1. For the new one keyed decides whether Save writes "key=" before the
// value. Returns the stored text, or NULL if an argument is missing or the store fails.
const char* CProfile::SetValue(const char* section, const char* key, const char* text, int keyed)
{
    if (!text || !section || !*section || !key || !*key) return nullptr;
    const std::string name = std::string(section) + "^" + key;
    uint32_t k = 0;
    Entry e;
    if (FindEntry(name, &k) && GetEntry(k, e)) {
        if (values_.SetString(uint32_t(e.head.valueNo), text) != 0) return nullptr;
        return values_.Get(uint32_t(e.head.valueNo));
    }
    int32_t valueCount = 0;
    values_.GetCounts(nullptr, &valueCount);
    if (values_.SetString(uint32_t(valueCount), text) != 0) return nullptr;
    AddEntry(-1, valueCount, keyed ? int(std::strlen(key)) : -1, -1, name);
    SortByName();
    return values_.Get(uint32_t(valueCount));
}

// An entry with an empty value counts as missing. The default is then stored through SetValue, so
// a mere read can change the profile, and the next Save writes the default to the file. Without a
// default the result is 0 and nothing is stored.
int CProfile::Lookup(const char** value, const char* section, const char* key, const char* defaultText,
                     int keyed)
{
    if (!value || !section || !*section || !key || !*key) return 0;
    uint32_t k = 0;
    Entry e;
    if (FindEntry(std::string(section) + "^" + key, &k) && GetEntry(k, e)) {
        const char* v = values_.Get(uint32_t(e.head.valueNo));
        if (v && *v) {
            *value = v;
            return 1;
        }
    }
    if (!defaultText) return 0;
    const char* stored = SetValue(section, key, defaultText, keyed);
    if (!stored) return 0;
    *value = stored;
    return 1;
}

int CProfile::GetStringAt(const char* section, const std::string& key, int keyed, char* buffer,
                          size_t size, const char* defaultText)
{
    if (buffer && size) buffer[0] = '\0';
    const char* v = nullptr;
    if (!Lookup(&v, section, key.c_str(), defaultText, keyed)) return 0;
    if (!buffer || size == 0) return 0;
    const std::string t = Trimmed(v, kTrimSpace | kTrimFullSpace);
    size_t n = 0;
    while (n < t.size()) {
        const size_t len = size_t(CharLen(t, n));
        // Stops before a character that does not fit whole. With size 4 and two double-byte
        // characters, n ends at 2 and the result is 3, the NUL included; 0 is left to mean that
        // nothing was found.
        if (n + len > size - 1) break;
        n += len;
    }
    std::memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
    return int(n) + 1;
}

int CProfile::GetIntsAt(const char* section, const std::string& key, int keyed, int* values,
                        int capacity, const char* defaultText)
{
    if (!values || capacity < 1) return 0;
    // The first number is 0 even when nothing is found, so a caller reading one value may ignore
    // the result.
    values[0] = 0;
    const char* v = nullptr;
    if (!Lookup(&v, section, key.c_str(), defaultText, keyed)) return 0;
    CFieldSplitter splitter;
    const int items = splitter.Split(v, ',', '\0', 2, kTrimSpace | kTrimTab | kTrimFullSpace | 0x40);
    int take = items < kProfileMaxInts ? items : kProfileMaxInts;
    if (take > capacity) take = capacity;
    for (int i = 0; i < take; ++i)
        values[i] = ParseInt(splitter.GetFields().Get(uint32_t(i)), nullptr, 0, kTrimSpace);
    return take;
}

int CProfile::GetListAt(const char* section, const std::string& key, int keyed, CFieldSplitter& splitter,
                        const char* defaultText)
{
    // Emptied before the lookup, so a failed call does not leave the fields of an earlier one.
    splitter.GetFields().Reset();
    const char* v = nullptr;
    if (!Lookup(&v, section, key.c_str(), defaultText, keyed)) return 0;
    return splitter.Split(v, ',', '\0', 2, kTrimSpace | kTrimTab | 0x40);
}

int CProfile::SetIntsAt(const char* section, const std::string& key, int keyed, const int* values,
                        int count, const char* pattern)
{
    // The pattern goes to snprintf with one int, so it must hold exactly one integer conversion;
    // others would read arguments that were not passed.
    if (!values || count < 1 || !pattern || !SingleNumberPattern(pattern)) return 0;
    std::string joined;
    for (int i = 0; i < count; ++i) {
        char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int n = std::snprintf(buf, sizeof buf, pattern, values[i]);
#pragma GCC diagnostic pop
        // A number that does not fit in buf fails the whole call. SetValue runs only after the
        // loop, so the old value is still there.
        if (n < 0 || size_t(n) >= sizeof buf) return 0;
        if (i) joined += ",";
        joined += buf;
        if (joined.size() > size_t(kProfileLineMax)) return 0;
    }
    return SetValue(section, key.c_str(), joined.c_str(), keyed) ? 1 : 0;
}

int CProfile::SetStringsAt(const char* section, const std::string& key, int keyed,
                           const char* const* texts, int count)
{
    if (!texts || count < 1) return 0;
    std::string joined;
    for (int i = 0; i < count; ++i) {
        // One NULL among the texts rejects the whole list before anything is stored. The texts are
        // joined as they are, so a comma inside one reads back as a field border.
        if (!texts[i]) return 0;
        if (i) joined += ",";
        joined += texts[i];
        if (joined.size() > size_t(kProfileLineMax)) return 0;
    }
    return SetValue(section, key.c_str(), joined.c_str(), keyed) ? 1 : 0;
}

int CProfile::GetString(const char* section, const char* key, char* buffer, size_t size,
                        const char* defaultText)
{
    // A NULL key becomes "", as std::string cannot be made from NULL; Lookup then turns it down
    // like an empty key.
    return GetStringAt(section, key ? key : "", 1, buffer, size, defaultText);
}

int CProfile::GetInts(const char* section, const char* key, int* values, int capacity,
                      const char* defaultText)
{
    return GetIntsAt(section, key ? key : "", 1, values, capacity, defaultText);
}

int CProfile::GetList(const char* section, const char* key, CFieldSplitter& splitter,
                      const char* defaultText)
{
    return GetListAt(section, key ? key : "", 1, splitter, defaultText);
}

int CProfile::SetString(const char* section, const char* key, const char* text)
{
    return SetValue(section, key, text, 1) ? 1 : 0;
}

int CProfile::SetInts(const char* section, const char* key, const int* values, int count,
                      const char* pattern)
{
    return SetIntsAt(section, key ? key : "", 1, values, count, pattern);
}

int CProfile::SetStrings(const char* section, const char* key, const char* const* texts, int count)
{
    return SetStringsAt(section, key ? key : "", 1, texts, count);
}

int CProfile::GetStringNumbered(const char* section, int line, char* buffer, size_t size,
                                const char* defaultText)
{
    // The 0 marks the entry as keyless. It matters just when the default has to be added: Save
    // then writes the value alone on its line.
    return GetStringAt(section, Numbered(line), 0, buffer, size, defaultText);
}

int CProfile::GetIntsNumbered(const char* section, int line, int* values, int capacity,
                              const char* defaultText)
{
    return GetIntsAt(section, Numbered(line), 0, values, capacity, defaultText);
}

int CProfile::GetListNumbered(const char* section, int line, CFieldSplitter& splitter,
                              const char* defaultText)
{
    return GetListAt(section, Numbered(line), 0, splitter, defaultText);
}

int CProfile::SetStringNumbered(const char* section, int line, const char* text)
{
    return SetValue(section, Numbered(line).c_str(), text, 0) ? 1 : 0;
}

int CProfile::SetIntsNumbered(const char* section, int line, const int* values, int count,
                              const char* pattern)
{
    return SetIntsAt(section, Numbered(line), 0, values, count, pattern);
}

int CProfile::SetStringsNumbered(const char* section, int line, const char* const* texts, int count)
{
    return SetStringsAt(section, Numbered(line), 0, texts, count);
}

// Needs the entries in the order of SortByLine. It walks the raw lines and the entries side by
// side, next being the first entry not yet written, and then appends the added ones. Returns 0 or
// the code of the failed write.
int CProfile::WriteAll(CBufferedWriter& w)
{
    auto put = [&w](const std::string& s) { return w.Write(s.data(), int32_t(s.size())) != 0; };
    static const std::string kCrLf = "\r\n";
    int32_t count = 0;
    entries_.GetCounts(nullptr, &count);
    int32_t next = 0;
    Entry e;
    for (int line = 0; line < lineCount_; ++line) {
        int32_t found = 0;
        const char* rawText = rawLines_.Get(uint32_t(line), &found);
        const int32_t rawSize = found ? rawLines_.GetSize(uint32_t(line)) - 1 : 0;
        // Built from the stored size, not up to the first NUL, so a line holding a NUL byte is
        // written back whole.
        const std::string raw(rawText ? rawText : "", size_t(rawSize > 0 ? rawSize : 0));
        const bool hasEntry = next < count && GetEntry(uint32_t(next), e) && e.head.line == line;
        if (!hasEntry) {
            if (!put(raw + kCrLf)) return 2;
            continue;
        }
        ++next;
        const std::string value = values_.Get(uint32_t(e.head.valueNo));
        const std::string comment =
            e.head.commentPos > 0 && size_t(e.head.commentPos) <= raw.size() ? raw.substr(size_t(e.head.commentPos))
                                                                            : std::string();
        if (e.head.eqPos >= 0) {
            // The key and its '=' come from the raw line, so their spelling and spacing survive.
            // With raw "a=1 ;;x" and the new value "2" the line becomes "a=2;;x".
            if (!put(raw.substr(0, size_t(e.head.eqPos) + 1))) return 6;
            if (!put(value)) return 7;
            if (!comment.empty() && !put(comment)) return 8;
            if (!put(kCrLf)) return 9;
        } else {
            if (!put(value)) return 3;
            if (!comment.empty() && !put(comment)) return 4;
            if (!put(kCrLf)) return 5;
        }
    }
    // With nothing added the file ends here, so repeated saves do not pile up blank lines.
    if (next >= count) return 0;
    if (!put(kCrLf + kCrLf)) return 20;
    bool first = true;
    std::string previous;
    for (; next < count; ++next) {
        if (!GetEntry(uint32_t(next), e)) continue;
        const size_t caret = e.name.find('^');
        const std::string section = TrimmedUnquoted(e.name.substr(0, caret));
        const std::string key = caret == std::string::npos ? std::string() : TrimmedUnquoted(e.name.substr(caret + 1));
        // A header is written when the section differs from that of the entry before. Added
        // entries always follow the old lines, so a section already in the file gets a second
        // header here.
        if (first || section != previous) {
            if (!put(kCrLf)) return 21;
            if (!put("[")) return 22;
            if (!put(section)) return 23;
            if (!put("]" + kCrLf)) return 24;
            previous = section;
            first = false;
        }
        if (e.head.eqPos >= 0) {
            if (!put(key)) return 25;
            if (!put("=")) return 26;
        }
        if (!put(values_.Get(uint32_t(e.head.valueNo)))) return 27;
        if (!put(kCrLf)) return 28;
    }
    return 0;
}

// Writes to a temporary file beside the target and renames it at the end, so a failure on the way
// leaves the old file in place. Saving under another name does not change fileName_, and it is
// allowed even after an incomplete load.
int CProfile::Save(const char* fileName)
{
    const std::string path = (!fileName || !*fileName) ? fileName_ : Resolve(fileName);
    if (path.empty()) return 1;
    if (incomplete_ && path == incompletePath_) return kProfileSaveRefused;
    const std::string temp = path + "_$$$";
    pfs::removeFile(temp.c_str());

    CBufferedWriter writer(0x8000);
    if (!writer.Open(temp.c_str(), 0)) return 1;
    SortByLine();
    int code = WriteAll(writer);
    // Must follow before the first return, also when WriteAll failed, or later lookups would
    // search entries in line order.
    SortByName();
    // Close stands first in the condition so that it runs after a failed write too. An earlier
    // code is kept, as it names the first failure.
    if (!writer.Close(1) && code == 0) code = kProfileSaveNotFinished;
    if (code == 0) {
        pfs::File f;
        // The data is forced to disk before the rename; otherwise a crash could leave the final
        // name on a file whose contents never arrived.
        if (!f.open(temp.c_str(), pfs::OpenMode::ReadWrite) || !f.sync() || !f.close())
            code = kProfileSaveNotFinished;
    }
    if (code != 0) {
        pfs::removeFile(temp.c_str());
        return code;
    }
    if (!pfs::rename(temp.c_str(), path.c_str())) {
        pfs::removeFile(temp.c_str());
        return kProfileSaveNotRenamed;
    }
    return 0;
}
