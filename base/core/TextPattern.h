// The wildcard phrase patterns of the full-text search (CTextIndex::Search).
//
// A pattern is read from the left into units (literal characters and
// wildcards), and the units are grouped into segments (literal runs and
// gaps) that the search matches against the index:
//
//   \? \* \( \\    the second character as a literal
//   *(n)           a gap of 0..n characters (1 <= n <= 255)
//   **             everything up to the end of the text (what follows is
//                  counted as literals but not matched)
//   ?              exactly one character
//   *              any number of characters
//   other          a literal character (every double-byte character is one)
//
// ParseTextPattern also offers a literal form: every character of the text,
// "*", "?", "\" and "(" included, is a literal. The duplicate checks use it
// to look a haiku's own text up as it stands.
//
// Characters are Shift-JIS: a byte below 0x80 or from 0xA0 to 0xDF is a
// one-byte character, any other byte leads a two-byte character. A lead byte
// right before the terminating NUL is dropped (the index drops it too).
#pragma once
#include <cstdint>

// One character or wildcard of a parsed pattern: a literal is its
// (lead, trail) pair, trail 0 for a one-byte character; wildcards use the
// lead bytes below.
struct PatternUnit {
    uint8_t lead;
    uint8_t trail;
};

enum : uint8_t {
    kUnitStar = 255,      // trail 0: "*"; trail n: "*(n)"
    kUnitQuestion = 254,  // "?"
    kUnitToEnd = 253,     // "**"
};

// A run of units: type 1 literal run {first unit, unit count}; type 0 gap
// {minimum, maximum characters}; type 9 gap to the end of the text; type 2
// end of the pattern.
struct PatternSegment {
    int32_t type;
    int32_t first;
    int32_t second;
};

enum : int32_t {
    kSegmentGap = 0,
    kSegmentLiteral = 1,
    kSegmentEnd = 2,
    kSegmentToEnd = 9,
};

constexpr int32_t kGapUnbounded = 2147483647;
constexpr int kMaxPatternUnits = 511;
constexpr int kMaxPatternSegments = 513;

// Pattern errors.
enum : int32_t {
    kPatternTooLong = 1300,          // more than 511 units
    kPatternStarAfterGap = 1301,     // "*" right after "**" or "*(n)"
    kPatternQuestionAfterGap = 1302, // "?" right after "*", "**" or "*(n)"
    kPatternNoClosing = 1303,        // "*(" without ")"
    kPatternBadGapSize = 1304,       // n below 1 or above 255
    kPatternBadEscape = 1305,        // "\" before anything but ? * ( \.
    kPatternEmpty = 1306,            // NULL or empty pattern
    kPatternNoLiteral = 1307,        // no literal character
};

// Parses text into units and segments (arrays of kMaxPatternUnits and
// kMaxPatternSegments). With normalise set, every one-byte literal is stored
// in its full-width form. With literal set, every character is a literal.
// Returns the number of literal characters (>= 1) or an error 1300-1307;
// the counts are set on success.
int32_t ParseTextPattern(const char* text, int normalise, int literal, PatternUnit* units,
                         int32_t* unitCount, PatternSegment* segments, int32_t* segmentCount);
