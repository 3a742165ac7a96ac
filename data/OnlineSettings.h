// The online settings: what the program knows of the maker's services comes
// from one text fetched from the information service (setting 56) at the
// first use in a run, kept until the program ends. A failed fetch stores
// nothing and is tried again at the next use.
//
// The settings text (markup tags removed line by line by the HTTP client):
// lines separated by line feeds; a value line is key, "=", value; the key
// stands at the start of its line; backslash + n in a value is a line break.
// The notice is the block of lines between a line "*VMailMsgSt" and a line
// "*VMailMsgEd". Keys and their initial values:
//   "*VMailMode"             int, -1 (0 = the mail service is stopped)
//   "*VMailCgi"              the mail service's address          (web address)
//   "*VMailCgiArg"           the mail request template
//   "*VMailDomain"           recipient domains, "@..." joined by ","
//   "*VMailTargetMsg"        the label text of the mail dialogs
//   "*VMailTargetSyousaiMsg" the detail text behind "詳細"
//   "*VMailMsgSt".."*VMailMsgEd"  the service notice
//   "*UpdateCgi"             the update request template        (web address)
//   "*UrlGetDtInfo"          the page of web links              (web address)
// A value marked "web address" is taken only when it begins with http:// or
// https://, so nothing the service names is ever opened as a local file or
// another kind of address; otherwise it keeps its value as a missing key does.
//
// Line ends: the reply's CR LF (which the client returns as CR CR LF) is
// turned into LF before parsing, so no value keeps a carriage return.
//
// UI thread only; failures are told through the message port (MessagePort.h)
// as information messages with the button "確認(&X)":
//   "インターネットの接続に失敗しました。\n\n%s"          (the client's message)
//   "インターネット情報の取得に失敗しました。\n\nｴﾗｰｺｰﾄﾞ %u\n" (the status)
#pragma once
#include <cstdint>
#include <string>

// 1 the values are loaded (now or earlier); 0 the fetch failed (told).
int32_t LoadOnlineSettings();

// Each calls LoadOnlineSettings first: 1 with the value copied, 0 when the
// fetch failed (out untouched).
int32_t GetVMailMode(int32_t& out);
int32_t GetVMailCgi(std::string& out);
int32_t GetVMailCgiArg(std::string& out);
int32_t GetVMailDomain(std::string& out);
int32_t GetVMailTargetMsg(std::string& out);
int32_t GetVMailTargetSyousaiMsg(std::string& out);
int32_t GetVMailMsg(std::string& out);
int32_t GetUpdateCgi(std::string& out);
int32_t GetUrlGetDtInfo(std::string& out);

// Forgets the fetched values (initial values, not loaded): the next use
// fetches again. For a test's fresh start.
void ResetOnlineSettings();

// out := def; then the value of the first line that begins with key +
// separator (the text is searched for LF + key + separator, by whole
// Shift-JIS characters), up to the next LF or the end of the text, trailing
// CRs removed, every backslash-n pair made a line feed. 1 found, 0 not.
int32_t GetSettingLine(const std::string& text, const char* key, const char* separator, const char* def,
                       std::string& out);
// out := def; then the lines between a line startKey and a line endKey
// (searched as LF + key + LF), each with its line feed, taken as they are.
// 1 found, 0 not (also when the end line is missing).
int32_t GetSettingBlock(const std::string& text, const char* startKey, const char* endKey, const char* def,
                        std::string& out);

// A reply of a service made ready for GetSettingLine: every line end (LF
// with any CRs in front of it) becomes one LF, and one LF goes in front, so
// that a key on the first line is found like any other.
void PrepareReplyText(std::string& text);

// The check every caller of a service makes after CH_Http::Get: 1 when the
// exchange completed with a 2xx status; else the connection message (code
// non-zero, with the client's message) or the status message is shown and
// the result is 0.
int32_t CheckServiceReply(int code, const std::string& message, uint32_t status);

// true for an address that begins with "http://" or "https://" (letters of
// the scheme in any case).
bool IsWebAddress(const char* text);
