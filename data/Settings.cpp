/*
 * Answers for every program setting by number from one shared State behind a lock, with an ini
 * profile as the stored form. InitSettings comes first: it fixes the paths from the current
 * directory, loads the profile, reads the start settings into memory and builds the window title.
 * After that GetSetting gives a number or a pointer, some ids from memory and others read from the
 * profile at each call, and SetSetting writes the profile and, for part of the ids, the memory
 * too. The typed getters and setters below are thin layers over these two. Only the thread that
 * ran InitSettings may store defaults; other threads read without storing and get buffers of their
 * own.
 */
#include "data/Settings.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/core/Number.h"
#include "base/core/Profile.h"
#include "base/core/SjisText.h"
#include "data/VersionFile.h"
#include "platform/fs/Fs.h"

namespace {

// The longest program folder the paths of the system leave room for: the
// deepest path built here is the notebook's title file
// ("/Data/-2147483648/db_title.dat", 30 bytes), and the stores below build
// their own names inside the notebook folders.
constexpr size_t kProgramFolderMax = 200;

// Holds 23 widths, while kResetColumns lists 18. ReadStartKeys compares the count it reads with
// kSettingColumns and turns to the reset tables when they differ.
const char kDefaultColumns[] = "66,352,50,112,172,66,132,132,66,132,66,132,66,132,66,132,132,132,72,72,72,72,72";
const char kDefaultColPos[] = "0,1,4,5,8,13,7,9,14,10,15,11,16,12,17,6,3,2";
// Widths by column number. They replace a stored list of the wrong length, and
// DefaultListColumnWidth answers from them.
const int32_t kResetColumns[kSettingColumns] = {66,  352, 50,  112, 172, 132, 132, 132, 132,
                                                132, 132, 132, 132, 72,  72,  72,  72,  72};
// Each number from 0 to 17 once, in the same order as kDefaultColPos. A changed order has to be
// made in both places.
const int32_t kResetColPos[kSettingColumns] = {0, 1, 4, 5, 8, 13, 7, 9, 14, 10, 15, 11, 16, 12, 17, 6, 3, 2};
// The quotes are part of the stored value: SetSetting adds them to ids 56 and 94, and GetSetting
// takes them off.
const char kDefaultUrl[] = "\"http://www.quendrel.co.jp/cgi-bin/652/652_info.cgi\"";
const char kTitleHead[] = "Kestrin  ( version ";

// One setting that lives in the file: its section, key and default (null:
// read without a default).
struct IniKey {
    const char* section;
    const char* key;
    // With null, ReadInts gives zeros and a count of 0, and ReadText gives an empty text, when the
    // key holds nothing.
    const char* def;
};

// Settings read from the file on every GetSetting ("ini" kind) and those
// read at start ("start" kind); ids not listed here are not in the file.
const IniKey* KeyOf(int32_t id)
{
    // The entries are static, so the returned pointer stays good for the whole run. SetSetting and
    // GetSetting dereference it without a test, so an id handled there through its key needs a
    // case in this switch.
    static const IniKey k5{"DbcontDlg", "LastFol", "0"};
    static const IniKey k11{"MainFrame", "LastPos", ""};
    static const IniKey k12{"MainFrame", "maximized", "0"};
    // No default here, nor for id 27, so that GetSetting can tell a list that was never stored
    // from a real one. ReadStartKeys brings its own keys with default texts for the same two
    // lists.
    static const IniKey k20{"ListDlg", "Column", nullptr};
    static const IniKey k21{"ListDlg", "FontSize", "2"};
    static const IniKey k22{"ListDlg", "UpDown", "0"};
    static const IniKey k23{"ListDlg", "FontName", "ＭＳ 明朝"};
    static const IniKey k26{"ListDlg", "color3", "235,235,255"};
    static const IniKey k27{"ListDlg", "ColPos", nullptr};
    static const IniKey k50{"Option", "Gengo", "1"};
    static const IniKey k51{"Option", "StartInpWin", "1"};
    static const IniKey k53{"Option", "MyName", ""};
    static const IniKey k54{"Option", "Vview", "1"};
    static const IniKey k55{"Option", "MyMail", ""};
    static const IniKey k56{"Option", "URL", kDefaultUrl};
    static const IniKey k60{"IMPORT", "FileType", "0"};
    static const IniKey k61{"IMPORT", "FileName", ""};
    static const IniKey k62{"IMPORT", "TitleUmu", "1"};
    static const IniKey k65{"EXPORT", "FileType", "0"};
    static const IniKey k66{"EXPORT", "FileName", ""};
    static const IniKey k67{"EXPORT", "HaseiUmu", "1"};
    // The padding is what WriteColor's "%3d" pattern produces; the trimming in ParseDefaultInts
    // removes it again on reading.
    static const IniKey k70{"DbcontDlg", "color1", "255,  0,  0"};
    static const IniKey k71{"DbcontDlg", "color2", "255,255,200"};
    static const IniKey k72{"DbcontDlg", "Seiretsu", "2"};
    static const IniKey k73{"DbcontDlg", "UpDown", "0"};
    static const IniKey k84{"Option", "LastBackUp", ""};
    static const IniKey k94{"Update", "KeyFile", ""};
    static const IniKey k100{"PrinterDlg", "check", "1,0,0,0,0,0,0,0,0,0,0,0"};
    static const IniKey k101{"PrinterDlg", "radio", "1,2,0"};
    static const IniKey k102{"PrinterDlg", "font", "ＭＳ 明朝"};
    static const IniKey k103{"PrinterDlg", "yoshi", "5"};
    static const IniKey k105{"PrinterDlg", "margin", "20,20,20,20"};
    static const IniKey k106{"PrinterDlg", "chkKusu", "1"};
    static const IniKey k107{"PrinterDlg", "kusu", "20"};
    static const IniKey k108{"PrinterDlg", "gyokan", "5"};
    static const IniKey k109{"PrinterDlg", "page", "1,9999"};
    static const IniKey k110{"PrinterDlg", "1st2nd", "1,1"};
    static const IniKey k111{"PrinterDlg", "C1st", ""};
    static const IniKey k112{"PrinterDlg", "C2nd", ""};
    static const IniKey k113{"PrinterDlg", "head", "1"};
    static const IniKey k114{"PrinterDlg", "foot", "2"};
    switch (id) {
    case 5: return &k5;
    case 11: return &k11;
    case 12: return &k12;
    case 20: return &k20;
    case 21: return &k21;
    case 22: return &k22;
    case 23: return &k23;
    case 26: return &k26;
    case 27: return &k27;
    case 50: return &k50;
    case 51: return &k51;
    case 53: return &k53;
    case 54: return &k54;
    case 55: return &k55;
    case 56: return &k56;
    case 60: return &k60;
    case 61: return &k61;
    case 62: return &k62;
    case 65: return &k65;
    case 66: return &k66;
    case 67: return &k67;
    case 70: return &k70;
    case 71: return &k71;
    case 72: return &k72;
    case 73: return &k73;
    case 84: return &k84;
    case 94: return &k94;
    case 100: return &k100;
    case 101: return &k101;
    case 102: return &k102;
    case 103: return &k103;
    case 105: return &k105;
    case 106: return &k106;
    case 107: return &k107;
    case 108: return &k108;
    case 109: return &k109;
    case 110: return &k110;
    case 111: return &k111;
    case 112: return &k112;
    case 113: return &k113;
    case 114: return &k114;
    default: return nullptr;
    }
}

// Fixed file names (ids 30-45).
const char* NameOf(int32_t id)
{
    // GetSetting asks here before its own switch, so ids 30 to 45 are always names. BuildPaths
    // passes the results straight to Format as strings, so a name constant used there must have a
    // case.
    switch (id) {
    case 30: return "投句先.dat";
    case 31: return "作者.dat";
    case 32: return "季語.dat";
    case 33: return "目次.dat";
    case 34: return "db_dtver.dat";
    case 35: return "db_title.dat";
    case 36: return "俳句.dat";
    case 37: return "index";
    case 38: return "temp";
    case 39: return "kt";
    case 40: return "アドレス帳.dat";
    case 41: return "送信履歴.dat";
    case 42: return "結社.html";
    case 43: return "version.dat";
    case 44: return "Plenar_E";
    case 45: return "Plenar_V";
    default: return nullptr;
    }
}

using PathBuf = char[kSettingPathBytes];

// Everything in it is read and written under the lock. GetSetting hands out pointers into these
// buffers, so they must keep their place, and a later read or write of the same id changes the
// text a caller still holds.
struct State {
    // Recursive because the installed face and colour sources are called while it is held; a
    // source that asks for a setting on the same thread then doesn't block itself.
    std::recursive_mutex lock;
    // Null until InitSettings runs. Reads then fall back to the built-in defaults and writes are
    // dropped.
    std::unique_ptr<CProfile> profile;
    bool initialised = false;
    std::thread::id mainThread;

    // An empty path means that it could not be built or that InitSettings has not run.
    PathBuf programFolder{}, picParts{}, oldTime{}, dataFolder{}, contents{}, notebookFolder{},
        haikuFile{}, indexFolder{}, autoBackup{}, iniFile{}, destinations{}, authors{}, kigo{},
        temp{}, addressBook{}, mailHistory{}, societyPage{}, versionFile{}, editor{}, viewer{},
        exchange{}, backup{}, exeFolder{}, restart{};
    int32_t notebook = 0;
    char title[kSettingTextBytes]{};
    int32_t windowRect[4]{};
    int32_t maximized = 0;
    // These two have more room than the kSettingColumns numbers in use; ReadInts zeroes the places
    // beyond what it found.
    int32_t columns[kSettingColumnRoom]{};
    int32_t colPos[kSettingColumnRoom]{};
    char fontName[kSettingTextBytes]{}, userName[kSettingTextBytes]{}, userMail[kSettingTextBytes]{},
        url[kSettingTextBytes]{};
    PathBuf importFile{}, exportFile{}, lastBackup{}, updateKey{};
    // Lives in memory only: it has no key in the file and InitSettings sets it back to 0.
    int32_t systemNotebook = 0;

    // The print settings are read once at start. SetSetting changes the memory and the profile
    // together, so GetSetting needs no new read for them.
    int32_t printChecks[12]{};
    int32_t printChoices[3]{};
    char printFont[kSettingTextBytes]{};
    int32_t printPaper = 0;
    int32_t printMargins[4]{};
    int32_t printFixedCount = 0, printCount = 0, printSpacing = 0;
    int32_t printPages[2]{};
    int32_t printFlags[2]{};
    char caption1[64]{}, caption2[64]{};
    int32_t printHeader = 0, printFooter = 0;
};

// Never destroyed, so no exit handler runs it after the memory pool.
State& S()
{
    static State* s = new State;
    return *s;
}

// Both sources are atomic because their setters don't take the lock. Readers load the pointer once
// into a local, so the null test and the call see the same function.
std::atomic<SystemColorSource> g_colorSource{nullptr};
std::atomic<DefaultFaceSource> g_faceSource{nullptr};

// A face setting's key (`FontName`, `font`, `NormalFont`, `KuTateFont`)
// with its built-in default ("ＭＳ 明朝", "@ＭＳ 明朝") replaced by the
// installed face the GUI layer finds for it. The built-in faces are seldom
// installed, and a default that names no installed face would leave the font
// boxes without a selection. A value in the file is kept as it stands.
// These four keys are read without storing their default: the stand-in
// depends on the faces of the machine, so a program folder moved to another
// machine must find "nothing stored" there, not this machine's stand-in. The
// dialogs store the face they show when the writer confirms them.
// holder keeps the default's text alive.
IniKey FaceKey(const IniKey& k, std::string& holder)
{
    // Filled before the source is tested, but the key given stays in use until a face is found.
    // The returned key points into this string, so it must not be changed before the read is done.
    holder = k.def ? k.def : "";
    DefaultFaceSource source = g_faceSource.load();
    if (!source || holder.empty()) return k;
    // The "@" in front is taken off before the source is asked and put back afterwards: if the
    // source answers F for "ＭＳ 明朝", the default "@ＭＳ 明朝" becomes "@F".
    const bool at = holder[0] == '@';
    const std::string face = source(holder.c_str() + (at ? 1 : 0));
    if (face.empty()) return k;
    holder = (at ? "@" : "") + face;
    return {k.section, k.key, holder.c_str()};
}

// A read on a thread other than the one that ran InitSettings: it must not
// store defaults into the shared file.
bool OnWorker(const State& s)
{
    // Before InitSettings no thread counts as a worker, as there is no main thread to compare with
    // yet.
    return s.initialised && std::this_thread::get_id() != s.mainThread;
}

// Copies src into dst[size], cut before the first character that would not
// fit (never in the middle of a double-byte character).
void CopyCut(char* dst, size_t size, const char* src)
{
    // The copy leaves src untouched by the cut and lets src be the same buffer as dst. size must
    // be at least 1, since one byte is kept for the ending NUL.
    std::string t(src ? src : "");
    TruncateToBytes(t.data(), static_cast<int32_t>(size - 1));
    std::snprintf(dst, size, "%s", t.c_str());
}

// Numbers of the default text, as CProfile::GetInts reads them.
int ParseDefaultInts(const char* def, int* values, int capacity)
{
    // Splits at commas: "1,2,0" gives 1, 2, 0 and returns 3. An empty text still passes through
    // the loop once and counts as one number, whereas a null one counts as none.
    if (!def) return 0;
    int n = 0;
    const char* p = def;
    while (n < capacity) {
        const char* comma = std::strchr(p, ',');
        std::string item(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
        values[n++] = ParseInt(item.c_str(), nullptr, 2, kTrimSpace | kTrimTab | kTrimFullSpace);
        if (!comma) break;
        p = comma + 1;
    }
    return n;
}

// Up to capacity numbers of the key into values (the rest of values left
// zero); the count the file holds (at most 100).
int ReadInts(State& s, const IniKey& k, int* values, int capacity, bool storeDefault)
{
    // The whole list is read even when the caller wants one number, so that the returned count
    // tells the real length; ReadStartKeys judges the column list by it.
    int local[kProfileMaxInts] = {};
    int n = 0;
    if (s.profile) {
        // When storing is allowed the profile gets the default and deals with an absent key
        // itself. Otherwise it gets null, and the next step supplies the default without leaving a
        // trace in the profile.
        n = s.profile->GetInts(k.section, k.key, local, kProfileMaxInts, storeDefault ? k.def : nullptr);
    }
    if (n == 0 && (!storeDefault || !s.profile)) n = ParseDefaultInts(k.def, local, kProfileMaxInts);
    // Places past the numbers found become 0: with capacity 4, a stored "20,20" gives 20, 20, 0,
    // 0. Callers therefore never see leftover values.
    for (int i = 0; i < capacity; ++i) values[i] = i < n ? local[i] : 0;
    return n;
}

// The first number of the key, or 0 when there is none.
int ReadInt(State& s, const IniKey& k, bool storeDefault)
{
    int v = 0;
    ReadInts(s, k, &v, 1, storeDefault);
    return v;
}

// Packs red into the lowest byte, then green, then blue: "235,235,255" gives 0xFFEBEB. Each part
// is cut to its low 8 bits, so 256 would count as 0.
uint32_t ReadColor(State& s, const IniKey& k, bool storeDefault)
{
    int rgb[3];
    ReadInts(s, k, rgb, 3, storeDefault);
    return (static_cast<uint32_t>(rgb[0]) & 0xFF) | ((static_cast<uint32_t>(rgb[1]) & 0xFF) << 8) |
           ((static_cast<uint32_t>(rgb[2]) & 0xFF) << 16);
}

// The buffer is emptied first, so without a profile and a default the caller gets an empty text.
void ReadText(State& s, const IniKey& k, char* buffer, size_t size, bool storeDefault)
{
    buffer[0] = '\0';
    int n = 0;
    if (s.profile) n = s.profile->GetString(k.section, k.key, buffer, size, storeDefault ? k.def : nullptr);
    // Takes the default here only when the profile was not given it. If it was given it and still
    // reports nothing, the empty text stands.
    if (n == 0 && (!storeDefault || !s.profile) && k.def) {
        // The default as GetString would give it: trimmed and cut.
        std::string d(k.def);
        TrimText(d.data(), 2, kTrimSpace | kTrimFullSpace);
        CopyCut(buffer, size, d.c_str());
    }
}

// pattern is the printf form of one number, not of the list. This changes the profile only; a
// caller that also keeps the value in State must update that itself.
void WriteInts(State& s, const IniKey& k, const int32_t* values, int count, const char* pattern)
{
    if (!s.profile) return;
    s.profile->SetInts(k.section, k.key, values, count, pattern);
}

void WriteText(State& s, const IniKey& k, const char* text)
{
    if (!s.profile || !text) return;
    s.profile->SetString(k.section, k.key, text);
}

// The reverse of ReadColor: 0xFFEBEB is written as 235, 235, 255. The top byte is ignored.
void WriteColor(State& s, const IniKey& k, uint32_t c)
{
    const int32_t rgb[3] = {static_cast<int32_t>(c & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
                            static_cast<int32_t>((c >> 16) & 0xFF)};
    WriteInts(s, k, rgb, 3, "%3d");
}

// dst must hold kSettingPathBytes bytes, and the pattern needs one %s, or two when b is given. A
// result that doesn't fit is emptied rather than left cut, because a cut path could name some
// other file.
bool Format(char* dst, const char* pattern, const char* a, const char* b = nullptr)
{
    const int n = b ? std::snprintf(dst, kSettingPathBytes, pattern, a, b)
                    : std::snprintf(dst, kSettingPathBytes, pattern, a);
    if (n < 0 || n >= kSettingPathBytes) {
        dst[0] = '\0';
        return false;
    }
    return true;
}

// Must run again after each change of the notebook number, and only once dataFolder is set.
// Notebook 3 lies in "Data/00003"; the haiku file and the index folder hang below it.
void BuildNotebookPaths(State& s)
{
    const int n = std::snprintf(s.notebookFolder, kSettingPathBytes, "%s/%05d", s.dataFolder, s.notebook);
    if (n < 0 || n >= kSettingPathBytes) s.notebookFolder[0] = '\0';
    Format(s.haikuFile, "%s/%s", s.notebookFolder, NameOf(kSetNameHaiku));
    Format(s.indexFolder, "%s/%s", s.notebookFolder, NameOf(kSetNameIndex));
}

// The running executable's path (UTF-8); empty when unknown.
std::string NativeExecutablePath()
{
    // readlink writes no ending NUL, so the text is built from the returned length. A failed call
    // gives an empty text, which ExecutableFolder passes on as "unknown".
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// The folder of the running executable, in CP932; empty when unknown.
std::string ExecutableFolder()
{
    std::string utf8 = NativeExecutablePath();
    const size_t slash = utf8.rfind('/');
    if (slash == std::string::npos) return {};
    // Drops the file name: "/opt/x/app" becomes "/opt/x". A program directly in the root keeps the
    // single "/", which would otherwise turn into an empty text.
    utf8.resize(slash == 0 ? 1 : slash);
    std::string cp932;
    if (!pfs::fromNative(utf8, cp932)) return {};
    return cp932;
}

// Covers the built paths but not the file names that are settings themselves. A new built path
// belongs in this list, or a repeated or failed InitSettings would leave its old value standing.
void ClearPaths(State& s)
{
    char* const all[] = {s.programFolder, s.picParts,  s.oldTime,     s.dataFolder,  s.contents,
                         s.notebookFolder, s.haikuFile, s.indexFolder, s.autoBackup,  s.iniFile,
                         s.destinations,  s.authors,   s.kigo,        s.temp,        s.addressBook,
                         s.mailHistory,   s.societyPage, s.versionFile, s.editor,     s.viewer,
                         s.exchange,      s.backup,    s.exeFolder,   s.restart};
    for (char* p : all) p[0] = '\0';
}

// Needs programFolder only. The notebook's own paths are missing here because its number is known
// only after the ini file, whose path is built here, has been read.
bool BuildPaths(State& s)
{
    const char* pf = s.programFolder;
    // The chain stops at the first path that is too long, leaving the later ones unbuilt;
    // InitSettings then clears them all, so no half-built set is used.
    bool ok = Format(s.picParts, "%s/PicParts", pf) && Format(s.oldTime, "%s/OldTime", pf) &&
              Format(s.dataFolder, "%s/Data", pf) &&
              Format(s.contents, "%s/Data/%s", pf, NameOf(kSetNameContents)) &&
              Format(s.iniFile, "%s/%s", pf, "Kestrin.ini") &&
              Format(s.destinations, "%s/Data/%s", pf, NameOf(kSetNameDestinations)) &&
              Format(s.authors, "%s/Data/%s", pf, NameOf(kSetNameAuthors)) &&
              Format(s.kigo, "%s/Data/%s", pf, NameOf(kSetNameKigo)) &&
              Format(s.temp, "%s/Data/%s", pf, NameOf(kSetNameTemp)) &&
              Format(s.addressBook, "%s/Data/%s", pf, NameOf(kSetNameAddressBook)) &&
              Format(s.mailHistory, "%s/Data/%s", pf, NameOf(kSetNameMailHistory)) &&
              Format(s.societyPage, "%s/結社/%s", pf, NameOf(kSetNameSocietyPage)) &&
              Format(s.versionFile, "%s/%s", pf, NameOf(kSetNameVersion)) &&
              Format(s.exchange, "%s/%s", pf, "書出／取込") &&
              Format(s.backup, "%s/%s", pf, "バックアップ") &&
              Format(s.autoBackup, "%s/自動バックアップ", pf);
    if (!ok) return false;
    // The programs lie next to the running executable; when that cannot be
    // told, in the program folder.
    std::string exe = ExecutableFolder();
    // The 16 bytes leave room for the longest name added below: "/" and "ReStart.sub" are 12
    // bytes, 13 with the NUL. A longer program name needs this margin raised.
    if (exe.empty() || exe.size() + 16 >= static_cast<size_t>(kSettingPathBytes)) exe = pf;
    CopyCut(s.exeFolder, kSettingPathBytes, exe.c_str());
    return Format(s.editor, "%s/%s", s.exeFolder, NameOf(kSetNameEditor)) &&
           Format(s.viewer, "%s/%s", s.exeFolder, NameOf(kSetNameViewer)) &&
           Format(s.restart, "%s/%s", s.exeFolder, "ReStart.sub");
}

// Closes the bracket opened by kTitleHead. When the fourth byte from the end is a space, that
// space and the three bytes after it give way to ") ": a version "1.0 abc" ends the title in "1.0)
// ". With "1.2.3" there is no space at that place, and " )" is added.
void BuildTitle(State& s, const char* version)
{
    std::string t = kTitleHead;
    t += version;
    const size_t n = t.size();
    if (n >= 4 && t[n - 4] == ' ') {
        t[n - 4] = ')';
        t[n - 3] = ' ';
        t.resize(n - 2);
    } else {
        t += " )";
    }
    CopyCut(s.title, sizeof s.title, t.c_str());
}

// Reads the settings of the "start" kind into memory.
void ReadStartKeys(State& s)
{
    // Needs a loaded profile. Reads below whose result is dropped are there for their side effect:
    // they hand the default to the profile, so that an absent key gets stored.
    ReadInts(s, *KeyOf(11), s.windowRect, 4, true);
    s.maximized = ReadInt(s, *KeyOf(12), true);

    // Keys of their own instead of KeyOf(20) and KeyOf(27), which carry no default.
    const IniKey column{"ListDlg", "Column", kDefaultColumns};
    const IniKey colPos{"ListDlg", "ColPos", kDefaultColPos};
    const int columns = ReadInts(s, column, s.columns, kSettingColumnRoom, true);
    ReadInts(s, colPos, s.colPos, kSettingColumnRoom, true);
    // The number of widths alone decides. On a mismatch the widths and the positions are replaced
    // together, in memory and in the profile, so that the two lists keep describing the same
    // columns.
    if (columns != kSettingColumns) {
        for (int i = 0; i < kSettingColumnRoom; ++i) {
            s.columns[i] = i < kSettingColumns ? kResetColumns[i] : 0;
            s.colPos[i] = i < kSettingColumns ? kResetColPos[i] : 0;
        }
        WriteInts(s, column, s.columns, kSettingColumns, "%d");
        WriteInts(s, colPos, s.colPos, kSettingColumns, "%d");
    }
    ReadInt(s, *KeyOf(22), true);
    ReadColor(s, *KeyOf(26), true);

    // The notebook paths depend on this number, so they are built right after it and before anyone
    // can ask for ids 6 to 8.
    s.notebook = ReadInt(s, *KeyOf(5), true);
    BuildNotebookPaths(s);

    ReadColor(s, *KeyOf(70), true);
    ReadColor(s, *KeyOf(71), true);
    const IniKey importItems{"IMPORT", "Items", ""};
    const IniKey exportItems{"EXPORT", "Items", ""};
    // A throwaway buffer for texts that GetSetting or GetItemList reads anew when asked.
    char text[kSettingPathBytes];
    ReadInt(s, *KeyOf(60), true);
    ReadText(s, *KeyOf(61), text, sizeof text, true);
    ReadInt(s, *KeyOf(62), true);
    ReadText(s, importItems, text, sizeof text, true);
    ReadInt(s, *KeyOf(65), true);
    ReadInt(s, *KeyOf(67), true);
    ReadText(s, *KeyOf(66), text, sizeof text, true);
    ReadText(s, exportItems, text, sizeof text, true);
    ReadText(s, *KeyOf(53), s.userName, sizeof s.userName, true);
    ReadInt(s, *KeyOf(54), true);
    ReadText(s, *KeyOf(55), text, sizeof text, true);
    ReadText(s, *KeyOf(56), text, sizeof text, true);
    ReadText(s, *KeyOf(84), text, sizeof text, true);

    ReadInts(s, *KeyOf(100), s.printChecks, 12, true);
    ReadInts(s, *KeyOf(101), s.printChoices, 3, true);
    std::string face;
    ReadText(s, FaceKey(*KeyOf(102), face), s.printFont, sizeof s.printFont, false);
    s.printPaper = ReadInt(s, *KeyOf(103), true);
    ReadInts(s, *KeyOf(105), s.printMargins, 4, true);
    s.printFixedCount = ReadInt(s, *KeyOf(106), true);
    s.printCount = ReadInt(s, *KeyOf(107), true);
    s.printSpacing = ReadInt(s, *KeyOf(108), true);
    ReadInts(s, *KeyOf(109), s.printPages, 2, true);
    ReadInts(s, *KeyOf(110), s.printFlags, 2, true);
    ReadText(s, *KeyOf(111), s.caption1, sizeof s.caption1, true);
    ReadText(s, *KeyOf(112), s.caption2, sizeof s.caption2, true);
    s.printHeader = ReadInt(s, *KeyOf(113), true);
    s.printFooter = ReadInt(s, *KeyOf(114), true);
    // The first check is on after every start, whatever the file says. Only the memory is changed;
    // the stored list keeps its value.
    s.printChecks[0] = 1;
}

// Per-thread buffers for "ini" texts and lists read by worker threads.
struct WorkerBuffers {
    // A caller uses the returned text after the lock is released, when another thread's read could
    // already be overwriting a shared buffer. So each thread has one text place per slot of
    // TextSlot and one list each for ids 20 and 27.
    char text[7][kSettingPathBytes];
    int32_t list[2][kSettingColumnRoom];
};

WorkerBuffers& Worker()
{
    // A pointer into it holds until the same thread asks for the same id again, or ends.
    thread_local WorkerBuffers w;
    return w;
}

// Id 94 has no case of its own. A further text id needs a case here and a larger text array, else
// it would overwrite the text of id 94.
int TextSlot(int32_t id)
{
    switch (id) {
    case 23: return 0;
    case 55: return 1;
    case 56: return 2;
    case 61: return 3;
    case 66: return 4;
    case 84: return 5;
    default: return 6;  // 94
    }
}

// Has to know the same ids as the text case of GetSetting, which uses the returned buffer without
// testing it for null.
char* IniTextBuffer(State& s, int32_t id, size_t* size)
{
    switch (id) {
    case 23: *size = sizeof s.fontName; return s.fontName;
    case 55: *size = sizeof s.userMail; return s.userMail;
    case 56: *size = sizeof s.url; return s.url;
    case 61: *size = sizeof s.importFile; return s.importFile;
    case 66: *size = sizeof s.exportFile; return s.exportFile;
    case 84: *size = sizeof s.lastBackup; return s.lastBackup;
    case 94: *size = sizeof s.updateKey; return s.updateKey;
    default: *size = 0; return nullptr;
    }
}

intptr_t Ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

}  // namespace

// Returns 0 when all went well, 2 when the current directory is unknown or too long, and 1 when
// only the version file could not be read: the settings then work, but the title stays empty.
int32_t InitSettings()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.initialised = true;
    // The calling thread becomes the one that may store defaults, so this has to be called on the
    // thread that owns the settings.
    s.mainThread = std::this_thread::get_id();
    s.profile = std::make_unique<CProfile>();
    // A repeated call starts from empty paths, so a failure cannot leave those of the earlier call
    // in place.
    ClearPaths(s);
    s.title[0] = '\0';
    s.systemNotebook = 0;

    std::string folder;
    if (!pfs::currentDir(folder) || folder.empty()) return 2;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Refused here rather than cut, as every other path is built from this folder.
    if (folder.size() > kProgramFolderMax) return 2;
    CopyCut(s.programFolder, kSettingPathBytes, folder.c_str());
    if (!BuildPaths(s)) {
        ClearPaths(s);
        return 2;
    }

    // The result is not looked at: the start keys are read in either case, and keys that hold
    // nothing take their defaults.
    s.profile->Load(s.iniFile, nullptr);
    ReadStartKeys(s);

    char version[kVersionTextBytes + 1];
    // Done last, so a failure here leaves the paths and start settings complete.
    if (ReadVersionFile(s.versionFile, version) != 0) return 1;
    BuildTitle(s, version);
    return 0;
}

// Gives -1 when there is no profile yet, else the result of its Save.
int32_t FlushSettings()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.profile) return -1;
    return s.profile->Save(nullptr);
}

// The id decides what the result is: a number, a colour, or the address of a text or list. An
// unknown id gives 0. The typed getters below keep these kinds apart for their callers.
intptr_t GetSetting(int32_t id)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Worked out once per call: it decides both whether defaults may be stored and whether the
    // shared or the thread's own buffers are filled.
    const bool store = !OnWorker(s);
    if (const char* name = NameOf(id)) return Ptr(name);
    switch (id) {
    case 0: return Ptr(s.programFolder);
    case 1: return Ptr(s.picParts);
    case 2: return Ptr(s.oldTime);
    case 3: return Ptr(s.dataFolder);
    case 4: return Ptr(s.contents);
    case 5: return s.notebook;
    case 6: return Ptr(s.notebookFolder);
    case 7: return Ptr(s.haikuFile);
    case 8: return Ptr(s.indexFolder);
    case 9: return Ptr(s.autoBackup);
    case 10: return Ptr(s.title);
    case 11: return Ptr(s.windowRect);
    case 12: return s.maximized;
    case 20:
    case 27: {
        int32_t* list = store ? (id == 20 ? s.columns : s.colPos) : Worker().list[id == 20 ? 0 : 1];
        // Read into a local first, because ReadInts zeroes what it doesn't find and would wipe the
        // numbers that have to survive when nothing is stored.
        int local[kSettingColumnRoom];
        if (ReadInts(s, *KeyOf(id), local, kSettingColumnRoom, false) == 0) {
            list[0] = 0;  // nothing stored: the first number is 0, the rest kept
        } else {
            std::memcpy(list, local, sizeof local);
        }
        return Ptr(list);
    }
    case 21: {
        // Turns the stored choice into a size: 0, 1, 2, 3 become 3, 5, 7, 9. Any other number
        // counts as 1, and the default "2" gives 7.
        switch (ReadInt(s, *KeyOf(21), store)) {
        case 0: return 3;
        case 2: return 7;
        case 3: return 9;
        default: return 5;
        }
    }
    case 22: case 50: case 51: case 54: case 60: case 62: case 65: case 67: case 72: case 73:
        return ReadInt(s, *KeyOf(id), store);
    case 26: case 70: case 71:
        return static_cast<intptr_t>(ReadColor(s, *KeyOf(id), store));
    case 23: case 55: case 56: case 61: case 66: case 84: case 94: {
        size_t size;
        char* buffer = IniTextBuffer(s, id, &size);
        // size stays that of the State buffer, so a worker's slot must be at least as large as
        // each of those buffers.
        if (!store) buffer = Worker().text[TextSlot(id)];
        std::string face;
        // The font name never stores its default, not even on the main thread, since FaceKey may
        // have put in a face of this machine.
        if (id == 23)
            ReadText(s, FaceKey(*KeyOf(id), face), buffer, size, false);
        else
            ReadText(s, *KeyOf(id), buffer, size, store);
        if (id == 56 || id == 94) StripQuotes(buffer);
        return Ptr(buffer);
    }
    case 52: return s.systemNotebook;
    case 53: return Ptr(s.userName);
    case 80: return Ptr(s.iniFile);
    case 81: return Ptr(s.destinations);
    case 82: return Ptr(s.authors);
    case 83: return Ptr(s.kigo);
    case 85: return Ptr(s.temp);
    case 86: return Ptr(s.addressBook);
    case 87: return Ptr(s.mailHistory);
    case 88: return Ptr(s.societyPage);
    case 89: return Ptr(s.versionFile);
    case 90: return Ptr(s.editor);
    case 91: return Ptr(s.viewer);
    case 92: return Ptr(s.exchange);
    case 93: return Ptr(s.backup);
    case 100: return Ptr(s.printChecks);
    case 101: return Ptr(s.printChoices);
    case 102: return Ptr(s.printFont);
    case 103: return s.printPaper;
    case 105: return Ptr(s.printMargins);
    case 106: return s.printFixedCount;
    case 107: return s.printCount;
    case 108: return s.printSpacing;
    case 109: return Ptr(s.printPages);
    case 110: return Ptr(s.printFlags);
    case 111: return Ptr(s.caption1);
    case 112: return Ptr(s.caption2);
    case 113: return s.printHeader;
    case 114: return s.printFooter;
    default: return 0;
    }
}

// What value must point to depends on the id: a text, a colour, one number, or as many numbers as
// the case writes, such as 4 for id 11 and kSettingColumns for 20 and 27. A null value and an
// unknown id change nothing, and the result is 0 in each case.
int32_t SetSetting(int32_t id, const void* value)
{
    if (!value) return 0;
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const int32_t* ints = static_cast<const int32_t*>(value);
    const char* text = static_cast<const char*>(value);
    const IniKey* k = KeyOf(id);
    // For settings that GetSetting answers from memory: both copies have to change, or the old
    // value would be returned until the next start.
    auto setInts = [&](int32_t* memory, int count) {
        std::memcpy(memory, ints, sizeof(int32_t) * static_cast<size_t>(count));
        WriteInts(s, *k, ints, count, "%d");
    };
    auto setText = [&](char* memory, size_t size) {
        // The text is cut first and the cut text is then stored, so the file and the memory hold
        // the same value.
        CopyCut(memory, size, text);
        WriteText(s, *k, memory);
    };
    switch (id) {
    case 5:
        s.notebook = *ints;
        WriteInts(s, *k, ints, 1, "%d");
        // Rewrites the paths in place, so pointers obtained earlier for ids 6, 7 and 8 now show
        // the new notebook.
        BuildNotebookPaths(s);
        break;
    // Only the profile changes. GetSetting(11), and likewise GetSetting(12), goes on giving the
    // value read at start.
    case 11: WriteInts(s, *k, ints, 4, "%d"); break;
    case 12: case 21: case 22: case 50: case 54: case 60: case 62: case 65: case 67: case 72: case 73:
        WriteInts(s, *k, ints, 1, "%d");
        break;
    // The lists in State are not touched; the next GetSetting on the main thread reads them back
    // from the profile.
    case 20: case 27: WriteInts(s, *k, ints, kSettingColumns, "%d"); break;
    case 23: case 55: case 61: case 66: case 84: WriteText(s, *k, text); break;
    case 56:
    case 94: {
        std::string quoted = "\"";
        quoted += text;
        quoted += "\"";
        WriteText(s, *k, quoted.c_str());
        break;
    }
    case 26: case 70: case 71: WriteColor(s, *k, *static_cast<const uint32_t*>(value)); break;
    case 52: s.systemNotebook = *ints; break;
    case 53: setText(s.userName, sizeof s.userName); break;
    case 100: setInts(s.printChecks, 12); break;
    case 101: setInts(s.printChoices, 3); break;
    case 102: setText(s.printFont, sizeof s.printFont); break;
    case 103: setInts(&s.printPaper, 1); break;
    case 105: setInts(s.printMargins, 4); break;
    case 106: setInts(&s.printFixedCount, 1); break;
    case 107: setInts(&s.printCount, 1); break;
    case 108: setInts(&s.printSpacing, 1); break;
    case 109: setInts(s.printPages, 2); break;
    case 110: setInts(s.printFlags, 2); break;
    case 111: setText(s.caption1, sizeof s.caption1); break;
    case 112: setText(s.caption2, sizeof s.caption2); break;
    case 113: setInts(&s.printHeader, 1); break;
    case 114: setInts(&s.printFooter, 1); break;
    default: break;
    }
    return 0;
}

// Lets through only ids whose result is the address of a text. Any other id gives an empty text,
// as its number would otherwise be taken for an address; the result is never null.
const char* GetSettingText(int32_t id)
{
    switch (id) {
    case 0: case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10:
    case 23: case 53: case 55: case 56: case 61: case 66:
    case 80: case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89:
    case 90: case 91: case 92: case 93: case 94: case 102: case 111: case 112:
        return reinterpret_cast<const char*>(GetSetting(id));
    default:
        if (id >= 30 && id <= 45) return reinterpret_cast<const char*>(GetSetting(id));
        return "";
    }
}

// For ids that give numbers only: an address would lose its upper half here.
int32_t GetSettingInt(int32_t id) { return static_cast<int32_t>(GetSetting(id)); }

// Null for an id that is no list. The caller must know the length: 4 for ids 11 and 105, 12 for
// 100, 3 for 101, 2 for 109 and 110, and kSettingColumnRoom for 20 and 27.
const int32_t* GetSettingInts(int32_t id)
{
    switch (id) {
    case 11: case 20: case 27: case 100: case 101: case 105: case 109: case 110:
        return reinterpret_cast<const int32_t*>(GetSetting(id));
    default:
        return nullptr;
    }
}

uint32_t GetSettingColor(int32_t id) { return static_cast<uint32_t>(GetSetting(id)); }

// Only for settings of a single number: a list id would make SetSetting read past the one value
// whose address is passed.
void SetSettingInt(int32_t id, int32_t value) { SetSetting(id, &value); }
void SetSettingText(int32_t id, const char* text) { SetSetting(id, text); }
void SetSettingColor(int32_t id, uint32_t colour) { SetSetting(id, &colour); }

// kind is '?' for the import list and 'D' for the export list; any other gives 0. items needs
// kSettingItemListRoom places, all of which are filled, with zeros at the end. The returned count
// is that of the stored list and is not limited to this room.
int32_t GetItemList(int32_t kind, int32_t* items)
{
    const char* section = kind == '?' ? "IMPORT" : kind == 'D' ? "EXPORT" : nullptr;
    if (!section || !items) return 0;
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const IniKey k{section, "Items", nullptr};
    return ReadInts(s, k, items, kSettingItemListRoom, false);
}

void SetItemList(int32_t kind, const int32_t* items, int32_t count)
{
    const char* section = kind == '?' ? "IMPORT" : kind == 'D' ? "EXPORT" : nullptr;
    if (!section) return;
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const IniKey k{section, "Items", nullptr};
    // No items: the empty list replaces the stored one.
    if (!items || count < 1) {
        WriteText(s, k, "");
        return;
    }
    // Numbers beyond the room are left out, since GetItemList could not hand them back.
    WriteInts(s, k, items, count > kSettingItemListRoom ? kSettingItemListRoom : count, "%d");
}

// Copies everything under one hold of the lock, so the notebook number and its paths belong
// together even if another thread changes the notebook at that moment.
void GetPaths(PathsRecord* out)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    std::memset(out, 0, sizeof *out);
    CopyCut(out->picParts, kSettingPathBytes, s.picParts);
    CopyCut(out->oldTime, kSettingPathBytes, s.oldTime);
    CopyCut(out->dataFolder, kSettingPathBytes, s.dataFolder);
    // Has no place in State and is put together anew for each caller.
    Format(out->dataVersion, "%s/%s", s.dataFolder, NameOf(kSetNameDataVersion));
    CopyCut(out->destinations, kSettingPathBytes, s.destinations);
    CopyCut(out->authors, kSettingPathBytes, s.authors);
    CopyCut(out->kigo, kSettingPathBytes, s.kigo);
    CopyCut(out->contents, kSettingPathBytes, s.contents);
    out->notebook = s.notebook;
    CopyCut(out->notebookFolder, kSettingPathBytes, s.notebookFolder);
    CopyCut(out->haikuFile, kSettingPathBytes, s.haikuFile);
    // Without a notebook folder the field stays empty from the memset; joining it would give a
    // path in the root.
    if (s.notebookFolder[0]) Format(out->titleFile, "%s/%s", s.notebookFolder, NameOf(kSetNameTitle));
    CopyCut(out->indexFolder, kSettingPathBytes, s.indexFolder);
    CopyCut(out->autoBackup, kSettingPathBytes, s.autoBackup);
}

// Here and in the functions that follow, buffer must hold kSettingPathBytes bytes.
void GetProgramFolder(char* buffer) { CopyCut(buffer, kSettingPathBytes, GetSettingText(0)); }
void GetIniFilePath(char* buffer) { CopyCut(buffer, kSettingPathBytes, GetSettingText(80)); }

void GetExecutableFolder(char* buffer)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    CopyCut(buffer, kSettingPathBytes, s.exeFolder);
}

// Asks the system each time and uses nothing from State, so it needs no lock and works before
// InitSettings. An unknown or unconvertible path gives an empty text.
std::string GetExecutablePath()
{
    std::string cp932;
    if (!pfs::fromNative(NativeExecutablePath(), cp932)) return {};
    return cp932;
}

void GetRestartProgramPath(char* buffer)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    CopyCut(buffer, kSettingPathBytes, s.restart);
}

// The record is zeroed first and then filled from three places: the profile, the title in memory
// and the colour source. Most of these keys have no setting id, so they are read by name.
void LoadOptionParams(OptionParams* out)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    const bool store = !OnWorker(s);
    std::memset(out, 0, sizeof *out);
    std::string face;
    ReadText(s, FaceKey({"PrnParam", "NormalFont", "ＭＳ 明朝"}, face), out->normalFont, sizeof out->normalFont,
             false);
    CopyCut(out->title, sizeof out->title, s.title);
    // face can be used a second time because the first font is already copied into the record.
    ReadText(s, FaceKey({"PrnParam", "KuTateFont", "@ＭＳ 明朝"}, face), out->verticalFont,
             sizeof out->verticalFont, false);
    // Black on white stands when no source is installed, or for a colour the source leaves alone.
    uint32_t text = 0x000000, window = 0xFFFFFF;
    if (SystemColorSource source = g_colorSource.load()) source(&text, &window);
    out->screenText = text;
    out->screenBack = window;
    out->layoutMode = ReadInt(s, {"PrnParam", "KuTatePrnType", "1"}, store);
    out->calendarText = ReadColor(s, {"PrnParam", "KoyomiTextCol", "255,255,255"}, store);
    out->calendarBack = ReadColor(s, {"PrnParam", "KoyomiBackCol", "128, 64, 64"}, store);
    out->eraFlag = ReadInt(s, {"Option", "Gengo", "1"}, store);
    out->startWindowFlag = ReadInt(s, {"Option", "StartInpWin", "0"}, store);
    out->autoBackupFlag = ReadInt(s, {"Option", "AutoBackup", "1"}, store);
}

// Leaves out the title and the two screen colours, which LoadOptionParams does not take from the
// file. The era flag shares its key with id 50 and the start window flag with id 51, so GetSetting
// sees the new values at once.
void SaveOptionParams(const OptionParams* p)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    WriteText(s, {"PrnParam", "NormalFont", nullptr}, p->normalFont);
    WriteText(s, {"PrnParam", "KuTateFont", nullptr}, p->verticalFont);
    WriteInts(s, {"PrnParam", "KuTatePrnType", nullptr}, &p->layoutMode, 1, "%d");
    WriteColor(s, {"PrnParam", "KoyomiTextCol", nullptr}, p->calendarText);
    WriteColor(s, {"PrnParam", "KoyomiBackCol", nullptr}, p->calendarBack);
    WriteInts(s, {"Option", "Gengo", nullptr}, &p->eraFlag, 1, "%d");
    WriteInts(s, {"Option", "StartInpWin", nullptr}, &p->startWindowFlag, 1, "%d");
    WriteInts(s, {"Option", "AutoBackup", nullptr}, &p->autoBackupFlag, 1, "%d");
}

void SetSystemColorSource(SystemColorSource source) { g_colorSource.store(source); }
// The source is best set before InitSettings: the print font is looked up at start and then kept
// in memory, while the other face settings ask the source at each read.
void SetDefaultFaceSource(DefaultFaceSource source) { g_faceSource.store(source); }

// Works in place and removes one pair only: "ab" in quotes has length 4, two bytes move down and
// the NUL goes to place 2. A lone quote is too short to be a pair and stays. A double-byte
// character never ends in the byte of a quote, so the last test cannot hit half a character.
void StripQuotes(char* text)
{
    if (!text) return;
    const size_t n = std::strlen(text);
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        std::memmove(text, text + 1, n - 2);
        text[n - 2] = '\0';
    }
}

// A column number outside the list gives 0 rather than reading past the table.
int32_t DefaultListColumnWidth(int32_t column)
{
    return column >= 0 && column < kSettingColumns ? kResetColumns[column] : 0;
}
