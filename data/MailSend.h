// Sending haiku by the Brisel mail service, without the dialog: the body
// made from the selected haiku, the request filled from the service's
// template, the request itself, the check of the service's reply and the
// record of the send in the history store.
//
// The service's request is one text: the template (online setting
// "*VMailCgiArg") with its placeholders replaced in one pass from left to
// right: "**s_mode**" by "1", "**s_sub**" by the subject, "**s_from**" by
// the sender, "**s_to**" by the recipient, "**s_body**" by the body, each
// percent-encoded. Text put in for one placeholder is never searched for
// another, so a subject holding "**s_body**" stays as typed. The request is
// a GET carrying the text as its body, to the address "*VMailCgi".
//
// The reply: a line "ERR", a TAB and an error text refuses the mail; no such
// line, or an empty text, accepts it. A trailing CR of that line is not part
// of the error text.
//
// Messages go through the message port (MessagePort.h), information kind,
// button "確認(&X)".
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/port/UiPort.h"

class CBitSet;
class CSD_AdrBook;
class CSD_MailRireki;

// Every set bit of selection in ascending order (the haiku table's order):
// that row of the open notebook's text and "\r\n"; rows that cannot be
// loaded or read are skipped. selection may be null (an empty body).
void BuildMailBody(const CBitSet* selection, std::string& body);

// One field for the request: ASCII letters, digits and "*-._" as they are;
// every other byte as '%' and two upper-case hex digits ("%20" for a blank,
// "%0A" for a line feed), a CP932 lead byte always together with the byte
// after it, so a double-byte character becomes two groups. A lead byte at
// the end of the text is encoded alone.
void PercentEncode(const char* text, std::string& out);

// The request text from the template (see above); the fields are given as
// typed, before encoding.
std::string BuildMailRequest(const char* requestTemplate, const char* subject, const char* from,
                             const char* to, const char* body);

// The reply of the service as CH_Http returned it: 1 accepted; 0 refused,
// with the service's error text in *errorText (backslash-n pairs made line
// feeds).
int32_t CheckMailReply(const std::string& reply, std::string* errorText);

// What the send dialog hands over: the service's address and template
// (copied from the online settings when the dialog opened) and its stores.
struct MailSendTarget {
    const char* cgiUrl = nullptr;
    const char* requestTemplate = nullptr;
    CSD_AdrBook* addressBook = nullptr;  // for the recipient's name; may be null
    CSD_MailRireki* history = nullptr;   // gets the record of a sent mail; may be null
    // Non-zero: the request runs on a worker thread under the progress
    // window (over progressParent, without a usable abort), so the user sees
    // the wait; the client's time-outs bound it, and the program's end stops
    // it (ProgressDlgStop, StopHttpRequests). Zero: on the calling thread.
    int32_t showProgress = 0;
    uiport::WindowHandle progressParent = nullptr;
    int32_t progressIcon = 0;
};

// Sends one mail (the body's CR LF line ends become LF) and tells the user
// the outcome. 1 the service accepted it ("Briselメールを送信しました。"; the
// history record is appended, a failure of that is told as well and the
// mail still counts as sent); 0 not sent, with one of:
//   "インターネットの接続に失敗しました。\n\n%s"            the client failed
//   "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ %u\n"  status not 2xx
//   "Briselメールの送信に失敗しました。\n\n%s"              the service refused
// or, when the program's end stopped a send under the progress window
// before its request or during it, with no message at all.
// History record: part 0 now; 1 the name of the first address-book entry
// whose address equals the recipient byte for byte, else the recipient; 2
// the recipient; 3 the sender; 4 the subject; 5 the body with LF line ends;
// 6 the open notebook's name (setting 5 in the notebook list), else empty.
int32_t SendMail(const MailSendTarget& target, const char* from, const char* to, const char* subject,
                 const char* body);
