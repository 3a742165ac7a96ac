// Settings by number over "Kestrin.ini": the file a first start writes, round
// trips through a restart, the column, font-size and colour rules, values
// that do not fit their buffers, the title, and reads from a worker thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/TempDir.h"
#include "data/Settings.h"
#include "data/VersionFile.h"

namespace {

// Checks the settings store through its public calls, both by the values read back and by the
// lines of the settings file. A test runs in its own temporary folder and goes from an optional
// WriteIni through InitSettings, gets and sets to FlushSettings, which writes the file; a second
// InitSettings stands for a restart. Reading is not neutral: a missing key may be stored with its
// default, so the order of reads can decide what the file holds. The store and the replaceable
// face and colour sources outlive a test, so InitSettings comes before the first read and a
// replaced source is put back.
struct Key {
    std::string section, key, value;
};

// The keys a first start reads, with the defaults they are stored with. The
// four face keys (FontName, font, NormalFont, KuTateFont) are read too but
// keep no default: see FaceKeysStoreNoDefault.
std::vector<Key> FirstStartKeys()
{
    // Values stand exactly as in the file, not as the getters return them: FontSize 2 reads as
    // size 7, colours are padded to three places, and URL carries its quotes. StartInpWin is 1
    // only because GetSetting reads it before LoadOptionParams, whose own default is 0.
    return {
        {"DbcontDlg", "LastFol", "0"},
        {"DbcontDlg", "color1", "255,  0,  0"},
        {"DbcontDlg", "color2", "255,255,200"},
        {"DbcontDlg", "Seiretsu", "2"},
        {"DbcontDlg", "UpDown", "0"},
        {"EXPORT", "FileName", ""},
        {"EXPORT", "FileType", "0"},
        {"EXPORT", "HaseiUmu", "1"},
        {"EXPORT", "Items", ""},
        {"IMPORT", "FileName", ""},
        {"IMPORT", "FileType", "0"},
        {"IMPORT", "Items", ""},
        {"IMPORT", "TitleUmu", "1"},
        {"ListDlg", "Column", "66,352,50,112,172,132,132,132,132,132,132,132,132,72,72,72,72,72"},
        {"ListDlg", "ColPos", "0,1,4,5,8,13,7,9,14,10,15,11,16,12,17,6,3,2"},
        {"ListDlg", "UpDown", "0"},
        {"ListDlg", "color3", "235,235,255"},
        {"ListDlg", "FontSize", "2"},
        {"MainFrame", "LastPos", ""},
        {"MainFrame", "maximized", "0"},
        {"Option", "MyName", ""},
        {"Option", "Vview", "1"},
        {"Option", "MyMail", ""},
        {"Option", "URL", "\"http://www.quendrel.co.jp/cgi-bin/652/652_info.cgi\""},
        {"Option", "LastBackUp", ""},
        {"Option", "Gengo", "1"},
        {"Option", "StartInpWin", "1"},
        {"Option", "AutoBackup", "1"},
        {"PrinterDlg", "check", "1,0,0,0,0,0,0,0,0,0,0,0"},
        {"PrinterDlg", "radio", "1,2,0"},
        {"PrinterDlg", "yoshi", "5"},
        {"PrinterDlg", "margin", "20,20,20,20"},
        {"PrinterDlg", "chkKusu", "1"},
        {"PrinterDlg", "kusu", "20"},
        {"PrinterDlg", "gyokan", "5"},
        {"PrinterDlg", "page", "1,9999"},
        {"PrinterDlg", "1st2nd", "1,1"},
        {"PrinterDlg", "C1st", ""},
        {"PrinterDlg", "C2nd", ""},
        {"PrinterDlg", "head", "1"},
        {"PrinterDlg", "foot", "2"},
        {"PrnParam", "KuTatePrnType", "1"},
        {"PrnParam", "KoyomiTextCol", "255,255,255"},
        {"PrnParam", "KoyomiBackCol", "128, 64, 64"},
        {"Update", "KeyFile", ""},
    };
}

// A file that held nothing gets its added keys after three blank lines, one
// section line per section, sections and keys in byte order of their names.
std::string AddedKeysFile(std::vector<Key> keys)
{
    // Plain byte comparison puts digits before capitals and capitals before small letters, so in
    // PrinterDlg the order begins 1st2nd, C1st, C2nd, check. The "^" keeps section and key apart
    // in the joined name.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.section + "^" + a.key < b.section + "^" + b.key;
    });
    // Only two of the three blank lines are here. The third is the line break that goes in front
    // of each section line, which also leaves one blank line between later sections.
    std::string out = "\r\n\r\n";
    std::string section;
    for (const Key& k : keys) {
        // This relies on the sort: keys of one section are neighbours, so a change of name means a
        // new section, and no section line comes twice.
        if (k.section != section) {
            out += "\r\n[" + k.section + "]\r\n";
            section = k.section;
        }
        out += k.key + "=" + k.value + "\r\n";
    }
    return out;
}

// The tests expect the program folder to be the temporary folder, which SetUp makes the working
// directory. InitSettings is left to each test, so that a test can write its own settings file
// first.
class SettingsTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        // The old directory has to be noted before the chdir, because TearDown goes back to it.
        oldCwd_ = buf;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // The relative name puts the file in the temporary folder, so this must follow the chdir.
        // Without a version file InitSettings returns 1, and the ASSERT_EQ(InitSettings(), 0)
        // lines of the tests would fail.
        ASSERT_EQ(MakeVersionFile("version.dat", 1, 2, 3, kStageRelease, 0), 0);
    }
    // The working directory belongs to the whole process, so the next test would otherwise start
    // in this test's folder.
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_.c_str()), 0); }

    // Writes the settings file, as at the end of a run, and starts again.
    void Restart()
    {
        // The flush has to come first: InitSettings takes its values from the file, so a change
        // not yet written would not be among them.
        ASSERT_EQ(FlushSettings(), 0);
        ASSERT_EQ(InitSettings(), 0);
    }
    void WriteIni(const std::string& text) { dir.write("Kestrin.ini", text); }
    std::string Ini() const { return dir.read("Kestrin.ini"); }
    // The added line break fixes the end of the match, so "Items=2,-1" is not found in
    // "Items=2,-1,1003". The start is not fixed and the section is not looked at: "UpDown=1"
    // matches under ListDlg as well as under DbcontDlg.
    bool IniHas(const std::string& line) const { return Ini().find(line + "\r\n") != std::string::npos; }

    std::string oldCwd_;
};

TEST_F(SettingsTest, FirstStartWritesEveryKeyReadWithItsDefault)
{
    ASSERT_EQ(InitSettings(), 0);
    // Reading is what stores the defaults, so the loop goes over the whole range of ids. Ids
    // without a setting in between just give 0.
    for (int id = 0; id <= 114; ++id) GetSetting(id);
    OptionParams p;
    // This comes after the loop on purpose. The record reader has the default 0 for StartInpWin,
    // and the first reader's default is the one stored; here GetSetting has already stored 1.
    LoadOptionParams(&p);
    ASSERT_EQ(FlushSettings(), 0);
    // The whole file is compared, not single lines. A new key that stores a default therefore
    // needs a row in FirstStartKeys, and a face key that began to store one would show up here.
    EXPECT_EQ(Ini(), AddedKeysFile(FirstStartKeys()));

    // Read back, the same file comes out again with the same values.
    const std::string first = Ini();
    // In this second run every key is found in the file, so the same reads must add nothing and
    // leave order, spacing and blank lines as they were.
    ASSERT_EQ(InitSettings(), 0);
    // The file holds the index 2, which stands for size 7.
    EXPECT_EQ(GetSettingInt(kSetListFontSize), 7);
    EXPECT_STREQ(GetSettingText(kSetListFontName), "ＭＳ 明朝");
    EXPECT_EQ(GetSettingColor(kSetCurrentRowColor), 0x0000FFu);
    for (int id = 0; id <= 114; ++id) GetSetting(id);
    LoadOptionParams(&p);
    ASSERT_EQ(FlushSettings(), 0);
    EXPECT_EQ(Ini(), first);
}

// The face settings give their default (or the installed face standing for
// it) while nothing is stored, and store nothing for it, whoever reads them;
// a face set or confirmed is stored and read back as it stands.
TEST_F(SettingsTest, FaceKeysStoreNoDefault)
{
    SetDefaultFaceSource([](const char* face) { return std::string("代") + face; });
    ASSERT_EQ(InitSettings(), 0);
    // The second round starts from the file the first one wrote. It would catch a default that the
    // first round's reads had stored.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "after a restart" : "first start");
        EXPECT_STREQ(GetSettingText(kSetListFontName), "代ＭＳ 明朝");
        EXPECT_STREQ(GetSettingText(kSetPrintFont), "代ＭＳ 明朝");
        OptionParams p;
        LoadOptionParams(&p);
        EXPECT_STREQ(p.normalFont, "代ＭＳ 明朝");
        // The "@" stands before the mark, so the source is asked for the face without "@" and the
        // sign is put in front of its answer.
        EXPECT_STREQ(p.verticalFont, "@代ＭＳ 明朝");
        Restart();
        // The leading line break ties the key to the start of a line; key + 1 leaves it out of the
        // failure message.
        for (const char* key : {"\nFontName=", "\nfont=", "\nNormalFont=", "\nKuTateFont="})
            EXPECT_EQ(Ini().find(key), std::string::npos) << key + 1;
    }
    // Empty values count as nothing stored.
    WriteIni("[ListDlg]\r\nFontName=\r\n[PrinterDlg]\r\nfont=\r\n");
    ASSERT_EQ(InitSettings(), 0);
    EXPECT_STREQ(GetSettingText(kSetListFontName), "代ＭＳ 明朝");
    EXPECT_STREQ(GetSettingText(kSetPrintFont), "代ＭＳ 明朝");

    // This is the very face the default gives. Setting it must store it all the same, since a
    // confirmed choice is no longer a default.
    SetSettingText(kSetListFontName, "代ＭＳ 明朝");
    SetSettingText(kSetPrintFont, "IPA明朝");
    OptionParams p;
    LoadOptionParams(&p);
    // Only the vertical face is changed, but SaveOptionParams writes the whole record. The loaded
    // default in normalFont is thereby confirmed too, which is why a NormalFont line is expected
    // below.
    std::strcpy(p.verticalFont, "@ＭＳ ゴシック");
    SaveOptionParams(&p);
    Restart();
    for (const char* line : {"FontName=代ＭＳ 明朝", "font=IPA明朝", "NormalFont=代ＭＳ 明朝", "KuTateFont=@ＭＳ ゴシック"})
        EXPECT_TRUE(IniHas(line)) << line;
    EXPECT_STREQ(GetSettingText(kSetPrintFont), "IPA明朝");
    LoadOptionParams(&p);
    EXPECT_STREQ(p.verticalFont, "@ＭＳ ゴシック");
    // The source stays in force after the test, and other tests expect the plain "ＭＳ 明朝", so it
    // has to be taken out again.
    SetDefaultFaceSource(nullptr);
}

TEST_F(SettingsTest, DefaultsOfAFirstStart)
{
    ASSERT_EQ(InitSettings(), 0);
    struct IntCase {
        int id;
        intptr_t want;
    };
    // Some values differ from the text in the file. The font size 7 comes from the index 2, and
    // colours have red in the lowest byte: 235,235,255 is EB, EB, FF and reads as 0xFFEBEB.
    const IntCase ints[] = {
        {kSetCurrentNotebook, 0}, {kSetWindowMaximized, 0}, {kSetListFontSize, 7},
        {kSetListSortDirection, 0}, {kSetEraDisplay, 1}, {kSetStartInputWindow, 1},
        {kSetSystemNotebook, 0}, {kSetVerticalView, 1}, {kSetImportFileType, 0},
        {kSetImportTitleLine, 1}, {kSetExportFileType, 0}, {kSetExportDerived, 1},
        {kSetNotebookSortKey, 2}, {kSetNotebookSortDirection, 0}, {kSetPrintPaper, 5},
        {kSetPrintFixedCount, 1}, {kSetPrintCount, 20}, {kSetPrintSpacing, 5},
        {kSetPrintHeader, 1}, {kSetPrintFooter, 2},
        {kSetDerivedRowColor, 0xFFEBEB}, {kSetCurrentRowColor, 0x0000FF}, {kSetSystemRowColor, 0xC8FFFF},
    };
    for (const IntCase& c : ints) EXPECT_EQ(GetSetting(c.id), c.want) << "id " << c.id;

    struct TextCase {
        int id;
        const char* want;
    };
    // The address comes back without the quotes it is stored in. The kSetName ids are fixed names:
    // they have no row in FirstStartKeys, so reading them adds nothing to the file.
    const TextCase texts[] = {
        {kSetListFontName, "ＭＳ 明朝"}, {kSetUserName, ""}, {kSetUserMail, ""},
        {kSetInfoUrl, "http://www.quendrel.co.jp/cgi-bin/652/652_info.cgi"},
        {kSetImportFileName, ""}, {kSetExportFileName, ""}, {kSetLastBackupFolder, ""}, {kSetUpdateKeyFile, ""},
        {kSetPrintFont, "ＭＳ 明朝"}, {kSetPrintCaption1, ""}, {kSetPrintCaption2, ""},
        {kSetNameDestinations, "投句先.dat"}, {kSetNameAuthors, "作者.dat"}, {kSetNameKigo, "季語.dat"},
        {kSetNameContents, "目次.dat"}, {kSetNameDataVersion, "db_dtver.dat"},
        {kSetNameTitle, "db_title.dat"}, {kSetNameHaiku, "俳句.dat"}, {kSetNameIndex, "index"},
        {kSetNameTemp, "temp"}, {kSetNameExchangeExt, "kt"}, {kSetNameAddressBook, "アドレス帳.dat"},
        {kSetNameMailHistory, "送信履歴.dat"}, {kSetNameSocietyPage, "結社.html"},
        {kSetNameVersion, "version.dat"}, {kSetNameEditor, "Plenar_E"}, {kSetNameViewer, "Plenar_V"},
    };
    for (const TextCase& c : texts) EXPECT_STREQ(GetSettingText(c.id), c.want) << "id " << c.id;

    struct ListCase {
        int id;
        std::vector<int32_t> want;
    };
    // The window rectangle is stored as an empty LastPos at first, which reads as four zeros.
    const ListCase lists[] = {
        {kSetWindowRect, {0, 0, 0, 0}},
        {kSetListColumns, {66, 352, 50, 112, 172, 132, 132, 132, 132, 132, 132, 132, 132, 72, 72, 72, 72, 72}},
        {kSetListColumnOrder, {0, 1, 4, 5, 8, 13, 7, 9, 14, 10, 15, 11, 16, 12, 17, 6, 3, 2}},
        {kSetPrintChecks, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {kSetPrintChoices, {1, 2, 0}},
        {kSetPrintMargins, {20, 20, 20, 20}},
        {kSetPrintPages, {1, 9999}},
        {kSetPrintFlags, {1, 1}},
    };
    for (const ListCase& c : lists) {
        const int32_t* got = GetSettingInts(c.id);
        ASSERT_NE(got, nullptr) << "id " << c.id;
        // GetSettingInts gives a bare pointer with no count, so the caller must know the length of
        // each list; here the expected list supplies it.
        EXPECT_EQ(std::vector<int32_t>(got, got + c.want.size()), c.want) << "id " << c.id;
    }

    // Ids the table does not list.
    for (int id : {13, 19, 24, 25, 28, 46, 57, 63, 68, 74, 95, 99, 104, 115, 1000, -1}) {
        // An unlisted id reads as 0, and setting one must do no harm, even though a real value is
        // passed.
        EXPECT_EQ(GetSetting(id), 0) << "id " << id;
        const int32_t v = 5;
        SetSetting(id, &v);
    }
    // 'I' names no list, so the count is 0 and no buffer is needed.
    EXPECT_EQ(GetItemList('I', nullptr), 0);
}

TEST_F(SettingsTest, PathsAreBuiltFromTheProgramFolder)
{
    ASSERT_EQ(InitSettings(), 0);
    const std::string pf = dir.path();
    struct Case {
        int id;
        std::string want;
    };
    // The notebook number becomes a folder name of five digits, so notebook 0 lies in Data/00000.
    // The shared lists lie directly in Data, while the poems and the index lie in the notebook's
    // own folder.
    const Case cases[] = {
        {kSetProgramFolder, pf},
        {kSetPicPartsFolder, pf + "/PicParts"},
        {kSetOldTimeFolder, pf + "/OldTime"},
        {kSetDataFolder, pf + "/Data"},
        {kSetContentsFile, pf + "/Data/目次.dat"},
        {kSetNotebookFolder, pf + "/Data/00000"},
        {kSetNotebookHaikuFile, pf + "/Data/00000/俳句.dat"},
        {kSetNotebookIndexFolder, pf + "/Data/00000/index"},
        {kSetAutoBackupFolder, pf + "/自動バックアップ"},
        {kSetIniFile, pf + "/Kestrin.ini"},
        {kSetDestinationFile, pf + "/Data/投句先.dat"},
        {kSetAuthorFile, pf + "/Data/作者.dat"},
        {kSetKigoFile, pf + "/Data/季語.dat"},
        {kSetTempFolder, pf + "/Data/temp"},
        {kSetAddressBookFile, pf + "/Data/アドレス帳.dat"},
        {kSetMailHistoryFile, pf + "/Data/送信履歴.dat"},
        {kSetSocietyPageFile, pf + "/結社/結社.html"},
        {kSetVersionFile, pf + "/version.dat"},
        {kSetExchangeFolder, pf + "/書出／取込"},
        {kSetBackupFolder, pf + "/バックアップ"},
    };
    // The std::string on the right makes this a comparison of the text; two char pointers would be
    // compared as addresses.
    for (const Case& c : cases) EXPECT_EQ(GetSettingText(c.id), c.want) << "id " << c.id;

    // The programs lie next to the running executable, not in the program folder.
    char exe[4096];
    // readlink writes no closing zero byte, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string exeFolder(exe, static_cast<size_t>(n));
    // Cuts at the last slash and drops the slash too, because the expected paths add their own.
    exeFolder.resize(exeFolder.rfind('/'));
    EXPECT_EQ(GetSettingText(kSetEditorProgram), exeFolder + "/Plenar_E");
    EXPECT_EQ(GetSettingText(kSetViewerProgram), exeFolder + "/Plenar_V");
    // The path functions get only a pointer and no size, so the buffer must have the full
    // kSettingPathBytes.
    char buf[kSettingPathBytes];
    GetRestartProgramPath(buf);
    EXPECT_EQ(std::string(buf), exeFolder + "/ReStart.sub");
    GetExecutableFolder(buf);
    EXPECT_EQ(std::string(buf), exeFolder);
    GetProgramFolder(buf);
    EXPECT_EQ(std::string(buf), pf);
    GetIniFilePath(buf);
    EXPECT_EQ(std::string(buf), pf + "/Kestrin.ini");

    // Choosing a notebook rebuilds its three paths.
    SetSettingInt(kSetCurrentNotebook, 42);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 42);
    EXPECT_EQ(GetSettingText(kSetNotebookFolder), pf + "/Data/00042");
    EXPECT_EQ(GetSettingText(kSetNotebookHaikuFile), pf + "/Data/00042/俳句.dat");
    EXPECT_EQ(GetSettingText(kSetNotebookIndexFolder), pf + "/Data/00042/index");

    PathsRecord r;
    // The record is filled from the current settings, so its notebook paths already show 00042.
    // The title file belongs to the notebook, whereas the data version file lies in Data.
    GetPaths(&r);
    EXPECT_EQ(std::string(r.picParts), pf + "/PicParts");
    EXPECT_EQ(std::string(r.oldTime), pf + "/OldTime");
    EXPECT_EQ(std::string(r.dataFolder), pf + "/Data");
    EXPECT_EQ(std::string(r.dataVersion), pf + "/Data/db_dtver.dat");
    EXPECT_EQ(std::string(r.destinations), pf + "/Data/投句先.dat");
    EXPECT_EQ(std::string(r.authors), pf + "/Data/作者.dat");
    EXPECT_EQ(std::string(r.kigo), pf + "/Data/季語.dat");
    EXPECT_EQ(std::string(r.contents), pf + "/Data/目次.dat");
    EXPECT_EQ(r.notebook, 42);
    EXPECT_EQ(std::string(r.notebookFolder), pf + "/Data/00042");
    EXPECT_EQ(std::string(r.haikuFile), pf + "/Data/00042/俳句.dat");
    EXPECT_EQ(std::string(r.titleFile), pf + "/Data/00042/db_title.dat");
    EXPECT_EQ(std::string(r.indexFolder), pf + "/Data/00042/index");
    EXPECT_EQ(std::string(r.autoBackup), pf + "/自動バックアップ");

    Restart();
    // Only the number is stored, as LastFol; the folder is built from it again at the start.
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 42);
    EXPECT_EQ(GetSettingText(kSetNotebookFolder), pf + "/Data/00042");
}

TEST_F(SettingsTest, ValuesSurviveARestart)
{
    ASSERT_EQ(InitSettings(), 0);
    struct IntCase {
        int id;
        int32_t value;
        const char* line;
    };
    // The values differ from the defaults, so a setting that was lost and fell back to its default
    // would be noticed. 90001 fills all five digits of a notebook folder name.
    const IntCase ints[] = {
        {kSetListSortDirection, 1, "UpDown=1"},   {kSetEraDisplay, 0, "Gengo=0"},
        {kSetVerticalView, 0, "Vview=0"},         {kSetImportFileType, 1, "FileType=1"},
        {kSetImportTitleLine, 0, "TitleUmu=0"},   {kSetExportDerived, 0, "HaseiUmu=0"},
        {kSetNotebookSortKey, 4, "Seiretsu=4"},   {kSetNotebookSortDirection, 1, "UpDown=1"},
        {kSetPrintPaper, 3, "yoshi=3"},           {kSetPrintFixedCount, 0, "chkKusu=0"},
        {kSetPrintCount, 12, "kusu=12"},          {kSetPrintSpacing, 7, "gyokan=7"},
        {kSetPrintHeader, 0, "head=0"},           {kSetPrintFooter, 3, "foot=3"},
        {kSetCurrentNotebook, 90001, "LastFol=90001"},
    };
    for (const IntCase& c : ints) SetSettingInt(c.id, c.value);
    struct TextCase {
        int id;
        std::string value;
        const char* line;
    };
    // Only URL and KeyFile are written in quotes. Their values contain "//", which outside quotes
    // would be taken as the start of a comment in the settings file.
    const TextCase texts[] = {
        {kSetListFontName, "ＭＳ ゴシック", "FontName=ＭＳ ゴシック"},
        {kSetUserName, "山田 花子", "MyName=山田 花子"},
        {kSetUserMail, "hanako@example.jp", "MyMail=hanako@example.jp"},
        {kSetImportFileName, "/home/u/句.kt", "FileName=/home/u/句.kt"},
        {kSetLastBackupFolder, "/mnt/usb/表ソ", "LastBackUp=/mnt/usb/表ソ"},
        {kSetPrintFont, "ＭＳ Ｐ明朝", "font=ＭＳ Ｐ明朝"},
        {kSetPrintCaption1, "春の句", "C1st=春の句"},
        {kSetPrintCaption2, "夏の句", "C2nd=夏の句"},
        {kSetInfoUrl, "http://example.jp/info.cgi", "URL=\"http://example.jp/info.cgi\""},
        {kSetUpdateKeyFile, "/opt/鍵//update-key.pem", "KeyFile=\"/opt/鍵//update-key.pem\""},
    };
    for (const TextCase& c : texts) SetSettingText(c.id, c.value.c_str());
    const int32_t checks[12] = {0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1};
    const int32_t margins[4] = {10, 15, 20, 25};
    const int32_t pages[2] = {3, 7};
    // For a list setting the argument points to the numbers, and no count is passed. The array
    // must therefore hold as many as the setting has: twelve checks, four margins, two pages.
    SetSetting(kSetPrintChecks, checks);
    SetSetting(kSetPrintMargins, margins);
    SetSetting(kSetPrintPages, pages);
    // The -1 shows that item numbers keep their sign on the way through the file.
    const int32_t items[3] = {2, -1, 1003};
    SetItemList('?', items, 3);
    SetItemList('I', items, 3);  // ignored

    Restart();
    for (const IntCase& c : ints) {
        EXPECT_EQ(GetSettingInt(c.id), c.value) << "id " << c.id;
        EXPECT_TRUE(IniHas(c.line)) << c.line;
    }
    for (const TextCase& c : texts) {
        EXPECT_EQ(GetSettingText(c.id), c.value) << "id " << c.id;
        EXPECT_TRUE(IniHas(c.line)) << c.line;
    }
    // The first check box is set at every start.
    const int32_t* gotChecks = GetSettingInts(kSetPrintChecks);
    EXPECT_EQ(gotChecks[0], 1);
    EXPECT_TRUE(std::equal(checks + 1, checks + 12, gotChecks + 1));
    // The file still has the 0 that was set. The forced first box exists only in the values in
    // memory.
    EXPECT_TRUE(IniHas("check=0,1,1,0,1,0,0,1,0,0,1,1"));
    EXPECT_TRUE(std::equal(margins, margins + 4, GetSettingInts(kSetPrintMargins)));
    EXPECT_TRUE(std::equal(pages, pages + 2, GetSettingInts(kSetPrintPages)));
    int32_t got[kSettingItemListRoom];
    // The count is asserted before the comparison, because nothing has filled the buffer if the
    // list is missing.
    ASSERT_EQ(GetItemList('?', got), 3);
    EXPECT_TRUE(std::equal(items, items + 3, got));
    EXPECT_EQ(GetItemList('D', got), 0);  // stored empty at start, no default
    EXPECT_EQ(GetItemList('I', got), 0);
    EXPECT_TRUE(IniHas("Items=2,-1,1003"));

    // An empty list replaces the stored one, in both sections.
    SetItemList('D', items, 2);
    // The 'D' list is stored as "Items=2,-1" and the '?' list as "Items=2,-1,1003", so the two
    // line checks at the end can tell them apart.
    Restart();
    ASSERT_EQ(GetItemList('D', got), 2);
    SetItemList('?', items, 0);
    // With a count of 0 there is nothing to read, so a null pointer will do.
    SetItemList('D', nullptr, 0);
    Restart();
    EXPECT_EQ(GetItemList('?', got), 0);
    EXPECT_EQ(GetItemList('D', got), 0);
    EXPECT_FALSE(IniHas("Items=2,-1,1003"));
    EXPECT_FALSE(IniHas("Items=2,-1"));
}

TEST_F(SettingsTest, WindowPlacementChangesOnlyTheFile)
{
    // LastPos has three of its four numbers; the missing height reads as 0.
    WriteIni("[MainFrame]\r\nLastPos=10,20,800\r\nmaximized=1\r\n");
    ASSERT_EQ(InitSettings(), 0);
    // This pointer is kept over the SetSetting below. Reading through it again shows that the
    // values in memory did not move.
    const int32_t* rect = GetSettingInts(kSetWindowRect);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{10, 20, 800, 0}));
    EXPECT_EQ(GetSettingInt(kSetWindowMaximized), 1);

    const int32_t now[4] = {-5, 30, 1024, 768};
    // The new placement goes to the stored keys only. The running program keeps seeing the
    // placement it started with, and the new one counts from the next start.
    SetSetting(kSetWindowRect, now);
    SetSettingInt(kSetWindowMaximized, 0);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{10, 20, 800, 0}));
    EXPECT_EQ(GetSettingInt(kSetWindowMaximized), 1);

    Restart();
    EXPECT_TRUE(IniHas("LastPos=-5,30,1024,768"));
    EXPECT_TRUE(IniHas("maximized=0"));
    // The pointer is fetched anew, since the restart has loaded the values again.
    rect = GetSettingInts(kSetWindowRect);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{-5, 30, 1024, 768}));
}

TEST_F(SettingsTest, ColumnListsAreKeptOnlyWithEighteenWidths)
{
    // A complete order of eighteen numbers. When it is dropped below, the reason is the width list
    // alone: both lists are kept or reset together.
    const std::string colPos = "17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0";
    const std::string resetColumns = "66,352,50,112,172,132,132,132,132,132,132,132,132,72,72,72,72,72";
    const std::string resetColPos = "0,1,4,5,8,13,7,9,14,10,15,11,16,12,17,6,3,2";
    struct Case {
        int widths;
        bool kept;
    };
    // One below, one above, and two far from eighteen: the count must match exactly, and a longer
    // list is not simply cut to size.
    for (const Case c : {Case{18, true}, Case{17, false}, Case{19, false}, Case{1, false}, Case{40, false}}) {
        std::string columns;
        // The widths run 100, 101, 102 and so on, so a kept list ends in 117 at index 17 and
        // cannot be mistaken for the defaults.
        for (int i = 0; i < c.widths; ++i) columns += (i ? "," : "") + std::to_string(100 + i);
        WriteIni("[ListDlg]\r\nColumn=" + columns + "\r\nColPos=" + colPos + "\r\n");
        ASSERT_EQ(InitSettings(), 0);
        const int32_t* w = GetSettingInts(kSetListColumns);
        const int32_t* p = GetSettingInts(kSetListColumnOrder);
        if (c.kept) {
            EXPECT_EQ(w[0], 100);
            EXPECT_EQ(w[17], 117);
            EXPECT_EQ(p[0], 17);
            EXPECT_EQ(p[17], 0);
        } else {
            // The places looked at are ones where the written lists differ from the defaults. At
            // w[17] an eighteen-number list would have 117 instead of 72, and p[5] would be 12
            // instead of 13.
            EXPECT_EQ(w[1], 352) << c.widths;
            EXPECT_EQ(w[17], 72) << c.widths;
            EXPECT_EQ(p[5], 13) << c.widths;
        }
        ASSERT_EQ(FlushSettings(), 0);
        // A list of the wrong length is also replaced in the file, so the next start finds the
        // defaults there.
        EXPECT_TRUE(IniHas("Column=" + (c.kept ? columns : resetColumns))) << c.widths;
        EXPECT_TRUE(IniHas("ColPos=" + (c.kept ? colPos : resetColPos))) << c.widths;
    }

    // A stored width list changed during the run is read again.
    WriteIni("");
    ASSERT_EQ(InitSettings(), 0);
    int32_t widths[kSettingColumns];
    // Exactly kSettingColumns numbers, so the list passes the length rule when it is read again;
    // the last one is 10 * 17 = 170.
    for (int i = 0; i < kSettingColumns; ++i) widths[i] = 10 * i;
    SetSetting(kSetListColumns, widths);
    EXPECT_EQ(GetSettingInts(kSetListColumns)[17], 170);
}

TEST_F(SettingsTest, ListFontSizeMapsTheStoredIndex)
{
    struct Case {
        const char* stored;
        intptr_t size;
    };
    for (const Case c : {Case{"0", 3}, Case{"1", 5}, Case{"2", 7}, Case{"3", 9}, Case{"4", 5}, Case{"-1", 5},
                         Case{"x", 3}, Case{"3,0", 9}}) {
        WriteIni(std::string("[ListDlg]\r\nFontSize=") + c.stored + "\r\n");
        ASSERT_EQ(InitSettings(), 0);
        // The indexes 0 to 3 give 3, 5, 7 and 9, and one outside that range gives 5. Text without
        // a number counts as index 0, hence 3 for "x", and "3,0" is read up to the comma.
        EXPECT_EQ(GetSetting(kSetListFontSize), c.size) << c.stored;
    }
    // SetSetting stores the index, as the option dialog chooses it.
    SetSettingInt(kSetListFontSize, 3);
    EXPECT_EQ(GetSetting(kSetListFontSize), 9);
}

TEST_F(SettingsTest, ColoursAreStoredAsThreeNumbers)
{
    ASSERT_EQ(InitSettings(), 0);
    SetSettingColor(kSetCurrentRowColor, 0x0000FF);  // red 255, green 0, blue 0
    // Written with red first from the lowest byte: 0x56 is 86, 0x34 is 52 and 0x12 is 18. Each
    // number is padded to three places, which gives " 86, 52, 18".
    SetSettingColor(kSetSystemRowColor, 0x123456);
    SetSettingColor(kSetDerivedRowColor, 0xFFFFFF);
    EXPECT_EQ(GetSettingColor(kSetCurrentRowColor), 0x0000FFu);
    EXPECT_EQ(GetSettingColor(kSetSystemRowColor), 0x123456u);
    ASSERT_EQ(FlushSettings(), 0);
    EXPECT_TRUE(IniHas("color1=255,  0,  0"));
    EXPECT_TRUE(IniHas("color2= 86, 52, 18"));
    EXPECT_TRUE(IniHas("color3=255,255,255"));

    // Short and odd values: missing numbers are 0, numbers are taken as bytes.
    WriteIni("[DbcontDlg]\r\ncolor1=10,20\r\ncolor2=256,-1,1\r\n");
    ASSERT_EQ(InitSettings(), 0);
    // 10 is 0x0A in the lowest byte, 20 is 0x14 in the next, and the missing blue is 0.
    EXPECT_EQ(GetSettingColor(kSetCurrentRowColor), 0x00140Au);
    // Only the low eight bits count: 256 becomes 0x00, -1 becomes 0xFF, and 1 stays 0x01 in the
    // top byte.
    EXPECT_EQ(GetSettingColor(kSetSystemRowColor), 0x01FF00u);
}

TEST_F(SettingsTest, InformationAddressLosesOnePairOfQuotes)
{
    struct Case {
        const char* stored;
        const char* got;
    };
    // (An address with "//" outside quotes would lose it as a comment of the
    // settings file, which is why the address is stored quoted.)
    for (const Case c : {Case{"a.jp/x.cgi", "a.jp/x.cgi"}, Case{"\"http://a.jp/x.cgi\"", "http://a.jp/x.cgi"},
                         Case{"\"\"a.jp\"\"", "\"a.jp\""}, Case{"\"\"", ""}}) {
        WriteIni(std::string("[Option]\r\nURL=") + c.stored + "\r\n");
        ASSERT_EQ(InitSettings(), 0);
        EXPECT_STREQ(GetSettingText(kSetInfoUrl), c.got) << c.stored;
    }
    // The caller gives the address without quotes, and the store adds them when it writes. Reading
    // takes one pair off again, so a round trip leaves the address unchanged.
    SetSettingText(kSetInfoUrl, "http://b.jp/y.cgi");
    ASSERT_EQ(FlushSettings(), 0);
    EXPECT_TRUE(IniHas("URL=\"http://b.jp/y.cgi\""));

    // StripQuotes works in place, so it needs a writable array and not a literal. Two quotes are a
    // pair around nothing and leave an empty text.
    char text[] = "\"\"";
    StripQuotes(text);
    EXPECT_STREQ(text, "");
    // A single quote is first and last character at once, but it is not a pair and stays.
    char one[] = "\"";
    StripQuotes(one);
    EXPECT_STREQ(one, "\"");
}

TEST_F(SettingsTest, LongValuesAreCutAndNeverSpill)
{
    // 300 bytes of double-byte characters with a one-byte character in front,
    // so a cut at 255 bytes would split a character.
    std::string longName = "a";
    while (longName.size() < 300) longName += "表";
    // The numbers 1 to 40 are more than the lists here have room for. Each equals its index plus
    // one, so a kept place shows at once which number landed there.
    std::string numbers;
    for (int i = 0; i < 40; ++i) numbers += (i ? "," : "") + std::to_string(i + 1);
    // Exactly eighteen widths, because with any other count both column lists would be reset and
    // the overlong ColPos would never be seen.
    std::string columns;
    for (int i = 0; i < 18; ++i) columns += (i ? "," : "") + std::to_string(50 + i);
    WriteIni("[ListDlg]\r\nFontName=" + longName + "\r\nColumn=" + columns + "\r\nColPos=" + numbers +
             "\r\n[Option]\r\nMyName=" + longName + "\r\nMyMail=" + longName + "\r\nLastBackUp=" + longName +
             longName + "\r\n[PrinterDlg]\r\ncheck=" + numbers + "\r\nradio=" + numbers + "\r\nmargin=" + numbers +
             "\r\npage=" + numbers + "\r\n1st2nd=" + numbers + "\r\nC1st=" + longName + "\r\nC2nd=" + longName +
             "\r\nhead=7\r\n");
    ASSERT_EQ(InitSettings(), 0);

    // The limit is the greatest length in bytes, without the closing zero byte. The folder may be
    // longer than the names, and the captions are much shorter.
    struct Case {
        int id;
        size_t limit;
    };
    for (const Case c : {Case{kSetListFontName, 255}, Case{kSetUserName, 255}, Case{kSetUserMail, 255},
                         Case{kSetLastBackupFolder, 259}, Case{kSetPrintCaption1, 63}, Case{kSetPrintCaption2, 63}}) {
        const std::string got = GetSettingText(c.id);
        EXPECT_LE(got.size(), c.limit) << "id " << c.id;
        // At most one byte may be left unused, which is what giving up half of a two-byte
        // character costs.
        EXPECT_GT(got.size(), c.limit - 2) << "id " << c.id;
        // One single byte and then pairs make an odd length as long as the characters are whole,
        // for example 1 + 2 * 127 = 255.
        EXPECT_EQ(got.size() % 2, 1u) << "a character was split, id " << c.id;
        EXPECT_EQ(got, longName.substr(0, got.size())) << "id " << c.id;
    }
    // Lists keep their first numbers; their neighbours are untouched.
    const int32_t* colPos = GetSettingInts(kSetListColumnOrder);
    EXPECT_EQ(colPos[0], 1);
    // The order list is filled to its full room, which is checked at its last place: index
    // kSettingColumnRoom - 1 holds the number kSettingColumnRoom.
    EXPECT_EQ(colPos[kSettingColumnRoom - 1], kSettingColumnRoom);
    EXPECT_EQ(GetSettingInts(kSetListColumns)[0], 50);
    EXPECT_EQ(GetSettingInts(kSetListColumns)[17], 67);
    EXPECT_EQ(GetSettingInts(kSetPrintChecks)[11], 12);
    EXPECT_EQ(GetSettingInts(kSetPrintChoices)[2], 3);
    EXPECT_EQ(GetSettingInts(kSetPrintMargins)[3], 4);
    EXPECT_EQ(GetSettingInts(kSetPrintPages)[1], 2);
    EXPECT_EQ(GetSettingInts(kSetPrintFlags)[1], 2);
    // 7 is not the default of this setting, so reading it back shows that the overlong lists
    // before it in the section did not run over it.
    EXPECT_EQ(GetSettingInt(kSetPrintHeader), 7);
}

TEST_F(SettingsTest, AllZeroChecksStillStartWithTheFirstBoxSet)
{
    WriteIni("[PrinterDlg]\r\ncheck=0,0,0,0,0,0,0,0,0,0,0,0\r\n");
    ASSERT_EQ(InitSettings(), 0);
    // The first box reads as set although the file says 0, and the flush below must not carry that
    // 1 into the file.
    EXPECT_EQ(GetSettingInts(kSetPrintChecks)[0], 1);
    ASSERT_EQ(FlushSettings(), 0);
    EXPECT_TRUE(IniHas("check=0,0,0,0,0,0,0,0,0,0,0,0"));
}

TEST_F(SettingsTest, TitleFromTheVersionFile)
{
    struct Case {
        int major, minor, patch, stage, build;
        const char* title;
    };
    // The major number is padded with a blank to two places, the others with a zero, so 1, 2, 3
    // gives " 1.02.03". Test and beta versions add their mark and a two-digit build number; the
    // release title shows no build and ends in an extra blank.
    const Case cases[] = {
        {12, 34, 56, kStageRelease, 0, "Kestrin  ( version 12.34.56 ) "},
        {1, 2, 3, kStageTest, 7, "Kestrin  ( version  1.02.03.試07 )"},
        {1, 2, 3, kStageBeta, 12, "Kestrin  ( version  1.02.03.β12 )"},
    };
    for (const Case& c : cases) {
        // The title is made during InitSettings, so the version file must be replaced before it.
        ASSERT_EQ(MakeVersionFile("version.dat", c.major, c.minor, c.patch, c.stage, c.build), 0);
        ASSERT_EQ(InitSettings(), 0);
        EXPECT_STREQ(GetSettingText(kSetTitle), c.title);
        OptionParams p;
        LoadOptionParams(&p);
        EXPECT_STREQ(p.title, c.title);
    }
    unlink("version.dat");
    // A missing version file is reported by the result 1, but it does not stop the start: the
    // title is empty and the paths are still built.
    EXPECT_EQ(InitSettings(), 1);
    EXPECT_STREQ(GetSettingText(kSetTitle), "");
    EXPECT_EQ(GetSettingText(kSetDataFolder), dir.path() + "/Data");  // the rest is there
}

TEST_F(SettingsTest, OptionRecord)
{
    ASSERT_EQ(InitSettings(), 0);
    // Fixed colours in place of those of the system, so that the expected values do not depend on
    // the machine.
    SetSystemColorSource([](uint32_t* text, uint32_t* window) {
        *text = 0x102030;
        *window = 0xF0E0D0;
    });
    OptionParams p;
    LoadOptionParams(&p);
    // Taken out straight after the load, so the second record below is read without a source and
    // gets black text on white.
    SetSystemColorSource(nullptr);
    EXPECT_STREQ(p.normalFont, "ＭＳ 明朝");
    EXPECT_STREQ(p.verticalFont, "@ＭＳ 明朝");
    EXPECT_EQ(p.screenText, 0x102030u);
    EXPECT_EQ(p.screenBack, 0xF0E0D0u);
    EXPECT_EQ(p.layoutMode, 1);
    EXPECT_EQ(p.calendarText, 0xFFFFFFu);
    // The stored 128, 64, 64 with red in the lowest byte: 0x80, 0x40, 0x40 makes 0x404080.
    EXPECT_EQ(p.calendarBack, 0x404080u);
    EXPECT_EQ(p.eraFlag, 1);
    EXPECT_EQ(p.startWindowFlag, 0);  // this reader's default, stored first
    EXPECT_EQ(p.autoBackupFlag, 1);
    // The record reader came first and stored its 0, so GetSetting finds a value and its own
    // default of 1 no longer applies.
    EXPECT_EQ(GetSettingInt(kSetStartInputWindow), 0);

    std::strcpy(p.normalFont, "ＭＳ ゴシック");
    std::strcpy(p.verticalFont, "@ＭＳ ゴシック");
    p.layoutMode = 0;
    p.calendarText = 0x000000;
    p.calendarBack = 0x0000FF;
    p.eraFlag = 0;
    p.startWindowFlag = 1;
    p.autoBackupFlag = 0;
    SaveOptionParams(&p);
    Restart();
    EXPECT_TRUE(IniHas("KoyomiBackCol=255,  0,  0"));
    EXPECT_TRUE(IniHas("KoyomiTextCol=  0,  0,  0"));
    OptionParams q;
    LoadOptionParams(&q);
    EXPECT_STREQ(q.normalFont, "ＭＳ ゴシック");
    EXPECT_STREQ(q.verticalFont, "@ＭＳ ゴシック");
    // The screen colours do not come back from the saved record. They are asked for at each load,
    // and with no source they are black and white.
    EXPECT_EQ(q.screenText, 0x000000u);
    EXPECT_EQ(q.screenBack, 0xFFFFFFu);
    EXPECT_EQ(q.layoutMode, 0);
    EXPECT_EQ(q.calendarText, 0x000000u);
    EXPECT_EQ(q.calendarBack, 0x0000FFu);
    EXPECT_EQ(q.eraFlag, 0);
    EXPECT_EQ(q.startWindowFlag, 1);
    EXPECT_EQ(q.autoBackupFlag, 0);
    // The record and the single setting share the stored Gengo value, so saving the record changes
    // what GetSetting gives.
    EXPECT_EQ(GetSettingInt(kSetEraDisplay), 0);
}

TEST_F(SettingsTest, WorkerThreadsReadWithoutStoringDefaults)
{
    ASSERT_EQ(InitSettings(), 0);
    // A start value that no read of this setting gives, so a thread that never ran would be
    // noticed.
    intptr_t era = -1;
    std::string data, font;
    // The thread only gathers values, and copies the texts into strings of the test. The checks
    // wait until after the join, when nothing else touches them.
    std::thread worker([&] {
        era = GetSetting(kSetEraDisplay);
        data = GetSettingText(kSetDataFolder);
        font = GetSettingText(kSetListFontName);
    });
    worker.join();
    EXPECT_EQ(era, 1);
    EXPECT_EQ(data, dir.path() + "/Data");
    EXPECT_EQ(font, "ＭＳ 明朝");
    ASSERT_EQ(FlushSettings(), 0);
    // The same reads on the main thread would have stored Gengo=1. From a worker the default is
    // handed back but the file gets no new key.
    EXPECT_EQ(Ini().find("Gengo="), std::string::npos);
    EXPECT_EQ(Ini().find("FontName="), std::string::npos);

    // A stored value is what the worker sees.
    SetSettingInt(kSetEraDisplay, 0);
    std::thread second([&] { era = GetSetting(kSetEraDisplay); });
    second.join();
    EXPECT_EQ(era, 0);

    // Many readers while the main thread changes the value.
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const intptr_t v = GetSetting(kSetEraDisplay);
                // A reader may see the old or the new value at any moment, but only 0 and 1 are
                // ever stored. Anything else would be a value caught half changed.
                if (v != 0 && v != 1) ++bad;
            }
        });
    }
    // The main thread does all the writing while the four readers run, switching between 0 and 1.
    for (int i = 0; i < 2000; ++i) SetSettingInt(kSetEraDisplay, i & 1);
    // The readers use the counter by reference, so they must have ended before it is read and
    // before the test leaves its scope.
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
