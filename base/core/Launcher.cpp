/*
 * Starts child programs from argument vectors, waits for them in one of two ways, and opens
 * documents or web addresses through the desktop. Each launch builds its vector with Argv; a
 * waiting launch then loops on KeepWaiting and ends in AfterWait, which publishes the exit code.
 * The abort flag and that exit code are process-wide atomics, so overlapping waits would share
 * them.
 */
#include "base/core/Launcher.h"

#include "base/core/ZfvTable.h"
#include "platform/fs/Fs.h"
#include "platform/proc/Process.h"
#include "platform/text/Cp932.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::atomic<int> g_abort{0};
std::atomic<int> g_lastExitCode{0};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The program name becomes element 0, as a child expects of its argument vector; the arguments
// follow unsplit and unquoted.
std::vector<std::string> Argv(const char* program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.emplace_back(program ? program : "");
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The child is polled before the flag is read, so even an aborted wait has polled it once more
// when AfterWait looks at its state.
bool KeepWaiting(proc::Child& child) { return child.poll() == proc::Child::Running && g_abort.load() != 1; }

// The wait through the user interface: the abort flag starts at 0.
void WaitWithUi(uiport::WindowHandle owner, proc::Child& child)
{
    uiport::WaitPump* pump = uiport::ports().wait.load();
    // An AbortWait made before this point is forgotten; only one made during the wait ends it.
    g_abort.store(0);
    if (pump) {
        // The lambda refers to the caller's child, so it may be used only while that object lives.
        pump->wait(owner, kLaunchPollMs, [&child] { return KeepWaiting(child); });
        return;
    }
    // Sleeps before the first poll, so this path takes at least one full period even for a child
    // that ends at once.
    do {
        SleepMs(kLaunchPollMs);
    } while (KeepWaiting(child));
}

// The wait on the calling thread: the abort flag is left as it is.
void WaitByPolling(proc::Child& child)
{
    while (KeepWaiting(child)) SleepMs(kLaunchPollMs);
}

void AfterWait(proc::Child& child)
{
    // The state is something other than Exited after an aborted wait, for example; 0 is stored
    // then instead of a code.
    g_lastExitCode.store(child.state() == proc::Child::Exited ? child.exitCode() : 0);
    SleepMs(kLaunchAfterWaitMs);
}

// A null table, a missing key and a null text all give the empty string, so callers need only one
// test.
std::string OptionText(const CZfvTable* options, uint32_t key)
{
    if (!options) return std::string();
    int32_t found = 0;
    const char* text = options->Get(key, &found);
    return found && text ? std::string(text) : std::string();
}

// Only text is folded to lower case, so prefix must be given in lower case. A text shorter than
// the prefix fails at its NUL, before anything beyond it is read.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

// "scheme:" at the start (RFC 3986 scheme characters): an address.
bool LooksLikeAddress(const char* text)
{
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0])) return false;
    const char* p = text + 1;
    while (alpha(*p) || (*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.') ++p;
    return *p == ':';
}

bool OpenWithDefault(const std::string& target)
{
    // Success means that xdg-open was started, not that it could show the target.
    return RunNoWait("xdg-open", {target}) == 0;
}

// A local path for the default opener: '/' separators only, and never a
// text that could pass for an option.
bool OpenPathWithDefault(const std::string& path)
{
    std::string native;
    std::string cp932Path;
    if (!pfs::toNative(path, native) || !cp932::fromUtf8(native, cp932Path)) return false;
    // "-x.txt" becomes "./-x.txt", the same file in a form the opener cannot read as an option.
    if (!cp932Path.empty() && cp932Path[0] == '-') cp932Path.insert(0, "./");
    return OpenWithDefault(cp932Path);
}

}  // namespace

int RunAndWait(uiport::WindowHandle owner, const char* program, const std::vector<std::string>& args,
               const LaunchStartedCallback& started)
{
    proc::Child child;
    if (!program || !child.start(Argv(program, args))) return -1;
    if (started) started(child.pid());
    WaitWithUi(owner, child);
    AfterWait(child);
    return 0;
}

int RunAndPoll(uiport::WindowHandle owner, const char* program, const std::vector<std::string>& args,
               const LaunchStartedCallback& started)
{
    proc::Child child;
    if (!program || !child.start(Argv(program, args))) return -1;
    if (started) started(child.pid());
    WaitByPolling(child);
    AfterWait(child);
    return 0;
}

int RunNoWait(const char* program, const std::vector<std::string>& args)
{
    proc::Child child;
    if (!program || !child.start(Argv(program, args))) return -1;
    // The child is let go before its local object ends, since nobody waits for it here.
    child.detach();
    g_lastExitCode.store(0);
    SleepMs(kLaunchAfterWaitMs);
    return 0;
}

int LaunchProgram(uiport::WindowHandle owner, const char* program,
                  const std::vector<std::string>& args, int waitMode, const CZfvTable* options,
                  const LaunchStartedCallback& started)
{
    proc::Child child;
    if (!program || !child.start(Argv(program, args), OptionText(options, kLaunchOptWorkDir)))
        return 0;
    // This branch leaves the last exit code as it was and ignores the after-wait folder.
    if (waitMode == kLaunchNoWait) {
        child.detach();
        return 1;
    }
    if (started) started(child.pid());
    if (waitMode == kLaunchWaitDialog) WaitWithUi(owner, child);
    else WaitByPolling(child);
    AfterWait(child);
    // Read only after the wait, so the options table must outlive the child's run.
    const std::string after = OptionText(options, kLaunchOptAfterDir);
    if (!after.empty()) pfs::setCurrentDir(after.c_str());
    return 1;
}

void AbortWait() { g_abort.store(1); }

int GetLastExitCode() { return g_lastExitCode.load(); }

int OpenDocument(uiport::WindowHandle owner, const char* target, const char* parameters)
{
    if (!target || !*target) return kOpenDocNotFound;
    uiport::DesktopOpener* opener = uiport::ports().opener.load();
    const std::string text(target);

    if (LooksLikeAddress(target)) {
        if (!StartsWithNoCase(target, "http://") && !StartsWithNoCase(target, "https://"))
            return kOpenDocRefused;
        const bool ok = opener ? opener->openUrl(text) : OpenWithDefault(text);
        return ok ? kOpenDocOk : kOpenDocNoOpener;
    }

    if (!pfs::exists(target)) {
        pfs::File file;
        // Truncation cannot lose data here because the target was just found missing. The file is
        // closed before the opener gets it, and it stays if opening fails.
        if (!file.open(target, pfs::OpenMode::CreateTruncate) || !file.close())
            return kOpenDocNotFound;
    }
    const bool ok = opener ? opener->openPath(text) : OpenPathWithDefault(text);
    return ok ? kOpenDocOk : kOpenDocNoOpener;
}
