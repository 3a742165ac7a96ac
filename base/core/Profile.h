// CProfile: an INI-like settings file kept in memory line by line. Values
// are served by section and key; changes stay in memory until Save, which
// writes every line it read back where it was (comments, blank lines, lines
// it does not understand, the order of sections and keys); only values
// change, and keys added since loading go to the end of the file. A value
// that is missing or empty is created from the default on its first read.
//
// File syntax (CP932; lines end with LF or CR LF; a line break between
// double quotes belongs to the line; at most 2047 bytes a line, a CR before
// the LF counted):
//   comment   from the first ";;" or "//" outside double quotes
//   blank     nothing but spaces and tabs before the comment
//   [name]    section line (at least one byte between the brackets)
//   key=value keyed line: the key trimmed, the value untouched up to the
//             next '=' outside quotes (what follows it is not written back)
//   other     keyless line, addressed by its number in the section as
//             "%04d" (the Numbered forms)
// Names compare byte for byte. The empty section (lines above the first
// section line) is kept but cannot be read or changed.
//
// Save writes a new file beside the old one (name + "_$$$") and renames it
// into place; the old file is intact after any failure. After a Load that
// could not read the whole file (the file exists but could not be opened,
// or a read failed) Save refuses to write over that file (10), so the
// unread part is never lost; a line that is too long (3) is kept as it is
// and the rest of the file is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/core/ZfvTable.h"

class CFieldSplitter;

constexpr int kProfileLineMax = 2047;
constexpr int kProfileMaxInts = 100;

// Codes of Save beyond the writes of each line.
constexpr int kProfileSaveRefused = 10;      // the loaded file was not read whole
constexpr int kProfileSaveNotFinished = 29;  // the new file could not be completed
constexpr int kProfileSaveNotRenamed = 30;   // the new file could not replace the old one

class CProfile {
public:
    CProfile();
    ~CProfile();
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    // 0 loaded; 1 neither the file nor the fallback exists, or the file
    // cannot be opened; 2 read error; 3 a line longer than 2047 bytes (kept
    // as it is; the rest was read); 4 any other failure of the reader.
    // A relative name is taken from the base folder (the current folder at
    // construction); the fallback (may be null) is copied over the file
    // when the file does not exist.
    int Load(const char* fileName, const char* fallbackName);
    // fileName null or empty: the loaded file. 0 written; 1 the new file
    // cannot be made; 2-9, 20-28 a write (see Profile.cpp); 10, 29, 30 above.
    int Save(const char* fileName);

    // 1 with *value (valid until the next change), 0 none. With a default,
    // a missing or empty value is created from it first.
    int Lookup(const char** value, const char* section, const char* key, const char* defaultText,
               int keyed);
    // The stored text, or null when text is null or section or key is null
    // or empty.
    const char* SetValue(const char* section, const char* key, const char* text, int keyed);

    // The value trimmed of spaces and full-width spaces, cut to fit size
    // bytes (at a character boundary). Its length + 1; 0 none (buffer empty).
    int GetString(const char* section, const char* key, char* buffer, size_t size,
                  const char* defaultText);
    // Comma-separated numbers into values (at most min(capacity, 100)).
    // The number of items read; 0 none.
    int GetInts(const char* section, const char* key, int* values, int capacity,
                const char* defaultText);
    // Comma-separated items into the splitter's fields. The number of items.
    int GetList(const char* section, const char* key, CFieldSplitter& splitter,
                const char* defaultText);
    // 1 stored, 0 refused.
    int SetString(const char* section, const char* key, const char* text);
    // Each number formatted with pattern (one integer conversion, such as
    // "%d" or "%3d"), joined with ","; at most 2047 bytes.
    int SetInts(const char* section, const char* key, const int* values, int count,
                const char* pattern);
    // The texts joined with "," as they are; at most 2047 bytes.
    int SetStrings(const char* section, const char* key, const char* const* texts, int count);

    // The same for the keyless line of that number ("%04d").
    int GetStringNumbered(const char* section, int line, char* buffer, size_t size,
                          const char* defaultText);
    int GetIntsNumbered(const char* section, int line, int* values, int capacity,
                        const char* defaultText);
    int GetListNumbered(const char* section, int line, CFieldSplitter& splitter,
                        const char* defaultText);
    int SetStringNumbered(const char* section, int line, const char* text);
    int SetIntsNumbered(const char* section, int line, const int* values, int count,
                        const char* pattern);
    int SetStringsNumbered(const char* section, int line, const char* const* texts, int count);

    // The full path of the loaded file.
    const char* FileName() const { return fileName_.c_str(); }
    // Whether the last Load left part of its file unread (Save then refuses
    // to write over it).
    bool LoadIncomplete() const { return incomplete_; }

private:
    struct Entry;
    std::string Resolve(const char* name) const;
    int ReadLine(class CBufferedReader& reader, std::string& line);
    void ParseLine(const std::string& raw, int lineNo, std::string& section, int& keyless);
    void AddEntry(int line, int valueNo, int eqPos, int commentPos, const std::string& name);
    void SortByName();
    void SortByLine();
    int FindEntry(const std::string& name, uint32_t* key) const;
    bool GetEntry(uint32_t key, Entry& out) const;

    int GetStringAt(const char* section, const std::string& key, int keyed, char* buffer, size_t size,
                    const char* defaultText);
    int GetIntsAt(const char* section, const std::string& key, int keyed, int* values, int capacity,
                  const char* defaultText);
    int GetListAt(const char* section, const std::string& key, int keyed, CFieldSplitter& splitter,
                  const char* defaultText);
    int SetIntsAt(const char* section, const std::string& key, int keyed, const int* values, int count,
                  const char* pattern);
    int SetStringsAt(const char* section, const std::string& key, int keyed, const char* const* texts,
                     int count);
    int WriteAll(class CBufferedWriter& writer);

    CZfvTable rawLines_;  // key line number: the line as read, NUL-ended
    CZfvTable entries_;   // ProfileEntry values, sorted by name (keys 0..n-1)
    CZfvTable values_;    // key value number: the value text, NUL-ended
    int longestName_ = 0;
    int lineCount_ = 0;
    std::string baseFolder_;
    std::string fileName_;
    bool incomplete_ = false;
    std::string incompletePath_;
};
