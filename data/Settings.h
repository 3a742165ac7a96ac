// Settings by number: every folder, file path and user setting of the main
// program behind one SettingId (0-114), over the one CProfile of the run
// loaded from "Kestrin.ini" in the program folder.
//
// The program folder is the current folder when InitSettings runs (the
// start of the program); every data path is built from it. The paths that
// name the programs (ids 90, 91 and GetRestartProgramPath) point next to the
// running executable instead, since the executables are installed apart
// from the program folder.
//
// Kinds of setting (see SettingId):
//   path   built by InitSettings (6-8 again when id 5 changes); text
//   name   a fixed file name; text
//   title  built by InitSettings from "version.dat"; text
//   ini    read from the in-memory file on every GetSetting; a missing or
//          empty key gets its default stored (main thread only, see below)
//   start  read by InitSettings (default stored), then held in memory
//   memory never in the file
//
// Result of GetSetting: a text pointer (NUL-ended, held by the module, valid
// for the run; an "ini" text is read again into the same buffer by the next
// GetSetting of that id), an int array pointer, a number, or a colour
// (COLORREF 0x00BBGGRR). Unknown ids give 0 and are ignored by SetSetting.
//
// Stored texts longer than their buffer are cut at a character boundary
// (255 bytes for the 256-byte buffers, 259 for file names, 63 for the print
// captions); number lists longer than their array keep their first numbers.
// Nothing spills into a neighbouring setting.
//
// Threads: the module belongs to the main thread (the thread that ran
// InitSettings). Worker threads may read settings too (the data folder and
// the era flag while haiku are copied or the index is updated): their reads
// are locked, never store a default into the file, and "ini" texts go into
// a per-thread buffer.
//
// The file is written only by FlushSettings (the main window's close and the
// session's end).
#pragma once
#include <cstdint>
#include <string>

enum SettingId : int32_t {
    kSetProgramFolder = 0,        // path
    kSetPicPartsFolder = 1,       // path "%s/PicParts"
    kSetOldTimeFolder = 2,        // path "%s/OldTime"
    kSetDataFolder = 3,           // path "%s/Data"
    kSetContentsFile = 4,         // path "%s/Data/目次.dat"
    kSetCurrentNotebook = 5,      // start DbcontDlg/LastFol "0"; int; set rebuilds 6, 7, 8
    kSetNotebookFolder = 6,       // path "%s/%05d" of id 3 and id 5
    kSetNotebookHaikuFile = 7,    // path id 6 + "/俳句.dat"
    kSetNotebookIndexFolder = 8,  // path id 6 + "/index"
    kSetAutoBackupFolder = 9,     // path "%s/自動バックアップ"
    kSetTitle = 10,               // title "Kestrin  ( version ..."
    kSetWindowRect = 11,          // start MainFrame/LastPos; ints[4]; set: file only
    kSetWindowMaximized = 12,     // start MainFrame/maximized "0"; int; set: file only

    kSetListColumns = 20,         // ini ListDlg/Column; ints[18] (room 32)
    kSetListFontSize = 21,        // ini ListDlg/FontSize "2"; stored 0,2,3 -> 3,7,9, else 5
    kSetListSortDirection = 22,   // ini ListDlg/UpDown "0"
    kSetListFontName = 23,        // ini ListDlg/FontName "ＭＳ 明朝"
    kSetDerivedRowColor = 26,     // ini ListDlg/color3 "235,235,255"; colour
    kSetListColumnOrder = 27,     // ini ListDlg/ColPos; ints[18] (room 32)

    kSetNameDestinations = 30,    // "投句先.dat"
    kSetNameAuthors = 31,         // "作者.dat"
    kSetNameKigo = 32,            // "季語.dat"
    kSetNameContents = 33,        // "目次.dat"
    kSetNameDataVersion = 34,     // "db_dtver.dat"
    kSetNameTitle = 35,           // "db_title.dat"
    kSetNameHaiku = 36,           // "俳句.dat"
    kSetNameIndex = 37,           // "index"
    kSetNameTemp = 38,            // "temp"
    kSetNameExchangeExt = 39,     // "kt"
    kSetNameAddressBook = 40,     // "アドレス帳.dat"
    kSetNameMailHistory = 41,     // "送信履歴.dat"
    kSetNameSocietyPage = 42,     // "結社.html"
    kSetNameVersion = 43,         // "version.dat"
    kSetNameEditor = 44,          // "Plenar_E" (the editor's executable)
    kSetNameViewer = 45,          // "Plenar_V" (the viewer's executable)

    kSetEraDisplay = 50,          // ini Option/Gengo "1"
    kSetStartInputWindow = 51,    // ini Option/StartInpWin "1"; set only via SaveOptionParams
    kSetSystemNotebook = 52,      // memory int
    kSetUserName = 53,            // start Option/MyName ""; text 256; set: memory and file
    kSetVerticalView = 54,        // ini Option/Vview "1"
    kSetUserMail = 55,            // ini Option/MyMail ""; text 256
    kSetInfoUrl = 56,             // ini Option/URL (quoted); text 256 without the quotes

    kSetImportFileType = 60,      // ini IMPORT/FileType "0"
    kSetImportFileName = 61,      // ini IMPORT/FileName ""; text 260
    kSetImportTitleLine = 62,     // ini IMPORT/TitleUmu "1"
    kSetExportFileType = 65,      // ini EXPORT/FileType "0"
    kSetExportFileName = 66,      // ini EXPORT/FileName ""; text 260
    kSetExportDerived = 67,       // ini EXPORT/HaseiUmu "1"

    kSetCurrentRowColor = 70,     // ini DbcontDlg/color1 "255,  0,  0"; colour
    kSetSystemRowColor = 71,      // ini DbcontDlg/color2 "255,255,200"; colour
    kSetNotebookSortKey = 72,     // ini DbcontDlg/Seiretsu "2"
    kSetNotebookSortDirection = 73,  // ini DbcontDlg/UpDown "0"

    kSetIniFile = 80,             // path "%s/Kestrin.ini"
    kSetDestinationFile = 81,     // path "%s/Data/投句先.dat"
    kSetAuthorFile = 82,          // path "%s/Data/作者.dat"
    kSetKigoFile = 83,            // path "%s/Data/季語.dat"
    kSetLastBackupFolder = 84,    // ini Option/LastBackUp ""; text 260
    kSetTempFolder = 85,          // path "%s/Data/temp"
    kSetAddressBookFile = 86,     // path "%s/Data/アドレス帳.dat"
    kSetMailHistoryFile = 87,     // path "%s/Data/送信履歴.dat"
    kSetSocietyPageFile = 88,     // path "%s/結社/結社.html"
    kSetVersionFile = 89,         // path "%s/version.dat"
    kSetEditorProgram = 90,       // path: executable folder + "/Plenar_E"
    kSetViewerProgram = 91,       // path: executable folder + "/Plenar_V"
    kSetExchangeFolder = 92,      // path "%s/書出／取込"
    kSetBackupFolder = 93,        // path "%s/バックアップ"
    kSetUpdateKeyFile = 94,       // ini Update/KeyFile (quoted) ""; text 260 without the quotes:
                                  // the update publisher's public key ("" the shipped one)

    kSetPrintChecks = 100,        // start PrinterDlg/check; ints[12]; first forced to 1 at start
    kSetPrintChoices = 101,       // start PrinterDlg/radio "1,2,0"; ints[3]
    kSetPrintFont = 102,          // start PrinterDlg/font "ＭＳ 明朝"; text 256
    kSetPrintPaper = 103,         // start PrinterDlg/yoshi "5"
    kSetPrintMargins = 105,       // start PrinterDlg/margin "20,20,20,20"; ints[4]
    kSetPrintFixedCount = 106,    // start PrinterDlg/chkKusu "1"
    kSetPrintCount = 107,         // start PrinterDlg/kusu "20"
    kSetPrintSpacing = 108,       // start PrinterDlg/gyokan "5"
    kSetPrintPages = 109,         // start PrinterDlg/page "1,9999"; ints[2]
    kSetPrintFlags = 110,         // start PrinterDlg/1st2nd "1,1"; ints[2]
    kSetPrintCaption1 = 111,      // start PrinterDlg/C1st ""; text 64
    kSetPrintCaption2 = 112,      // start PrinterDlg/C2nd ""; text 64
    kSetPrintHeader = 113,        // start PrinterDlg/head "1"
    kSetPrintFooter = 114,        // start PrinterDlg/foot "2"
};

constexpr int32_t kSettingPathBytes = 260;   // path buffers
constexpr int32_t kSettingTextBytes = 256;   // text buffers
constexpr int32_t kSettingColumns = 18;      // columns of the main list
constexpr int32_t kSettingColumnRoom = 32;   // room of the column arrays
constexpr int32_t kSettingItemListRoom = 100;  // GetItemList arrays

// 0 ok; 1 "version.dat" could not be read (the title is then empty);
// 2 the current folder cannot serve as the program folder (not CP932, or
// so long that the paths built from it would not fit their buffers; no
// path is built then). A missing or unreadable "Kestrin.ini" is not
// reported: every key takes its default. Calling it again starts the
// module afresh from the current folder.
int32_t InitSettings();
// Writes the in-memory file to "Kestrin.ini"; CProfile::Save's code
// (-1 before InitSettings).
int32_t FlushSettings();

// One pointer-sized value as the table says; 0 for an unknown id.
intptr_t GetSetting(int32_t id);
// value points at an int, an int array of the id's length, a COLORREF
// (uint32_t) or a NUL-ended text. The result carries no meaning (0).
int32_t SetSetting(int32_t id, const void* value);

// Typed forms of the two above.
const char* GetSettingText(int32_t id);       // "" for a non-text id
int32_t GetSettingInt(int32_t id);
const int32_t* GetSettingInts(int32_t id);    // null for a non-list id
// The width of a main-list column that the settings store when they are reset.
int32_t DefaultListColumnWidth(int32_t column);
uint32_t GetSettingColor(int32_t id);
void SetSettingInt(int32_t id, int32_t value);
void SetSettingText(int32_t id, const char* text);
void SetSettingColor(int32_t id, uint32_t colour);

// Item lists of the exchange settings: kind '?' (63) IMPORT/Items, 'D' (68)
// EXPORT/Items. GetItemList fills at most kSettingItemListRoom ints and
// returns the count (0 when missing or empty, or for another kind);
// SetItemList stores "%d" numbers joined by "," (another kind ignored).
int32_t GetItemList(int32_t kind, int32_t* items);
void SetItemList(int32_t kind, const int32_t* items, int32_t count);

struct PathsRecord {
    char picParts[kSettingPathBytes];       // id 1
    char oldTime[kSettingPathBytes];        // id 2
    char dataFolder[kSettingPathBytes];     // id 3
    char dataVersion[kSettingPathBytes];    // data folder + "/db_dtver.dat"
    char destinations[kSettingPathBytes];   // id 81
    char authors[kSettingPathBytes];        // id 82
    char kigo[kSettingPathBytes];           // id 83
    char contents[kSettingPathBytes];       // id 4
    int32_t notebook;                       // id 5
    char notebookFolder[kSettingPathBytes]; // id 6
    char haikuFile[kSettingPathBytes];      // id 7
    char titleFile[kSettingPathBytes];      // id 6 + "/db_title.dat"
    char indexFolder[kSettingPathBytes];    // id 8
    char autoBackup[kSettingPathBytes];     // id 9
};
void GetPaths(PathsRecord* out);
// Copy id 0 / id 80 into a buffer of kSettingPathBytes.
void GetProgramFolder(char* buffer);
void GetIniFilePath(char* buffer);
// The folder of the running executable (without a trailing '/'), and the
// restart helper "ReStart.sub" in it; buffers of kSettingPathBytes.
void GetExecutableFolder(char* buffer);
void GetRestartProgramPath(char* buffer);
// The running executable's own absolute path (CP932); empty when it cannot
// be told.
std::string GetExecutablePath();

struct OptionParams {
    char normalFont[kSettingTextBytes];    // PrnParam/NormalFont "ＭＳ 明朝"
    char title[kSettingTextBytes];         // id 10 (not saved)
    char verticalFont[kSettingTextBytes];  // PrnParam/KuTateFont "@ＭＳ 明朝"
    uint32_t screenText;                   // system window-text colour (not saved)
    uint32_t screenBack;                   // system window colour (not saved)
    int32_t layoutMode;                    // PrnParam/KuTatePrnType "1" (0 固定, 1 均等)
    uint32_t calendarText;                 // PrnParam/KoyomiTextCol "255,255,255"
    uint32_t calendarBack;                 // PrnParam/KoyomiBackCol "128, 64, 64"
    int32_t eraFlag;                       // Option/Gengo "1"
    int32_t startWindowFlag;               // Option/StartInpWin "0"
    int32_t autoBackupFlag;                // Option/AutoBackup "1"
};
void LoadOptionParams(OptionParams* out);
void SaveOptionParams(const OptionParams* params);

// The system's window-text and window colours, which the GUI layer installs
// (null restores black on white).
using SystemColorSource = void (*)(uint32_t* windowText, uint32_t* window);
void SetSystemColorSource(SystemColorSource source);

// The installed face that stands for a built-in default face such as
// "ＭＳ 明朝" (CP932 in and out; empty: keep the name). The GUI layer installs
// it before InitSettings; the list, print and vertical font settings use it
// when the file holds no value (null keeps the built-in names). Those four
// face keys never store their default: only a face set or confirmed in a
// dialog is written.
using DefaultFaceSource = std::string (*)(const char* faceCp932);
void SetDefaultFaceSource(DefaultFaceSource source);

// Removes one pair of surrounding double quotes in place.
void StripQuotes(char* text);
