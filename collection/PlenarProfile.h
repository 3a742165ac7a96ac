// "俳句集.ini", the settings file of the collection programs: an ini file of
// sections and keys in CP932 bytes, read and written one key at a time, so
// that a write keeps every other key as the file holds it, those of the
// other program included.
//
// File syntax as read:
//   - lines end with LF or CR LF (a CR before the LF is not part of the line);
//   - spaces and tabs around names and values are ignored;
//   - "[name]" starts a section (a missing ']' takes the rest of the line);
//   - a line starting with ';' is a comment;
//   - "key=value" is a key; one pair of matching quotes (" or ') around a
//     value is taken off;
//   - section and key names compare without regard to ASCII case (the
//     second byte of a double-byte character is never folded); the first
//     section and the first key of a name win;
//   - anything else is kept and ignored.
//
// A write reads the file, changes the value of that one key (or adds the key
// at the end of its section, or the section at the end of the file) and
// writes the whole file by the safe replace: a new file beside it
// ("<name>.$$$"), synced and renamed into place, so a failed write leaves the
// old file as it was. Every other byte of the file stays as it was: other
// sections, keys, comments, blank lines, line ends. New lines take the file's
// line end (CR LF for a new file). A file that exists but cannot be read is
// never written over.
#pragma once
#include <string>
#include <string_view>

// The settings file of both programs and their sections.
extern const char kPlenarProfileName[];   // "俳句集.ini"
extern const char kPlenarEditSection[];   // "PLENAR_EDIT"
extern const char kPlenarViewSection[];   // "PLENAR_VIEW"

class CPrivateProfile {
public:
    CPrivateProfile() = default;
    explicit CPrivateProfile(std::string path) : path_(std::move(path)) {}

    // The file (CP932 path). Without one every read gives its default and
    // every write fails.
    void SetPath(std::string path) { path_ = std::move(path); }
    const std::string& Path() const { return path_; }

    // The value of the key, or the default when the file, the section or the
    // key is missing (an empty value is a value).
    std::string GetProfileString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const;
    // The value read as a decimal integer (optional sign; reading stops at
    // the first other character, so a value without leading digits is 0);
    // the default when the key is missing.
    int GetProfileInt(std::string_view section, std::string_view key, int defaultValue) const;

    // true when the file holds the value afterwards. Refused (false, nothing
    // written): an empty or malformed name, a value holding a line break, a
    // file that cannot be read or written.
    bool WriteProfileString(std::string_view section, std::string_view key,
                            std::string_view value) const;
    bool WriteProfileInt(std::string_view section, std::string_view key, int value) const;

    // The same on a file's bytes held in memory.
    static bool Lookup(std::string_view content, std::string_view section, std::string_view key,
                       std::string* value);
    static bool Replace(std::string& content, std::string_view section, std::string_view key,
                        std::string_view value);
    static int ParseInt(std::string_view text);

private:
    std::string path_;
};

// The path of "俳句集.ini" in the current folder; false when the current
// folder cannot be read.
bool PlenarProfilePath(std::string* path);

// The outer rectangle of a main window as kept in the keys WIN_RECT_LEFT,
// WIN_RECT_TOP, WIN_RECT_RIGHT and WIN_RECT_BOTTOM (screen pixels).
struct ProfileRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
ProfileRect ReadWindowRect(const CPrivateProfile& profile, std::string_view section,
                           const ProfileRect& defaults);
// false when a key could not be written.
bool WriteWindowRect(const CPrivateProfile& profile, std::string_view section,
                     const ProfileRect& rect);
