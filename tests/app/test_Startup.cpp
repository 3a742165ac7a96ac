// Kestrin's start-up checks in a temporary program folder with a message
// sink: the version file missing, the update lock present, the data-version
// file missing, unreadable or unwritable, the notebook list that cannot
// make its first notebook, an empty data folder, a stale current notebook;
// then opening the notebook: the free-space question at its boundary, a
// damaged notebook giving way to another one or, with none that opens,
// offering the data restore and closing the window without saving, a
// damaged author file that stops no notebook, the re-index of a marked
// notebook with its save, the rebuild of a damaged index with its save,
// the update of haiku saved awaiting the index with its save (and the open
// that goes on when it fails), and a failed later open that leaves nothing
// to be saved into either notebook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "AppTestSupport.h"
#include "app/Commands.h"
#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "app/SyousaiDlg.h"
#include "base/color/ColorCombo.h"
#include "childdlg/ExchangeFileDlg.h"
#include "childdlg/ImportDlg.h"
#include "childdlg/OptionDlg.h"
#include "base/color/ColorEdit.h"
#include "childdlg/RestoreDlg.h"
#include "data/sd_sakusya.h"
#include "base/color/SpreadList.h"
#include "data/ListFilter.h"
#include "data/NotebookSearch.h"
#include "data/SD_honbun.h"
#include "data/SD_import.h"
#include "base/core/MemPool.h"
#include "platform/fs/FaultSeam.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/ui/QtTranslation.h"
#include "support/FakeProgressWindow.h"
#include "support/qt/GuiTest.h"
#include "support/qt/GuiTestBase.h"

using namespace apptest;
namespace fs = std::filesystem;
using pfs::fault::Op;
using testsupport::processEvents;

namespace {

constexpr uint64_t kMiB50 = 50ull * 1024 * 1024;

class StartupTest : public testsupport::GuiTestBase {
public:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        ResetListColumns();
    }
    void TearDown() override
    {
        pfs::fault::reset();
        if (app) app->ExitInstance();
        app.reset();
        SD_honbun_table()->Create();
        SD_honbun_clearall();
        SD_honbun_setchanged(0);
        folder.reset();
    }
    void Folder(bool withVersion = true, bool withData = true)
    {
        folder = std::make_unique<ProgramFolder>(withVersion, withData);
        folder->dir.write("run/.keep", "");
    }
    bool Start(bool inputAtStart = false)
    {
        // No input dialog at start unless asked (the shipped option opens one).
        OptionParams options{};
        LoadOptionParams(&options);
        options.startWindowFlag = inputAtStart ? 1 : 0;
        SaveOptionParams(&options);
        FlushSettings();
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        const bool ok = app->InitInstance();
        processEvents(10);
        return ok;
    }
    std::string Read(const char* name) const { return folder->dir.read(name); }

    ScriptedSink sink;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<CKestrinApp> app;
};

TEST_F(StartupTest, EachFailingCheckShowsItsMessageAndEnds)
{
    struct Case {
        const char* name;
        std::function<void(StartupTest&)> prepare;
        int step;
        const char* text;
    } cases[] = {
        {"no version file", [](StartupTest& t) { t.Folder(false); }, kStartupVersionFile,
         "プログラムのバージョン取得に失敗しました。\nプログラムが破損している可能性があります。\nＣＤ－ＲＯＭを用いてプログラムを再導入して下さい。"},
        {"damaged version file",
         [](StartupTest& t) {
             t.Folder();
             t.folder->dir.write("version.dat", "not a version file");
             InitSettings();
         },
         kStartupVersionFile, "プログラムのバージョン取得に失敗しました。"},
        {"update lock",
         [](StartupTest& t) {
             t.Folder();
             t.folder->dir.write("RLK.DAT", "");
         },
         kStartupUpdateLock,
         "正しい手順でプログラムの更新が行われていない可能性があります。\nプログラムが破損している可能性があります。\nＣＤ－ＲＯＭを用いてプログラムを再導入して下さい。"},
        {"unreadable data version",
         [](StartupTest& t) {
             t.Folder();
             fs::create_directories(t.folder->Path("Data/db_dtver.dat"));
         },
         kStartupDataVersionRead, "データバージョンファイルの読み込みに失敗しました。\nエラーコードは[-1]です。"},
        {"unwritable data version",
         [](StartupTest& t) {
             t.Folder();
             pfs::fault::failAt(Op::Write, 1, ENOSPC, -1);
         },
         kStartupDataVersionWrite, "データバージョンファイルの作成に失敗しました。\nエラーコードは[-2]です。"},
        {"first notebook cannot be made",
         [](StartupTest& t) {
             t.Folder();
             t.folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
             pfs::fault::failAt(Op::MakeDir, 1, EACCES, -1);
         },
         kStartupNotebookList,
         "俳句帳を格納するフォルダの作成に失敗しました。\n本プログラムを格納したディスクは書き込み可能でしょうか。\n原因を確認してプログラムを再起動して下さい。"},
    };
    for (const Case& c : cases) {
        sink.seen.clear();
        c.prepare(*this);
        EXPECT_FALSE(Start()) << c.name;
        pfs::fault::reset();
        EXPECT_EQ(app->StartupStepReached(), c.step) << c.name;
        EXPECT_EQ(app->MainFrame(), nullptr) << c.name;
        ASSERT_EQ(sink.seen.size(), 1u) << c.name;
        EXPECT_EQ(sink.seen[0].text.rfind(c.text, 0), 0u) << c.name;
        EXPECT_EQ(sink.seen[0].kind, kMsgExclamation);
        EXPECT_EQ(sink.seen[0].buttons, 1);
        EXPECT_EQ(sink.seen[0].captions[2], std::string("確認(&X)"));
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

TEST_F(StartupTest, OlderNotebooksAreConvertedOrRefused)
{
    // A notebook of data version 0.11 is converted before it opens.
    Folder();
    MakeNotebook(0, "古い俳句帳", ClassicHaiku());
    folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.11");
    folder->dir.write("Data/00000/db_dtver.dat", "ZORIVID Ver 0.11");
    ASSERT_TRUE(Start()) << sink.LastText();
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(Read("Data/db_dtver.dat"), "ZORIVID Ver 0.12");
    EXPECT_EQ(Read("Data/00000/db_dtver.dat"), "ZORIVID Ver 0.12");
    EXPECT_EQ(app->MainFrame()->View()->List()->Grid()->GetItemCount(), 20);
    app->ExitInstance();
    app.reset();
    folder.reset();

    // 0.10 is refused: the start ends with the conversion message.
    Folder();
    MakeNotebook(0, "もっと古い俳句帳", ClassicHaiku());
    folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.10");
    folder->dir.write("Data/00000/db_dtver.dat", "ZORIVID Ver 0.10");
    EXPECT_FALSE(Start());
    EXPECT_EQ(app->StartupStepReached(), kStartupConversion);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text,
              std::string("データコンバートに失敗しました。\nエラーコードは[-99]です。\nプログラムのバージョンが古いようです。\n"
                          "最新のプログラムを入手して再インストールして下さい。"));
}

TEST_F(StartupTest, TheLockStopsEveryStartUntilItIsRemoved)
{
    Folder();
    folder->dir.write("RLK.DAT", "");
    EXPECT_FALSE(Start());
    app->ExitInstance();
    EXPECT_FALSE(Start());
    app->ExitInstance();
    fs::remove(folder->Path("RLK.DAT"));
    EXPECT_TRUE(Start());
    EXPECT_EQ(sink.seen.size(), 2u);
}

TEST_F(StartupTest, AnEmptyDataFolderStartsWithTheFirstNotebook)
{
    Folder();
    ASSERT_TRUE(Start()) << sink.LastText();
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(Read("Data/db_dtver.dat"), "ZORIVID Ver 0.12");
    EXPECT_TRUE(fs::exists(folder->Path("Data/00000/db_title.dat")));
    EXPECT_EQ(Read("Data/00000/db_title.dat").substr(0, 10), std::string("折々の句#!"));
    EXPECT_TRUE(app->MainFrame()->windowTitle().contains(QStringLiteral(u" - 折々の句  【")));
    EXPECT_EQ(app->MainFrame()->View()->List()->Grid()->GetItemCount(), 0);
}

// The start tells Qt's file dialogs the own exchange format's extension:
// the writer opens the text import from the menu, chooses 全ファイル(*.*)
// in its file dialog and reads his exported notebook as "Kestrin形式", as
// the export's dialog names it.
TEST_F(StartupTest, TheStartNamesTheOwnFormatInFileDialogs)
{
    Folder();
    ui::SetOwnFormatSuffix(QString());  // nothing known before the start
    ASSERT_TRUE(Start()) << sink.LastText();
    ASSERT_TRUE(ui::InstallQtTranslation());
    std::string exchange;
    ASSERT_TRUE(pfs::toNative(GetSettingText(kSetExchangeFolder), exchange));
    fs::create_directories(exchange);
    for (const char8_t* name : {u8"/名句の手帖.kt", u8"/句帳.csv"})
        std::ofstream(exchange + reinterpret_cast<const char*>(name)) << "x";
    FileChooserSink* scripted = SetFileChooserSink(nullptr);
    bool listed = false;
    std::map<QString, testsupport::FileDialogType> types;
    testsupport::onNextModal<CImportDlg>([&](CImportDlg* import) {
        testsupport::onNextModal<QFileDialog>([&](QFileDialog* d) {
            auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            if (combo) {
                combo->setFocus();
                QTest::keyClick(combo, Qt::Key_Down);
                listed = combo->currentIndex() == 1 && testsupport::fileDialogTypes(d, 2, types);
            }
            d->reject();
        });
        import->SetFormat(1);
        import->OnChooseFile();
        import->reject();
    });
    app->MainFrame()->View()->OnCommand(ID_NOTEBOOK_IMPORT);
    SetFileChooserSink(scripted);
    ASSERT_TRUE(listed);
    EXPECT_EQ(types[QStringLiteral(u"名句の手帖.kt")].shown.toStdString(), reinterpret_cast<const char*>(u8"Kestrin形式"));
    EXPECT_EQ(types[QStringLiteral(u"句帳.csv")].shown.toStdString(), reinterpret_cast<const char*>(u8"テキスト形式"));
}

TEST_F(StartupTest, AProgramFolderWithoutDataFolderGetsOne)
{
    Folder(true, false);
    ASSERT_TRUE(Start()) << sink.LastText();
    EXPECT_EQ(Read("Data/db_dtver.dat"), "ZORIVID Ver 0.12");
    EXPECT_TRUE(fs::is_directory(folder->Path("Data/00000")));
}

TEST_F(StartupTest, AStaleCurrentNotebookIsReplacedByTheFirstOfTheList)
{
    Folder();
    MakeNotebook(3, "三番の俳句帳", ClassicHaiku());
    MakeNotebook(5, "五番の俳句帳", {});
    SetSettingInt(kSetCurrentNotebook, 7);
    FlushSettings();
    InitSettings();
    ASSERT_TRUE(Start()) << sink.LastText();
    int32_t first = -1;
    GetNotebookAttr(&first, 0, kNotebookAttrNumber, sizeof first);
    EXPECT_TRUE(first == 3 || first == 5);
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), first);
    // The choice is kept at exit.
    app->MainFrame()->close();
    processEvents();
    InitSettings();
    EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), first);
}

// Acts on every restore dialog that opens while it lives (by default 中止),
// and counts them.
class RestoreDialogWatch {
public:
    explicit RestoreDialogWatch(std::function<void(CRestoreDlg*)> act = {}) : act_(std::move(act))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<CRestoreDlg*>(QApplication::activeModalWidget());
            if (!dlg || dlg == last_) return;
            last_ = dlg;
            ++opened;
            if (act_) act_(dlg);
            if (dlg->isVisible()) dlg->reject();
        });
        timer_.start();
    }
    int opened = 0;

private:
    std::function<void(CRestoreDlg*)> act_;
    CRestoreDlg* last_ = nullptr;
    QTimer timer_;
};

// A notebook that does not open at start and no other one that does: after
// the message the data restore is offered; 中止 there closes the window
// without saving.
TEST_F(StartupTest, ADamagedNotebookClosesTheWindowWithoutSaving)
{
    struct Case {
        const char* file;  // relative to the data folder, or null: the haiku file
        const char* text;
    } cases[] = {
        {nullptr, "俳句データ本文の読み取りに失敗しました。\nエラーコードは[5001]です。\n"
                  "管理メニューの「データ復元」で、以前の\nデータに戻して下さい。"},
        {"/投句先.dat", "句会／投句情報の読み取りに失敗しました。\nエラーコードは[500"},
    };
    for (const Case& c : cases) {
        Folder();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        // Paths are CP932: written through the file layer.
        const std::string path = c.file ? std::string(GetSettingText(kSetDataFolder)) + c.file
                                        : std::string(GetSettingText(kSetNotebookHaikuFile));
        ASSERT_TRUE(pfs::writeFile(path, "not a record table, not an index"));
        folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
        fs::copy(folder->Path("Data"), folder->Path("before"), fs::copy_options::recursive);
        sink.seen.clear();

        RestoreDialogWatch restore;
        EXPECT_TRUE(Start());  // the window comes up, then closes at once
        EXPECT_EQ(restore.opened, 1);
        ASSERT_EQ(sink.seen.size(), 1u) << c.text;
        EXPECT_EQ(sink.seen.back().text.rfind(c.text, 0), 0u) << sink.LastText();
        ASSERT_TRUE(testsupport::waitFor([&] { return !app->MainFrame()->isVisible(); }));
        EXPECT_EQ(sink.seen.size(), 1u);  // no save question
        EXPECT_FALSE(app->MainFrame()->Saver().SaveEnabled());
        // Nothing saved, no backup made.
        EXPECT_EQ(DiffFolders(folder->Path("before"), folder->Path("Data")), "");
        EXPECT_FALSE(fs::exists(fs::path(folder->dir.path()) / fs::path(u8"自動バックアップ")));
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

// Closes every haiku input dialog that opens while it lives, and counts them.
class InputDialogWatch {
public:
    InputDialogWatch()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dlg = qobject_cast<CSyousaiDlg*>(QApplication::activeModalWidget())) {
                ++opened;
                dlg->reject();
            }
        });
        timer_.start();
    }
    int opened = 0;

private:
    QTimer timer_;
};

// A stored notebook that cannot be opened at start: after its message the
// first other notebook of the list opens, with saving on, and becomes the
// current one; with no other notebook, or another that fails too, the
// data restore is offered and, cancelled, the window closes as before;
// after "中止" at the low-space question, the first notebook's or the other
// one's, the window closes without it.
// The input dialog of the start never opens over a notebook that failed.
TEST_F(StartupTest, AFailedNotebookAtStartGivesWayToAnother)
{
    const struct Case {
        const char* what;
        bool other;               // a notebook 1 besides the damaged notebook 0
        bool otherDamaged;        // ... that does not open either
        std::vector<int> answers; // little free space: the answers to the messages in turn
        bool opens;               // the program goes on with notebook 1
        int restores;             // restore dialogs offered
        size_t messages;          // messages shown
    } kCases[] = {
        {"damaged, another notebook", true, false, {}, true, 0, 1},
        {"damaged, no other notebook", false, false, {}, false, 1, 1},
        {"damaged, another damaged notebook", true, true, {}, false, 1, 2},
        {"中止 at low space", true, false, {2}, false, 0, 1},
        // 続行, 確認 at the damaged notebook's message, 中止 at notebook 1's
        // low-space question.
        {"続行 at low space, then 中止 at the other notebook's", true, false, {1, 2, 2}, false, 0, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Folder();
        MakeNotebook(0, "壊れた俳句帳", ClassicHaiku());
        ASSERT_TRUE(pfs::writeFile(GetSettingText(kSetNotebookHaikuFile), "not a record table"));
        if (c.other) MakeNotebook(1, "無事な俳句帳", {ClassicHaiku()[0], ClassicHaiku()[3]});
        if (c.otherDamaged) {
            ASSERT_TRUE(pfs::writeFile(GetSettingText(kSetNotebookHaikuFile), "not a record table"));
        }
        SetSettingInt(kSetCurrentNotebook, 0);
        folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
        fs::copy(folder->Path("Data"), folder->Path("before"), fs::copy_options::recursive);
        sink.seen.clear();
        const bool lowSpace = !c.answers.empty();
        if (lowSpace) {
            pfs::fault::setFreeSpace(1024);
            sink.answers.assign(c.answers.begin(), c.answers.end());
        }
        InputDialogWatch watch;
        RestoreDialogWatch restore;
        EXPECT_TRUE(Start(true));
        pfs::fault::reset();
        CMainFrame* frame = app->MainFrame();
        testsupport::pumpEvents(300);
        EXPECT_EQ(watch.opened, 0);
        EXPECT_EQ(restore.opened, c.restores);
        EXPECT_EQ(sink.seen.size(), c.messages);
        EXPECT_EQ(sink.seen.empty() ? std::string::npos : sink.seen[0].text.rfind(lowSpace ? "ディスクの残量が不足しています。"
                                                     : "俳句データ本文の読み取りに失敗しました。",
                                          0),
                  0u)
            << sink.LastText();
        if (lowSpace) {
            EXPECT_EQ(sink.seen.back().text.rfind("ディスクの残量が不足しています。", 0), 0u) << sink.LastText();
        }
        if (c.opens) {
            EXPECT_TRUE(frame->isVisible());
            EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 1);
            EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral(u" - 無事な俳句帳  【")));
            EXPECT_EQ(frame->View()->List()->Grid()->GetItemCount(), 2);
            EXPECT_TRUE(frame->Saver().SaveEnabled());
            EXPECT_FALSE(frame->Saver().NotebookUnloaded());
            frame->resize(1024, 600);
            processEvents();
            EXPECT_FALSE(testsupport::saveGrab(frame, "kestrin-start-after-a-damaged-notebook").empty());
            // A change is saved into notebook 1; notebook 0 stays as it was.
            EXPECT_EQ(SD_honbun_get(0), 0);
            EXPECT_EQ(SD_honbun_kosin(kSetFieldMemo, "書き足した"), 0);
            EXPECT_EQ(SD_honbun_set(0, nullptr), 0);
            EXPECT_EQ(frame->SaveIfModified(1, kSaveWithoutQuestion), kSaveOk);
            EXPECT_EQ(DiffFolders(folder->Path("before/00000"), folder->Path("Data/00000")), "");
            EXPECT_NE(DiffFolders(folder->Path("before/00001"), folder->Path("Data/00001")), "");
            // Kept for the next start.
            frame->close();
            processEvents();
            InitSettings();
            EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 1);
        } else {
            EXPECT_TRUE(testsupport::waitFor([&] { return !frame->isVisible(); }));
            EXPECT_EQ(sink.seen.size(), c.messages);
            EXPECT_FALSE(frame->Saver().SaveEnabled());
            EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0);
            EXPECT_EQ(DiffFolders(folder->Path("before"), folder->Path("Data")), "");
        }
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

// A first start from an empty program folder and its close store none of
// the face settings: the list draws with the installed face that stands for
// the built-in default and the option dialog's font boxes show it selected,
// at the first start and at the next one alike.
TEST_F(StartupTest, AFirstStartStoresNoDefaultFace)
{
    Folder();
    const std::string face = textqt::installedFamilyCp932("ＭＳ 明朝");
    ASSERT_FALSE(face.empty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "second start" : "first start");
        InputDialogWatch watch;  // the shipped option opens the input dialog: closed
        app = std::make_unique<CKestrinApp>(QString::fromStdString(folder->Path("run")));
        ASSERT_TRUE(app->InitInstance()) << sink.LastText();
        CMainFrame* frame = app->MainFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(testsupport::waitFor([&] { return watch.opened == 1; }));
        EXPECT_EQ(frame->View()->List()->Grid()->GetFontFace(), face);
        EXPECT_EQ(GetSettingText(kSetPrintFont), face);
        {
            COptionDlg options(frame);
            EXPECT_EQ(options.ListFontCombo()->GetWindowText(), face);
            EXPECT_GE(options.ListFontCombo()->GetCurSel(), 0);
            EXPECT_EQ(options.VerticalFontCombo()->GetWindowText(), "@" + face);
            EXPECT_GE(options.VerticalFontCombo()->GetCurSel(), 0);
            if (round == 0) {
                options.show();
                processEvents();
                EXPECT_FALSE(testsupport::saveGrab(&options, "kestrin-first-start-options").empty());
            }
        }
        frame->close();
        processEvents();
        app->ExitInstance();
        app.reset();
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
        const std::string ini = Read("Kestrin.ini");
        EXPECT_NE(ini.find("[ListDlg]"), std::string::npos);  // the close wrote the file
        for (const char* key : {"\nFontName=", "\nfont=", "\nNormalFont=", "\nKuTateFont="})
            EXPECT_EQ(ini.find(key), std::string::npos) << key + 1;
    }
}

// The data restore the messages name, reached at a start where no
// notebook opens: a restore from a backup folder puts the backup's data in
// place, the program closes without saving, the restart program is started
// once, and the next start opens the restored notebook.
TEST_F(StartupTest, TheRestoreIsOfferedWhenNoNotebookOpens)
{
    Folder();
    MakeNotebook(0, "名句の手帖", ClassicHaiku());
    folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
    fs::create_directories(folder->Path("backup"));
    fs::copy(folder->Path("Data"), folder->Path("backup/KestrinBK"), fs::copy_options::recursive);
    ASSERT_TRUE(pfs::writeFile(GetSettingText(kSetNotebookHaikuFile), "not a record table"));
    // The restore's copy reports to a progress window of its own.
    testsupport::InstalledFakeProgress progress;
    std::vector<std::vector<std::string>> starts;
    SetRestartStarter([&starts](const std::vector<std::string>& argv) {
        starts.push_back(argv);
        return 0;
    });
    const std::string backup = folder->Path("backup");
    int result = -1;
    RestoreDialogWatch restore([&](CRestoreDlg* dlg) {
        dlg->FolderEdit()->SetWindowText(backup);
        EXPECT_FALSE(testsupport::saveGrab(dlg, "kestrin-restore-offered-at-start").empty());
        result = dlg->OnOK();
    });
    sink.answers = {2, 1};  // the read message; はい to the restore
    EXPECT_TRUE(Start());
    SetRestartStarter(nullptr);
    EXPECT_EQ(restore.opened, 1);
    EXPECT_EQ(result, 0) << sink.LastText();
    CMainFrame* frame = app->MainFrame();
    ASSERT_TRUE(testsupport::waitFor([&] { return !frame->isVisible(); }));
    EXPECT_EQ(starts.size(), 1u);
    ASSERT_EQ(sink.seen.size(), 3u);  // the read message, the restore's question and notice
    EXPECT_EQ(sink.seen[0].text.rfind("俳句データ本文の読み取りに失敗しました。", 0), 0u);
    EXPECT_EQ(sink.seen[2].text, std::string("俳句データの復元が終了しました。\n"));
    EXPECT_EQ(DiffFolders(folder->Path("Data"), folder->Path("backup/KestrinBK")), "");
    EXPECT_FALSE(pfs::exists(GetSettingText(kSetAutoBackupFolder)));
    app->ExitInstance();
    app.reset();

    // The next start, as the restart program makes it, opens the backup's
    // notebook.
    sink.seen.clear();
    RestoreDialogWatch none;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    EXPECT_EQ(none.opened, 0);
    EXPECT_TRUE(app->MainFrame()->isVisible());
    EXPECT_EQ(app->MainFrame()->View()->List()->Grid()->GetItemCount(), 20);
    EXPECT_TRUE(app->MainFrame()->Saver().SaveEnabled());
}

// A damaged author file, of another notebook or of the open one, stops no
// notebook from opening: the merged list holds the other notebooks'
// authors, and one change and save of the damaged notebook brings its
// authors back.
TEST_F(StartupTest, ADamagedAuthorFileStopsNoNotebook)
{
    auto authors = [] {
        std::vector<std::string> out;
        for (int32_t row = 0; row < int32_t(SD_sakusya_info(5)); ++row) {
            std::string name;
            if (SD_sakusya_get(row) == 0 && SD_sakusya_naiyo(name, 0) == 0) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<std::string> ofZero = {Cp("与謝蕪村"), Cp("小林一茶"), Cp("山田花子"), Cp("松尾芭蕉"),
                                             Cp("正岡子規"), Cp("高浜虚子")};
    const std::vector<std::string> ofOne = {Cp("種田山頭火")};
    for (int32_t damaged : {1, 0}) {
        SCOPED_TRACE(damaged == 0 ? "the open notebook's" : "another notebook's");
        Folder();
        std::vector<FixtureHaiku> one = {ClassicHaiku()[3]};
        one[0].author = "種田山頭火";
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        MakeNotebook(1, "旅の句", one);
        // Each notebook's author file, as its save writes it.
        for (int32_t number : {0, 1}) {
            SetSettingInt(kSetCurrentNotebook, number);
            ASSERT_EQ(SD_honbun_load(), 0);
            ASSERT_EQ(SD_sakusya_save(number), 0);
        }
        SetSettingInt(kSetCurrentNotebook, damaged);
        ASSERT_TRUE(pfs::writeFile(std::string(GetSettingText(kSetNotebookFolder)) + "/" + GetSettingText(kSetNameAuthors),
                                   "not a record table"));
        SetSettingInt(kSetCurrentNotebook, 0);
        sink.seen.clear();
        RestoreDialogWatch restore;
        ASSERT_TRUE(Start());
        CMainFrame* frame = app->MainFrame();
        testsupport::pumpEvents(100);
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
        EXPECT_EQ(restore.opened, 0);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(frame->View()->List()->Grid()->GetItemCount(), 20);
        EXPECT_EQ(authors(), sorted(damaged == 0 ? ofOne : ofZero));

        // The damaged notebook changed and saved: its file is written anew.
        SetSettingInt(kSetCurrentNotebook, damaged);
        ASSERT_EQ(frame->View()->OpenCurrentNotebook(), 1);
        ASSERT_EQ(SD_honbun_get(0), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldMemo, "書き足した"), 0);
        ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
        frame->View()->AfterEdit(0);
        ASSERT_EQ(frame->SaveIfModified(1, kSaveWithoutQuestion), kSaveOk);
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(frame->View()->OpenCurrentNotebook(), 1);
        std::vector<std::string> all = ofZero;
        all.insert(all.end(), ofOne.begin(), ofOne.end());
        EXPECT_EQ(authors(), sorted(all));
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

TEST_F(StartupTest, LowDiskSpaceQuestion)
{
    struct Case {
        uint64_t free;
        int answer;  // -1: no question expected
        bool open;
        bool saving;
    } cases[] = {
        {kMiB50, -1, true, true},
        {kMiB50 - 1, 1, true, false},   // "続行": opens, nothing is saved
        {kMiB50 - 1, 2, false, false},  // "中止": the window closes
    };
    for (const Case& c : cases) {
        Folder();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        SetSettingInt(kSetCurrentNotebook, 0);
        sink.seen.clear();
        if (c.answer >= 0) sink.answers = {c.answer};
        pfs::fault::setFreeSpace(c.free);
        RestoreDialogWatch restore;
        EXPECT_TRUE(Start());
        pfs::fault::reset();
        EXPECT_EQ(restore.opened, 0);
        if (c.answer < 0) {
            EXPECT_TRUE(sink.seen.empty());
        } else {
            ASSERT_EQ(sink.seen.size(), 1u);
            EXPECT_EQ(sink.seen[0].buttons, 2);
            EXPECT_EQ(sink.seen[0].captions[1], std::string("続行(&E)"));
            EXPECT_EQ(sink.seen[0].captions[2], std::string("中止(&X)"));
            EXPECT_EQ(sink.seen.back().text.rfind("ディスクの残量が不足しています。\n", 0), 0u);
        }
        CMainFrame* frame = app->MainFrame();
        EXPECT_EQ(frame->Saver().SaveEnabled() != 0, c.saving);
        if (!c.open) {
            EXPECT_TRUE(testsupport::waitFor([&] { return !frame->isVisible(); }));
        } else {
            EXPECT_TRUE(frame->isVisible());
            EXPECT_EQ(frame->View()->List()->Grid()->GetItemCount(), 20);
        }
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

TEST_F(StartupTest, AMarkedNotebookIsReindexedAndSavedAtOnce)
{
    for (bool lowSpace : {false, true}) {
        Folder();
        // As an import leaves a notebook: every haiku new, no index yet,
        // the mark in the file.
        MakeNotebook(0, "取り込んだ句", ClassicHaiku());
        LeaveAsImported();
        sink.seen.clear();
        if (lowSpace) {
            pfs::fault::setFreeSpace(1024);
            sink.answers = {1};
        }
        ASSERT_TRUE(Start());
        pfs::fault::reset();
        EXPECT_EQ(sink.seen.size(), lowSpace ? 1u : 0u);  // no save question
        CHaikuTable t;
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_EQ(t.Load(GetSettingText(kSetNotebookHaikuFile)), 0);
        if (!lowSpace) {
            // Indexed, listed and saved at once without the mark.
            EXPECT_EQ(app->MainFrame()->View()->List()->Grid()->GetItemCount(), 20);
            EXPECT_EQ(t.TakeReindexMark(), 0);
            for (int32_t row = 0; row < t.Count(); ++row) {
                EXPECT_EQ(t.RowInt(row, kHaikuStatus, -1), kStatusIndexed) << row;
                EXPECT_EQ(t.RowInt(row, kHaikuId, -1), row) << row;
            }
            EXPECT_TRUE(fs::exists(folder->Path("Data/00000/index/000.index")));
            EXPECT_EQ(SD_honbun_changed(), 0);
        } else {
            // Nothing may be saved: the mark stays for a later open.
            EXPECT_EQ(t.TakeReindexMark(), 1);
            EXPECT_EQ(t.RowInt(0, kHaikuStatus, -1), kStatusNew);
        }
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

// What the search dialog's queries find in the open notebook, as the texts
// of the hits, query by query: words of the haiku, of the authors and of
// each other word index, and dates composed.
std::vector<std::vector<std::string>> Finds()
{
    std::vector<std::vector<std::string>> out;
    auto texts = [&out](const CBitSet& ids) {
        CBitSet rows(kIdSetBytes);
        SD_honbun_idstorows(&ids, &rows);
        std::vector<std::string> found;
        CHaikuRecord cursor(SD_honbun_table());
        for (int32_t row = 0; row < SD_honbun_table()->Count(); ++row) {
            if (!rows.Test(row)) continue;
            char text[256] = {};
            if (cursor.Move(row) == 0) cursor.GetColumnText(text, sizeof text, kColumnText);
            found.push_back(text);
        }
        out.push_back(found);
    };
    const struct {
        const char* word;
        int32_t index;
    } kWords[] = {{"古池", kWordHaiku},         {"蝉", kWordHaiku},  {"芭蕉", kWordAuthor},
                  {"一茶", kWordAuthor},        {"特選", kWordEvaluation}, {"鎌倉", kWordPlaceSubject},
                  {"句", kWordMemo},            {"句会", kWordDestination}};
    for (const auto& w : kWords) {
        CBitSet hits(kIdSetBytes);
        EXPECT_EQ(SearchWordPart(&hits, w.word, w.index), 0);
        texts(hits);
    }
    const struct {
        CDateTime from, to;
    } kDates[] = {{CDateTime(1, 1, 1), CDateTime(9999, 12, 31)}, {CDateTime(1689, 1, 1), CDateTime(1689, 12, 31)}};
    for (const auto& d : kDates) {
        CBitSet hits(kIdSetBytes);
        SearchDateRange(&hits, d.from, d.to);
        texts(hits);
    }
    return out;
}

// An index that has lost what indexed haiku always leave in it (the words
// of their texts, the full season bytes), word indexes of another notebook
// of the same size, one whose files do not read, and
// a date list without one entry per indexed haiku, are rebuilt when the
// notebook opens and saved at once, so every search finds what it finds in
// the intact notebook. Missing files of a notebook without indexed haiku
// are no damage.
TEST_F(StartupTest, ADamagedIndexIsRebuiltAndSavedAtOnce)
{
    Folder();
    MakeNotebook(0, "名句の手帖", ClassicHaiku());
    ASSERT_TRUE(Start());
    const std::vector<std::vector<std::string>> intact = Finds();
    ASSERT_EQ(intact.size(), 10u);
    EXPECT_EQ(intact[8].size(), ClassicHaiku().size());  // every haiku has a date
    for (const auto& found : intact) EXPECT_FALSE(found.empty());
    app->ExitInstance();
    app.reset();
    folder.reset();

    auto cut = [](const std::string& path, uint64_t size) { fs::resize_file(path, size); };
    const std::vector<FixtureHaiku> none;
    // The classic haiku without memos, evaluations or destinations: their
    // save writes no files for those three word indexes.
    std::vector<FixtureHaiku> bare = ClassicHaiku();
    for (FixtureHaiku& h : bare) {
        h.memo = "";
        h.gathering = h.evaluation = h.submission = h.submissionEvaluation = nullptr;
    }
    // The classic haiku in reverse order, every second author with one
    // character more.
    std::vector<FixtureHaiku> other(ClassicHaiku().rbegin(), ClassicHaiku().rend());
    std::vector<std::string> otherAuthors;
    for (size_t i = 0; i < other.size(); ++i) otherAuthors.push_back(std::string(other[i].author) + (i % 2 ? "" : "門"));
    for (size_t i = 0; i < other.size(); ++i) other[i].author = otherAuthors[i].c_str(), other[i].derived = false;
    auto fromOther = [this, &other](int32_t word) {
        return [this, &other, word](const std::string& index) {
            MakeNotebook(1, "別の句帳", other);
            const std::string name = "/00" + std::to_string(word);
            for (const char* ext : {".index", ".recleng", ".contents"})
                fs::copy_file(folder->Path("Data/00001/index") + name + ext, index + name + ext,
                              fs::copy_options::overwrite_existing);
            SetSettingInt(kSetCurrentNotebook, 0);
        };
    };
    auto emptied = [](int32_t i) {
        return [i](const std::string& index) { fs::resize_file(index + "/00" + std::to_string(i) + ".index", 0); };
    };
    struct Case {
        const char* name;
        const std::vector<FixtureHaiku>& haiku;
        std::function<void(const std::string& index)> damage;
        bool rebuilt;
    } cases[] = {
        {"emptied evaluation index", ClassicHaiku(), emptied(kWordEvaluation), true},
        {"emptied author index", ClassicHaiku(), emptied(kWordAuthor), true},
        {"emptied place and subject index", ClassicHaiku(), emptied(kWordPlaceSubject), true},
        {"emptied memo index", ClassicHaiku(), emptied(kWordMemo), true},
        {"emptied destination index", ClassicHaiku(), emptied(kWordDestination), true},
        {"place and subject index of a notebook of one haiku", ClassicHaiku(),
         [this](const std::string& index) {
             MakeNotebook(1, "旅の句", {ClassicHaiku()[3]});
             for (const char* ext : {".index", ".recleng", ".contents"})
                 fs::copy_file(folder->Path("Data/00001/index/003") + ext, index + "/003" + ext,
                               fs::copy_options::overwrite_existing);
             SetSettingInt(kSetCurrentNotebook, 0);
         },
         true},
        // Another notebook of twenty haiku: as many words, its ids as far,
        // other lengths at its ids.
        {"author index of another notebook of the same size", ClassicHaiku(), fromOther(kWordAuthor), true},
        {"place and subject index of another notebook of the same size", ClassicHaiku(), fromOther(kWordPlaceSubject), true},
        {"author and place and subject indexes of another notebook of the same size", ClassicHaiku(),
         [&](const std::string& index) {
             fromOther(kWordAuthor)(index);
             fromOther(kWordPlaceSubject)(index);
         },
         true},
        {"haiku without memo, evaluation or destination", bare, [](const std::string&) {}, false},
        {"emptied haiku-text index", ClassicHaiku(), [](const std::string& index) { fs::resize_file(index + "/000.index", 0); }, true},
        {"haiku-text index removed", ClassicHaiku(),
         [](const std::string& index) {
             for (const char* ext : {".index", ".recleng", ".contents"}) fs::remove(index + "/000" + ext);
         },
         true},
        {"season bytes cut short", ClassicHaiku(), [](const std::string& index) { fs::resize_file(index + "/007.byte", 10); }, true},
        {"season bytes removed", ClassicHaiku(), [](const std::string& index) { fs::remove(index + "/007.byte"); }, true},
        {"haiku-text index cut to half", ClassicHaiku(),
         [&cut](const std::string& index) { cut(index + "/000.index", fs::file_size(index + "/000.index") / 2); }, true},
        {"haiku-text index overwritten with 16 bytes", ClassicHaiku(),
         [](const std::string& index) {
             ASSERT_TRUE(pfs::writeFile(index + "/000.index", "\x8f\x13\xe2\x5a\x07\xc4\x91\x3b\xd6\x60\x2e\xf1\x49\xb8\x75\x0c"));
         },
         true},
        {"date list cut to half", ClassicHaiku(),
         [&cut](const std::string& index) { cut(index + "/006.fixlist", fs::file_size(index + "/006.fixlist") / 2); }, true},
        {"date list with a part entry after its entries", ClassicHaiku(),
         [&cut](const std::string& index) { cut(index + "/006.fixlist", fs::file_size(index + "/006.fixlist") + 3); }, true},
        {"date list emptied", ClassicHaiku(), [](const std::string& index) { fs::resize_file(index + "/006.fixlist", 0); }, true},
        {"empty notebook without index files", none, [](const std::string& index) { fs::remove_all(index); fs::create_directories(index); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder();
        MakeNotebook(0, "名句の手帖", c.haiku);
        folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
        const std::string index = folder->Path("Data/00000/index");
        c.damage(index);
        fs::remove_all(folder->Path("before"));
        fs::copy(folder->Path("Data"), folder->Path("before"), fs::copy_options::recursive);
        sink.seen.clear();

        ASSERT_TRUE(Start());
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();  // no question, no failure
        if (c.rebuilt) {
            CBitSet hits(kIdSetBytes);
            EXPECT_EQ(SearchWordPart(&hits, "古池", kWordHaiku), 0);
            EXPECT_EQ(hits.Count(), 1);
            CBitSet winter(kIdSetBytes);
            SearchSeason(&winter, 4);
            EXPECT_EQ(winter.Count(), 3);
            EXPECT_EQ(Finds(), intact);
            EXPECT_EQ(app->MainFrame()->View()->List()->Grid()->GetItemCount(), 20);
            // Saved with the rebuilt index.
            EXPECT_EQ(SD_honbun_changed(), 0);
            std::error_code error;
            EXPECT_EQ(fs::file_size(index + "/007.byte", error), uint64_t(kSeasonByteCount));
            EXPECT_GT(fs::file_size(index + "/000.index", error), 0u);
            EXPECT_EQ(fs::file_size(index + "/006.fixlist", error), ClassicHaiku().size() * sizeof(DateListEntry));
            EXPECT_FALSE(error);
        } else {
            EXPECT_EQ(app->MainFrame()->View()->List()->Grid()->GetItemCount(), int(c.haiku.size()));
            EXPECT_EQ(DiffFolders(folder->Path("before"), folder->Path("Data")), "");
        }
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

// Every file of a folder with its bytes and its last write.
std::map<std::string, std::pair<std::string, fs::file_time_type>> FilesOf(const std::string& folder)
{
    std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out[fs::relative(e.path(), folder).string()] = {bytes, e.last_write_time()};
    }
    return out;
}

// Notebooks the program saved itself open without their index being
// rebuilt: after new haiku, revisions, deletions with their purge and moves,
// each indexed by the save's update, an import, and a restore of a backup,
// and a notebook whose fields are all empty; the start and the open of
// each notebook write nothing into the data folder.
TEST_F(StartupTest, NotebooksTheProgramSavedOpenWithoutARebuild)
{
    Folder();
    MakeNotebook(0, "名句の手帖", ClassicHaiku());
    MakeNotebook(1, "旅の句", {{"分け入つても分け入つても青い山", 9, "種田山頭火", 1926, 4, 1, "", "", "", false, nullptr, nullptr, nullptr, nullptr}});
    const FixtureHaiku blank = {"", 9, "", 0, 0, 0, "", "", "", false, nullptr, nullptr, nullptr, nullptr};
    MakeNotebook(2, "空欄の句帳", std::vector<FixtureHaiku>(5, blank));
    folder->dir.write("Data/db_dtver.dat", "ZORIVID Ver 0.12");
    SetSettingInt(kSetCurrentNotebook, 0);
    testsupport::InstalledFakeProgress progress;

    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    CKestrinView* view = frame->View();
    CSpreadList* grid = view->List()->Grid();
    auto select = [grid](std::initializer_list<int> rows) {
        grid->SetItemState(-1, 0, kSpreadSelected | kSpreadFocused);
        for (int row : rows) grid->SetItemState(row, kSpreadSelected, kSpreadSelected);
    };
    auto save = [&] { ASSERT_EQ(frame->SaveIfModified(1, kSaveWithoutQuestion), kSaveOk); };
    auto write = [&](int32_t row, const char* text, const char* place) {
        ASSERT_EQ(row < 0 ? (SD_honbun_clear(0), 0) : SD_honbun_get(row), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldText, text), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldPlace, place), 0);
        ASSERT_EQ(SD_honbun_kosin(kSetFieldAuthor, "松尾芭蕉"), 0);
        ASSERT_EQ(SD_honbun_set(row < 0 ? kWriteAppend : 0, nullptr), 0);
        view->AfterEdit(0);
    };
    write(-1, "初時雨猿も小蓑をほしげなり", "伊賀越え");
    save();
    write(1, "山寺や石にしみつく蝉の声かな", "山形の立石寺");
    write(-1, "草の戸も住替る代ぞひなの家", "深川");
    save();
    select({4, 5});
    sink.answers = {1};
    view->OnCommand(ID_HAIKU_DELETE);
    save();  // the purge
    EXPECT_EQ(SD_honbun_info(5), 20);
    select({7, 9});
    view->CopySelectionToNotebook(1, true);
    EXPECT_EQ(grid->GetItemCount(), 18);
    write(2, "閑さや岩にしみ入る", "");
    save();
    CSD_import import;
    ASSERT_EQ(import.ImportOwnFormat((std::string(KESTRIN_FIXTURE_DIR) + "/kt/notebook.kt").c_str(), "取り込んだ句帳", -1), 0);
    const int32_t imported = import.NewNumber();
    // A backup of the data as saved, a revision after it, then the restore.
    fs::create_directories(folder->Path("backup"));
    fs::copy(folder->Path("Data"), folder->Path("backup/KestrinBK"), fs::copy_options::recursive);
    write(0, "古池や蛙飛び込む水の音", "深川");
    save();
    SetRestartStarter([](const std::vector<std::string>&) { return 0; });
    int result = -1;
    const std::string backup = folder->Path("backup");
    {
        RestoreDialogWatch restore([&](CRestoreDlg* dlg) {
            dlg->FolderEdit()->SetWindowText(backup);
            result = dlg->OnOK();
        });
        sink.answers = {1};
        view->OnCommand(ID_RESTORE);
        testsupport::processEvents(10);
    }
    SetRestartStarter(nullptr);
    ASSERT_EQ(result, 0) << sink.LastText();
    app->ExitInstance();
    app.reset();

    // Each notebook opened once, as the restore left them: the notebooks
    // written in bulk (the import, the one moved into) are indexed and
    // saved at their first open.
    auto openEach = [&] {
        ASSERT_TRUE(Start());
        view = app->MainFrame()->View();
        for (int32_t number : {0, 1, 2, imported}) {
            SCOPED_TRACE(number);
            SetSettingInt(kSetCurrentNotebook, number);
            EXPECT_EQ(view->OpenCurrentNotebook(), 1);
            EXPECT_GT(SD_honbun_info(5), 0);
            EXPECT_EQ(SD_honbun_changed(), 0);
        }
        app->ExitInstance();
        app.reset();
    };
    openEach();
    const auto before = FilesOf(folder->Path("Data"));
    sink.seen.clear();
    openEach();
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    const auto after = FilesOf(folder->Path("Data"));
    std::string changed;
    for (const auto& [name, file] : after)
        if (!before.count(name) || before.at(name) != file) changed += name + " ";
    EXPECT_EQ(changed, "");
    EXPECT_EQ(after.size(), before.size());
}

// The new haiku of SaveAwaitingTheIndex, its date, and the revised text.
const char kAwaitingNew[] = "初時雨猿も小蓑をほしげなり";
const CDateTime kAwaitingDate(1689, 11, 1);
const char kAwaitingRevised[] = "古池や蛙飛び込む水の音";

// The current notebook's table written as a session end wrote it before
// every save indexed first: a new haiku with its date, a revision of row 0
// and row 3 deleted, all awaiting the index; the index files as they were.
void SaveAwaitingTheIndex()
{
    CHaikuTable t;
    ASSERT_EQ(t.Load(GetSettingText(kSetNotebookHaikuFile)), 0);
    CHaikuRecord cursor(&t);
    cursor.Clear(0);
    ASSERT_EQ(cursor.SetField(kSetFieldText, kAwaitingNew), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldAuthor, "松尾芭蕉"), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldDate, &kAwaitingDate), 0);
    ASSERT_EQ(cursor.Write(kWriteAppend, nullptr), 0);
    ASSERT_EQ(cursor.Move(0), 0);
    const int32_t changed = kStatusChanged;
    ASSERT_EQ(cursor.SetField(kSetFieldText, kAwaitingRevised), 0);
    ASSERT_EQ(cursor.SetField(kSetFieldStatus, &changed), 0);
    ASSERT_EQ(cursor.Write(kWriteOverwrite, nullptr), 0);
    ASSERT_EQ(t.SetRowInt(3, kHaikuStatus, kStatusDeletePending), 0);
    ASSERT_EQ(t.Save(GetSettingText(kSetNotebookHaikuFile)), 0);
}

// The texts of the open notebook's haiku whose ids are set.
std::vector<std::string> TextsOf(const CBitSet& ids)
{
    CBitSet rows(kIdSetBytes);
    SD_honbun_idstorows(&ids, &rows);
    std::vector<std::string> out;
    CHaikuRecord cursor(SD_honbun_table());
    for (int32_t row = 0; row < SD_honbun_table()->Count(); ++row) {
        if (!rows.Test(row)) continue;
        char text[256] = {};
        if (cursor.Move(row) == 0) cursor.GetColumnText(text, sizeof text, kColumnText);
        out.push_back(text);
    }
    return out;
}

// Rows of a notebook's table on disk that await the index.
int32_t AwaitingOnDisk(const std::string& notebook)
{
    CHaikuTable t;
    EXPECT_EQ(t.Load((notebook + "/俳句.dat").c_str()), 0);
    int32_t n = 0;
    for (int32_t row = 0; row < t.Count(); ++row) n += AwaitsIndex(t.RowInt(row, kHaikuStatus, -1)) ? 1 : 0;
    return n;
}

// A notebook saved with haiku awaiting the index is indexed when it opens,
// without a question, and saved at once: the new haiku is listed and found
// by a word and by its date, the revision by its new text only, the
// deleted one is gone. A notebook awaiting nothing is not written. In both,
// a normal exit with nothing changed and the next start write nothing more.
// While nothing may be saved (続行 at the low-space question) the haiku are
// left awaiting the index for a later open, as the re-index mark is.
TEST_F(StartupTest, HaikuSavedAwaitingTheIndexAreIndexedAtTheOpen)
{
    const struct {
        const char* what;
        bool awaiting, lowSpace;
    } cases[] = {{"awaiting", true, false}, {"awaiting nothing", false, false}, {"awaiting, low space", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        if (c.awaiting) SaveAwaitingTheIndex();
        const std::string notebook = folder->Path("Data/00000");
        const auto before = FilesOf(notebook);
        sink.seen.clear();
        if (c.lowSpace) {
            pfs::fault::setFreeSpace(1024);
            sink.answers = {1};
        }
        ASSERT_TRUE(Start());
        pfs::fault::reset();
        EXPECT_EQ(sink.seen.size(), c.lowSpace ? 1u : 0u) << sink.LastText();
        const bool indexed = c.awaiting && !c.lowSpace;
        CMainFrame* frame = app->MainFrame();
        EXPECT_EQ(frame->View()->List()->Grid()->GetItemCount(), c.lowSpace ? 18 : 20);
        if (!c.lowSpace) {
            EXPECT_EQ(frame->CountPane()->text(), QStringLiteral(u" 20件の俳句が登録されています。"));
        }
        CBitSet word(kIdSetBytes), date(kIdSetBytes), revised(kIdSetBytes), old(kIdSetBytes);
        EXPECT_EQ(SearchWordPart(&word, "猿も小蓑", kWordHaiku), 0);
        SearchDateRange(&date, kAwaitingDate, kAwaitingDate);
        EXPECT_EQ(SearchWordPart(&revised, "蛙飛び込む", kWordHaiku), 0);
        EXPECT_EQ(SearchWordPart(&old, "蛙飛びこむ", kWordHaiku), 0);
        const std::vector<std::string> none, fresh = {kAwaitingNew}, revision = {kAwaitingRevised};
        EXPECT_EQ(TextsOf(word), indexed ? fresh : none);
        EXPECT_EQ(TextsOf(date), indexed ? fresh : none);
        EXPECT_EQ(TextsOf(revised), indexed ? revision : none);
        EXPECT_EQ(old.Count(), indexed ? 0 : 1);
        EXPECT_EQ(SD_honbun_changed(), 0);
        EXPECT_EQ(SD_honbun_info(3), c.lowSpace ? 1 : 0);
        EXPECT_EQ(AwaitingOnDisk(notebook), c.lowSpace ? 3 : 0);
        const auto opened = FilesOf(notebook);
        if (indexed) {
            EXPECT_NE(opened, before);
        } else {
            EXPECT_EQ(opened, before);
        }
        frame->close();
        testsupport::processEvents();
        app->ExitInstance();
        app.reset();
        EXPECT_EQ(sink.seen.size(), c.lowSpace ? 1u : 0u) << sink.LastText();
        EXPECT_EQ(FilesOf(notebook), opened);

        if (!c.lowSpace) {
            ASSERT_TRUE(Start());
            EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
            EXPECT_EQ(app->MainFrame()->View()->List()->Grid()->GetItemCount(), 20);
            app->ExitInstance();
            app.reset();
            EXPECT_EQ(FilesOf(notebook), opened);
        }
        folder.reset();
    }
}

std::thread::id g_mainThread;
bool g_failIdSet = false;

// Refuses, once, the first request for an id set (0x20000 bytes and the
// allocator's header) made on the main thread while the open notebook's
// table is index-dirty: after its load, the first working set of the index
// update.
bool FailOneIdSet(size_t bytes, bool)
{
    if (!g_failIdSet || bytes < size_t(kIdSetBytes) || bytes > size_t(kIdSetBytes) + 64) return false;
    if (std::this_thread::get_id() != g_mainThread || SD_honbun_info(3) == 0) return false;
    g_failIdSet = false;
    return true;
}

// When the update of haiku awaiting the index fails at the open, the
// notebook opens as it was saved, with the message that sends the writer
// to the index rebuild, nothing written; the next open indexes them.
TEST_F(StartupTest, AnOpenWhoseUpdateOfAwaitingHaikuFailsStillOpens)
{
    Folder();
    MakeNotebook(0, "名句の手帖", ClassicHaiku());
    MakeNotebook(1, "旅の句", ClassicHaiku());
    SaveAwaitingTheIndex();
    SetSettingInt(kSetCurrentNotebook, 0);
    ASSERT_TRUE(Start());
    CKestrinView* view = app->MainFrame()->View();
    const std::string notebook = folder->Path("Data/00001");
    const auto before = FilesOf(notebook);

    SetSettingInt(kSetCurrentNotebook, 1);
    g_mainThread = std::this_thread::get_id();
    g_failIdSet = true;
    const MemReporter reporter = MemSetReporter([](const char*, const char*) {});
    MemSetFailHook(&FailOneIdSet);
    const int opened = view->OpenCurrentNotebook();
    MemSetFailHook(nullptr);
    MemSetReporter(reporter);
    EXPECT_FALSE(g_failIdSet);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(app->MainFrame()->Saver().NotebookUnloaded());
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].text, std::string("検索用インデックスの作成に失敗しました。\nエラーコードは[200001]です。\n"
                                           "管理メニューの「インデックス再作成」で\n検索用インデックスの修復を行って下さい。"));
    // Listed as the saved index has them, without the three awaiting it.
    view->List()->Refill(0);
    EXPECT_EQ(view->List()->Grid()->GetItemCount(), 18);
    CBitSet word(kIdSetBytes);
    EXPECT_EQ(SearchWordPart(&word, "猿も小蓑", kWordHaiku), 0);
    EXPECT_EQ(word.Count(), 0);
    EXPECT_NE(SD_honbun_info(3), 0);
    EXPECT_EQ(FilesOf(notebook), before);

    sink.seen.clear();
    EXPECT_EQ(view->OpenCurrentNotebook(), 1);
    EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
    EXPECT_EQ(SearchWordPart(&word, "猿も小蓑", kWordHaiku), 0);
    EXPECT_EQ(TextsOf(word), std::vector<std::string>{kAwaitingNew});
    EXPECT_EQ(AwaitingOnDisk(notebook), 0);
}

// While nothing may be saved (続行 at the low-space question) a damaged
// index is not rebuilt: the read message, and the notebook is not opened;
// a rebuild that fails shows the creation message with its code. So does
// the update of a notebook written in bulk (the re-index mark), which is
// not opened either.
TEST_F(StartupTest, ADamagedIndexThatCannotBeRebuiltIsNotOpened)
{
    const struct Case {
        const char* what;
        const char* file;  // of the index folder, emptied; null: the notebook carries the mark
        bool lowSpace;
        const char* text;  // how the message begins
    } kCases[] = {
        {"haiku-text index, nothing may be saved", "/000.index", true,
         "検索用インデックスの読み取りに失敗しました。\nエラーコードは[10"},
        {"date list, nothing may be saved", "/006.fixlist", true,
         "検索用インデックスの読み取りに失敗しました。\nエラーコードは[160002]です。\n"
         "管理メニューの「データ復元」で、以前の\nデータに戻して下さい。"},
        {"a rebuild without memory", "/000.index", false,
         "検索用インデックスの作成に失敗しました。\nエラーコードは["},
        {"a marked notebook's update without memory", nullptr, false,
         "検索用インデックスの作成に失敗しました。\nエラーコードは["},
    };
    // Every message here sends the writer to the data restore.
    const std::string restore = "です。\n管理メニューの「データ復元」で、以前の\nデータに戻して下さい。";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Folder();
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        MakeNotebook(1, "旅の句", {ClassicHaiku()[3]});
        SetSettingInt(kSetCurrentNotebook, 1);
        ASSERT_TRUE(Start());
        CMainFrame* frame = app->MainFrame();
        const std::string index = folder->Path("Data/00000/index");
        if (!c.file) {
            // As an import leaves a notebook: every haiku new, no index
            // yet, the mark in the file.
            SetSettingInt(kSetCurrentNotebook, 0);
            LeaveAsImported();
        } else if (std::string(c.file) == "/000.index") {
            ASSERT_TRUE(pfs::writeFile(index + c.file, "\x8f\x13\xe2\x5a\x07\xc4\x91\x3b\xd6\x60\x2e\xf1\x49\xb8\x75\x0c"));
        } else {
            fs::resize_file(index + c.file, 0);
        }
        fs::remove_all(folder->Path("before"));
        fs::copy(folder->Path("Data"), folder->Path("before"), fs::copy_options::recursive);
        sink.seen.clear();
        SetSettingInt(kSetCurrentNotebook, 0);
        if (c.lowSpace) {
            pfs::fault::setFreeSpace(1024);
            sink.answers = {1};
        } else if (!c.file) {
            // The index reads; the update's first id set is refused.
            g_mainThread = std::this_thread::get_id();
            g_failIdSet = true;
            MemSetFailHook(&FailOneIdSet);
        } else {
            // Every id set of 0x20000 bytes (and its block header) is refused.
            MemSetFailHook([](size_t bytes, bool grow) { return !grow && bytes >= size_t(kIdSetBytes) && bytes < size_t(kIdSetBytes) + 64; });
        }
        EXPECT_EQ(frame->View()->OpenCurrentNotebook(), 0);
        MemSetFailHook(nullptr);
        EXPECT_FALSE(g_failIdSet);
        pfs::fault::reset();
        ASSERT_EQ(sink.seen.size(), c.lowSpace ? 2u : 1u) << sink.LastText();
        EXPECT_EQ(sink.seen.back().text.rfind(c.text, 0), 0u) << sink.LastText();
        const std::string& shown = sink.seen.back().text;
        EXPECT_TRUE(shown.size() > restore.size() &&
                    shown.compare(shown.size() - restore.size(), restore.size(), restore) == 0)
            << sink.LastText();
        EXPECT_EQ(SD_honbun_info(5), 0);
        EXPECT_TRUE(frame->Saver().NotebookUnloaded());
        EXPECT_EQ(DiffFolders(folder->Path("before"), folder->Path("Data")), "");
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

TEST_F(StartupTest, ALaterFailedOpenLeavesNothingToSave)
{
    Folder();
    MakeNotebook(0, "名句の手帖", ClassicHaiku());
    MakeNotebook(1, "壊れた俳句帳", {});
    ASSERT_TRUE(pfs::writeFile(GetSettingText(kSetNotebookHaikuFile), "damaged"));
    SetSettingInt(kSetCurrentNotebook, 0);
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    // A change in memory, then another notebook that does not load.
    ASSERT_EQ(SD_honbun_get(0), 0);
    ASSERT_EQ(SD_honbun_kosin(kSetFieldText, "書き換えた句"), 0);
    ASSERT_EQ(SD_honbun_set(0, nullptr), 0);
    fs::copy(folder->Path("Data"), folder->Path("before"), fs::copy_options::recursive);
    for (int answer : {-1, 2}) {  // the damaged file; the low-space "中止"
        sink.seen.clear();
        SetSettingInt(kSetCurrentNotebook, answer < 0 ? 1 : 0);
        if (answer >= 0) {
            pfs::fault::setFreeSpace(1024);
            sink.answers = {answer};
        }
        EXPECT_EQ(frame->View()->OpenCurrentNotebook(), 0);
        pfs::fault::reset();
        EXPECT_EQ(sink.seen.size(), 1u);
        EXPECT_EQ(SD_honbun_info(5), 0);
        EXPECT_EQ(SD_honbun_changed(), 0);
        EXPECT_TRUE(frame->Saver().NotebookUnloaded());
        // Neither notebook is written at the next save point or at exit.
        EXPECT_EQ(frame->SaveIfModified(1, kSaveAtExit), kSaveOk);
        EXPECT_EQ(DiffFolders(folder->Path("before"), folder->Path("Data")), "");
    }
    // Opening a good notebook again allows saving.
    SetSettingInt(kSetCurrentNotebook, 0);
    EXPECT_EQ(frame->View()->OpenCurrentNotebook(), 1);
    EXPECT_FALSE(frame->Saver().NotebookUnloaded());
    EXPECT_TRUE(frame->Saver().SaveEnabled());
    EXPECT_EQ(SD_honbun_info(5), 20);
}

// A notebook left without haiku, every haiku deleted or moved into another
// notebook and the notebook saved, opens at the next start like any other,
// and so does every other notebook: its author file is the empty table a
// notebook without haiku saves, and it adds no authors.
TEST_F(StartupTest, ANotebookWithoutHaikuLocksNobodyOut)
{
    const struct Case {
        const char* what;
        bool move;
    } kCases[] = {{"every haiku deleted", false}, {"every haiku moved into notebook 1", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Folder();
        // Notebooks 1 and 2 hold haiku of their own only, so every haiku
        // moved finds its place.
        std::vector<FixtureHaiku> one = {ClassicHaiku()[3]};
        one[0].text = "分け入つても分け入つても青い山";
        one[0].author = "種田山頭火";
        std::vector<FixtureHaiku> two = {ClassicHaiku()[7]};
        two[0].text = "易水にねぶか流るる寒さかな";
        MakeNotebook(0, "名句の手帖", ClassicHaiku());
        MakeNotebook(1, "旅の句", one);
        MakeNotebook(2, "写しの帳", two);
        // Each notebook's author file, as its save writes it.
        for (int32_t number : {0, 1, 2}) {
            SetSettingInt(kSetCurrentNotebook, number);
            ASSERT_EQ(SD_honbun_load(), 0);
            ASSERT_EQ(SD_sakusya_save(number), 0);
        }
        SetSettingInt(kSetCurrentNotebook, 0);
        ASSERT_TRUE(Start());
        CMainFrame* frame = app->MainFrame();
        CKestrinView* view = frame->View();
        view->OnCommand(ID_SELECT_ALL);
        if (c.move) {
            view->CopySelectionToNotebook(1, true);
        } else {
            sink.answers = {1};  // 実行
            view->OnCommand(ID_HAIKU_DELETE);
        }
        ASSERT_EQ(view->List()->Grid()->GetItemCount(), 0);
        ASSERT_EQ(frame->SaveIfModified(1, kSaveWithoutQuestion), kSaveOk);
        app->ExitInstance();
        app.reset();
        std::string authorFile;
        ASSERT_TRUE(pfs::readFile(folder->Path("Data/00000/") + GetSettingText(kSetNameAuthors), authorFile));
        EXPECT_EQ(authorFile, std::string("zfv2\0\0\0\0\0\0\0\0\0\0\0\0", 16));

        sink.seen.clear();
        RestoreDialogWatch restore;
        ASSERT_TRUE(Start());
        frame = app->MainFrame();
        testsupport::pumpEvents(100);
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
        EXPECT_EQ(restore.opened, 0);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(GetSettingInt(kSetCurrentNotebook), 0);
        EXPECT_EQ(frame->View()->List()->Grid()->GetItemCount(), 0);
        EXPECT_TRUE(frame->Saver().SaveEnabled());
        // The others' authors, and each other notebook opens.
        int32_t row = -1;
        EXPECT_EQ(SD_sakusya_find(Cp("種田山頭火").c_str(), &row), 0);
        EXPECT_EQ(SD_sakusya_find(Cp("与謝蕪村").c_str(), &row), 0);
        const struct {
            int32_t number;
            int rows;
        } kOthers[] = {{1, c.move ? 21 : 1}, {2, 1}};
        for (const auto& other : kOthers) {
            SetSettingInt(kSetCurrentNotebook, other.number);
            EXPECT_EQ(frame->View()->OpenCurrentNotebook(), 1) << other.number;
            EXPECT_EQ(SD_honbun_info(5), other.rows) << other.number;
        }
        EXPECT_TRUE(sink.seen.empty()) << sink.LastText();
        app->ExitInstance();
        app.reset();
        folder.reset();
    }
}

}  // namespace
