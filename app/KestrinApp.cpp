#include "app/KestrinApp.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/AppIcons.h"
#include "app/AppImaging.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "app/SaveProtocol.h"
#include "app/StartupRecovery.h"
#include "base/color/ColorShared.h"
#include "base/core/ProgressDlg.h"
#include "base/core/WinFile.h"
#include "base/text/LayoutBrushes.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/msgdlg.h"
#include "data/CalendarCaption.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "data/UpdateLock.h"
#include "db/DB_Convert.h"
#include "db/DB_Dtver.h"
#include "ph/PH_TateCtl.h"
#include "platform/fs/Fs.h"
#include "platform/net/H_Http.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/DisplayGone.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/SessionManagerGone.h"
#include "platform/ui/SingleInstance.h"

namespace {

CKestrinApp* g_app = nullptr;
int g_termPipe[2] = {-1, -1};

// The end of the process once the session's save is done: whatever modal
// loops are open, none of them runs on, and no window's close handler runs.
void exitProcess(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}
void (*g_sessionExit)(int) = &exitProcess;
// How long the end waits for a worker that shows no sign of going on (a
// look at the stop, a step of its progress: ProgressDlgBeat) before it ends
// the process without a save. It counts from the worker's last sign, not
// from the signal, so a run that goes on is never cut, and only while a
// run is active: what the user-interface thread does between runs (its
// own saves among it) is never cut.
constexpr int kWorkerStopWaitMs = 4000;
// How often the end looks at the worker's signs while it waits.
constexpr int kWorkerWatchMs = 50;
// The code of an end cut so: nothing of the session was saved. Not 0, so
// that whoever ended the session can tell; one line on stderr says it too.
constexpr int kEndCutExit = 3;
// The code of the end after the display went.
constexpr int kDisplayGoneExit = 1;

// The signals that end the session as the session manager's end does.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The session's end, one state for the process. A signal moves it from
// running to stopping (the handler itself, so that a box or a network wait
// on the user-interface thread gives way before the pipe is read); the end
// then waits for an active run; whoever moves it on to saving (the end on
// the user-interface thread) or to cut (the bound for a worker that does
// not stop) is the only one that ends the process.
enum EndState : int {
    kRunning = 0,
    kStopping = 1,  // an ending signal came
    kWaiting = 2,   // the end waits for the active run to be over
    kSaving = 3,    // the end's save has begun: nothing else ends the process
    kCut = 4,       // the bound ended the process without a save
};
std::atomic<int> g_end{kRunning};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler moves the state");

// Moves the end on to `to` from an earlier state; false when it is there or
// beyond already. Saving and cut are final: whoever takes one of them ends
// the process, the other side never.
bool advanceEnd(int to)
{
    int seen = g_end.load();
    do {
        if (seen >= to || seen >= kSaving) return false;
    } while (!g_end.compare_exchange_weak(seen, to));
    return true;
}

// No box shows once the end is on its way: each answers as its Esc does, so
// that the caller of a stopped worker goes its abort's way back to an event
// loop, where the end follows.
bool gateWhileEnding() { return g_end.load() != kRunning; }

void onEndSignal(int)
{
    const int saved = errno;
    int running = kRunning;
    g_end.compare_exchange_strong(running, kStopping);
    StopHttpRequests();
    const char byte = 1;
    if (g_termPipe[1] >= 0) (void)!write(g_termPipe[1], &byte, 1);
    errno = saved;
}

// The line of an end cut short: what the writer loses.
void reportCut()
{
    char saved[64] = "";
    const std::time_t at = static_cast<std::time_t>(NotebookLastSavedAt());
    std::tm local = {};
    if (at > 0 && localtime_r(&at, &local)) std::strftime(saved, sizeof saved, " (%Y-%m-%d %H:%M:%S)", &local);
    std::fprintf(stderr,
                 "Kestrin: the session ended while a worker wrote the notebook and it made no progress for %d s; "
                 "nothing was saved: every change to the notebook since its last save%s, haiku registered, "
                 "changed, deleted or moved, is lost\n",
                 kWorkerStopWaitMs / 1000, saved);
}

// The end's watch over the workers (a thread of its own, until the end's
// save begins): a run whose worker shows no sign of going on for the bound
// ends the process without a save. Only an active run counts: once its
// worker is over, the end goes on to its save whatever the user-interface
// thread's own steps take.
void watchWorkers()
{
    using Clock = std::chrono::steady_clock;
    uint64_t seen = ProgressDlgBeats();
    Clock::time_point last = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerWatchMs));
        if (g_end.load() >= kSaving) return;
        const uint64_t beats = ProgressDlgBeats();
        if (beats != seen || ProgressDlgIsActive() == 0) {
            seen = beats;
            last = Clock::now();
        } else if (Clock::now() - last >= std::chrono::milliseconds(kWorkerStopWaitMs)) {
            break;
        }
    }
    if (!advanceEnd(kCut)) return;
    reportCut();
    g_sessionExit(kEndCutExit);
}

void onDisplayGone()
{
    if (g_app) g_app->EndAfterDisplayGone();
}

// The display's connection broke (the watcher's thread), whatever the
// user-interface thread waits in: as the signal's handler does, no box
// shows from now on and every request ends at once, so that the thread
// comes back to its event loop, where the display's end follows. Not the
// signal's pipe: that end asks the window.
void onDisplayBroken()
{
    int running = kRunning;
    g_end.compare_exchange_strong(running, kStopping);
    StopHttpRequests();
}

void systemColours(uint32_t* windowText, uint32_t* window)
{
    *windowText = GetSysColor(SysColor::WindowText);
    *window = GetSysColor(SysColor::Window);
}

const char kOk[] = "確認(&X)";

// The version box: the icon, the title text and one closing button.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("AboutDlg"));
        setFont(DialogFont());
        setWindowIcon(ApplicationIcon());
        char caption[512];
        std::snprintf(caption, sizeof caption, "%s - バージョン情報", GetSettingText(kSetTitle));
        setWindowTitle(qFromCp932(caption));
        const DialogUnits du(font());
        auto* icon = new QLabel(this);
        icon->setPixmap(ApplicationIcon().pixmap(32, 32));
        icon->setGeometry(du.x(11), du.y(17), 32, 32);
        auto* title = new QLabel(this);
        title->setObjectName(QStringLiteral("title"));
        title->setText(qFromCp932(GetSettingText(kSetTitle)));
        title->setGeometry(du.rect(40, 20, 180, 8));
        auto* ok = new QPushButton(qFromCp932("確認(&X)"), this);
        ok->setObjectName(QStringLiteral("ok"));
        ok->setDefault(true);
        ok->setGeometry(du.rect(176, 38, 50, 14));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        setFixedSize(du.x(235), du.y(58));
    }
};

}  // namespace

CKestrinApp* CKestrinApp::Instance() { return g_app; }

CKestrinApp::CKestrinApp(const QString& instanceFolder) : instanceFolder_(instanceFolder)
{
    g_app = this;
    g_end.store(kRunning);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrin"));
}

void CKestrinApp::SetSessionExit(void (*exitFn)(int)) { g_sessionExit = exitFn ? exitFn : &exitProcess; }

CKestrinApp::~CKestrinApp()
{
    if (g_app == this) {
        SetMessageGate(nullptr);
        ui::WhenDisplayGone(nullptr, nullptr);
    }
    if (termNotifier_) {
        for (size_t i = 0; i < std::size(kEndSignals); ++i) {
            if (signalsTaken_ & (1u << i)) std::signal(kEndSignals[i], SIG_DFL);
        }
        signalsTaken_ = 0;
        delete termNotifier_;
        termNotifier_ = nullptr;
    }
    frame_.reset();
    if (g_app == this) g_app = nullptr;
}

bool CKestrinApp::InitInstance()
{
    // 1-3: one running copy; the settings are read before that is looked
    // at, as a later start needs the title of the running one.
    instance_ = std::make_unique<ui::SingleInstance>(QStringLiteral("Kestrin"), instanceFolder_);
    const bool primary = instance_->acquire();
    SetDefaultFaceSource(&textqt::installedFamilyCp932);
    const int32_t settings = InitSettings();
    // The own exchange format, named alike in every file dialog.
    ui::SetOwnFormatSuffix(qFromCp932(GetSettingText(kSetNameExchangeExt)));
    if (!primary) {
        step_ = kStartupAnotherInstance;
        return false;
    }
    // A later start is answered only while this copy can come to the front;
    // while it ends the start waits and then runs on its own.
    instance_->setActivationFilter([this] { return frame_ && !frame_->Closing() && !Ending(); });
    connect(instance_.get(), &ui::SingleInstance::activationRequested, this, [this] {
        ++activations_;
        if (frame_) ui::bringToFront(frame_.get());
    });

    if (ApplicationIcon().isNull()) SetApplicationIcon(MakeApplicationIcon());
    QApplication::setWindowIcon(ApplicationIcon());
    SetSystemColorSource(&systemColours);

    CMsgDlg msg;
    char text[512];
    if (settings != 0) {
        msg.ShowMessage1(kMsgExclamation, kOk,
                         "プログラムのバージョン取得に失敗しました。\nプログラムが破損している可能性があります。\n"
                         "ＣＤ－ＲＯＭを用いてプログラムを再導入して下さい。");
        step_ = kStartupVersionFile;
        return false;
    }
    if (IsUpdateLockAbsent(nullptr) == 0) {
        msg.ShowMessage1(kMsgExclamation, kOk,
                         "正しい手順でプログラムの更新が行われていない可能性があります。\n"
                         "プログラムが破損している可能性があります。\n"
                         "ＣＤ－ＲＯＭを用いてプログラムを再導入して下さい。");
        step_ = kStartupUpdateLock;
        return false;
    }
    AppImagingStartup();
    imaging_ = true;

    // Swaps a crash cut in two are mended before anything reads the data.
    if (!RecoverInterruptedSwaps(msg)) {
        step_ = kStartupRecovery;
        return false;
    }
    CDB_Dtver dataVersion;
    std::string version;
    const int32_t read = dataVersion.Read(version);
    if (read < 0) {
        std::snprintf(text, sizeof text, "データバージョンファイルの読み込みに失敗しました。\nエラーコードは[%d]です。", read);
        msg.ShowMessage1(kMsgExclamation, kOk, text);
        step_ = kStartupDataVersionRead;
        return false;
    }
    if (read == 1) {
        // A fresh program folder may not have its data folder yet.
        pfs::makeDirs(GetSettingText(kSetDataFolder));
        const int32_t written = dataVersion.Write();
        if (written != 0) {
            std::snprintf(text, sizeof text, "データバージョンファイルの作成に失敗しました。\nエラーコードは[%d]です。", written);
            msg.ShowMessage1(kMsgExclamation, kOk, text);
            step_ = kStartupDataVersionWrite;
            return false;
        }
    }
    BuildCalendarCaption();
    if (LoadNotebookList(-1, -1) == 0) {
        msg.ShowMessage1(kMsgExclamation, kOk,
                         "俳句帳を格納するフォルダの作成に失敗しました。\n本プログラムを格納したディスクは書き込み可能でしょうか。\n"
                         "原因を確認してプログラムを再起動して下さい。");
        step_ = kStartupNotebookList;
        return false;
    }
    if (!dataVersion.IsCurrent()) {
        CDB_Convert converter;
        const int32_t converted = converter.ConvertAll();
        if (converted != 0) {
            std::snprintf(text, sizeof text,
                          "データコンバートに失敗しました。\nエラーコードは[%d]です。\nプログラムのバージョンが古いようです。\n"
                          "最新のプログラムを入手して再インストールして下さい。",
                          converted);
            msg.ShowMessage1(kMsgExclamation, kOk, text);
            step_ = kStartupConversion;
            return false;
        }
    }
    if (IndexOfNotebook(GetSettingInt(kSetCurrentNotebook)) == -1) {
        int32_t first = 0;
        GetNotebookAttr(&first, 0, kNotebookAttrNumber, sizeof first);
        SetSettingInt(kSetCurrentNotebook, first);
    }
    LoadColumnWidths();
    InitDiskFreeSpace();

    step_ = kStartupWindow;
    frame_ = std::make_unique<CMainFrame>();
    frame_->ApplyPlacement();
    // Before the view opens the notebook: its index update at the open
    // writes the notebook under the progress window, and a signal then ends
    // the session as at any later time, the update stopped at a safe point
    // and the notebook saved.
    watchTermination();
    frame_->CreateView();
    frame_->OnUpdateTitle();
    if (GetSettingInt(kSetWindowMaximized) != 0) {
        frame_->showMaximized();
    } else {
        frame_->show();
    }
    // The session manager's request may be cancelled and the session go on:
    // it saves without a question and without ending. Not while a worker
    // writes the data; the end itself follows (SIGTERM or its quit).
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { CommitSessionData(); });
    qApp->installEventFilter(this);
    step_ = kStartupDone;
    return true;
}

void CKestrinApp::watchTermination()
{
    if (termNotifier_) return;
    if (g_termPipe[0] < 0 && pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    termNotifier_ = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read);
    connect(termNotifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (read(g_termPipe[0], buffer, sizeof buffer) > 0) {
        }
        EndSession();
    });
    SetMessageGate(&gateWhileEnding);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        // A signal ignored when the program was started (nohup, a start in
        // the background) stays ignored.
        struct sigaction before = {};
        if (sigaction(kEndSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = &onEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (sigaction(kEndSignals[i], &sa, nullptr) == 0) signalsTaken_ |= 1u << i;
    }
    ui::WhenDisplayGone(&onDisplayGone, &onDisplayBroken);
    // main() installs it before the application object; again here for an
    // application object made elsewhere (it does nothing more).
    ui::KeepRunningWhenSessionManagerGoes();
}

bool CKestrinApp::eventFilter(QObject* watched, QEvent* event)
{
    // A quit that no close of the main window asked for is the session
    // manager's end of the session: it ends as SIGTERM does, not through the
    // windows' close handlers.
    if (watched == qApp && event->type() == QEvent::Quit && frame_ && !frame_->Closing()) {
        EndSession();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CKestrinApp::CommitSessionData()
{
    if (frame_ && !Ending() && !ProgressDlgIsActive()) frame_->OnQueryEndSession();
}

bool CKestrinApp::Ending() { return g_end.load() != kRunning; }

void CKestrinApp::EndSession()
{
    if (!advanceEnd(kWaiting)) return;
    StopHttpRequests();
    if (ProgressDlgIsActive()) {
        // A worker writes the data: it stops at its next safe point as its
        // abort does, its caller puts things back as after the abort (its
        // boxes answered as by Esc), and the end follows once the run is
        // over; a worker past its last safe point finishes first. A worker
        // that shows no sign of going on for the bound (it hangs) must not
        // keep the process, whatever the user-interface thread waits in: it
        // ends without a save, which loses nothing saved before; a save
        // that has begun is never cut.
        ProgressDlgStop();
        std::thread(&watchWorkers).detach();
    }
    finishWhenIdle();
}

void CKestrinApp::finishWhenIdle()
{
    if (ProgressDlgIsActive()) {
        QTimer::singleShot(10, this, [this] { finishWhenIdle(); });
        return;
    }
    finish(false);
}

void CKestrinApp::EndAfterDisplayGone()
{
    // The close of the main window ended the session already.
    if (!frame_ || frame_->Closing()) return;
    finish(true);
}

void CKestrinApp::finish(bool displayGone)
{
    // Without the display the end comes above the active run's own loop,
    // whose caller never resumes. A run whose worker alone writes the
    // notebook and leaves it whole wherever it stops (the index update) is
    // stopped at its next safe point and waited for here, under the bound
    // of a signal's end, and the save follows as after a signal.
    if (displayGone && ProgressDlgWholeWriterRunning()) {
        ProgressDlgStop();
        if (advanceEnd(kWaiting)) std::thread(&watchWorkers).detach();
        while (ProgressDlgWholeWriterRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!advanceEnd(kSaving)) return;
    // Any other run that writes the notebook has it half written and its
    // roll-back never comes: the notebook stays as its last save left it.
    // Beside any other run the save goes on at once, every request ended;
    // the process ends with its worker.
    const bool writerActive = displayGone && ProgressDlgWriterActive();
    if (displayGone) StopHttpRequests();
    if (frame_) {
        // Without the display the window's place is its last known one.
        frame_->EndSession(displayGone ? CMainFrame::kEndWithoutDisplay : CMainFrame::kEndWithDisplay,
                           !writerActive);
    }
    instance_.reset();
    g_sessionExit(displayGone ? kDisplayGoneExit : 0);
}

int CKestrinApp::ExitInstance()
{
    frame_.reset();
    if (imaging_) AppImagingShutdown();
    imaging_ = false;
    FreeSolidBrushes();
    FreeLayoutBrushes();
    TateCtl().ResetCache();
    instance_.reset();
    return 0;
}

void CKestrinApp::OnAppAbout()
{
    CAboutDlg dlg(frame_.get());
    dlg.exec();
}
