/*
 * Resolves the /proc/self/exe link and converts the path from UTF-8 to CP932, returning an empty
 * string if either step fails.
 */
#include "support/SelfProgram.h"

#include <unistd.h>

#include "platform/text/Cp932.h"

namespace testsupport {

std::string selfProgram()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path;
    if (n <= 0 || !cp932::fromUtf8(std::string_view(buf, size_t(n)), path)) return {};
    return path;
}

}  // namespace testsupport
