/*
 * Finds a manual's folder and reads the version text beside it. The Word and PDF entry points
 * differ only in the folder getter, the version file's name and the pattern they hand to
 * ReadRecorded, which passes a recorded folder on to ReadManualVersion. Each output pointer may be
 * null, and those given are written on every path.
 */
#include "data/ManualVersion.h"

#include "base/core/BufferedIO.h"
#include "base/core/FileList.h"
#include "data/RegistryEntries.h"
#include "platform/fs/Fs.h"

const char kManualDefaultVersion[] = "DOC_Ver.01.00.00";

namespace {

constexpr int32_t kVersionLineMax = 511;

int32_t ReadRecorded(int32_t (*getDir)(std::string&), const char* versionFileName, const char* pattern,
                     std::string* folderOut, int32_t* present, std::string* version)
{
    std::string folder;
    getDir(folder);
    if (folderOut) *folderOut = folder;
    // An empty folder text, not the getter's return value, is what counts as no record. The
    // outputs are set here because ReadManualVersion is not reached.
    if (folder.empty()) {
        if (present) *present = 0;
        if (version) version->clear();
        return 1;
    }
    return ReadManualVersion(folder.c_str(), versionFileName, pattern, present, version);
}

}  // namespace

int32_t ReadManualVersion(const char* folder, const char* versionFileName, const char* pattern,
                          int32_t* present, std::string* version)
{
    int32_t isPresent = 0;
    std::string text;
    int32_t result = 1;
    // A folder that is null, empty or not a directory is no error: the result stays 1, with
    // present 0 and an empty version.
    if (folder && *folder && pfs::isDir(folder)) {
        CFileList files;
        if (files.CountFiles(folder, pattern, 0) > 0) {
            isPresent = 1;
            std::string path = folder;
            if (path.back() != '/') path += '/';
            path += versionFileName ? versionFileName : "";
            if (!pfs::exists(path)) {
                text = kManualDefaultVersion;
            } else {
                CBufferedReader reader(0x8000);
                char line[kVersionLineMax + 1];
                // A failed open and a failed read both end as -1 and so share one branch, the only
                // one that returns 0; the default version is handed out there too.
                const int32_t n = reader.Open(path.c_str()) ? reader.ReadLine(line, kVersionLineMax, 0) : -1;
                if (n < 0) {
                    text = kManualDefaultVersion;
                    result = 0;
                } else if (n == 0) {
                    text = kManualDefaultVersion;  // an empty file
                } else {
                    // The count is one more than the text's length: 17 gives the 16 bytes of
                    // "DOC_Ver.01.00.00", and 1 gives an empty version.
                    text.assign(line, static_cast<size_t>(n - 1));
                }
            }
        }
    }
    if (present) *present = isPresent;
    if (version) *version = text;
    return result;
}

int32_t ReadWordManualVersion(std::string* folderOut, int32_t* present, std::string* version)
{
    return ReadRecorded(GetWordManualDir, "DocVer_Word(開かないで).dat", "取説-*.doc", folderOut, present, version);
}

int32_t ReadPdfManualVersion(std::string* folderOut, int32_t* present, std::string* version)
{
    return ReadRecorded(GetPdfManualDir, "DocVer_Pdf(開かないで).dat", "取説-*.pdf", folderOut, present, version);
}
