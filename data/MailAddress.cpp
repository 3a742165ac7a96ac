/*
 * Runs one address through early returns, so the first test that fails decides both the code and
 * the text. The at-sign's offset found by the first test serves the later ones: the search for a
 * second, the check of each side and the start of the domain. The allowed domains are cut up last
 * and compared by EqualFoldingAscii.
 */
#include "data/MailAddress.h"

#include <cstdio>
#include <cstring>

#include "base/core/FieldSplitter.h"
#include "base/core/SjisText.h"

namespace {

// Equal by whole characters, one-byte ASCII letters in either case.
bool EqualFoldingAscii(const char* a, const char* b)
{
    while (*a && *b) {
        int32_t la = SjisCharLen(a);
        int32_t lb = SjisCharLen(b);
        if (la != lb) return false;
        if (la == 1) {
            unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
            // Folding is limited to one-byte characters, so 0x83 0x41 and 0x83 0x61 stay different
            // although their second bytes look like 'A' and 'a'.
            if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
            if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
            if (ca != cb) return false;
        } else if (std::memcmp(a, b, static_cast<size_t>(la)) != 0) {
            return false;
        }
        a += la;
        b += lb;
    }
    // True when both texts ended together: "@a.jp" against "@a.jp.x" stops at 0 and '.', which
    // differ.
    return *a == *b;
}

void Tell(std::string* message, const char* text)
{
    if (message) *message = text;
}

}  // namespace

int32_t CheckMailAddress(const char* domainList, const char* address, std::string* message)
{
    const char* text = address ? address : "";
    int32_t at = FindText(text, "@");
    if (at < 0) {
        Tell(message, "'@'が含まれていません。");
        return -2;
    }
    // Comes before the test for an empty user name, so "@@" gives -3 and not -4.
    if (FindText(text + at + 1, "@") >= 0) {
        Tell(message, "'@'が２つ以上あります。");
        return -3;
    }
    if (at == 0) {
        Tell(message, "ユーザ名('@'より前)がありません。");
        return -4;
    }
    const char* domain = text + at;
    if (domain[1] == 0) {
        Tell(message, "ドメイン名('@'より後)がありません。");
        return -5;
    }
    if (domainList && *domainList) {
        CFieldSplitter splitter;
        int32_t n = splitter.Split(domainList, ',', 0, 2, kTrimSpace | kTrimTab | kTrimFullSpace | 0x40);
        for (int32_t k = 0; k < n; ++k)
            if (EqualFoldingAscii(splitter.GetFields().Get(static_cast<uint32_t>(k)), domain)) return 0;
        if (message) {
            static const char kFormat[] = "対象外のドメイン名('@'以降)です。\n対象のドメインは\n%s\nです。";
            std::string list = domainList;
            // sizeof counts the final zero and the two bytes of "%s", so the list fits; the resize
            // then cuts to the printed length.
            std::string out(sizeof kFormat + list.size(), '\0');
            int len = std::snprintf(out.data(), out.size(), kFormat, list.c_str());
            out.resize(len > 0 ? static_cast<size_t>(len) : 0);
            *message = out;
        }
        return -1;
    }
    return 0;
}
