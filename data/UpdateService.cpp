/*
 * Does the text work of a program update: it fills the request address, splits the reply into its
 * fields, and derives from the package address a local file name and the signature's address. It
 * also works out the cache folder and the public key file. Nothing here goes to the network or
 * writes a file; the functions turn texts, settings and environment variables into new texts. The
 * package address comes from the reply, so the file name is cut to one path part and checked
 * before it is used.
 */
#include "data/UpdateService.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/core/SjisText.h"
#include "data/MailSend.h"
#include "data/OnlineSettings.h"
#include "data/Settings.h"
#include "platform/fs/Fs.h"
#include "platform/text/Cp932.h"

const char kUpdatePackageDefaultName[] = "KestrinUpdate";
const char kUpdateKeyFileName[] = "update-key.pem";

namespace {

constexpr size_t kPackageNameMax = 200;

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after it: "%41" becomes "A", while "%4" at the end or
        // "%zz" is kept as it stands.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Where the path of an address ends (its query or fragment begins).
size_t PathEnd(const std::string& url) { return std::min(url.find('?'), url.find('#')); }

}  // namespace

std::string FillUpdateTemplate(const char* requestTemplate, const int32_t numbers[5], const char* wordVersion,
                               const char* pdfVersion)
{
    // The order matches values[]: five numbers, then the two manual versions. No key is the
    // beginning of another, as the closing asterisks tell "**vt**" from "**vtn**", so the search
    // order does not matter.
    static const char* const kKeys[7] = {"**vn1**", "**vn2**", "**vn3**",      "**vt**",
                                         "**vtn**", "**DocVerWord**", "**DocVerPdf**"};
    std::string values[7];
    for (int i = 0; i < 5; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", static_cast<int>(numbers[i]));
        values[i] = text;
    }
    PercentEncode(wordVersion, values[5]);
    PercentEncode(pdfVersion, values[6]);

    std::string out;
    const char* p = requestTemplate ? requestTemplate : "";
    while (*p) {
        int k = 0;
        while (k < 7 && std::strncmp(p, kKeys[k], std::strlen(kKeys[k])) != 0) ++k;
        if (k < 7) {
            // The value goes straight to out and p moves past the key, so inserted text is not
            // scanned again.
            out += values[k];
            p += std::strlen(kKeys[k]);
            continue;
        }
        // A lead byte standing last counts as one byte; stepping by two would carry p past the
        // closing NUL.
        const int32_t n = (p[1] != 0) ? SjisCharLen(p) : 1;
        out.append(p, static_cast<size_t>(n));
        p += n;
    }
    return out;
}

UpdateReply ReadUpdateReply(std::string reply)
{
    PrepareReplyText(reply);
    UpdateReply r;
    GetSettingLine(reply, "*Status", "=", "", r.status);
    GetSettingLine(reply, "*Msg", "=", "", r.message);
    GetSettingLine(reply, "*UpDtUrl", "=", "", r.url);
    GetSettingLine(reply, "*NewPgVer", "=", "", r.newVersion);
    return r;
}

std::string UpdatePackageName(const std::string& url)
{
    std::string path = url.substr(0, PathEnd(url));
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    // Decoding can bring in new separators, so the name is cut a second time below:
    // "/dl/a%2Fb.zip" gives "a%2Fb.zip", then "a/b.zip", and at last "b.zip".
    std::string name = PercentDecode(path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1));
    const size_t sep = name.find_last_of("/\\");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    bool ascii = true;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return kUpdatePackageDefaultName;
        if (c >= 0x80) ascii = false;
    }
    // The length is measured on the decoded bytes, before any change to CP932.
    if (name.empty() || name == "." || name == ".." || name.size() > kPackageNameMax) return kUpdatePackageDefaultName;
    if (ascii) return name;
    std::string cp;
    if (!cp932::fromUtf8(name, cp) || cp.empty()) return kUpdatePackageDefaultName;
    return cp;
}

std::string UpdateSignatureUrl(const std::string& url)
{
    const size_t end = PathEnd(url);
    // With "?x=1" after "/p.zip" the result is "/p.zip.sig?x=1"; without query or fragment the
    // ending simply goes last.
    if (end == std::string::npos) return url + ".sig";
    return url.substr(0, end) + ".sig" + url.substr(end);
}

std::string UpdateCacheFolder()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CACHE_HOME is ignored and HOME is tried instead.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return std::string();
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string cp;
    // The environment gives the path in the system's own encoding; one that cannot be converted
    // counts as no cache folder.
    if (!pfs::fromNative(base, cp)) return std::string();
    return cp + "/Kestrin/update";
}

std::string UpdatePublicKeyFile()
{
    const char* set = GetSettingText(kSetUpdateKeyFile);
    if (set && *set) return set;
    return std::string(GetSettingText(kSetProgramFolder)) + "/" + kUpdateKeyFileName;
}
