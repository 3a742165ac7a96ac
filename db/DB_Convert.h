// CDB_Convert: brings notebooks whose data-version file names an older
// layout up to the current one ("ZORIVID Ver 0.12") before the program opens
// them. Layout 0.11 is converted (the body's records get fresh ids and
// links and the search index is rebuilt); 0.10 is refused.
//
// Work folders inside the notebook folder during a conversion:
//   "$$$DBC_Convert$$$"   the converted "俳句.dat" and the rebuilt "index"
//   "DBC_Convert_Store"   safety copies made before anything changes: the
//                         "index" folder, "俳句.dat" and, copied last,
//                         "db_dtver.dat"
// During the swap the present index folder and body are parked under their
// names + ".old".
//
// Safety: a failed conversion restores the index folder, body and version
// file from the safety copies. When that restore fails too, the store
// folder is kept, and the next conversion of the notebook restores from it
// before anything else (a store whose "db_dtver.dat" is missing or empty
// was never completed, so the notebook itself was never touched, and it is
// simply removed); the store is removed only once its copies are no longer
// needed. A ".old" left by an interrupted swap whose path is missing is the
// only copy of that content: it is put back, never deleted. A path that
// does not exist (a notebook without "index" folder) is not parked.
//
// Codes: ConvertAll 0, -98 a notebook's paths could not be obtained, -24 the
// data folder's version file could not be written, else the first failing
// notebook's code. ConvertNotebook 0 converted or nothing to do (no version
// file), -2 version file unreadable, -3 work folder not made, -6 safety
// copy or restore failed (or a store left by an earlier run could not be
// restored), -97 unknown version, -99 version 0.10, or Convert011's code.
// Convert011 0; -6 copy failed; -(10000000 + c), -(11000000 + c),
// -(12000000 + c) index preparation, rebuild or save failed with code c
// (SearchIndex.h); -22 list full; -23 swap failed; -24 version file not
// written. ConvertOld: -(10000 + c) / -(20000 + c) a work table could not be
// made, -(10100 + c) the old body not loaded, -(20400 + c) a field not
// stored, -20500 entries not sorted, -(20600 + c) entries not compacted,
// -(20200 + c) the new body not saved, -20 / -21 its replace entry or swap,
// with re-indexing -(10000000 + c), -(11000000 + c), -(20100 + c) the index
// files not saved, -22 / -23 the index folder's entry or swap; -24.
#pragma once
#include <cstdint>

constexpr int32_t kConvertPathBytes = 260;

struct ConvertCopyEntry {
    int32_t isFolder;
    char from[kConvertPathBytes];
    char to[kConvertPathBytes];
};

struct ConvertReplaceEntry {
    int32_t isFolder;
    char path[kConvertPathBytes];
    char newPath[kConvertPathBytes];  // what takes the path's place
    char oldPath[kConvertPathBytes];  // where the present content is parked
};

class CDB_Convert {
public:
    CDB_Convert() = default;
    virtual ~CDB_Convert();
    CDB_Convert(const CDB_Convert&) = delete;
    CDB_Convert& operator=(const CDB_Convert&) = delete;

    // Every listed notebook whose version file is not current, then the
    // data folder's version file.
    int32_t ConvertAll();
    int32_t ConvertNotebook(const char* dataFolder, const char* notebookFolder, const char* bodyPath,
                            const char* indexFolder, const char* versionPath);
    int32_t Convert011(const char* bodyPath, const char* indexFolder, const char* workFolder,
                       const char* versionPath);
    // The converter of layout 0.10 (no path calls it: 0.10 is refused).
    int32_t ConvertOld(const char* bodyPath, const char* indexFolder, const char* workFolder,
                       const char* versionPath, int32_t reindex);

    // 1 appended, 0 no memory or a path too long. A folder entry's paths
    // get a trailing separator.
    int32_t AddCopy(int32_t isFolder, const char* from, const char* to);
    int32_t AddReplace(int32_t isFolder, const char* path, const char* newPath, const char* oldPath);
    void ClearCopyList();
    void ClearReplaceList();
    // A folder entry copies the files (not the folders) of from into to, a
    // file entry the file, overwriting. 0, or -2 at the first failure.
    int32_t RunCopyList();
    // Parks every path under its old name and renames new into its place;
    // on a failure everything is put back as far as possible. 0 or -2.
    int32_t RunReplaceList();
    // The files of one folder into another (both ending with a separator),
    // overwriting; a missing source folder has no files. 0 or -2.
    int32_t CopyFiles(const char* sourceFolder, const char* targetFolder);
    // Deletes the files matching the pattern (folder + wildcard name) that
    // are not read-only; -1 when nothing matches, else 0.
    int32_t DeleteFiles(const char* pattern);

    int32_t CopyCount() const { return copyCount_; }
    int32_t ReplaceCount() const { return replaceCount_; }

private:
    int32_t RestoreFromStore(const char* store, const char* indexFolder, const char* bodyPath,
                             const char* versionPath);
    void RemoveFolder(const char* folder);
    void RemoveStore(const char* store);

    ConvertReplaceEntry* replace_ = nullptr;
    int32_t replaceCount_ = 0;
    int32_t replaceCapacity_ = 0;
    ConvertCopyEntry* copy_ = nullptr;
    int32_t copyCount_ = 0;
    int32_t copyCapacity_ = 0;
};
