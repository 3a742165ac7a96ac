// The update service as the program update sees it, without the windows:
// the request made from the service's template, the reply read, and where
// the downloaded package goes.
//
// Request: the template (online setting "*UpdateCgi") with, in one pass
// from left to right, "**vn1**", "**vn2**", "**vn3**" replaced by the
// installed major, minor and patch number, "**vt**" by the stage code and
// "**vtn**" by the build number (each "%02d"), "**DocVerWord**" and
// "**DocVerPdf**" by the installed manuals' versions, percent-encoded as the
// mail fields are (PercentEncode, MailSend.h), since they come from files
// on the disk and would otherwise change the address. Text put in for one
// placeholder is never searched for another.
//
// Reply: lines "key=value" read with GetSettingLine (OnlineSettings.h):
// "*Status" ("1": an update is offered), "*Msg", "*UpDtUrl" (the package's
// address), "*NewPgVer".
//
// The package: downloaded into the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache, then "Kestrin/update"), under the last
// part of the address's path reduced to a plain file name; its detached
// signature is the same address with ".sig" added to the path, kept beside
// it as <name>.sig.
#pragma once
#include <cstdint>
#include <string>

struct UpdateReply {
    std::string status;
    std::string message;
    std::string url;
    std::string newVersion;
};

// numbers: major, minor, patch, stage, build. Texts are CP932.
std::string FillUpdateTemplate(const char* requestTemplate, const int32_t numbers[5], const char* wordVersion,
                               const char* pdfVersion);

// reply: the body as CH_Http returned it; missing keys give empty texts.
UpdateReply ReadUpdateReply(std::string reply);

// The file name the package is kept under: the address's last path part
// (query and fragment left off), percent-decoded, everything up to its last
// '/' or '\' dropped; a UTF-8 name is made CP932. A name that is empty, "."
// or "..", holds a control character, is longer than 200 bytes or cannot be
// held in CP932 gives kUpdatePackageDefaultName.
extern const char kUpdatePackageDefaultName[];  // "KestrinUpdate"
std::string UpdatePackageName(const std::string& url);

// The address of the package's signature: ".sig" added to the path, in
// front of any query or fragment.
std::string UpdateSignatureUrl(const std::string& url);

// The cache folder of downloaded packages (CP932); "" when neither
// XDG_CACHE_HOME (an absolute path) nor HOME is usable.
std::string UpdateCacheFolder();

// The public key packages are checked against: setting 94, or when that is
// empty the shipped "update-key.pem" of the program folder.
extern const char kUpdateKeyFileName[];  // "update-key.pem"
std::string UpdatePublicKeyFile();
