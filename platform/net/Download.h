// Downloads one file over http or https into a local file, on libcurl (no
// shell, no external program), for the program update's package.
//
// Only http and https are fetched, and redirects are followed (at most
// kDownloadMaxRedirects) only to http or https addresses. The reply must end
// with a 2xx status. The bytes go into target + ".part" and are renamed to
// target only once the whole file has arrived; on every failure, a
// cancel included, the partial file is removed and an existing target is
// left as it was.
//
// Time-outs and trust come from HttpTransportOptions (H_Http.h): connecting
// longer than connectTimeoutMs, or no byte arriving for stallTimeoutMs,
// ends the download as kDownloadFailed. Proxies as for kHttpAccessPreconfig.
//
// Blocks the calling thread (meant for a worker under the progress window).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

enum DownloadResult : int {
    kDownloadDone = 0,
    kDownloadRefused = 1,      // not an http or https address
    kDownloadCancelled = 2,    // the progress callback asked to stop
    kDownloadFailed = 3,       // connection, time-out, redirect or transfer failure
    kDownloadBadStatus = 4,    // the (last) reply's status was not 2xx
    kDownloadWriteFailed = 5,  // the local file could not be written or renamed
};

constexpr int kDownloadMaxRedirects = 5;

// Called on the downloading thread about once a second and whenever bytes
// arrive: bytes so far and the expected total (0 while unknown). false
// cancels the download.
using DownloadProgressFn = std::function<bool(int64_t done, int64_t total)>;

// url: the address (ASCII); target: the local path (CP932). status (may be
// null) receives the last reply's status, 0 when none arrived.
int DownloadToFile(const std::string& url, const std::string& target, const DownloadProgressFn& progress,
                   uint32_t* status = nullptr);
