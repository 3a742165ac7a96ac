// The CP932 boundary against glibc iconv itself, over every one- and
// two-byte code.
#include "platform/text/Cp932.h"

#include <atomic>
#include <gtest/gtest.h>
#include <iconv.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One plain iconv run; false on any error.
bool iconvRun(const char* to, const char* from, const std::string& in, std::string& out)
{
    // The target charset comes first. A fresh descriptor for each run carries no shift state over
    // from an earlier code.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Four output bytes per input byte plus 16 is ample: a one-byte half-width kana, for example,
    // grows to three bytes in UTF-8.
    out.assign(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = out.data();
    size_t room = out.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    // Any other result counts irreversible conversions and is no error.
    bool ok = r != static_cast<size_t>(-1) && left == 0;
    // Null input makes iconv write out any closing shift sequence and return to its initial state.
    if (ok) ok = iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<size_t>(-1);
    iconv_close(cd);
    // iconv lowered room by the bytes it wrote, so this cuts off the padding. It runs after a
    // failed conversion too, so out is overwritten even when the result is false.
    out.resize(out.size() - room);
    return ok;
}

// Every code of one or two bytes that could be a character.
std::vector<std::string> allCodes()
{
    std::vector<std::string> codes;
    for (int b = 0; b < 256; ++b) codes.push_back(std::string(1, static_cast<char>(b)));
    // All 128 * 256 = 32768 pairs, including those that are two characters: B1 41 is a half-width
    // kana followed by A.
    for (int lead = 0x80; lead < 0x100; ++lead)
        for (int trail = 0; trail < 0x100; ++trail)
            codes.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    return codes;
}

// u8 literals stay UTF-8 although the build compiles narrow ones as CP932.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(Cp932, DecodingAgreesWithIconvForEveryCode)
{
    int decoded = 0;
    for (const std::string& code : allCodes()) {
        std::string want, got;
        bool wantOk = iconvRun("UTF-8", "CP932", code, want);
        bool gotOk = cp932::toUtf8(code, got);
        ASSERT_EQ(gotOk, wantOk) << std::hex << static_cast<int>(static_cast<unsigned char>(code[0]));
        if (!wantOk) continue;
        ASSERT_EQ(got, want);
        std::u16string u16;
        ASSERT_TRUE(cp932::toUtf16(code, u16));
        std::string viaU16;
        // iconv turns the UTF-16 back to UTF-8 for the comparison. The units are passed as they
        // lie in memory, which is UTF-16LE on a little-endian machine, and size() counts units of
        // two bytes.
        ASSERT_TRUE(iconvRun("UTF-8", "UTF-16LE",
                             std::string(reinterpret_cast<const char*>(u16.data()), u16.size() * 2), viaU16));
        ASSERT_EQ(viaU16, want);
        ++decoded;
    }
    // 256 minus the bytes that only lead, plus the assigned double-byte codes.
    EXPECT_GT(decoded, 7000);
}

TEST(Cp932, EncodingGivesIconvsCodeAndDuplicatesAreCanonical)
{
    int duplicates = 0;
    std::set<std::string> seen;
    for (const std::string& code : allCodes()) {
        std::string utf8;
        if (!iconvRun("UTF-8", "CP932", code, utf8)) continue;
        // A two-byte code whose first byte alone is a character is not a
        // two-byte character.
        if (code.size() == 2 && iconvRun("UTF-8", "CP932", code.substr(0, 1), utf8)) continue;
        // The first-byte check above wrote into utf8 even though it failed, so the whole code is
        // decoded again.
        ASSERT_TRUE(iconvRun("UTF-8", "CP932", code, utf8));
        std::string want, got;
        ASSERT_TRUE(iconvRun("CP932", "UTF-8", utf8, want));
        ASSERT_TRUE(cp932::fromUtf8(utf8, got));
        ASSERT_EQ(got, want);
        std::u16string u16;
        ASSERT_TRUE(cp932::toUtf16(code, u16));
        std::string got16;
        ASSERT_TRUE(cp932::fromUtf16(u16, got16));
        ASSERT_EQ(got16, want);
        // ED 40 decodes to 纊, which encodes as FA 5C, so it counts as a duplicate.
        if (want != code) {
            ++duplicates;
            seen.insert(want);
        }
    }
    // The NEC and IBM duplicates: the round trip gives the one canonical code.
    EXPECT_EQ(duplicates, 398);
}

TEST(Cp932, KnownMappings)
{
    struct Case {
        std::string cp932;
        std::string utf8;
    } cases[] = {
        {"\x5C", "\\"},
        {"\x7E", "~"},
        {"\x81\x60", u8s(u8"～")},   // U+FF5E, where SHIFT_JIS has U+301C
        {"\x81\x5F", u8s(u8"＼")},   // U+FF3C
        {"\x81\x7C", u8s(u8"－")},   // U+FF0D
        {"\x95\x5C", u8s(u8"表")},
        {"\x87\x40", u8s(u8"①")},
        {"\xB1", u8s(u8"ｱ")},
        {"\xFA\x5C", u8s(u8"纊")},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(cp932::toUtf8(c.cp932, out));
        EXPECT_EQ(out, c.utf8);
        ASSERT_TRUE(cp932::fromUtf8(c.utf8, out));
        EXPECT_EQ(out, c.cp932);
    }
    std::string out;
    // Kept out of the table because its rows must convert both ways, and 纊 encodes as FA 5C.
    ASSERT_TRUE(cp932::toUtf8("\xED\x40", out));  // NEC-selected IBM duplicate
    EXPECT_EQ(out, u8s(u8"纊"));
}

TEST(Cp932, RefusesWhatItCannotHold)
{
    std::string out;
    EXPECT_FALSE(cp932::toUtf8("a\x82", out)) << "lead byte at the end";
    // 0x20 is no trail byte; those start at 0x40.
    EXPECT_FALSE(cp932::toUtf8("\x82\x20", out));
    EXPECT_FALSE(cp932::fromUtf8(u8s(u8"😀"), out));
    EXPECT_FALSE(cp932::fromUtf8(u8s(u8"é"), out));
    EXPECT_FALSE(cp932::fromUtf8("\xC3", out)) << "cut UTF-8";
    std::u16string lone = {0xD800};
    EXPECT_FALSE(cp932::fromUtf16(lone, out));
    // Only the stray lead byte becomes U+FFFD (EF BF BD); the space after it survives.
    EXPECT_EQ(cp932::toUtf8Lossy("a\x82\x20"), "a\xEF\xBF\xBD ");
    // Empty input is fine.
    EXPECT_TRUE(cp932::toUtf8("", out));
    EXPECT_TRUE(out.empty());
}

TEST(Cp932, LongTextAcrossTheWorkBuffer)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "俳句";  // CP932 literal
    std::string utf8, back;
    ASSERT_TRUE(cp932::toUtf8(text, utf8));
    // Each round adds two characters, 4 bytes in CP932 and 6 in UTF-8, so 20000 bytes become
    // 30000.
    EXPECT_EQ(utf8.size(), 5000u * 6);
    ASSERT_TRUE(cp932::fromUtf8(utf8, back));
    EXPECT_EQ(back, text);
}

TEST(Cp932, ThreadsConvertAtTheSameTime)
{
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&bad, t] {
            // The digit differs per thread, so output mixed up between threads fails the round
            // trip.
            std::string text = std::string("季語") + std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                std::string u, back;
                if (!cp932::toUtf8(text, u) || !cp932::fromUtf8(u, back) || back != text) ++bad;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
