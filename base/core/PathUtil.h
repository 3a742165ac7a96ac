// Path and case helpers: in-place operations on NUL-terminated CP932 texts
// that walk by whole characters (current code page) and look only at
// one-byte characters, so the second byte of a double-byte character (0x5C
// in 表 or ソ) is never taken for a separator or a letter. Separators are
// '/' and '\'. Drive letters are not recognised (paths are POSIX paths).
// The CLibString forms are members of CLibString (LibString.h).
//
// GetPathPart parts: 0 name and extension; 1 folder without the trailing
// separator; 2 the path without its extension; 3 extension with its dot;
// 4 name without extension; 5 folder without up to two leading separators
// and without the trailing separator; 6 the drive (always empty here);
// other: empty. The output needs strlen(path) + 1 bytes.
//
// The Str... facade forwards to SjisText.h and Number.h with simple
// arguments. StrFileName returns a per-thread buffer, valid until the next
// call on the same thread.
#pragma once
#include <cstdint>

// Removes a trailing one-byte '/' or '\' and returns it; else 0.
char RemoveTrailingSlash(char* text);
int32_t CountSeparators(const char* text);
int32_t CountChar(const char* text, char c);
void GetPathPart(const char* path, char* output, int32_t part);
void ToUpperAscii(char* text);
void ToLowerAscii(char* text);
void BackslashToSlash(char* text);
void SlashToBackslash(char* text);

// ---- facade -------------------------------------------------------------------
void StrToHalfWidth(const char* text, char* output);
void StrToFullWidth(const char* text, char* output);
// TrimText mode 3 with flags 0x87 (blank, tab, full-width space, DEL).
void StrRemoveBlanks(char* text);
// The same and CR and LF (0x8F).
void StrRemoveBlanksAndBreaks(char* text);
char StrRemoveTrailingSlash(char* text);
int32_t StrCountSeparators(const char* text);
void StrFormatNumber(char* buffer, int32_t width, int32_t group, uint32_t value, char separator, char fill);
void StrFormatNumber64(char* buffer, int32_t width, int32_t group, uint32_t low, uint32_t high,
                       char separator, char fill);
// ParseInt / ParseHex after trimming leading blanks, without status.
int32_t StrParseInt(const char* text);
uint32_t StrParseHex(const char* text);
int32_t StrFind(const char* text, const char* pattern);
const char* StrFileName(const char* path);
// EUC-JP to Shift-JIS in place.
void StrEucToSjis(char* text);
