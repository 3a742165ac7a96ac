// CKestrinApp: Kestrin's application. InitInstance runs every check and
// preparation that must succeed before the main window may appear, in this
// order: the single-instance guard (a later start asks the running copy to
// come to the front and ends without a message), the settings, the update
// lock "RLK.DAT", the imaging library, the data-version file of the data
// folder, the calendar caption, the notebook list (an empty data folder
// gets notebook 00000 "折々の句"), the conversion of older notebooks, the
// current notebook (the stored one, else the first of the list), the list's
// column widths, the free-space query; then the main window, whose view
// opens the current notebook, with its title, shown maximised or in its
// stored place. A failing step shows one message and ends the program.
//
// main() installs the end's handlers (InstallEndHandlers), makes the
// QApplication and the UI ports, then:
//   CKestrinApp app;
//   if (!app.InitInstance()) return app.ExitInstance(), 0;
//   int code = qApp->exec(); app.ExitInstance(); return code;
#pragma once
#include <QObject>
#include <QString>
#include <memory>

class CMainFrame;
class QSocketNotifier;
namespace ui {
class SingleInstance;
}

// The steps of InitInstance, for tests: the step that ended it.
enum StartupStep : int {
    kStartupNotRun = 0,
    kStartupEnded = 1,  // the session's end came during the start: it left
    kStartupAnotherInstance = 3,
    kStartupVersionFile = 4,
    kStartupUpdateLock = 5,
    kStartupRecovery = 65,
    kStartupDataVersionRead = 7,
    kStartupDataVersionWrite = 71,
    kStartupNotebookList = 9,
    kStartupConversion = 10,
    kStartupWindow = 16,
    kStartupDone = 19,
};

class CKestrinApp : public QObject {
    Q_OBJECT
public:
    // instanceFolder: where the single-instance lock and socket live (empty:
    // the user's runtime folder). The object names the program "Kestrin"
    // (the application name, which printed documents carry as Creator).
    explicit CKestrinApp(const QString& instanceFolder = QString());
    ~CKestrinApp() override;

    static CKestrinApp* Instance();

    // main()'s first statement: from here on SIGTERM, SIGHUP and SIGINT only
    // record the session's end (a signal ignored at the start stays
    // ignored), and the end's watch runs. The start then leaves between its
    // steps (InitInstance false, StartupStepReached kStartupEnded; the
    // process ends with code 0), and once the window is up the end is
    // EndSession's. The handlers stay for the life of the process; an
    // application object made without them installs them for its own life.
    static void InstallEndHandlers();

    bool InitInstance();
    int ExitInstance();
    void OnAppAbout();

    CMainFrame* MainFrame() const { return frame_.get(); }
    int StartupStepReached() const { return step_; }
    // Times the running copy was asked to come to the front.
    int ActivationCount() const { return activations_; }

    // The session manager's commit request: the session's save, settings
    // and backup without a question, the program going on (the manager may
    // cancel the end). Nothing while a run is active or the end is on its
    // way.
    void CommitSessionData();
    // The end of the session (SIGTERM, SIGHUP, SIGINT, the session
    // manager's quit): saves once without a question or a box (kind 0),
    // writes the settings and ends the process with code 0, from any
    // nesting of modal loops and without any window's close handler. While
    // a worker writes the data, it is first stopped (ProgressDlgStop) and
    // the end follows once its run is over; a worker that shows no sign of
    // progress (ProgressDlgBeat) for 4 s while its run is active ends the
    // process without the save, with code 3 and a line on stderr that says
    // what is lost. Between runs nothing is cut. The bound is counted on a
    // thread of its own from the signal on, whatever the user-interface
    // thread waits on (a lock that the stopped worker holds among it).
    void EndSession();
    // The display's connection broke with the session still open: the same
    // end on this thread before the toolkit's exit, without a call to the
    // display, an event loop or a box, and code 1. An index update under
    // the progress window is stopped at its next safe point and the save
    // follows once its worker is over (the bound as for EndSession); nothing
    // of the notebook is written while any other run that writes it is
    // active; beside any other run its requests end and the save follows at
    // once. Once the connection
    // broke (seen from a thread of its own) no box shows and every request
    // ends, so that no wait on this thread holds the end.
    void EndAfterDisplayGone();
    // The end is on its way (from the signal on): no box shows.
    static bool Ending();
    // What ends the process after the session's save (tests: a recorder
    // that returns); null puts back the process exit.
    static void SetSessionExit(void (*exitFn)(int));

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchDisplay();
    // The start looks between its steps: true (the step kStartupEnded) once
    // the session's end came.
    bool endedDuringStart();
    // The signal's pipe read while the start looks between its steps.
    void endDuringStart();
    // The end once no run is active (EndSession).
    void finishWhenIdle();
    // The one place that saves and ends the process.
    void finish(bool displayGone);

    QString instanceFolder_;
    std::unique_ptr<ui::SingleInstance> instance_;
    std::unique_ptr<CMainFrame> frame_;
    QSocketNotifier* termNotifier_ = nullptr;
    int step_ = kStartupNotRun;
    int activations_ = 0;
    unsigned signalsTaken_ = 0;  // the ending signals whose handler this object installed
    bool startLooks_ = true;     // the start looks at the end between its steps yet
    bool imaging_ = false;
};
