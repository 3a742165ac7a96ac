#include "app/KestrinApp.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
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
// The ending signals' two pipes: the user-interface thread's notifier reads
// the first, the end's watch waits on the second. Made with the handlers,
// once for the process (a forked copy makes its own).
int g_termPipe[2] = {-1, -1};
int g_watchPipe[2] = {-1, -1};
pid_t g_endPid = 0;
// main() installed the handlers for the life of the process: they stay
// after the application object. Otherwise the object that installed them
// puts the defaults back when it goes.
bool g_handlersForLife = false;

// The code of an end cut so: nothing of the session was saved. Not 0, so
// that whoever ended the session can tell; one line on stderr says it too.
constexpr int kEndCutExit = 3;

// The end of the process once the session's save is done: whatever modal
// loops are open, none of them runs on, and no window's close handler runs.
// A cut flushes no stream: a worker stopped inside a write to one holds its
// lock.
void exitProcess(int code)
{
    if (code != kEndCutExit) std::fflush(nullptr);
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

// Wakes the end's watch (any thread, the signal's handler too).
void wakeWatch()
{
    const char byte = 1;
    if (g_watchPipe[1] >= 0) (void)!write(g_watchPipe[1], &byte, 1);
}

// Only records the end: from main()'s first statement on, whatever runs.
void onEndSignal(int)
{
    const int saved = errno;
    int running = kRunning;
    g_end.compare_exchange_strong(running, kStopping);
    StopHttpRequests();
    const char byte = 1;
    if (g_termPipe[1] >= 0) (void)!write(g_termPipe[1], &byte, 1);
    wakeWatch();
    errno = saved;
}

// A moment on the local clock (seconds) as " (%Y-%m-%d %H:%M:%S)", by
// arithmetic alone: the cut's thread takes no lock of the C library.
void localTimeText(int64_t local, char* out, size_t size)
{
    int64_t days = local / 86400, seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to the civil date.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yearOfEra + era * 400 + (month <= 2);
    std::snprintf(out, size, " (%04lld-%02d-%02d %02d:%02d:%02d)", year, month, day, int(seconds / 3600),
                  int(seconds / 60 % 60), int(seconds % 60));
}

// The line of an end cut short: what ran, and what the writer loses. One
// write of a buffer of its own: no stream's lock, no allocation.
void reportCut(int kind)
{
    char saved[64] = "";
    if (const int64_t at = NotebookLastSavedLocal(); at > 0) localTimeText(at, saved, sizeof saved);
    const char* run = kind == kRunLeavesNotebook ? "a worker that does not write the notebook ran" : "a worker wrote the notebook";
    char line[512];
    const int n = std::snprintf(line, sizeof line,
                                "Kestrin: the session ended while %s and it made no progress for %d s; "
                                "nothing was saved: every change to the notebook since its last save%s, haiku registered, "
                                "changed, deleted or moved, is lost\n",
                                run, kWorkerStopWaitMs / 1000, saved);
    if (n > 0) (void)!write(STDERR_FILENO, line, size_t(std::min<int>(n, int(sizeof line) - 1)));
}

// From a signal or the display's end on, until the end's save begins: a run
// whose worker shows no sign of going on for the bound ends the process
// without a save. Only an active run counts: once its worker is over, the
// end goes on to its save whatever the user-interface thread's own steps
// take.
void countTowardsTheCut()
{
    using Clock = std::chrono::steady_clock;
    uint64_t seen = ProgressDlgBeats();
    Clock::time_point last = Clock::now();
    for (;;) {
        const int end = g_end.load();
        // Saving or cut: over; running: the application that ended went.
        if (end == kRunning || end >= kSaving) return;
        const int kind = ProgressDlgActiveKind();
        const uint64_t beats = ProgressDlgBeats();
        const Clock::time_point now = Clock::now();
        if (beats != seen || kind == 0) {
            seen = beats;
            last = now;
        } else if (now - last >= std::chrono::milliseconds(kWorkerStopWaitMs)) {
            if (advanceEnd(kCut)) {
                reportCut(kind);
                g_sessionExit(kEndCutExit);
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWorkerWatchMs));
    }
}

// The end's watch: a thread of its own from the handlers' installation on,
// woken by the signal's handler or the display's end. It reads only what
// takes no lock (the end's state, the workers' signs, the active run's
// kind), so that nothing the user-interface thread waits on, a lock that a
// stopped worker holds among it, keeps it from counting.
void watchEnd()
{
    for (;;) {
        pollfd wake = {g_watchPipe[0], POLLIN, 0};
        if (poll(&wake, 1, -1) < 0 && errno != EINTR) return;
        char buffer[16];
        while (read(g_watchPipe[0], buffer, sizeof buffer) > 0) {
        }
        countTowardsTheCut();
    }
}

// The handlers of the ending signals, their pipes and the end's watch;
// again later only the handlers of signals whose disposition is the default
// once more. A signal ignored when the program was started (nohup, a start
// in the background) stays ignored. The signals whose handler this call
// installed, a bit each.
unsigned installEndHandlers(bool forLife)
{
    unsigned taken = 0;
    if (forLife) g_handlersForLife = true;
    if (g_endPid != getpid()) {
        for (int* fds : {g_termPipe, g_watchPipe}) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i] >= 0) close(fds[i]);
                fds[i] = -1;
            }
        }
        if (pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(g_watchPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
        g_endPid = getpid();
        std::thread(&watchEnd).detach();
    }
    SetMessageGate(&gateWhileEnding);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        struct sigaction before = {};
        if (sigaction(kEndSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN ||
            before.sa_handler == &onEndSignal)
            continue;
        struct sigaction sa = {};
        sa.sa_handler = &onEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (sigaction(kEndSignals[i], &sa, nullptr) == 0) taken |= 1u << i;
    }
    return taken;
}

void onDisplayGone()
{
    if (g_app) g_app->EndAfterDisplayGone();
}

// The display's connection broke (the watcher's thread), whatever the
// user-interface thread waits in: as the signal's handler does, no box
// shows from now on, every request ends at once and the end's watch
// counts, so that the thread comes back to its event loop, where the
// display's end follows, or a worker that stopped is cut. Not the signal's
// pipe: that end asks the window.
void onDisplayBroken()
{
    int running = kRunning;
    g_end.compare_exchange_strong(running, kStopping);
    StopHttpRequests();
    wakeWatch();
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
    // A signal that came before keeps its end: the start leaves at its
    // first look.
    signalsTaken_ = installEndHandlers(false);
    if (QCoreApplication::instance() && g_termPipe[0] >= 0) {
        termNotifier_ = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read);
        connect(termNotifier_, &QSocketNotifier::activated, this, [this] {
            char buffer[16];
            while (read(g_termPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (startLooks_) {
                endDuringStart();
            } else {
                EndSession();
            }
        });
    }
    QCoreApplication::setApplicationName(QStringLiteral("Kestrin"));
}

void CKestrinApp::InstallEndHandlers() { installEndHandlers(true); }

void CKestrinApp::SetSessionExit(void (*exitFn)(int)) { g_sessionExit = exitFn ? exitFn : &exitProcess; }

CKestrinApp::~CKestrinApp()
{
    const bool current = g_app == this;
    if (current) {
        SetMessageGate(nullptr);
        ui::WhenDisplayGone(nullptr, nullptr);
    }
    delete termNotifier_;
    termNotifier_ = nullptr;
    if (!g_handlersForLife) {
        for (size_t i = 0; i < std::size(kEndSignals); ++i) {
            if (signalsTaken_ & (1u << i)) std::signal(kEndSignals[i], SIG_DFL);
        }
    }
    frame_.reset();
    if (current) {
        // The end that came for this application is over with it.
        g_end.store(kRunning);
        g_app = nullptr;
    }
}

bool CKestrinApp::endedDuringStart()
{
    if (!Ending()) return false;
    step_ = kStartupEnded;
    return true;
}

void CKestrinApp::endDuringStart()
{
    // The start leaves at its next look, between two of its steps: a run
    // under way (the start's index update) stops at its next safe point,
    // a later one ends before its window, and a box that is up answers as
    // its Esc does.
    ProgressDlgStop();
    if (auto* box = qobject_cast<CMsgDlg*>(QApplication::activeModalWidget())) static_cast<QDialog*>(box)->reject();
}

bool CKestrinApp::InitInstance()
{
    // The session's end during the start (a signal) is looked at between
    // the steps: the start leaves before the next step that writes (the
    // lock, the recovery, the data version, the notebook list, the
    // conversion, the view's open with its index update), whatever it left
    // as it is, without a box and without the settings' write.
    if (endedDuringStart()) return false;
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

    if (endedDuringStart()) return false;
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
    if (endedDuringStart()) return false;
    if (!RecoverInterruptedSwaps(msg)) {
        step_ = kStartupRecovery;
        return false;
    }
    if (endedDuringStart()) return false;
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
    if (endedDuringStart()) return false;
    if (LoadNotebookList(-1, -1) == 0) {
        msg.ShowMessage1(kMsgExclamation, kOk,
                         "俳句帳を格納するフォルダの作成に失敗しました。\n本プログラムを格納したディスクは書き込み可能でしょうか。\n"
                         "原因を確認してプログラムを再起動して下さい。");
        step_ = kStartupNotebookList;
        return false;
    }
    if (endedDuringStart()) return false;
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

    if (endedDuringStart()) return false;
    step_ = kStartupWindow;
    frame_ = std::make_unique<CMainFrame>();
    frame_->ApplyPlacement();
    // Before the view opens the notebook: the display's end during its
    // index update ends as at any later time.
    watchDisplay();
    frame_->CreateView();
    // A signal during the open: its index update stopped at a safe point
    // (the notebook whole, the update run again at the next start), or the
    // open finished; nothing of it is saved. The start's last look: a
    // signal from here on ends the session as at any later time.
    if (endedDuringStart()) return false;
    startLooks_ = false;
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

void CKestrinApp::watchDisplay()
{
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
    // The session manager's quit comes without a signal.
    wakeWatch();
    if (ProgressDlgIsActive()) {
        // A worker writes the data: it stops at its next safe point as its
        // abort does, its caller puts things back as after the abort (its
        // boxes answered as by Esc), and the end follows once the run is
        // over; a worker past its last safe point finishes first. A worker
        // that shows no sign of going on for the bound (it hangs) must not
        // keep the process, whatever the user-interface thread waits in: it
        // ends without a save, which loses nothing saved before; a save
        // that has begun is never cut. The end's watch counts that bound
        // on a thread of its own, whatever this thread waits on.
        ProgressDlgStop();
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
        advanceEnd(kWaiting);
        wakeWatch();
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
