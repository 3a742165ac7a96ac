// The program's registry values, kept in two settings files (CProfile
// syntax), section "software\Quendrel\Kestrin":
//
//   system-wide  <install prefix>/etc/Kestrin/registry.ini, the prefix being
//                the folder above the one holding the running executable
//                (so /usr/local/bin/Kestrin reads /usr/local/etc/...)
//   per-user     $XDG_CONFIG_HOME/Kestrin/registry.ini (default
//                ~/.config/Kestrin/registry.ini)
//
// Values (texts of at most 519 bytes; a longer or empty value counts as
// missing; values are written in double quotes, so that "//" or ";;" in a
// path is never taken for a comment, and one pair of surrounding quotes is
// removed on reading):
//
//   InstDir     installation folder; the system-wide file only
//   UpDtDir     folder of the program update
//   HlpDirWord  folder of the manual in Word form
//   HlpDirPdf   folder of the manual in PDF form
//
// The last three are read from the per-user file first, then from the
// system-wide one, and written to the per-user file (the system-wide file
// belongs to the installation). The manual values name the manual's
// folder: the main window offers to open it only when that folder exists
// (GetExistingManualDir).
#pragma once
#include <cstdint>
#include <string>

// Replaces the two file paths (CP932); null restores the default of each.
void SetRegistryFiles(const char* systemFile, const char* userFile);
// The paths in use (empty when the default cannot be told).
std::string GetSystemRegistryFile();
std::string GetUserRegistryFile();

// Each getter empties out first. 1 found, 0 not.
int32_t GetInstallDir(std::string& out);
int32_t GetUpdateDir(std::string& out);
int32_t GetWordManualDir(std::string& out);
int32_t GetPdfManualDir(std::string& out);
// 1 with the recorded manual folder (pdf 0 Word, 1 PDF) when it exists as
// a folder; 0 (out empty) otherwise.
int32_t GetExistingManualDir(int32_t pdf, std::string& out);

// Write the value into the per-user file (its folder made when missing):
// 1 ok, 0 failure.
int32_t SetUpdateDir(const char* text);
int32_t SetWordManualDir(const char* text);
int32_t SetPdfManualDir(const char* text);
// Removes the per-user "UpDtDir" (a system-wide value then shows again);
// the outcome is not reported.
void DeleteUpdateDir();
