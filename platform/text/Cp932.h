// The one boundary between the system's CP932 text and the UTF-8 / UTF-16
// text of the operating system and Qt. Conversions run on glibc iconv with
// the encoding name "CP932" and are safe to call from any thread.
#pragma once
#include <string>
#include <string_view>

namespace cp932 {

// Whether c starts a two-byte CP932 character.
inline bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// CP932 bytes to UTF-8. Returns false (and leaves out as far as it got) when
// the input holds a byte sequence that is not CP932.
bool toUtf8(std::string_view text, std::string& out);
// UTF-8 to CP932. Returns false when the input is not UTF-8 or holds a
// character that CP932 cannot hold; nothing is replaced silently.
bool fromUtf8(std::string_view utf8, std::string& out);

bool toUtf16(std::string_view text, std::u16string& out);
bool fromUtf16(std::u16string_view utf16, std::string& out);

// For messages and logs only: invalid bytes become U+FFFD.
std::string toUtf8Lossy(std::string_view text);

}  // namespace cp932
