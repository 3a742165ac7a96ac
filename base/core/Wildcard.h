// Wildcard matching of file names for the folder walks and the extension
// filter, over CP932 names, character by character (a double-byte character
// is one character; its second byte is never a wildcard). The patterns are
// the ones the programs and the settings give ("*.*", "*.dat", "memo.*"),
// so a trailing ".*" or "." also covers names without an extension:
//
//   '*'  any run of characters, the empty run and dots included
//   '?'  exactly one character
//   a pattern ending in ".*" also matches the name without that part, so
//        "*.*" matches every name, with or without a dot, and "memo.*"
//        matches "memo"
//   a pattern ending in '.' also matches a name without any dot ("*."
//        matches the names that have no extension)
//
// Letters compare without regard to case: ASCII, full-width Latin, Greek,
// Cyrillic letters and the Roman numerals of CP932.
#pragma once

// 1 when name matches pattern, else 0 (also for a null argument).
int MatchWildcard(const char* pattern, const char* name);

// The case-folded (upper-case) form of one CP932 character code: a
// one-byte character as 0x00-0xFF, a double-byte one as lead << 8 | trail.
unsigned FoldCharCode(unsigned code);
