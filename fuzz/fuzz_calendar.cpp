// Old-calendar year files from outside: the caption is built from any
// bytes (rows, cells, festival lines, long lines) for a day the input
// chooses, and never grows past its buffer.
// fuzz-libs: base_core data
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/core/DateTime.h"
#include "data/CalendarCaption.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"

namespace {

SystemTimeFields g_now;

bool FakeNow(SystemTimeFields& out)
{
    out = g_now;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 2) return 0;
    static const bool ready = [] {
        const std::string folder = "/tmp/fuzz_calendar_" + std::to_string(getpid());
        if (!pfs::makeDirs(folder + "/OldTime") || !pfs::setCurrentDir(folder)) return false;
        InitSettings();
        SetLocalTimeSource(&FakeNow);
        return true;
    }();
    if (!ready) return 0;
    const std::string path = std::string(GetSettingText(kSetOldTimeFolder)) + "/2024.csv";
    if (!pfs::writeFile(path.c_str(), std::string_view(reinterpret_cast<const char*>(bytes + 2), size - 2)))
        return 0;
    g_now = SystemTimeFields{};
    g_now.year = 2024;
    g_now.month = uint16_t(1 + bytes[0] % 12);
    g_now.day = uint16_t(1 + bytes[1] % uint8_t(CDateTime::MonthLength(2024, g_now.month)));
    BuildCalendarCaption();
    if (strnlen(GetCalendarCaption(), kCalendarCaptionBytes) >= kCalendarCaptionBytes) abort();
    return 0;
}
