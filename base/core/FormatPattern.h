// Checks on printf patterns that are filled with plain int arguments only.
#pragma once
#include <cstring>

// The number of conversions in a pattern whose conversions are all one of
// `allowed` (with flags, width and precision, no length modifier); -1 when
// any other conversion appears. "%%" is text.
inline int CountIntConversions(const char* p, const char* allowed)
{
    int conversions = 0;
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == 'h' || *p == 'l') return -1;  // every argument is a plain int
        if (!*p || !std::strchr(allowed, *p)) return -1;
        ++p;
        ++conversions;
    }
    return conversions;
}
