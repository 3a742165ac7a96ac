/*
 * Fetches a settings text over HTTP when a getter first needs it, parses it into one shared set of
 * values and hands out copies. The reply passes the status check, then has its line ends
 * normalised, and only then is searched for keys, because the search expects a line feed before
 * each key. Parsing works on a private copy that replaces the shared values at the end. Later
 * getters find the loaded flag set and skip the network.
 */
#include "data/OnlineSettings.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/core/SjisText.h"
#include "data/MessagePort.h"
#include "data/Settings.h"
#include "platform/net/H_Http.h"

namespace {

// A default-constructed Values is also the reset state: mode -1 and empty strings.
struct Values {
    int32_t mode = -1;
    std::string cgi, cgiArg, domain, targetMsg, detailMsg, notice, updateCgi, linksUrl;
};

Values g_values;
bool g_done = false;

const char kMsgConnect[] = "インターネットの接続に失敗しました。\n\n";
// Used as a printf format; its one %u must match the uint32_t status passed to it.
const char kMsgStatus[] = "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ %u\n";

// The C library's decimal conversion, kept inside the int range.
int32_t DecimalValue(const std::string& text)
{
    errno = 0;
    // Text without digits gives 0, and "12abc" gives 12. Only a missing key leaves the mode at its
    // earlier value.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Byte offset of sought in text at or after from (a character start), by
// whole characters; npos when none.
size_t FindFrom(const std::string& text, size_t from, const std::string& sought)
{
    if (from > text.size()) return std::string::npos;
    int32_t at = FindText(text.c_str() + from, sought.c_str());
    // FindText counts from the shifted start, so from is added back to get an offset in the whole
    // text.
    return at < 0 ? std::string::npos : from + static_cast<size_t>(at);
}

void ReadWebAddress(const std::string& text, const char* key, std::string& value)
{
    // The candidate is held apart, so an address with another scheme does not overwrite the value
    // already there.
    std::string found;
    if (GetSettingLine(text, key, "=", value.c_str(), found) && IsWebAddress(found.c_str())) value = found;
}

}  // namespace

int32_t GetSettingLine(const std::string& text, const char* key, const char* separator, const char* def,
                       std::string& out)
{
    // Set first, so the early return below leaves the default in out.
    out = def ? def : "";
    // The separator also keeps keys with a common beginning apart: "*VMailCgi=" does not match a
    // line "*VMailCgiArg=...".
    std::string pattern = std::string("\n") + (key ? key : "") + (separator ? separator : "");
    size_t at = FindFrom(text, 0, pattern);
    if (at == std::string::npos) return 0;
    size_t begin = at + pattern.size();
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    while (end > begin && text[end - 1] == '\r') --end;
    std::string value;
    value.reserve(end - begin);
    for (size_t i = begin; i < end;) {
        // Tested only at character starts. A Shift-JIS character may have 0x5C, the backslash
        // code, as its second byte (0x95 0x5C for example); followed by "n", it must not be read
        // as a line break. A backslash before anything else is copied as it is.
        if (text[i] == '\\' && i + 1 < end && text[i + 1] == 'n') {
            value += '\n';
            i += 2;
            continue;
        }
        size_t len = static_cast<size_t>(SjisCharLen(text.c_str() + i));
        if (len == 0) len = 1;  // a NUL inside the text
        // A lead byte at the very end of the value would otherwise pull in the line end behind it.
        if (i + len > end) len = end - i;
        value.append(text, i, len);
        i += len;
    }
    out = value;
    return 1;
}

int32_t GetSettingBlock(const std::string& text, const char* startKey, const char* endKey, const char* def,
                        std::string& out)
{
    out = def ? def : "";
    std::string start = std::string("\n") + (startKey ? startKey : "") + "\n";
    // The end key needs a line feed on both sides, so an end line that closes the text without one
    // is not found.
    std::string end = std::string("\n") + (endKey ? endKey : "") + "\n";
    size_t at = FindFrom(text, 0, start);
    if (at == std::string::npos) return 0;
    size_t begin = at + start.size();
    size_t stop = FindFrom(text, begin, end);
    if (stop == std::string::npos) return 0;
    // The + 1 takes in the line feed that starts the end pattern, since it also ends the block's
    // last line. In "\nSt\nab\nEd\n" begin is 4 and stop is 6, so the three characters "ab\n" are
    // taken.
    out.assign(text, begin, stop + 1 - begin);
    return 1;
}

// Carriage returns are counted instead of copied until the next character shows whether they
// belong to a line end. "a\rb\r\r\n" becomes "\na\rb\n": the lone one survives, the two before the
// line feed go. Each call puts another line feed in front, so call it once per reply.
void PrepareReplyText(std::string& text)
{
    std::string out;
    out.reserve(text.size() + 1);
    out += '\n';
    size_t crs = 0;  // carriage returns held back
    for (char c : text) {
        if (c == '\r') {
            ++crs;
            continue;
        }
        if (c != '\n') out.append(crs, '\r');
        crs = 0;
        out += c;
    }
    out.append(crs, '\r');
    text.swap(out);
}

int32_t CheckServiceReply(int code, const std::string& message, uint32_t status)
{
    if (code != 0) {
        std::string text = kMsgConnect + message;
        PortShowMessage1(kMessageInformation, text.c_str(), kMessageButtonConfirm);
        return 0;
    }
    // Integer division accepts 200 to 299; a redirect such as 304 gives 3 and is reported.
    if (status / 100 != 2) {
        char text[128];
        std::snprintf(text, sizeof text, kMsgStatus, status);
        PortShowMessage1(kMessageInformation, text, kMessageButtonConfirm);
        return 0;
    }
    return 1;
}

bool IsWebAddress(const char* text)
{
    if (!text) return false;
    // Only the scheme is compared; what follows it is not examined.
    return strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0;
}

int32_t LoadOnlineSettings()
{
    if (g_done) return 1;

    std::string message, reply;
    uint32_t status = kHttpStatusUnset;
    CH_Http http;
    int code = http.Get(GetSettingText(kSetInfoUrl), nullptr, 0, &message, &status, &reply, 1,
                        kHttpAccessPreconfig, kHttpRequestFlags);
    if (!CheckServiceReply(code, message, status)) return 0;

    PrepareReplyText(reply);
    // Starting from the current values makes each of them the default for its own key.
    Values v = g_values;
    std::string found;
    // The default travels as text, so a missing key turns -1 into "-1" and back.
    GetSettingLine(reply, "*VMailMode", "=", std::to_string(v.mode).c_str(), found);
    v.mode = DecimalValue(found);
    ReadWebAddress(reply, "*VMailCgi", v.cgi);
    GetSettingLine(reply, "*VMailCgiArg", "=", v.cgiArg.c_str(), v.cgiArg);
    GetSettingLine(reply, "*VMailDomain", "=", v.domain.c_str(), v.domain);
    GetSettingLine(reply, "*VMailTargetMsg", "=", v.targetMsg.c_str(), v.targetMsg);
    GetSettingLine(reply, "*VMailTargetSyousaiMsg", "=", v.detailMsg.c_str(), v.detailMsg);
    GetSettingBlock(reply, "*VMailMsgSt", "*VMailMsgEd", v.notice.c_str(), v.notice);
    ReadWebAddress(reply, "*UpdateCgi", v.updateCgi);
    ReadWebAddress(reply, "*UrlGetDtInfo", v.linksUrl);
    g_values = std::move(v);
    g_done = true;
    return 1;
}

void ResetOnlineSettings()
{
    g_values = Values{};
    g_done = false;
}

namespace {

// value must stay a reference. The argument is bound before the load runs, and the load assigns
// into the same object, so the line after it reads the fetched value; passed by value, the first
// getter would return the initial one.
template <class T>
int32_t Copy(const T& value, T& out)
{
    if (!LoadOnlineSettings()) return 0;
    out = value;
    return 1;
}

}  // namespace

int32_t GetVMailMode(int32_t& out) { return Copy(g_values.mode, out); }
int32_t GetVMailCgi(std::string& out) { return Copy(g_values.cgi, out); }
int32_t GetVMailCgiArg(std::string& out) { return Copy(g_values.cgiArg, out); }
int32_t GetVMailDomain(std::string& out) { return Copy(g_values.domain, out); }
int32_t GetVMailTargetMsg(std::string& out) { return Copy(g_values.targetMsg, out); }
int32_t GetVMailTargetSyousaiMsg(std::string& out) { return Copy(g_values.detailMsg, out); }
int32_t GetVMailMsg(std::string& out) { return Copy(g_values.notice, out); }
int32_t GetUpdateCgi(std::string& out) { return Copy(g_values.updateCgi, out); }
int32_t GetUrlGetDtInfo(std::string& out) { return Copy(g_values.linksUrl, out); }
