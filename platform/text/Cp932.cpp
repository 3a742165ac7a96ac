#include "platform/text/Cp932.h"

#include <cerrno>
#include <iconv.h>

namespace cp932 {
namespace {

// One converter per thread and direction: iconv descriptors keep state and
// must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; returns false on an invalid or unconvertible
    // sequence (out keeps what was converted before it).
    bool run(const char* in, size_t inLen, std::string& out)
    {
        out.clear();
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[4096];
        char* src = const_cast<char*>(in);
        size_t left = inLen;
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
            // glibc counts irreversible conversions in r; CP932 has none
            // that we accept silently.
            if (r != static_cast<size_t>(-1) && r > 0) return false;
        }
        char* dst = buf;
        size_t room = sizeof buf;
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        return true;
    }

private:
    iconv_t cd_;
};

Converter& cp932ToUtf8()
{
    thread_local Converter c("UTF-8", "CP932");
    return c;
}
Converter& utf8ToCp932()
{
    thread_local Converter c("CP932", "UTF-8");
    return c;
}
Converter& cp932ToUtf16()
{
    thread_local Converter c("UTF-16LE", "CP932");
    return c;
}
Converter& utf16ToCp932()
{
    thread_local Converter c("CP932", "UTF-16LE");
    return c;
}

}  // namespace

bool toUtf8(std::string_view text, std::string& out)
{
    return cp932ToUtf8().run(text.data(), text.size(), out);
}

bool fromUtf8(std::string_view utf8, std::string& out)
{
    return utf8ToCp932().run(utf8.data(), utf8.size(), out);
}

bool toUtf16(std::string_view text, std::u16string& out)
{
    std::string bytes;
    bool ok = cp932ToUtf16().run(text.data(), text.size(), bytes);
    out.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return ok;
}

bool fromUtf16(std::u16string_view utf16, std::string& out)
{
    std::string bytes(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        bytes[2 * i] = static_cast<char>(utf16[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
    }
    return utf16ToCp932().run(bytes.data(), bytes.size(), out);
}

std::string toUtf8Lossy(std::string_view text)
{
    std::string out;
    std::string piece;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = (isLeadByte(c) && i + 1 < text.size()) ? 2 : 1;
        if (toUtf8(text.substr(i, n), piece)) {
            out += piece;
            i += n;
        } else {
            // Only the bad byte is replaced: a failed pair's second byte may
            // start the next character.
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

}  // namespace cp932
