// Whether the program's manual is installed, and which version it has, for
// the update request. The manual comes as a Word and as a PDF document, each
// in the folder the installer recorded ("HlpDirWord", "HlpDirPdf",
// RegistryEntries.h). A manual is present when at least one file of the
// folder itself (not its subfolders) matches its pattern; its version is the
// first line of the version file beside it, "DOC_Ver.01.00.00" when that
// file is missing or empty or cannot be read.
#pragma once
#include <cstdint>
#include <string>

// The version of a manual without a readable version file.
extern const char kManualDefaultVersion[];  // "DOC_Ver.01.00.00"

// present := 1 when a manual file lies in folder; version := its version,
// empty when no manual is present. 1, or 0 when the version file exists
// but could not be read (or its first line is longer than 511 bytes).
int32_t ReadManualVersion(const char* folder, const char* versionFileName, const char* pattern,
                          int32_t* present, std::string* version);

// folderOut := the recorded folder ("" when none). The Word manual:
// "DocVer_Word(開かないで).dat" and "取説-*.doc"; the PDF manual:
// "DocVer_Pdf(開かないで).dat" and "取説-*.pdf". 1 without a recorded
// folder (present 0, version empty), else ReadManualVersion's result.
int32_t ReadWordManualVersion(std::string* folderOut, int32_t* present, std::string* version);
int32_t ReadPdfManualVersion(std::string* folderOut, int32_t* present, std::string* version);
