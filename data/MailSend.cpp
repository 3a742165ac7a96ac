/*
 * Builds the request text for one mail, sends it and judges the answer in stages. SendMail leads:
 * it normalizes the body, fills the template through BuildMailRequest, runs Exchange directly or
 * under the progress window, then checks the transport result, the reply text and at last the
 * history record. A MailExchange carries the outcome from the request, possibly on a worker
 * thread, back to SendMail. BuildMailBody stands apart and supplies a body from selected rows
 * beforehand.
 */
#include "data/MailSend.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/core/BitSet.h"
#include "base/core/DateTime.h"
#include "base/core/ProgressDlg.h"
#include "base/core/SjisText.h"
#include "data/MessagePort.h"
#include "data/NotebookList.h"
#include "data/OnlineSettings.h"
#include "data/SD_AdrBook.h"
#include "data/SD_MailRireki.h"
#include "data/SD_honbun.h"
#include "data/Settings.h"
#include "platform/net/H_Http.h"

namespace {

// The gap from 0xA0 to 0xDF holds the one-byte half-width katakana, which must not swallow the
// byte after them.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Takes an unsigned byte, so that the shift gives an index from 0 to 15: 0x8A becomes "%8A".
void AppendEncoded(std::string& out, unsigned char c)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

std::string CrLfToLf(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Drops a CR just before an LF; a lone CR stays, and CR CR LF becomes CR LF.
        if (p[0] == '\r' && p[1] == '\n') continue;
        out += *p;
    }
    return out;
}

void Tell(const std::string& text) { PortShowMessage1(kMessageInformation, text.c_str(), kMessageButtonConfirm); }

// The recipient's name for the history: the first address-book entry with
// exactly this address, else the address.
std::string RecipientName(CSD_AdrBook* book, const char* to)
{
    int32_t row = -1;
    // The order matters: find gives the row, get2 loads it and naiyo2 reads the name from the
    // loaded entry. A failure of any of them falls back to the address.
    std::string name;
    if (book && book->find(kAdrMail, to, &row) == 0 && book->get2(row) == 0 && book->naiyo2(name, kAdrName) == 0)
        return name;
    return to;
}

std::string OpenNotebookName()
{
    int32_t index = IndexOfNotebook(GetSettingInt(kSetCurrentNotebook));
    char name[kSettingPathBytes] = "";
    if (index < 0 || !GetNotebookAttr(name, index, kNotebookAttrName, sizeof name)) return "";
    return name;
}

// Appends the record of a sent mail; 0 or the store's code.
int32_t RecordSentMail(CSD_MailRireki* history, CSD_AdrBook* book, const char* from, const char* to,
                       const char* subject, const std::string& body)
{
    CDateTime now;
    now.SetNow();
    std::string name = RecipientName(book, to);
    std::string notebook = OpenNotebookName();
    history->clear();
    int32_t rc = history->set(kMailDate, &now);
    // The first code other than 0 skips all later steps and is returned, so put runs only on a
    // record with every field set.
    if (rc == 0) rc = history->set(kMailToName, name.c_str());
    if (rc == 0) rc = history->set(kMailToAddress, to);
    if (rc == 0) rc = history->set(kMailFrom, from);
    if (rc == 0) rc = history->set(kMailSubject, subject);
    if (rc == 0) rc = history->set(kMailBody, body.c_str());
    if (rc == 0) rc = history->set(kMailNotebook, notebook.c_str());
    if (rc == 0) rc = history->put(1, nullptr);
    return rc;
}

// Starts out as a failed exchange, so one that was never filled in cannot pass for an answer.
struct MailExchange {
    int code = kHttpFailed;
    std::string message;
    uint32_t status = kHttpStatusUnset;
    std::string reply;
};

void Exchange(const char* url, const std::string& request, MailExchange& out)
{
    CH_Http http;
    out.status = kHttpStatusUnset;
    out.code = http.Get(url, request.data(), static_cast<uint32_t>(request.size()), &out.message, &out.status,
                        &out.reply, 1, kHttpAccessPreconfig, kHttpRequestFlags);
}

// The request under the progress window. The worker makes the request
// whether or not the window could be opened; only when another progress run
// is active and the worker never started is it made here. false: the
// program's end stopped the run before the request or cut the request
// short, so there is no reply.
bool ExchangeWithProgress(const MailSendTarget& target, const std::string& request, MailExchange& out)
{
    // Tells, once the run has returned, whether the worker got as far as the request. The worker
    // uses this function's locals by reference, so they must outlive it.
    std::atomic<int> ran{0};
    std::atomic<int> cancel{0};
    ProgressDlgSetFontSize(14);
    const int run = ProgressDlgRunWorker(
        kRunLeavesNotebook, target.progressParent, "Briselメール送信", "Briselメールを送信しています。", "しばらくお待ち下さい。", nullptr,
        target.progressIcon, 1, 1,
        [&] {
            // The program ends (the run cancelled before its window
            // opened, or begun once the end had begun): no request.
            if (ProgressDlgWaitOpen(&cancel) < 0 || ProgressDlgStopping()) return;
            // Set before the request, not after it: even a failed request counts as made, and the
            // mail is not sent a second time below.
            ran.store(1);
            Exchange(target.cgiUrl, request, out);
            ProgressDlgClose();
        },
        &cancel);
    // The window has no usable abort: only the program's end aborts the run.
    const bool stopped = run == 2 || ProgressDlgStopping() || HttpRequestsStopped();
    // Without a stop the worker never began, so the request is made on the calling thread, with no
    // window.
    if (!ran.load()) {
        if (stopped) return false;
        Exchange(target.cgiUrl, request, out);
        return true;
    }
    // A request that completed counts in spite of a stop, so a mail the service has answered is
    // still checked and recorded.
    return !(stopped && out.code != kHttpDone);
}

}  // namespace

void BuildMailBody(const CBitSet* selection, std::string& body)
{
    body.clear();
    if (!selection) return;
    char text[kSettingTextBytes];
    // NextSet gives the first set bit at or after its argument and a negative value at the end,
    // hence row + 1 to move on.
    for (int32_t row = selection->NextSet(0); row >= 0; row = selection->NextSet(row + 1)) {
        if (SD_honbun_get2(row) != 0) continue;
        text[0] = 0;
        if (SD_honbun_text2(text, sizeof text, 0) != 0) continue;
        body += text;
        body += "\r\n";
    }
}

void PercentEncode(const char* text, std::string& out)
{
    out.clear();
    if (!text) return;
    // Read as unsigned bytes; as signed chars, values from 0x80 up would be negative and miss the
    // lead-byte ranges.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        if (IsLeadByte(c)) {
            AppendEncoded(out, c);
            // Without this break, p would move onto the final zero here and past it in the loop's
            // own step.
            if (p[1] == 0) break;  // a lone lead byte ends the text
            // The second byte is encoded even where it would be plain by itself: 0x83 0x41 gives
            // "%83%41", while a lone 0x41 stays "A".
            AppendEncoded(out, *++p);
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                   c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            AppendEncoded(out, c);
        }
    }
}

std::string BuildMailRequest(const char* requestTemplate, const char* subject, const char* from,
                             const char* to, const char* body)
{
    // fields and kKeys are matched by index, so a new placeholder needs its entry at the same
    // place in both and a new count in the loop below.
    std::string fields[5] = {std::string(1, '1')};
    PercentEncode(subject, fields[1]);
    PercentEncode(from, fields[2]);
    PercentEncode(to, fields[3]);
    PercentEncode(body, fields[4]);
    static const char* const kKeys[5] = {"**s_mode**", "**s_sub**", "**s_from**", "**s_to**", "**s_body**"};

    std::string out;
    const char* p = requestTemplate ? requestTemplate : "";
    // One pass over the template: with the subject "x y", "a=**s_sub**&b" becomes "a=x%20y&b".
    // Replaced text goes straight to out and p moves on in the template, which is why it is not
    // searched again.
    while (*p) {
        bool replaced = false;
        for (int k = 0; k < 5 && !replaced; ++k) {
            size_t n = std::strlen(kKeys[k]);
            if (std::strncmp(p, kKeys[k], n) == 0) {
                out += fields[k];
                p += n;
                replaced = true;
            }
        }
        if (replaced) continue;
        int32_t len = SjisCharLen(p);
        // A double-byte character cut off at the end counts as one byte; with 2, the final zero
        // would be copied and p would run past it.
        if (len == 2 && p[1] == 0) len = 1;
        out.append(p, static_cast<size_t>(len));
        p += len;
    }
    return out;
}

int32_t CheckMailReply(const std::string& reply, std::string* errorText)
{
    std::string text = reply;
    // Works on a copy, since the preparation changes the text and the caller's reply is const.
    PrepareReplyText(text);
    std::string error;
    if (GetSettingLine(text, "ERR", "\t", "", error) && !error.empty()) {
        if (errorText) *errorText = error;
        return 0;
    }
    if (errorText) errorText->clear();
    return 1;
}

int32_t SendMail(const MailSendTarget& target, const char* from, const char* to, const char* subject,
                 const char* body)
{
    from = from ? from : "";
    to = to ? to : "";
    subject = subject ? subject : "";
    // This LF form goes into both the request and the history: "a\r\nb" is sent as "a%0Ab" and
    // recorded as "a\nb".
    std::string lfBody = CrLfToLf(body);
    std::string request = BuildMailRequest(target.requestTemplate, subject, from, to, lfBody.c_str());

    MailExchange exchange;
    if (target.showProgress) {
        // Stopped by the program's end: not sent, nothing to tell.
        if (!ExchangeWithProgress(target, request, exchange)) return 0;
    } else {
        Exchange(target.cgiUrl, request, exchange);
    }
    // The transport result and the status come first; the reply's text is looked at only when they
    // pass.
    if (!CheckServiceReply(exchange.code, exchange.message, exchange.status)) return 0;

    std::string error;
    if (!CheckMailReply(exchange.reply, &error)) {
        Tell("Briselメールの送信に失敗しました。\n\n" + error);
        return 0;
    }

    // The mail has gone out by now, so a failed record does not change the result: the user gets
    // that message first and then the one for success.
    if (target.history) {
        int32_t rc = RecordSentMail(target.history, target.addressBook, from, to, subject, lfBody);
        if (rc != 0) {
            char text[160];
            std::snprintf(text, sizeof text, "メールの送信処理は行いましたが、\n送信履歴の保存に失敗しました。error=%d",
                          rc);
            Tell(text);
        }
    }
    Tell("Briselメールを送信しました。");
    return 1;
}
