// The check of a mail address typed for the mail service: exactly one
// at-sign with something on both sides and, when a list of domains is
// given, a domain part (from the at-sign on) equal to one of its entries.
//
// CheckMailAddress(domainList, address, message):
//    0 passed (message unchanged)
//   -1 domain not listed  "対象外のドメイン名('@'以降)です。\n対象のドメインは\n%s\nです。" (the list)
//   -2 no at-sign         "'@'が含まれていません。"
//   -3 two or more        "'@'が２つ以上あります。"
//   -4 nothing before it  "ユーザ名('@'より前)がありません。"
//   -5 nothing after it   "ドメイン名('@'より後)がありません。"
// The tests run in this order. At-signs are found by whole Shift-JIS
// characters (a second byte 0x40 is not one; the full-width ＠ is not one).
// domainList: null or "" for no domain check; else entries split at commas
// (a comma inside double quotes does not split), each trimmed of blanks,
// tabs and full-width blanks and of one pair of surrounding double quotes,
// written from the at-sign on ("@example.jp"). The comparison is byte for
// byte with ASCII letters in either case equal; there is no suffix match.
// address: trimmed and converted to half-width by the caller.
#pragma once
#include <cstdint>
#include <string>

int32_t CheckMailAddress(const char* domainList, const char* address, std::string* message);
