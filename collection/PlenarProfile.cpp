/*
 * Reads and writes single values of an INI file in CP932. Lookup and Replace work on text in
 * memory: SplitLines records where each line and value lies, FindSection picks the section, and
 * edits are made at those offsets so that the rest of the text stays as it was. The Get and Write
 * methods put file access around them and read the file anew on each call, so nothing is cached
 * between calls. A read that fails yields the caller's default, while a write that fails returns
 * false.
 */
#include "collection/PlenarProfile.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/fs/Fs.h"

const char kPlenarProfileName[] = "俳句集.ini";
const char kPlenarEditSection[] = "PLENAR_EDIT";
const char kPlenarViewSection[] = "PLENAR_VIEW";

namespace {

// The gap from 0xA0 to 0xDF is left out because half-width katakana there are single bytes.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blank and tab lie below the range of CP932 trail bytes, so trimming by bytes cannot cut a
// character in half.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Names compare without ASCII case; a double-byte character compares whole,
// so its second byte (which may be a letter) is never folded.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        // The bytes 0x83 0x41 and 0x83 0x61 are two different characters, which folding byte by
        // byte would make equal. A lead byte at the very end has no partner and is compared alone.
        if (IsLeadByte(ca) && i + 1 < a.size()) {
            if (ca != cb || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(ca) != fold(cb)) return false;
    }
    return true;
}

enum class LineKind { Other, Section, Key };

// Offsets count from the start of the content. name is a view into that content, so a Line must
// not be used after the content changes.
struct Line {
    size_t begin = 0;   // first byte
    size_t end = 0;     // after the last byte, before CR LF / LF
    size_t next = 0;    // start of the next line
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name (trimmed)
    size_t valueBegin = 0;   // key lines: the byte after '='
};

// Every byte belongs to exactly one line. "[A]\r\nk=1" gives a section line with begin 0, end 3,
// next 5 and a key line with begin 5, end 8, next 8, valueBegin 7. Only a last line without a line
// end has end equal to next.
std::vector<Line> SplitLines(std::string_view content)
{
    std::vector<Line> lines;
    size_t at = 0;
    while (at < content.size()) {
        Line line;
        line.begin = at;
        const size_t lf = content.find('\n', at);
        line.next = lf == std::string_view::npos ? content.size() : lf + 1;
        line.end = lf == std::string_view::npos ? content.size() : lf;
        if (line.end > line.begin && content[line.end - 1] == '\r') --line.end;
        const std::string_view text = content.substr(line.begin, line.end - line.begin);
        const std::string_view trimmed = Trim(text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            std::string_view inner = trimmed.substr(1);
            const size_t close = inner.find(']');
            // Without a closing bracket the rest of the line is the name.
            if (close != std::string_view::npos) inner = inner.substr(0, close);
            line.kind = LineKind::Section;
            line.name = Trim(inner);
        } else if (!trimmed.empty() && trimmed.front() != ';') {
            // A line that starts with ';' or has no '=' stays Other: it is never matched, but its
            // place in the text is kept.
            const size_t eq = text.find('=');
            if (eq != std::string_view::npos) {
                line.kind = LineKind::Key;
                line.name = Trim(text.substr(0, eq));
                line.valueBegin = line.begin + eq + 1;
            }
        }
        lines.push_back(line);
        at = line.next;
    }
    return lines;
}

// The range of lines [first, last) of the first section of that name
// (first is the section line itself); false when there is none.
bool FindSection(const std::vector<Line>& lines, std::string_view section, size_t* first,
                 size_t* last)
{
    // Of several sections with one name the first counts, for reading and writing alike, so a
    // value written is found again.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Section || !SameName(lines[i].name, section)) continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != LineKind::Section) ++j;
        *first = i;
        *last = j;
        return true;
    }
    return false;
}

// Refuses names that SplitLines would not give back: outer blanks are trimmed there, a ']' ends a
// section name, a '=' ends a key, and a leading '[' or ';' makes the line something else.
bool ValidName(std::string_view name, bool section)
{
    if (name.empty() || Trim(name).size() != name.size()) return false;
    for (char c : name)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    if (section) return name.find(']') == std::string_view::npos;
    return name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';';
}

bool ValidValue(std::string_view value)
{
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

}  // namespace

bool CPrivateProfile::Lookup(std::string_view content, std::string_view section,
                             std::string_view key, std::string* value)
{
    const std::vector<Line> lines = SplitLines(content);
    size_t first = 0, last = 0;
    if (!FindSection(lines, section, &first, &last)) return false;
    for (size_t i = first + 1; i < last; ++i) {
        const Line& line = lines[i];
        if (line.kind != LineKind::Key || !SameName(line.name, key)) continue;
        std::string_view v = Trim(content.substr(line.valueBegin, line.end - line.valueBegin));
        // One pair of equal quotes is taken off after trimming, so blanks inside them survive. The
        // length test keeps a single quote character from counting as both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        // value may be null when only the key's presence matters.
        if (value) value->assign(v);
        return true;
    }
    return false;
}

bool CPrivateProfile::Replace(std::string& content, std::string_view section,
                              std::string_view key, std::string_view value)
{
    // Checked before anything is changed, so false means the content is untouched.
    if (!ValidName(section, true) || !ValidName(key, false) || !ValidValue(value)) return false;
    const std::vector<Line> lines = SplitLines(content);
    // New lines take the line end of the file's first line.
    std::string eol = "\r\n";
    if (!lines.empty() && lines.front().end < lines.front().next)
        eol = content.substr(lines.front().end, lines.front().next - lines.front().end);
    std::string keyLine(key);
    keyLine += '=';
    keyLine += value;

    size_t first = 0, last = 0;
    if (!FindSection(lines, section, &first, &last)) {
        std::string add;
        // Without this the section line would be joined to an unfinished last line.
        if (!content.empty() && content.back() != '\n') add += eol;
        add += '[';
        add += section;
        add += ']';
        add += eol;
        add += keyLine;
        add += eol;
        content += add;
        return true;
    }
    // A new key goes after the last key, not at the section's end, so blank lines and comments
    // before the next section stay below it.
    size_t insertAfter = first;  // the section line or its last key
    for (size_t i = first + 1; i < last; ++i) {
        const Line& line = lines[i];
        if (line.kind != LineKind::Key) continue;
        if (SameName(line.name, key)) {
            // Only the value changes: the key as written, its spaces and the
            // line end stay.
            content.replace(line.valueBegin, line.end - line.valueBegin, value);
            return true;
        }
        insertAfter = i;
    }
    const Line& after = lines[insertAfter];
    if (after.next == after.end) {
        // The last line of the file without a line end.
        content.insert(after.end, eol + keyLine);
    } else {
        content.insert(after.next, keyLine + eol);
    }
    return true;
}

// Reads an optional sign and the digits after it, and stops at the first other character: "12abc"
// is 12 and "abc" is 0.
int CPrivateProfile::ParseInt(std::string_view text)
{
    text = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 keeps long digit strings from overflowing, yet leaves
        // room for INT_MIN: "-2147483648" is exact, while "3000000000" ends as INT_MAX.
        if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}

// A key that is present with nothing after '=' returns an empty string, not the default.
std::string CPrivateProfile::GetProfileString(std::string_view section, std::string_view key,
                                              std::string_view defaultValue) const
{
    std::string content, value;
    if (path_.empty() || !pfs::readFile(path_, content)) return std::string(defaultValue);
    if (!Lookup(content, section, key, &value)) return std::string(defaultValue);
    return value;
}

int CPrivateProfile::GetProfileInt(std::string_view section, std::string_view key,
                                   int defaultValue) const
{
    std::string content, value;
    if (path_.empty() || !pfs::readFile(path_, content)) return defaultValue;
    if (!Lookup(content, section, key, &value)) return defaultValue;
    // A value that is no number gives 0 here; the default is for a missing key or file.
    return ParseInt(value);
}

bool CPrivateProfile::WriteProfileString(std::string_view section, std::string_view key,
                                         std::string_view value) const
{
    if (path_.empty()) return false;
    std::string content;
    if (!pfs::readFile(path_, content)) {
        // Only a missing file may be made anew; a file that is there but
        // cannot be read is never written over.
        if (pfs::lastError() != pfs::Error::NotFound) return false;
        content.clear();
    }
    const std::string before = content;
    if (!Replace(content, section, key, value)) return false;
    // An unchanged value needs no write, so the file is left alone.
    if (content == before && pfs::isFile(path_)) return true;
    // The new content goes to a second file in the same folder and is renamed over the old one,
    // which stays whole until then.
    const std::string temp = path_ + ".$$$";
    pfs::File file;
    if (!file.open(temp, pfs::OpenMode::CreateTruncate)) return false;
    // Synced before the rename, so that the name does not come to stand for data not yet on disk.
    // The file is closed even when writing failed.
    const bool written = file.write(content) && file.sync();
    const bool closed = file.close();
    if (!written || !closed || !pfs::rename(temp, path_)) {
        pfs::removeFile(temp);
        return false;
    }
    return true;
}

bool CPrivateProfile::WriteProfileInt(std::string_view section, std::string_view key,
                                      int value) const
{
    return WriteProfileString(section, key, std::to_string(value));
}

// The profile belongs to the current folder, so the result changes with it. On failure *path is
// not set.
bool PlenarProfilePath(std::string* path)
{
    std::string folder;
    if (!pfs::currentDir(folder) || folder.empty()) return false;
    if (folder.back() != '/') folder += '/';
    *path = folder + kPlenarProfileName;
    return true;
}

namespace {
// The order left, top, right, bottom is shared by the reader and the writer below.
const char* const kRectKeys[4] = {"WIN_RECT_LEFT", "WIN_RECT_TOP", "WIN_RECT_RIGHT",
                                  "WIN_RECT_BOTTOM"};
}

// Each side falls back to its own default, so a partly filled section gives a mixed rectangle.
ProfileRect ReadWindowRect(const CPrivateProfile& profile, std::string_view section,
                           const ProfileRect& defaults)
{
    ProfileRect r;
    r.left = profile.GetProfileInt(section, kRectKeys[0], defaults.left);
    r.top = profile.GetProfileInt(section, kRectKeys[1], defaults.top);
    r.right = profile.GetProfileInt(section, kRectKeys[2], defaults.right);
    r.bottom = profile.GetProfileInt(section, kRectKeys[3], defaults.bottom);
    return r;
}

bool WriteWindowRect(const CPrivateProfile& profile, std::string_view section,
                     const ProfileRect& rect)
{
    bool ok = profile.WriteProfileInt(section, kRectKeys[0], rect.left);
    // The write stands before "&& ok" so that it is still tried after an earlier one failed.
    ok = profile.WriteProfileInt(section, kRectKeys[1], rect.top) && ok;
    ok = profile.WriteProfileInt(section, kRectKeys[2], rect.right) && ok;
    ok = profile.WriteProfileInt(section, kRectKeys[3], rect.bottom) && ok;
    return ok;
}
