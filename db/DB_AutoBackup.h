// CDB_AutoBackup: dated copies ("generations") of the whole Data folder in
// the automatic-backup folder (setting 9), made as the program closes when
// the option is on, and listed by the restore dialog.
//
//   <backup folder>/2024年05月01日 09時30分00秒/KestrinBK/...  one generation:
//       every file of the Data folder at its path relative to it
//   <backup folder>/$$$作業$$$                                the work folder
//       of a run in progress, renamed to the generation's name at its end
//
// The names sort in time order (zero-padded fields), so the byte order of
// the paths is their age. A run makes nothing when the newest generation
// holds the same files with the same modification times (to the second);
// copies keep each file's modification time, so an unchanged Data folder
// never gives a second generation. At most ten generations are kept.
//
// Stateless: construct it on the stack around each use. Runs on the main
// thread, without the progress window.
#pragma once
#include <cstdint>

#include "base/core/DateTime.h"
#include "base/core/FileList.h"

// The generation folders' names: "%04d年%02d月%02d日 %02d時%02d分%02d秒",
// listed with this pattern.
extern const char* const kAutoBackupPattern;
// Generations kept after a run.
constexpr int32_t kAutoBackupGenerations = 10;

class CDB_AutoBackup {
public:
    CDB_AutoBackup() = default;
    virtual ~CDB_AutoBackup() = default;

    // 0 a new generation was made, or there was nothing to do (no files in
    // the Data folder, or the newest generation matches); 1 the backup
    // folder did not exist and could not be created; 2 the work folder
    // could not be created; 3 its "KestrinBK" folder could not be created;
    // 4 less free space than the files need (their bytes + 32768 a file);
    // 5 copying failed; 6 the work folder could not be renamed to the
    // generation's name (a generation of that second exists already). A
    // failed run leaves the generations as they were and no work folder.
    int32_t Run();
    // The generation folders directly in folder, oldest first; their number.
    static int32_t ListBackups(const char* folder, CFileList* out);
    // ListBackups on the automatic-backup folder.
    int32_t GetBackupList(CFileList* out);
    // The whole tree of folder, the folder itself included (nothing for an
    // empty path or a folder that is not there).
    static void DeleteTree(const char* folder);
    // 1 when the two values differ in any byte but the kind, else 0.
    static int32_t IsTimeDifferent(const CDateTime& a, const CDateTime& b);
};
