/*
 * XORs buffers with a cached keystream that is rebuilt when the seed differs from the one it was
 * built for. Both entry points run through KeyStream::apply, each on its own static cache, so
 * alternating fixed-seed and date-seeded calls do not displace each other's stream.
 */
#include "base/core/Scramble.h"

#include <ctime>
#include <mutex>

namespace {

struct KeyStream {
    std::mutex lock;
    bool built = false;
    uint32_t seed = 0;
    BYTE k[65536];

    void build(uint32_t s)
    {
        uint32_t state = s;
        for (int i = 0; i < 65536; ++i) {
            state = state * 214013u + 2531011u;
            k[i] = BYTE(((state >> 16) & 0x7FFFu) & 0xFFu);
        }
        seed = s;
        built = true;
    }

    int32_t apply(BYTE* buffer, int32_t length, uint32_t s, uint16_t start)
    {
        if (!buffer || length <= 0) return length < 0 ? 0 : length;
        // Held through the XOR as well, since a caller with another seed would otherwise rebuild k
        // midway.
        std::lock_guard<std::mutex> g(lock);
        if (!built || seed != s) build(s);
        // The 16-bit type does the wrap: after 65535 comes 0.
        uint16_t pos = start;
        for (int32_t i = 0; i < length; ++i, ++pos) buffer[i] ^= k[pos];
        return length;
    }
};

KeyStream& seedCache()
{
    static KeyStream cache;
    return cache;
}

KeyStream& dateCache()
{
    static KeyStream cache;
    return cache;
}

}  // namespace

int32_t ScrambleBuffer(BYTE* buffer, int32_t length, uint32_t seed, uint16_t start)
{
    return seedCache().apply(buffer, length, seed, start);
}

uint32_t ScrambleSeedToday()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return uint32_t(local.tm_mon + 1) * 31u + uint32_t(local.tm_mday);
}

int32_t ScrambleBufferByDate(BYTE* buffer, int32_t length, uint16_t start)
{
    return dateCache().apply(buffer, length, ScrambleSeedToday(), start);
}
