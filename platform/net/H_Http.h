// CH_Http: the program's one HTTP client, on libcurl (no shell, no external
// program). One blocking GET per call, optionally carrying a body, with the
// answer to an authentication demand (one retry with credentials from the
// installed HttpCredentialSource), one redirect followed by hand, and the
// reply body returned as text.
//
// The request carries only these headers: Host, "Accept: text/*",
// "User-Agent: H_Http", with a body its Content-Length, and on the retry the
// Authorization. The request line is GET also when a body is sent. HTTP/1.1.
//
// Addresses: http and https only (https peers are verified against the
// system's certificate store, or the bundle of HttpTransportOptions). A user
// name or password written into an address is never sent.
//
// Get(url, body, bodyLength, message, status, response, stripTags,
//     accessType, requestFlags):
//   message  emptied; "正常に処理しました。" or the failure text below
//   status   400 on entry; the final status once the exchange completed
//            (also when the body then failed to arrive whole)
//   response emptied; the body line by line, every line (the bytes up to a
//            line feed, without it) followed by CR LF, tags removed from each
//            line with a non-zero stripTags; a last line without line feed
//            is returned too, an empty body gives "". A failure while the
//            body arrives keeps the whole lines received before it.
//   accessType  kHttpAccessPreconfig: the system's proxy settings (the
//            http_proxy / https_proxy / no_proxy environment);
//            kHttpAccessDirect: no proxy
//   requestFlags  the callers pass kHttpRequestFlags: a redirect is never
//            followed automatically and the connection is reused; other
//            flags change nothing
// Result: 0 the exchange completed, whatever the status (the caller decides
// that only status / 100 == 2 is success); 1 not an http/https address, or
// the credentials were declined after a 401; 2 a redirect could not be
// followed, or the transfer failed (name resolution, connection, time-out,
// send, receive), with the messages:
//   1 "ＵＲＬの先頭は、http:// を指定してください。\n(%s)"        (url)
//   1 "パスワードが違います。"
//   2 "リダイレクト情報の指定（\"location: \"）がありません。"
//   2 "リダイレクトされたＵＲＬは解析できません。\n(%s)"          (new url)
//   2 "リダイレクトされたＵＲＬはＨＴＴＰリソース以外です。\n(%s)" (new url)
//   2 "リダイレクトされたＵＲＬは正常に処理できませんでした。(%d)\n(%s)"
//   2 "WinIet()エラー (%d) %s"   (libcurl's code and the client's own Japanese
//                                text for it, naming the server as the failed
//                                request's address does; text <= 1024 bytes)
//
// Status handling: 401 asks the credential source once (the challenge must
// offer Basic or Digest) and sends the request again; a second 401 is a
// completed exchange. 301, 302 and 303 are followed once: the target is the
// header line beginning with "Location: " (this spelling only; a trailing CR
// removed); it must be http or https, and its reply must be exactly 200.
// Credentials go along on the redirect only to the same scheme, host and
// port. Every other status is returned as it is.
//
// Time-outs: connecting (name resolution and TLS included) and a transfer
// that stalls (no byte for that long, waiting for the reply included) end as
// code 2 with libcurl's code 28, each with its own text; see
// HttpTransportOptions. The program's stop (StopHttpRequests) ends a request
// at any point within about 50 ms, as code 2 with status 400, no response
// and libcurl's code 42 in the message; nothing more is asked (no
// credentials) or sent after it.
//
// Nothing here is logged; credentials are wiped from memory after the call.
// Calls on several threads at once are safe (each call has its own handle).
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t kHttpFlagExistingConnect = 0x20000000;
constexpr uint32_t kHttpFlagNoAutoRedirect = 0x00200000;
constexpr uint32_t kHttpRequestFlags = kHttpFlagExistingConnect | kHttpFlagNoAutoRedirect;

constexpr uint32_t kHttpAccessPreconfig = 0;
constexpr uint32_t kHttpAccessDirect = 1;

// Results of CH_Http::Get.
constexpr int kHttpDone = 0;
constexpr int kHttpRefused = 1;
constexpr int kHttpFailed = 2;

constexpr uint32_t kHttpStatusUnset = 400;

class CH_Http {
public:
    CH_Http() = default;
    virtual ~CH_Http();

    int Get(const char* url, const void* body, uint32_t bodyLength, std::string* message,
            uint32_t* status, std::string* response, int stripTags, uint32_t accessType,
            uint32_t requestFlags);

    // Removes every span from a '<' to the next '>' in one line, in place; a
    // '<' without a '>' behind it leaves the rest of the line as it is.
    // Entities are not decoded. ('<' and '>' are never the second byte of a
    // Shift-JIS character, so bytes can be searched.)
    static void StripTags(std::string& line);
};

// ---- credentials after a 401 ---------------------------------------------

struct HttpAuthRequest {
    std::string url;    // the address that asked: scheme://host:port/path?query
    std::string host;
    int32_t port = 0;
    bool secure = false;  // https
    std::string realm;    // the challenge's realm, "" when none
};

// The GUI installs one (the login dialog); without one a 401 is declined.
class HttpCredentialSource {
public:
    virtual ~HttpCredentialSource() = default;
    // Called on the thread of Get, at most once per Get. true: send the
    // request once more with user and password; false: decline.
    virtual bool askCredentials(const HttpAuthRequest& request, std::string& user,
                                std::string& password) = 0;
};

// Not owned; null removes it.
void SetHttpCredentialSource(HttpCredentialSource* source);
HttpCredentialSource* GetHttpCredentialSource();

// ---- transport options ---------------------------------------------------

struct HttpTransportOptions {
    // Connecting, name resolution and the TLS handshake included.
    int32_t connectTimeoutMs = 60000;
    // No byte moving either way for this long, once connected, ends the
    // transfer (checked about once a second; at least 1 ms).
    int32_t stallTimeoutMs = 30000;
    // PEM bundle of certificates that https peers are checked against
    // instead of the system's store; "" for the system's store.
    std::string trustFile;
};

void SetHttpTransportOptions(const HttpTransportOptions& options);
HttpTransportOptions GetHttpTransportOptions();

// ---- the program's end -----------------------------------------------------

// Raised once the program ends: every request in progress, on any thread,
// and every later one fails at once as a failed transfer (code 2), so no
// network wait holds the end. Safe to call from a signal handler (one
// lock-free store). There is no way back: the program is ending.
void StopHttpRequests() noexcept;
bool HttpRequestsStopped() noexcept;
