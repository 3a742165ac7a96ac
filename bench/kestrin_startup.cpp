// bench-libs: app
//
// Kestrin on a notebook of 100,000 haiku (KESTRIN_BENCH_SIZE: 10k, 100k,
// 1M) from the corpus generator (tools/corpus/haiku-corpus -n N --seed 1;
// every tenth one a derived haiku behind the one before it), indexed and
// saved as the program leaves it: the first start of the program as a new
// process until its main window is shown, with that process's peak memory
// (VmHWM); the start-up repeated inside this process (settings, checks,
// notebook list, loading the haiku table, the search index, the destinations
// and the authors, binding the list), warm; a sort by a column with the
// list's refresh and repaint, and the peak memory of this process once the
// window is up.
//
// The notebook is built in a child process, so its building does not count
// in the peak. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/KestrinApp.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/color/SpreadList.h"
#include "bench/BenchCorpus.h"
#include "bench/BenchNotebook.h"
#include "platform/proc/Process.h"
#include "childdlg/MsgPorts.h"
#include "childdlg/msgdlg.h"
#include "data/HaikuTable.h"
#include "data/NotebookList.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/sd_sakusya.h"
#include "data/VersionFile.h"
#include "platform/text/Cp932.h"
#include "platform/ui/QtUiPorts.h"

extern char** environ;

namespace {

const int kRecords = benchcorpus::benchSize(100000);

std::string g_folder;

// The program folder with notebook 00000 of the corpus, indexed.
bool buildProgramFolder(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/Data");
    std::filesystem::create_directories(folder + "/run");
    std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
    if (chdir(folder.c_str()) != 0) return false;
    if (MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0) != 0) return false;
    if (InitSettings() != 0) return false;
    if (!CreateNotebookFolder(0, "コーパスの句", CDateTime(2024, 4, 1))) return false;
    SetSettingInt(kSetCurrentNotebook, 0);
    CHaikuTable table;
    table.Create();
    std::istringstream lines(benchcorpus::generate(kRecords));
    std::string line;
    CHaikuRecord cursor(&table);
    int row = 0;
    while (std::getline(lines, line) && row < kRecords) {
        const std::vector<std::string> f = benchcorpus::splitTabs(line);
        if (f.size() < 7) continue;
        std::string t[7];
        for (int i = 0; i < 7; ++i) cp932::fromUtf8(f[size_t(i)], t[i]);
        cursor.Clear(0);
        const int32_t season = std::atoi(f[1].c_str());
        const CDateTime date(std::atoi(f[3].substr(0, 4).c_str()), std::atoi(f[3].substr(5, 2).c_str()),
                             std::atoi(f[3].substr(8, 2).c_str()));
        cursor.SetField(kSetFieldText, t[0].c_str());
        cursor.SetField(kSetFieldSeason, &season);
        cursor.SetField(kSetFieldAuthor, t[2].c_str());
        cursor.SetField(kSetFieldDate, &date);
        cursor.SetField(kSetFieldPlace, t[4].c_str());
        cursor.SetField(kSetFieldSubject, t[5].c_str());
        cursor.SetField(kSetFieldMemo, t[6].c_str());
        int32_t written = -1;
        if (cursor.Write(kWriteAppend, &written) != 0) return false;
        if (row % 10 == 9) table.SetRowInt(written, kHaikuParentId, -1);
        ++row;
    }
    if (row != kRecords) std::fprintf(stderr, "corpus: %d records\n", row);
    if (table.Save(GetSettingText(kSetNotebookHaikuFile)) != 0) return false;
    if (SD_honbun_load() != 0 || ResetSearchIndex() != 0 || UpdateSearchIndex() != 0) return false;
    if (SD_honbun_save() != 0 || SaveSearchIndex(GetSettingText(kSetNotebookIndexFolder)) != 0) return false;
    if (SD_sakusya_save(0) != 0) return false;
    benchnotebook::noInputDialogAtStart();
    FlushSettings();
    return true;
}

void waitShown(CMainFrame* frame)
{
    for (int i = 0; i < 1000; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (frame->windowHandle() && frame->windowHandle()->isExposed()) break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString instanceFolder() { return QString::fromStdString(g_folder + "/run"); }

// The program started as a new process (the program of this build, on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise) with a pipe in
// KESTRIN_SHOWN_FD: timed from the start to its report that the main
// window is shown.
void BM_FirstStartInANewProcess(benchmark::State& state)
{
    const std::string program = std::string(KESTRIN_BINARY_DIR) + "/Kestrin";
    constexpr int kReportFd = 100;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "KESTRIN_SHOWN_FD=", 17) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + g_folder + "/run");
    env.push_back("KESTRIN_SHOWN_FD=" + std::to_string(kReportFd));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    long peakKiBOfChild = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
        pid_t pid = -1;
        const auto t0 = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string report;
        char buf[64];
        ssize_t n;
        while (spawned == 0 && report.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
            report.append(buf, size_t(n));
        const auto t1 = std::chrono::steady_clock::now();
        close(fds[0]);
        int status = -1;
        if (spawned == 0) waitpid(pid, &status, 0);
        if (spawned != 0 || report.rfind("shown ", 0) != 0) {
            std::fprintf(stderr, "spawn %d, exit status %d, report \"%s\"\n", spawned, status, report.c_str());
            state.SkipWithError("the program did not show its window");
            break;
        }
        peakKiBOfChild = std::atol(report.c_str() + 6);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["haiku"] = kRecords;
    state.counters["peak_MiB"] = static_cast<double>(peakKiBOfChild) / 1024.0;
}
BENCHMARK(BM_FirstStartInANewProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The start-up repeated inside this process: the files are cached and the
// libraries loaded, so this is not what a user waits for.
void BM_WarmStartUpInThisProcess(benchmark::State& state)
{
    for (auto _ : state) {
        CKestrinApp app(instanceFolder());
        const auto t0 = std::chrono::steady_clock::now();
        if (!app.InitInstance()) {
            state.SkipWithError("start-up failed");
            break;
        }
        waitShown(app.MainFrame());
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["rows"] = app.MainFrame()->View()->List()->Grid()->GetItemCount();
        app.ExitInstance();
    }
    state.counters["peak_MiB"] = static_cast<double>(proc::peakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_WarmStartUpInThisProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColumnSortAndRefresh(benchmark::State& state)
{
    CKestrinApp app(instanceFolder());
    if (!app.InitInstance()) {
        state.SkipWithError("start-up failed");
        return;
    }
    waitShown(app.MainFrame());
    CListDlg* list = app.MainFrame()->View()->List();
    const int keys[] = {0, 2, 3, 1, 10, 11};
    int i = 0;
    for (auto _ : state) {
        const int key = keys[i++ % 6];
        const auto t0 = std::chrono::steady_clock::now();
        list->SortBy(key);
        list->Grid()->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["peak_MiB"] = static_cast<double>(proc::peakResidentKiB()) / 1024.0;
    app.ExitInstance();
}
BENCHMARK(BM_ColumnSortAndRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

class NoMessages : public MsgSink {
public:
    int Answer(const MsgRequest& r) override
    {
        std::fprintf(stderr, "message: %s\n", cp932::toUtf8Lossy(r.text).c_str());
        return 2;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/kestrin-bench-startup-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_folder = tmpl;
    const pid_t child = fork();
    if (child == 0) _exit(buildProgramFolder(g_folder) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the benchmark notebook could not be built\n");
        return 1;
    }
    if (chdir(g_folder.c_str()) != 0) return 1;

    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    NoMessages sink;
    SetMessageSink(&sink);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetMessageSink(nullptr);
    std::filesystem::remove_all(g_folder);
    return 0;
}
