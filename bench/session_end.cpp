// bench-libs: app
//
// The end of Kestrin's session on a notebook of 100,000 haiku
// (KESTRIN_BENCH_SIZE: 10k, 100k, 1M) from the corpus generator
// (tools/corpus/haiku-corpus -n N --seed 1): the program runs as a process
// of its own (a fork of this one, started as main() starts it, on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise), with one haiku
// revised as the input dialog stores it and not yet in the search index;
// timed from SIGTERM to the end of the process (the save with the index
// update it needs, the settings, the automatic backup, the exit).
//
// BM_EndByPart times the parts of the same end one by one, in the order the
// end runs them: the save, the settings (with the writes open dialogs
// keep), the automatic backup (a full new generation each round: the old
// ones are removed first, untimed). Counters in milliseconds.
//
// The notebook is kept under the bench build folder (bench-notebooks/) and
// made only when it is not there yet: at 1,000,000 haiku its making takes
// minutes.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "app/KestrinApp.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "childdlg/SessionEndWrites.h"
#include "bench/BenchNotebook.h"
#include "childdlg/MsgPorts.h"
#include "data/NotebookList.h"
#include "data/RegistryEntries.h"
#include "data/SD_honbun.h"
#include "data/SearchIndex.h"
#include "data/Settings.h"
#include "data/VersionFile.h"
#include "db/DB_AutoBackup.h"
#include "platform/fs/Fs.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/QtUiPorts.h"

namespace {

const int kRecords = benchnotebook::kRecords;
std::string g_folder;

bool failed(const char* step)
{
    std::fprintf(stderr, "making the notebook: %s failed\n", step);
    return false;
}

// The program folder with notebook 00000 of the corpus, indexed and saved,
// the input dialog off at the start.
bool buildProgramFolder()
{
    if (MakeVersionFile("version.dat", 1, 0, 0, kStageRelease, 0) != 0 || InitSettings() != 0)
        return failed("the settings");
    pfs::makeDirs(GetSettingText(kSetDataFolder));
    pfs::makeDirs("run");
    if (!CreateNotebookFolder(0, "コーパスの句", CDateTime(2024, 4, 1))) return failed("the notebook folder");
    SetSettingInt(kSetCurrentNotebook, 0);
    CHaikuTable table;
    table.Create(kRecords, kRecords * 200);
    CHaikuRecord cursor(&table);
    const std::vector<benchnotebook::Haiku>& haiku = benchnotebook::corpus();
    for (size_t i = 0; i < haiku.size(); ++i)
        if (!benchnotebook::append(table, cursor, haiku[i], i)) return failed("a haiku's write");
    if (table.Save(GetSettingText(kSetNotebookHaikuFile)) != 0) return failed("the haiku table's save");
    if (SD_honbun_load() != 0 || ResetSearchIndex() != 0 || UpdateSearchIndex() != 0) return failed("the index");
    if (SD_honbun_save() != 0 || SaveSearchIndex(GetSettingText(kSetNotebookIndexFolder)) != 0)
        return failed("the notebook's save");
    benchnotebook::noInputDialogAtStart();
    FlushSettings();
    return true;
}

bool enterProgramFolder()
{
    g_folder = std::string(KESTRIN_BINARY_DIR) + "/bench-notebooks/session-end-" + std::to_string(kRecords);
    const std::string ready = g_folder + "/ready";
    if (pfs::exists(ready)) return chdir(g_folder.c_str()) == 0;
    std::fprintf(stderr, "making the notebook of %d haiku in %s\n", kRecords, g_folder.c_str());
    std::filesystem::remove_all(g_folder);
    if (!pfs::makeDirs(g_folder) || chdir(g_folder.c_str()) != 0) return false;
    // In a child of its own, so that nothing of it stays in this process.
    const pid_t child = fork();
    if (child == 0) _exit(buildProgramFolder() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && pfs::writeFile(ready, "");
}

// The program in the forked process: up with its main window, haiku
// `round` revised into row 0; then then(app) runs (it must not return).
[[noreturn]] void runRevised(int round, const std::function<void(CKestrinApp&)>& then)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "Kestrin";
    char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    ui::InstallQtTranslation();
    ui::InstallQtUiPorts();
    InstallMsgDlgPorts();
    CKestrinApp app(QString::fromStdString(g_folder + "/run"));
    if (!app.InitInstance()) _exit(2);
    QCoreApplication::processEvents();
    const std::string text = "推敲した句その" + std::to_string(round);
    if (SD_honbun_get(0) != 0 || SD_honbun_kosin(kSetFieldText, text.c_str()) != 0 || SD_honbun_set(0, nullptr) != 0)
        _exit(3);
    then(app);
    _exit(7);  // then returned
}

// The program up as runRevised has it, then "r" on the pipe and the event
// loop.
[[noreturn]] void runProgram(int readyFd, int round)
{
    runRevised(round, [readyFd](CKestrinApp&) {
        if (write(readyFd, "r", 1) != 1) _exit(4);
        close(readyFd);
        QApplication::exec();
        _exit(5);  // the event loop returned: not the session's end
    });
}

// The parts of the end in the forked process, up as runRevised has it; the
// three times in seconds on the pipe.
[[noreturn]] void runParts(int resultFd, int round)
{
    runRevised(round, [resultFd](CKestrinApp& app) {
        CDB_AutoBackup::DeleteTree(GetSettingText(kSetAutoBackupFolder));
        CMainFrame* frame = app.MainFrame();
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        if (frame->SaveIfModified(0, kSaveWithoutQuestion) != 0) _exit(4);
        const auto t1 = clock::now();
        RunSessionEndWrites();
        SaveColumnLayout();
        FlushSettings();
        const auto t2 = clock::now();
        if (frame->RunAutoBackup(0) != 0) _exit(5);
        const auto t3 = clock::now();
        auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
        char line[128];
        const int n =
            std::snprintf(line, sizeof line, "%f %f %f\n", seconds(t1 - t0), seconds(t2 - t1), seconds(t3 - t2));
        if (write(resultFd, line, size_t(n)) != n) _exit(6);
        _exit(0);
    });
}

// Forks the program run(fd, round) with the write end fd of a new pipe;
// the read end in *readFd. -1 without a pipe or a child.
pid_t forkWithPipe(void (*run)(int, int), int round, int* readFd)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        run(fds[1], round);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *readFd = fds[0];
    return pid;
}

void BM_EndByPart(benchmark::State& state)
{
    int round = 100;
    double parts[3] = {0, 0, 0};
    int rounds = 0;
    for (auto _ : state) {
        int readFd = -1;
        const pid_t pid = forkWithPipe(runParts, round + 1, &readFd);
        if (pid < 0) {
            state.SkipWithError("no pipe or no child");
            break;
        }
        char line[128] = {};
        size_t got = 0;
        for (ssize_t r; got + 1 < sizeof line && (r = read(readFd, line + got, sizeof line - 1 - got)) > 0;)
            got += size_t(r);
        close(readFd);
        int status = -1;
        waitpid(pid, &status, 0);
        double save = 0, settings = 0, backup = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(line, "%lf %lf %lf", &save, &settings, &backup) != 3) {
            std::fprintf(stderr, "the parts' run ended with status %d\n", status);
            state.SkipWithError("the parts of the end did not run");
            break;
        }
        state.SetIterationTime(save + settings + backup);
        parts[0] += save;
        parts[1] += settings;
        parts[2] += backup;
        ++rounds;
        ++round;
    }
    if (rounds > 0) {
        state.counters["save_ms"] = parts[0] * 1000 / rounds;
        state.counters["settings_ms"] = parts[1] * 1000 / rounds;
        state.counters["backup_ms"] = parts[2] * 1000 / rounds;
    }
    state.counters["haiku"] = kRecords;
}
BENCHMARK(BM_EndByPart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EndAfterSigterm(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        int readFd = -1;
        const pid_t pid = forkWithPipe(runProgram, round + 1, &readFd);
        if (pid < 0) {
            state.SkipWithError("no pipe or no child");
            break;
        }
        char byte = 0;
        const bool up = read(readFd, &byte, 1) == 1;
        close(readFd);
        const auto t0 = std::chrono::steady_clock::now();
        if (up) kill(pid, SIGTERM);
        int status = -1;
        waitpid(pid, &status, 0);
        const auto t1 = std::chrono::steady_clock::now();
        if (!up || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the program ended with status %d\n", status);
            state.SkipWithError("the program did not end by the session's end");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        ++round;
    }
    state.counters["haiku"] = kRecords;
}
BENCHMARK(BM_EndAfterSigterm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (!enterProgramFolder()) {
        std::fprintf(stderr, "the benchmark notebook could not be built\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
