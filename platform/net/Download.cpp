/*
 * Streams a libcurl easy transfer into a temporary file beside the target and turns the outcome
 * into one result code. DownloadToFile owns a Job on its stack and hands its address to three
 * callbacks, which libcurl runs on the same thread inside curl_easy_perform, so the Job needs no
 * lock. The callbacks can only tell libcurl to stop; why they did so stays in the Job's flags,
 * which are read after the transfer. The file must be closed before its success is judged and
 * before it is renamed.
 */
#include "platform/net/Download.h"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <mutex>

#include "platform/fs/Fs.h"
#include "platform/net/H_Http.h"

namespace {

bool IsHttpAddress(const std::string& url)
{
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

struct Job {
    pfs::File file;
    bool writeFailed = false;
    bool cancelled = false;
    bool stalled = false;
    bool armed = false;  // the connection stands: the stall clock runs
    const DownloadProgressFn* progress = nullptr;
    std::chrono::steady_clock::duration stallLimit{};
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    // No real count is -1, so the first progress call after arming counts as movement even at 0
    // bytes.
    curl_off_t lastDone = -1;
};

// Returning fewer bytes than were offered makes libcurl end the transfer with a write error; the
// flag keeps a full disk apart from a network failure.
size_t OnData(char* data, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    if (!job->file.write(data, n)) {
        job->writeFailed = true;
        return 0;
    }
    return n;
}

// Each request (the first and every redirect) is about to go.
int OnConnected(void* user, char*, char*, int, int)
{
    auto* job = static_cast<Job*>(user);
    job->armed = true;
    job->lastMove = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    auto* job = static_cast<Job*>(user);
    const auto now = std::chrono::steady_clock::now();
    // The caller's progress function below still runs in this phase, so a cancel works while
    // connecting too.
    if (!job->armed) {
        // Connecting: bounded by the connect time-out.
    } else if (done != job->lastDone) {
        job->lastDone = done;
        job->lastMove = now;
    } else if (now - job->lastMove >= job->stallLimit) {
        job->stalled = true;
        return 1;
    }
    // An empty function is skipped, as calling it would throw.
    if (*job->progress && !(*job->progress)(done, total)) {
        job->cancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

int DownloadToFile(const std::string& url, const std::string& target, const DownloadProgressFn& progress,
                   uint32_t* status)
{
    if (status) *status = 0;
    if (!IsHttpAddress(url)) return kDownloadRefused;

    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const std::string partial = target + ".part";
    Job job;
    job.progress = &progress;
    const HttpTransportOptions options = GetHttpTransportOptions();
    job.stallLimit = std::chrono::milliseconds(options.stallTimeoutMs > 0 ? options.stallTimeoutMs : 1);
    if (!job.file.open(partial, pfs::OpenMode::CreateTruncate)) return kDownloadWriteFailed;

    CURL* h = curl_easy_init();
    if (!h) {
        job.file.close();
        pfs::removeFile(partial);
        return kDownloadFailed;
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(kDownloadMaxRedirects));
    // A status of 400 or more ends the transfer with an error code, so an error page is not saved
    // as the file.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // Zero would select libcurl's own default of 300 seconds, so values below 1 become 1 ms.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeoutMs > 0 ? options.connectTimeoutMs : 1));
    if (!options.trustFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.trustFile.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &job);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &job);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    long reply = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    curl_easy_cleanup(h);
    if (status) *status = static_cast<uint32_t>(reply);

    const bool closed = job.file.close();
    int result = kDownloadDone;
    // The flags come first because a cancel or a failed write also reaches here as a libcurl
    // error. A 404 arrives as CURLE_HTTP_RETURNED_ERROR; a 304 ends with CURLE_OK, but 304 / 100
    // is 3, so it is a bad status too. A stall falls through to kDownloadFailed.
    if (job.cancelled) result = kDownloadCancelled;
    else if (job.writeFailed || (code == CURLE_OK && !closed)) result = kDownloadWriteFailed;
    else if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && reply / 100 != 2)) result = kDownloadBadStatus;
    else if (code != CURLE_OK) result = kDownloadFailed;

    // A failed rename changes the result, so the next line removes the partial file in that case
    // as well.
    if (result == kDownloadDone && !pfs::rename(partial, target)) result = kDownloadWriteFailed;
    if (result != kDownloadDone) pfs::removeFile(partial);
    return result;
}
