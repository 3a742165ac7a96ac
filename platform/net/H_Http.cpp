#include "platform/net/H_Http.h"

#include <curl/curl.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/text/Cp932.h"

namespace {

std::atomic<HttpCredentialSource*> g_credentials{nullptr};
std::atomic<bool> g_stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::mutex g_optionsLock;
HttpTransportOptions& Options()
{
    static HttpTransportOptions options;
    return options;
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char kMsgDone[] = "正常に処理しました。";
const char kMsgNotHttp[] = "ＵＲＬの先頭は、http:// を指定してください。\n(%s)";
const char kMsgPassword[] = "パスワードが違います。";
const char kMsgNoLocation[] = "リダイレクト情報の指定（\"location: \"）がありません。";
const char kMsgRedirectBad[] = "リダイレクトされたＵＲＬは解析できません。\n(%s)";
const char kMsgRedirectNotHttp[] = "リダイレクトされたＵＲＬはＨＴＴＰリソース以外です。\n(%s)";
const char kMsgRedirectFailed[] = "リダイレクトされたＵＲＬは正常に処理できませんでした。(%d)\n(%s)";
const char kMsgInternet[] = "WinIet()エラー (%d) %s";
const char kMsgUnknown[] = "指定ＵＲＬは正常に処理できませんでした。(%d)\n(%s)";

// What the user reads for a transfer that failed, by libcurl's code (which
// the message shows beside it). "%s" is the name of the server as the
// failed request wrote it; libcurl's own texts are English and never shown.
struct FailureText {
    CURLcode code;
    const char* text;
};
const FailureText kFailureTexts[] = {
    {CURLE_COULDNT_RESOLVE_HOST, "サーバー名（%s）を解決できませんでした。"},
    {CURLE_COULDNT_RESOLVE_PROXY, "プロキシサーバー名を解決できませんでした。"},
    {CURLE_COULDNT_CONNECT, "サーバー（%s）に接続できませんでした。"},
    // libcurl's own time-out is the one for connecting; the stall rule has
    // kFailureStalled.
    {CURLE_OPERATION_TIMEDOUT, "サーバー（%s）への接続がタイムアウトしました。"},
    {CURLE_SSL_CONNECT_ERROR, "サーバー（%s）と安全な接続を確立できませんでした。"},
    {CURLE_PEER_FAILED_VERIFICATION, "サーバー（%s）の証明書が信頼できないため、接続できませんでした。"},
    {CURLE_SSL_CACERT_BADFILE, "証明書ファイルを読み込めませんでした。"},
    {CURLE_GOT_NOTHING, "サーバー（%s）から応答がありませんでした。"},
    {CURLE_SEND_ERROR, "サーバー（%s）へのデータの送信に失敗しました。"},
    {CURLE_RECV_ERROR, "サーバー（%s）からのデータの受信に失敗しました。"},
    {CURLE_PARTIAL_FILE, "サーバー（%s）からの応答が途中で切れました。"},
    // HTTP/0.9 is refused, so a reply without a status line ends so.
    {CURLE_UNSUPPORTED_PROTOCOL, "サーバー（%s）の応答はＨＴＴＰの形式ではありません。"},
    {CURLE_OUT_OF_MEMORY, "メモリが不足しています。"},
    // Only the program's stop aborts a transfer (the stall rule's abort
    // is told as a time-out).
    {CURLE_ABORTED_BY_CALLBACK, "通信を中止しました。"},
};
const char kFailureStalled[] = "サーバー（%s）からの応答が途絶えたため、通信を打ち切りました。";
const char kFailureOther[] = "サーバー（%s）との通信でエラーが発生しました。";

// A server's name in a message is cut to what a name can be, which keeps
// the message's text within 1024 bytes.
constexpr size_t kServerNameMax = 255;

// How often a request in progress looks at the program's stop while it
// waits (resolving, connecting, for the reply): libcurl alone wakes only
// about once a second while nothing moves.
constexpr int kStopPollMs = 50;

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

// A secret text that is wiped before its memory goes back.
struct Secret {
    std::string text;
    Secret() { text.reserve(128); }
    ~Secret() { wipe(); }
    void wipe()
    {
        text.resize(text.capacity());
        if (!text.empty()) explicit_bzero(text.data(), text.size());
        text.clear();
    }
};

// "WinIet()エラー (code) text" for a failed transfer to host; stalled: it
// ended by the stall rule.
std::string FailureMessage(CURLcode code, bool stalled, const std::string& host)
{
    const char* text = kFailureOther;
    if (stalled) {
        text = kFailureStalled;
    } else {
        for (const FailureText& f : kFailureTexts)
            if (f.code == code) text = f.text;
    }
    return Format(kMsgInternet, static_cast<int>(code), Format(text, host.c_str()).c_str());
}

// ---- addresses -------------------------------------------------------------

enum class UrlKind { Unparsable, Web, OtherScheme };

struct Url {
    std::string scheme;  // "http" or "https" for a web address, lower case
    std::string host;
    long port = 0;
    std::string request;  // scheme://host:port/path?query, no user info
    bool fromServer = false;  // a redirect's, as the server wrote it
};

UrlKind ParseUrl(const char* text, Url& out)
{
    out = Url{};
    if (!text || !*text) return UrlKind::Unparsable;
    CURLU* handle = curl_url();
    if (!handle) return UrlKind::Unparsable;
    UrlKind kind = UrlKind::Unparsable;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, text, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) ==
            CURLUE_OK &&
        curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        if (strcasecmp(scheme, "http") != 0 && strcasecmp(scheme, "https") != 0) {
            kind = UrlKind::OtherScheme;
        } else if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] &&
                   curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
                   curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            curl_url_get(handle, CURLUPART_QUERY, &query, 0);
            out.scheme = strcasecmp(scheme, "https") == 0 ? "https" : "http";
            out.host = host;
            out.port = std::strtol(port, nullptr, 10);
            out.request = out.scheme + "://" + out.host + ":" + port + (path[0] ? path : "/");
            if (query) out.request += std::string("?") + query;
            kind = UrlKind::Web;
        }
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
    curl_free(query);
    curl_url_cleanup(handle);
    return kind;
}

// The length of the UTF-8 character that c begins, 0 when c begins none.
size_t Utf8Length(unsigned char c)
{
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

// Whether text is well-formed UTF-8 (each lead byte with the continuation
// bytes it announces).
bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8Length(static_cast<unsigned char>(text[i]));
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// The server's name as a failure message gives it, cut to kServerNameMax
// bytes between two characters. The address parser takes a name beyond
// ASCII as it is written: in the caller's address it is the system's CP932
// text; a redirect's is the server's bytes, taken as UTF-8 when they are
// well-formed UTF-8, else as CP932.
std::string NameForMessage(const Url& url)
{
    const std::string& name = url.host;
    if (name.size() <= kServerNameMax) return name;
    size_t cut = 0;
    if (url.fromServer && IsUtf8(name)) {
        cut = kServerNameMax;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    } else {
        for (size_t next = 0; next <= kServerNameMax; next += cp932::isLeadByte(name[next]) ? 2 : 1)
            cut = next;
    }
    return name.substr(0, cut);
}

bool SameOrigin(const Url& a, const Url& b)
{
    return a.scheme == b.scheme && strcasecmp(a.host.c_str(), b.host.c_str()) == 0 &&
           a.port == b.port;
}

// ---- header texts ------------------------------------------------------------

// The value of the first header line that begins with exactly prefix, up to
// the line feed, a CR before it removed. false when no line begins so.
bool FindLineValue(const std::string& headers, const char* prefix, std::string& value)
{
    size_t n = std::strlen(prefix);
    size_t at = 0;
    while (at < headers.size()) {
        size_t end = headers.find('\n', at);
        if (end == std::string::npos) end = headers.size();
        if (end - at >= n && headers.compare(at, n, prefix) == 0) {
            value.assign(headers, at + n, end - at - n);
            while (!value.empty() && value.back() == '\r') value.pop_back();
            return true;
        }
        at = end + 1;
    }
    return false;
}

enum class AuthScheme { None, Basic, Digest };

// The scheme to answer a 401 with (Basic preferred) and the realm it names.
AuthScheme ReadChallenge(const std::string& headers, std::string& realm)
{
    AuthScheme best = AuthScheme::None;
    static const char kName[] = "www-authenticate:";
    size_t at = 0;
    while (at < headers.size()) {
        size_t end = headers.find('\n', at);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(at, end - at);
        at = end + 1;
        if (line.size() < sizeof kName - 1 || strncasecmp(line.c_str(), kName, sizeof kName - 1) != 0)
            continue;
        size_t p = line.find_first_not_of(" \t", sizeof kName - 1);
        if (p == std::string::npos) continue;
        size_t q = line.find_first_of(" \t,\r", p);
        std::string scheme = line.substr(p, q == std::string::npos ? std::string::npos : q - p);
        AuthScheme found = AuthScheme::None;
        if (strcasecmp(scheme.c_str(), "Basic") == 0) found = AuthScheme::Basic;
        else if (strcasecmp(scheme.c_str(), "Digest") == 0) found = AuthScheme::Digest;
        if (found == AuthScheme::None || (best == AuthScheme::Basic)) continue;
        if (best == AuthScheme::None || found == AuthScheme::Basic) {
            best = found;
            realm.clear();
            size_t r = line.find("realm=\"");
            if (r != std::string::npos) {
                size_t close = line.find('"', r + 7);
                if (close != std::string::npos) realm = line.substr(r + 7, close - r - 7);
            }
        }
    }
    return best;
}

// ---- one transfer ------------------------------------------------------------

// The stall rule: once connected, the transfer ends when no byte has moved
// either way for the time-out. (libcurl's low-speed rule averages over
// several seconds, so a stall right after a burst would run on for longer.)
struct StallWatch {
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds limit{0};
    bool armed = false;  // from the connection on; connecting has its own time-out
    Clock::time_point last;
    curl_off_t down = 0;
    curl_off_t up = 0;
    bool stalled = false;

    void moved() { last = Clock::now(); }
};

struct Attempt {
    StallWatch watch;
    CURLcode code = CURLE_OK;
    bool headersDone = false;  // a final (non-1xx) header block arrived whole
    long status = 0;           // of the final header block
    std::string headers;       // its raw lines, CR LF as received
    std::string body;
    bool noMemory = false;
    bool stopped = false;  // ended by the program's stop
    std::string host;      // the server the request went to, as a message names it

    std::string failureMessage() const
    {
        return FailureMessage(code == CURLE_OK ? CURLE_RECV_ERROR : code, watch.stalled, host);
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* a = static_cast<Attempt*>(user);
    size_t n = size * count;
    a->watch.moved();
    try {
        if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
            // A new header block (after an interim 1xx reply, or a reply
            // that libcurl answers itself in a Digest exchange): what came
            // before belongs to another reply.
            a->headers.clear();
            a->body.clear();
            a->headersDone = false;
            a->status = 0;
            const char* sp = static_cast<const char*>(std::memchr(data, ' ', n));
            if (sp) a->status = std::strtol(sp + 1, nullptr, 10);
        }
        a->headers.append(data, n);
        bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
        if (blank && a->status >= 200) a->headersDone = true;
    } catch (...) {
        a->noMemory = true;
        return 0;
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* a = static_cast<Attempt*>(user);
    size_t n = size * count;
    a->watch.moved();
    try {
        a->body.append(data, n);
    } catch (...) {
        a->noMemory = true;
        return 0;
    }
    return n;
}

// The connection stands and the request is about to go: the stall clock
// starts.
int OnConnected(void* user, char*, char*, int, int)
{
    auto* w = static_cast<StallWatch*>(user);
    w->armed = true;
    w->moved();
    return CURL_PREREQFUNC_OK;
}

// Called by libcurl about once a second while idle and on every chunk;
// non-zero ends the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto* w = static_cast<StallWatch*>(user);
    if (!w->armed) return 0;
    if (down != w->down || up != w->up) {
        w->down = down;
        w->up = up;
        w->moved();
        return 0;
    }
    if (StallWatch::Clock::now() - w->last >= w->limit) {
        w->stalled = true;
        return 1;
    }
    return 0;
}

struct Credentials {
    AuthScheme scheme = AuthScheme::None;
    Secret user;
    Secret password;
};

class Transfer {
public:
    Transfer() : options_(GetHttpTransportOptions())
    {
        GlobalInit();
        handle_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (!handle_ || !multi_) return;
        curl_slist* list = nullptr;
        for (const char* h : {"Accept: text/*", "User-Agent: H_Http", "Content-Type:", "Expect:"}) {
            curl_slist* next = curl_slist_append(list, h);
            if (!next) {
                curl_slist_free_all(list);
                list = nullptr;
                break;
            }
            list = next;
        }
        headers_ = list;
    }
    ~Transfer()
    {
        if (handle_) curl_easy_cleanup(handle_);
        if (multi_) curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // One request and its whole reply. Out of memory before the request
    // is reported as CURLE_OUT_OF_MEMORY.
    Attempt send(const Url& url, const void* body, uint32_t bodyLength, uint32_t accessType,
                 const Credentials* credentials)
    {
        Attempt a;
        a.host = NameForMessage(url);
        if (!handle_ || !multi_ || !headers_) {
            a.code = CURLE_OUT_OF_MEMORY;
            return a;
        }
        CURL* h = handle_;
        curl_easy_reset(h);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_URL, url.request.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        if (accessType == kHttpAccessDirect) curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connectTimeoutMs > 0 ? options_.connectTimeoutMs : 1));
        a.watch.limit = std::chrono::milliseconds(options_.stallTimeoutMs > 0 ? options_.stallTimeoutMs : 1);
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &a.watch);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &a.watch);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (!options_.trustFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.trustFile.c_str());
        if (body && bodyLength > 0) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        if (credentials && credentials->scheme != AuthScheme::None) {
            curl_easy_setopt(h, CURLOPT_HTTPAUTH,
                             credentials->scheme == AuthScheme::Basic ? CURLAUTH_BASIC : CURLAUTH_DIGEST);
            curl_easy_setopt(h, CURLOPT_USERNAME, credentials->user.text.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, credentials->password.text.c_str());
        }
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
        a.code = perform(h, a.stopped);
        if (a.noMemory) a.code = CURLE_OUT_OF_MEMORY;
        if (a.watch.stalled) a.code = CURLE_OPERATION_TIMEDOUT;
        // The handle's copies of the credentials go now, not at the end.
        curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
        return a;
    }

private:
    // The transfer to its end, on the handle's own multi handle (which keeps
    // the connection for the next request of this Get). Between libcurl's
    // steps the program's stop is looked at, at least every kStopPollMs:
    // once it is raised the transfer ends at once, before it even begins
    // when the stop came first.
    CURLcode perform(CURL* h, bool& stopped)
    {
        stopped = false;
        CURLMcode mc = curl_multi_add_handle(multi_, h);
        if (mc != CURLM_OK) return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
        CURLcode result = CURLE_RECV_ERROR;
        for (;;) {
            if (HttpRequestsStopped()) {
                stopped = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                // A name still being resolved: its thread is left to end on
                // its own, where the handle's removal would wait for it.
                curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
                break;
            }
            int running = 0;
            mc = curl_multi_perform(multi_, &running);
            bool done = false;
            int queued = 0;
            while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == h) {
                    result = m->data.result;
                    done = true;
                }
            }
            if (done || running == 0) break;
            if (mc == CURLM_OK) mc = curl_multi_poll(multi_, nullptr, 0, kStopPollMs, nullptr);
            if (mc != CURLM_OK) {
                result = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
                break;
            }
        }
        curl_multi_remove_handle(multi_, h);
        return result;
    }

    HttpTransportOptions options_;
    CURLM* multi_ = nullptr;
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
};

// Appends the body line by line; with whole == false a last line without
// its line feed is left out (it did not arrive whole).
void AppendLines(const std::string& body, bool whole, int stripTags, std::string& out)
{
    size_t at = 0;
    std::string line;
    while (at < body.size()) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos && !whole) break;
        if (end == std::string::npos) end = body.size();
        line.assign(body, at, end - at);
        line += "\r\n";
        if (stripTags) CH_Http::StripTags(line);
        out += line;
        at = end + 1;
    }
}

}  // namespace

CH_Http::~CH_Http() = default;

int CH_Http::Get(const char* url, const void* body, uint32_t bodyLength, std::string* message,
                 uint32_t* status, std::string* response, int stripTags, uint32_t accessType,
                 uint32_t requestFlags)
{
    if (message) message->clear();
    if (status) *status = kHttpStatusUnset;
    if (response) response->clear();
    const char* urlText = url ? url : "";

    int code = kHttpDone;
    std::string text;  // the failure message
    try {
        Url target;
        if (ParseUrl(urlText, target) != UrlKind::Web) {
            if (message) *message = Format(kMsgNotHttp, urlText);
            return kHttpRefused;
        }
        Transfer transfer;
        Credentials credentials;
        // An exchange that did not get its headers, or that the program's
        // stop ended (no status, no lines; nothing more is asked or sent),
        // fails with the transfer's message.
        const auto failed = [&](const Attempt& x) {
            if (!x.stopped && x.headersDone) return false;
            if (message) *message = x.failureMessage();
            return true;
        };
        Attempt a = transfer.send(target, body, bodyLength, accessType, nullptr);
        if (failed(a)) return kHttpFailed;

        if (a.status == 401) {
            HttpAuthRequest ask;
            ask.url = target.request;  // without any user info written into the address
            ask.host = target.host;
            ask.port = static_cast<int32_t>(target.port);
            ask.secure = target.scheme == "https";
            credentials.scheme = ReadChallenge(a.headers, ask.realm);
            HttpCredentialSource* source = g_credentials.load();
            bool retry = credentials.scheme != AuthScheme::None && source &&
                         source->askCredentials(ask, credentials.user.text, credentials.password.text);
            if (!retry) {
                if (message) *message = kMsgPassword;
                return kHttpRefused;
            }
            a = transfer.send(target, body, bodyLength, accessType, &credentials);
            if (failed(a)) return kHttpFailed;
        }

        if (a.status == 301 || a.status == 302 || a.status == 303) {
            std::string location;
            if (!FindLineValue(a.headers, "Location: ", location)) {
                if (message) *message = kMsgNoLocation;
                return kHttpFailed;
            }
            Url next;
            UrlKind kind = ParseUrl(location.c_str(), next);
            next.fromServer = true;
            if (kind == UrlKind::Unparsable) {
                if (message) *message = Format(kMsgRedirectBad, location.c_str());
                return kHttpFailed;
            }
            if (kind != UrlKind::Web) {
                if (message) *message = Format(kMsgRedirectNotHttp, location.c_str());
                return kHttpFailed;
            }
            bool carry = credentials.scheme != AuthScheme::None && SameOrigin(target, next);
            a = transfer.send(next, body, bodyLength, accessType, carry ? &credentials : nullptr);
            if (failed(a)) return kHttpFailed;
            if (a.status != 200) {
                if (message)
                    *message = Format(kMsgRedirectFailed, static_cast<int>(a.status), location.c_str());
                return kHttpFailed;
            }
        }
        credentials.user.wipe();
        credentials.password.wipe();

        // The exchange completed: the status stands, the body is read.
        if (status) *status = static_cast<uint32_t>(a.status);
        bool whole = a.code == CURLE_OK;
        if (response) AppendLines(a.body, whole, stripTags, *response);
        if (!whole && response) {
            text = a.failureMessage();
            code = kHttpFailed;
        }
    } catch (const std::bad_alloc&) {
        try {
            text = FailureMessage(CURLE_OUT_OF_MEMORY, false, "");
        } catch (...) {
            text.clear();
        }
        code = kHttpFailed;
    }
    if (message) {
        try {
            if (code == kHttpDone) *message = kMsgDone;
            else *message = text.empty() ? Format(kMsgUnknown, code, urlText) : text;
        } catch (...) {
            message->clear();
        }
    }
    (void)requestFlags;
    return code;
}

void CH_Http::StripTags(std::string& line)
{
    size_t at = 0;
    for (;;) {
        size_t open = line.find('<', at);
        if (open == std::string::npos) return;
        size_t close = line.find('>', open + 1);
        if (close == std::string::npos) return;
        line.erase(open, close - open + 1);
        at = open;
    }
}

void SetHttpCredentialSource(HttpCredentialSource* source) { g_credentials.store(source); }
HttpCredentialSource* GetHttpCredentialSource() { return g_credentials.load(); }

void SetHttpTransportOptions(const HttpTransportOptions& options)
{
    std::lock_guard<std::mutex> lock(g_optionsLock);
    Options() = options;
}

HttpTransportOptions GetHttpTransportOptions()
{
    std::lock_guard<std::mutex> lock(g_optionsLock);
    return Options();
}

void StopHttpRequests() noexcept
{
    g_stopped.store(true, std::memory_order_relaxed);
}

bool HttpRequestsStopped() noexcept
{
    return g_stopped.load(std::memory_order_relaxed);
}
