// The program-version file "version.dat" (setting 89): a 13-byte version
// text, scrambled, with two check bytes.
//
// Layout, little-endian, 21 bytes:
//   0   i32  seed of the scrambler
//   4   u16  start position in the key stream
//   6   u8   low byte of the sum of the 13 stored text bytes
//   7   u8   XOR of the 13 stored text bytes
//   8   13   the version text scrambled with ScrambleBuffer (Scramble.h)
// The check bytes are taken over the bytes as stored (scrambled). The
// writer takes the seed from the local date (month * 31 + day) and the start
// from the local time (minute * 60 + second) at the moment of writing,
// through CDateTime::SetNow (so a test can fix "now"); readers use the
// stored values.
//
// Version text (CP932) by stage:
//   30 test    "%2d.%02d.%02d.試%02d"
//   50 alpha   "%2d.%02d.%02d.α%02d"
//   70 beta    "%2d.%02d.%02d.β%02d"
//   90 release "%2d.%02d.%02d     " (five blanks, no build)
#pragma once
#include <cstdint>

constexpr int32_t kVersionTextBytes = 13;
constexpr int32_t kVersionFileBytes = 21;

enum VersionStage : int32_t {
    kStageTest = 30,
    kStageAlpha = 50,
    kStageBeta = 70,
    kStageRelease = 90,
};

// 0 and the 13-byte text in text (room for 14 bytes, NUL-ended); 1 the file
// cannot be opened; 2 read error; 3 check bytes or content wrong. After a
// failure text is empty.
int32_t ReadVersionFile(const char* path, char* text);

// 0 with the numbers; ReadVersionFile's 1-3; 3 also when a number lies
// outside 0-99. A text whose bytes 9-10 are none of β, α, 試 is a release
// (stage 90, build 0).
int32_t ParseVersion(const char* path, int32_t* major, int32_t* minor, int32_t* patch,
                     int32_t* stage, int32_t* build);

// Writes text (its first 13 bytes; a shorter text is padded with NULs):
// 0; 1 the file cannot be created; 2 seed not written; 3 start not written;
// 4 a check byte not written; 5 text not written.
int32_t WriteVersionFile(const char* path, const char* text);

// Formats the text of the stage (another stage gives an empty text) and
// writes it with WriteVersionFile. 6 (nothing written) when a number lies
// outside 0-99, as the text then would not fit its 13 bytes.
int32_t MakeVersionFile(const char* path, int32_t major, int32_t minor, int32_t patch,
                        int32_t stage, int32_t build);

// The version text of the numbers (room for 14 bytes); 1 made, 0 when a
// number lies outside 0-99 (text then empty). Another stage: empty text, 1.
int32_t FormatVersionText(char* text, int32_t major, int32_t minor, int32_t patch, int32_t stage,
                          int32_t build);
