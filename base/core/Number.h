// Number parsing and formatting of the library.
//
// Parsers take a text, a status out (or NULL), a trim mode and trim flags
// (those of TrimText; mode -1 = no trimming; trimming works on a private
// copy, never on the caller's text). Status: 0 the whole text was a number;
// 1 a character that does not belong to the number was met (the value read
// so far is returned); 2 NULL or empty text (value 0); 3 out of range.
//
// ParseInt accepts an optional leading '-' and decimal digits
// (-2147483647..2147483647; on overflow the value before the digit that
// overflowed is returned). ParseHex accepts 0-9 A-F a-f (no "0x"). ParseDouble
// reads strtod syntax in the "C" locale whatever the process locale is.
//
// FormatNumber writes a number right-aligned into the first `width` bytes of
// dst (then a NUL): fill character, digits with a separator after every
// `group` digits (0 = none); leading digits that do not fit are dropped.
#pragma once
#include <cstdint>

int32_t ParseInt(const char* text, int32_t* status, int32_t trimMode, int32_t trimFlags);
uint32_t ParseHex(const char* text, int32_t* status, int32_t trimMode, int32_t trimFlags);
double ParseDouble(const char* text, int32_t* status, int32_t trimMode, int32_t trimFlags);
// 0-15 for a hexadecimal digit, -1 for anything else.
int32_t HexCharValue(char c);

// dst needs width + 1 bytes.
void FormatNumber(uint64_t value, char* dst, int32_t width, int32_t group, char separator, char fill);
void FormatNumber32(uint32_t value, char* dst, int32_t width, int32_t group, char separator, char fill);
