/*
 * Runs an XSMP session manager that tests can steer. Start puts a poll loop on its own thread, and
 * the public methods reach that thread by posting closures to a queue and waking it through an
 * eventfd; results come back in atomics. libSM and libICE call the handlers below from inside
 * IceProcessMessages, so those run on the loop's thread too. StartGoingAway instead forks a
 * process that runs the same loop and ends or falls silent at a chosen point, reporting through a
 * pipe. Kill ends either form and releases the listeners and descriptors.
 */
#include "support/qt/TestSessionManager.h"

#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEmsg.h>
#include <X11/ICE/ICEproto.h>
#include <X11/SM/SMlib.h>
#include <X11/SM/SMproto.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/LoadBounds.h"

namespace testsupport {

// Shared by the test's thread and the loop. Once the loop runs, only it touches the clients; other
// threads go through post() or read the atomics. The address and error are written before the
// thread starts, so they need no lock.
struct TestSessionManager::State {
    struct Client {
        IceConn ice = nullptr;
        SmsConn sms = nullptr;
        bool registered = false;
        // Set for one logout at a time: saveYourselfDone clears it as it sends the cancel, so a
        // later save by the same client is not answered with another.
        bool cancelAfterSave = false;
        bool closed = false;  // closed by the client, freed by libICE
    };

    std::thread thread;
    // An eventfd that makes poll return when a closure is queued; -1 while none is open.
    int wake = -1;
    std::mutex mutex;
    std::vector<std::function<void()>> queue;
    bool stop = false;  // the thread's own

    int listenCount = 0;
    IceListenObj* listenObjs = nullptr;
    // Handles borrowed from listenObjs, which owns them: they are freed together by
    // IceFreeListenObjs, never one by one.
    std::vector<IceListenObj> kept;  // the listeners of this host only
    std::vector<Client> clients;     // the thread's own

    // Counts registrations and does not go down when a client leaves, unlike connected, which is
    // recomputed from the list.
    std::atomic<int> registered{0};
    std::atomic<int> connected{0};
    std::atomic<int> saved{0};
    std::string address;
    std::string error;

    // The manager apart (StartGoingAway). In its process: where and how it
    // goes, the session protocol's opcode, the descriptor it reports on. In
    // the test's: the process and the report's reading end.
    bool apart = false;
    GoneAt goneAt = GoneAt::Register;
    GoneHow goneHow = GoneHow::Exit;
    int xsmpOpcode = 0;
    int report = -1;
    pid_t child = -1;
    std::string reported;  // read from the report so far

    // Sets up the listeners and the address; false with error.
    bool listen();
    // In the manager's process, at its point: goes away as told.
    [[noreturn]] void goAway(IceConn ice);

    // Looked up afresh wherever it is needed, because the pointer goes stale as soon as clients
    // grows or is swept.
    Client* find(IceConn ice)
    {
        for (Client& c : clients)
            if (c.ice == ice) return &c;
        return nullptr;
    }
    Client* find(SmsConn sms)
    {
        for (Client& c : clients)
            if (c.sms == sms) return &c;
        return nullptr;
    }
    void countConnected()
    {
        connected = static_cast<int>(
            std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.registered && !c.closed; }));
    }
    // Frees a connection that broke or that the manager cuts.
    void drop(Client& c)
    {
        // The session layer goes first, as it still refers to the ICE connection. With shutdown
        // negotiation off, IceCloseConnection closes at once instead of asking the client to
        // agree. The entry is only marked, so callers may drop while they iterate over clients;
        // sweep() erases it later.
        if (c.sms) SmsCleanUp(c.sms);
        c.sms = nullptr;
        IceSetShutdownNegotiation(c.ice, False);
        IceCloseConnection(c.ice);
        c.closed = true;
    }
    void sweep()
    {
        std::erase_if(clients, [](const Client& c) { return c.closed; });
        countConnected();
    }

    // Runs fn on the manager's thread.
    void post(std::function<void()> fn)
    {
        {
            // The closure is queued before the write, so the loop finds it when it wakes. Closures
            // run in the order they were posted, which SaveYourselfThenKill depends on.
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(fn));
        }
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }
    void run();
};

namespace {

// Makes the listener name differ between managers of one process, which share the pid: -0 for the
// first, -1 for the next.
std::atomic<int> g_listeners{0};

// Lets clients in without an authentication cookie. listen() keeps only local listeners, so those
// asking are on this host.
Bool acceptAnyHost(char*) { return True; }
// Replaces a library handler that would exit the test program on a fatal error; returning lets the
// loop deal with the connection.
void noIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void noSmsError(SmsConn, Bool, int, unsigned long, int, int, SmPointer) {}
// A broken connection is the loop's to free (IceProcessMessages tells it).
void noIoError(IceConn) {}

using State = TestSessionManager::State;

// Completes a registration: the client gets an id and from then on counts as connected. Both id
// strings are malloc'ed by the library and freed here.
Status registerClient(SmsConn sms, SmPointer data, char* previousId)
{
    auto* s = static_cast<State*>(data);
    if (s->apart && s->goneAt == TestSessionManager::GoneAt::Register) s->goAway(SmsGetIceConnection(sms));
    char* id = SmsGenerateClientID(sms);
    // Used when the library can make no id. In process 4242 the first client would get
    // "1kestrin-test-4242-0".
    std::string fallback = "1kestrin-test-" + std::to_string(getpid()) + "-" + std::to_string(s->registered.load());
    const Status ok = SmsRegisterClientReply(sms, id ? id : fallback.data());
    std::free(id);
    std::free(previousId);
    if (State::Client* c = s->find(sms)) c->registered = true;
    ++s->registered;
    s->countConnected();
    return ok;
}
// Interaction is granted at once, without queueing clients one after another, so no client waits
// here for another's dialog.
void interactRequest(SmsConn sms, SmPointer, int) { SmsInteract(sms); }
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void saveYourselfPhase2Request(SmsConn sms, SmPointer) { SmsSaveYourselfPhase2(sms); }
// The cancel is sent before saved goes up, so when CancelledLogout sees the full count, each
// client it asked has had its cancel.
void saveYourselfDone(SmsConn sms, SmPointer data, Bool)
{
    auto* s = static_cast<State*>(data);
    State::Client* c = s->find(sms);
    if (c && c->cancelAfterSave) {
        c->cancelAfterSave = false;
        SmsShutdownCancelled(sms);
    }
    ++s->saved;
}
void closeConnection(SmsConn sms, SmPointer data, int count, char** reasons)
{
    auto* s = static_cast<State*>(data);
    SmFreeReasons(count, reasons);
    // The entry is looked up while sms is still valid. Clearing its sms and marking it closed
    // keeps drop() from releasing the same connection a second time.
    if (State::Client* c = s->find(sms)) {
        // Freed by libICE once the message that asked for it is done.
        c->sms = nullptr;
        c->closed = true;
    }
    // Has to be read before SmsCleanUp, which frees sms.
    IceConn ice = SmsGetIceConnection(sms);
    SmsCleanUp(sms);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
}
// The array and the properties are the callback's to free. Nothing is stored, which is why
// getProperties answers with an empty list.
void setProperties(SmsConn, SmPointer, int count, SmProp** props)
{
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}
void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
void getProperties(SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }

Status newClient(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char**)
{
    auto* s = static_cast<State*>(data);
    if (s->apart && s->goneAt == TestSessionManager::GoneAt::Setup) s->goAway(SmsGetIceConnection(sms));
    // Each bit in the mask promises a filled callback below; a handler added or removed has to
    // change in both places.
    std::memset(cb, 0, sizeof *cb);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    cb->register_client = {registerClient, data};
    cb->interact_request = {interactRequest, data};
    cb->interact_done = {interactDone, data};
    cb->save_yourself_request = {saveYourselfRequest, data};
    cb->save_yourself_phase2_request = {saveYourselfPhase2Request, data};
    cb->save_yourself_done = {saveYourselfDone, data};
    cb->close_connection = {closeConnection, data};
    cb->set_properties = {setProperties, data};
    cb->delete_properties = {deleteProperties, data};
    cb->get_properties = {getProperties, data};
    // Joins the session to the entry made when the socket was accepted; the ICE connection is the
    // key. Until this runs the entry has no sms, and the requests to save or die skip it.
    if (State::Client* c = s->find(SmsGetIceConnection(sms))) c->sms = sms;
    return 1;
}

}  // namespace

// One round polls, runs the queued closures, accepts new connections, reads from the clients, then
// erases the closed ones. In the forked manager nothing sets stop, so there the loop lasts until
// goAway or a signal.
void TestSessionManager::State::run()
{
    while (!stop) {
        std::vector<pollfd> fds;
        // The order is fixed: the wake descriptor, then the kept listeners, then the clients. With
        // one listener and two clients, the second client is at 1 + 1 + 1 = 3.
        fds.push_back({wake, POLLIN, 0});
        for (IceListenObj l : kept) fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
        // Remembers which connection each polled slot stood for, since closures and accepts may
        // change clients before the slots are read.
        std::vector<IceConn> watched;
        for (const Client& c : clients) {
            fds.push_back({IceConnectionNumber(c.ice), POLLIN, 0});
            watched.push_back(c.ice);
        }
        if (poll(fds.data(), fds.size(), 100) < 0) continue;
        if (fds[0].revents & POLLIN) {
            // One read resets the counter however many posts were made, so the whole queue has to
            // be taken below.
            uint64_t n;
            (void)!read(wake, &n, sizeof n);
            std::vector<std::function<void()>> todo;
            {
                // Swapped out under the lock and run without it, so a closure may take its time,
                // or post again, without blocking or deadlocking.
                std::lock_guard<std::mutex> lock(mutex);
                todo.swap(queue);
            }
            for (auto& fn : todo) fn();
            // Kill's closure has cut the connections by now; the polled results no longer matter.
            if (stop) break;
        }
        for (size_t i = 0; i < kept.size(); ++i) {
            if (!(fds[1 + i].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(kept[i], &status);
            // IceAcceptConnection returns before the handshake, which IceProcessMessages carries
            // out later, so this is the point between the two.
            if (ice && status == IceAcceptSuccess && apart && goneAt == GoneAt::Connect) goAway(ice);
            if (ice && status == IceAcceptSuccess) clients.push_back({ice});
        }
        for (size_t i = 0; i < watched.size(); ++i) {
            if (!(fds[1 + kept.size() + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Client* c = find(watched[i]);
            if (!c || c->closed) continue;
            const IceProcessMessagesStatus r = IceProcessMessages(c->ice, nullptr, nullptr);
            // Handlers ran inside the call and may have closed the connection, so the entry is
            // looked up again.
            c = find(watched[i]);
            if (!c) continue;
            if (r == IceProcessMessagesConnectionClosed) {
                // libICE has already freed the connection here; calling drop() would free it
                // twice.
                c->closed = true;
            } else if (r == IceProcessMessagesIOError || IceConnectionStatus(c->ice) == IceConnectRejected) {
                // Here the connection still exists, broken or refused in the handshake, and is the
                // loop's to free.
                drop(*c);
            }
        }
        sweep();
    }
}

TestSessionManager::TestSessionManager() : s_(std::make_unique<State>()) {}

TestSessionManager::~TestSessionManager() { Kill(); }

void TestSessionManager::State::goAway(IceConn ice)
{
    if (goneHow == GoneHow::IceError || goneHow == GoneHow::SmError) {
        // An error about no request of the client's (its reply wait does
        // not take it), fatal to the connection.
        const bool core = goneHow == GoneHow::IceError;
        // Major opcode 0 is ICE itself; otherwise the error is sent under the opcode XSMP was
        // registered with.
        IceErrorHeader(ice, core ? 0 : xsmpOpcode, core ? ICE_Ping : SM_SaveYourselfDone, 0xFFFFFFu,
                       IceFatalToConnection, IceBadState, 0);
        IceFlush(ice);
    }
    // Written after the flush and before the end, so a test that reads it knows the error went out
    // first. The length leaves out the terminating zero.
    const char gone[] = "gone\n";
    (void)!write(report, gone, sizeof gone - 1);
    if (goneHow == GoneHow::Kill) raise(SIGKILL);
    // _exit skips the exit handlers and buffered output that the fork copied from the test.
    if (goneHow == GoneHow::Exit) _exit(0);
    // After an error: silent, the connection left open, until Kill.
    for (;;) pause();
}

bool TestSessionManager::State::listen()
{
    // Set before any connection exists, so the libraries' default handlers never get to act on
    // one.
    IceSetIOErrorHandler(&noIoError);
    IceSetErrorHandler(&noIceError);
    SmsSetErrorHandler(&noSmsError);
    char error[256] = "";
    if (!SmsInitialize("kestrin-test", "1.0", &newClient, this, &acceptAnyHost, sizeof error, error)) {
        this->error = std::string("SmsInitialize: ") + error;
        return false;
    }
    // A name, not a number: no TCP listener can be made on it (the library
    // says so on the standard error).
    std::string port = "kestrin-test-sm-" + std::to_string(getpid()) + "-" + std::to_string(g_listeners++);
    if (!IceListenForWellKnownConnections(port.data(), &listenCount, &listenObjs, sizeof error, error)) {
        this->error = std::string("IceListenForWellKnownConnections: ") + error;
        return false;
    }
    for (int i = 0; i < listenCount; ++i) {
        IceListenObj l = listenObjs[i];
        char* where = IceGetListenConnectionString(l);
        // The part before the slash names the transport: "unix/host:/tmp/x" is kept,
        // "tcp/host:4000" is not.
        const bool local = where && (std::strncmp(where, "local/", 6) == 0 || std::strncmp(where, "unix/", 5) == 0);
        std::free(where);
        if (local) {
            IceSetHostBasedAuthProc(l, &acceptAnyHost);
            kept.push_back(l);
        } else {
            // Nothing beyond this host: a listener of another kind stops
            // listening at once (its descriptor is the library's to close).
            shutdown(IceGetListenConnectionNumber(l), SHUT_RDWR);
        }
    }
    if (kept.empty()) {
        this->error = "no local listener";
        return false;
    }
    char* ids = IceComposeNetworkIdList(static_cast<int>(kept.size()), kept.data());
    address = ids ? ids : "";
    std::free(ids);
    return true;
}

bool TestSessionManager::Start()
{
    // Listeners and eventfd are ready before the thread starts, as the loop reads both without a
    // lock. The thread's plain pointer to State holds because Kill joins it before State goes.
    if (!s_->listen()) return false;
    s_->wake = eventfd(0, EFD_CLOEXEC);
    s_->thread = std::thread([s = s_.get()] { s->run(); });
    return true;
}

namespace {

// Reads the report until it holds a line that begins with `what`, within
// ms; false at its end or the time's.
bool ReadReport(State& s, const std::string& what, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Only lines ended by a newline are compared. With "address X\ngo" and "gone" wanted, the
        // first line does not match, the rest has no newline yet, and the loop polls for more.
        // Text read stays in reported, so a later call sees it again.
        for (size_t at = 0; at < s.reported.size();) {
            const size_t end = s.reported.find('\n', at);
            if (end == std::string::npos) break;
            if (s.reported.compare(at, what.size(), what) == 0) return true;
            at = end + 1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || s.report < 0) return false;
        pollfd p = {s.report, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left decides.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(s.report, buffer, sizeof buffer);
        if (n <= 0) return false;
        s.reported.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

bool TestSessionManager::StartGoingAway(GoneAt at, GoneHow how)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        s_->error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    s_->goneAt = at;
    s_->goneHow = how;
    const pid_t pid = fork();
    if (pid < 0) {
        s_->error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The manager's process: this thread alone, none of the test's
        // descriptors beyond the standard streams and the report.
        dup2(fds[1], 3);
        close_range(4, ~0u, 0);
        // The child's own copy since the fork: nothing set here reaches the test, so the address
        // has to travel through the pipe.
        State& s = *s_;
        s.apart = true;
        s.report = 3;
        std::string line;
        if (s.listen()) {
            // XSMP is registered by now: this gives its opcode.
            s.xsmpOpcode = IceRegisterForProtocolReply("XSMP", "", "", 0, nullptr, 0, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
            s.wake = eventfd(0, EFD_CLOEXEC);
            line = "address " + s.address + "\n";
        } else {
            line = "error " + s.error + "\n";
        }
        (void)!write(3, line.data(), line.size());
        if (line.rfind("error", 0) == 0) _exit(1);
        s.run();
        _exit(0);
    }
    // With the test's copy of the writing end closed, a manager that dies early shows as the end
    // of the report instead of a full wait.
    close(fds[1]);
    s_->child = pid;
    s_->report = fds[0];
    // On failure child stays set, so Kill still reaps the process.
    if (!ReadReport(*s_, "address ", kLoadedWaitMs)) {
        const size_t e = s_->reported.find("error ");
        s_->error = e == std::string::npos ? "the manager's process said nothing" : s_->reported.substr(e + 6);
        return false;
    }
    const size_t from = s_->reported.find("address ") + 8;
    s_->address = s_->reported.substr(from, s_->reported.find('\n', from) - from);
    return true;
}

bool TestSessionManager::WentAway(int ms)
{
    if (s_->child <= 0 || !ReadReport(*s_, "gone", ms)) return false;
    if (s_->goneHow == GoneHow::IceError || s_->goneHow == GoneHow::SmError) return true;
    // It ends at once after the report.
    int status = 0;
    const pid_t pid = s_->child;
    // Forgotten before the wait, so Kill cannot signal a pid that has been reaped and given to
    // another process. A second call therefore returns false.
    s_->child = -1;
    return waitpid(pid, &status, 0) == pid;
}

const std::string& TestSessionManager::Error() const { return s_->error; }
const std::string& TestSessionManager::Address() const { return s_->address; }
int TestSessionManager::Registered() const { return s_->registered.load(); }
int TestSessionManager::Connected() const { return s_->connected.load(); }

bool TestSessionManager::CancelledLogout(int ms)
{
    if (!s_->thread.joinable()) return false;
    std::atomic<int> asked{-1};
    s_->post([s = s_.get(), &asked] {
        // Reset before asked is set, and the waiting side reads asked first, so it cannot take the
        // count of an earlier round for this one.
        s->saved = 0;
        int n = 0;
        for (State::Client& c : s->clients) {
            if (!c.registered || c.closed || !c.sms) continue;
            c.cancelAfterSave = true;
            SmsSaveYourself(c.sms, SmSaveBoth, True, SmInteractStyleNone, False);
            ++n;
        }
        asked = n;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        // With two clients asked, this returns true once saved reaches 2. With none, asked is 0
        // and the result is false at once.
        if (asked.load() >= 0 && s_->saved.load() >= asked.load()) return asked.load() > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The queued call may still run: wait for it, it reads asked.
    while (asked.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
}

void TestSessionManager::Die()
{
    // Returns without waiting: the clients are told when the loop takes the closure.
    if (!s_->thread.joinable()) return;
    s_->post([s = s_.get()] {
        for (State::Client& c : s->clients)
            if (c.registered && !c.closed && c.sms) SmsDie(c.sms);
    });
}

void TestSessionManager::SaveYourselfThenKill(Save kind)
{
    if (!s_->thread.joinable()) return;
    s_->post([s = s_.get(), kind] {
        for (State::Client& c : s->clients) {
            if (!c.registered || c.closed || !c.sms) continue;
            SmsSaveYourself(c.sms, SmSaveBoth, kind == Save::Logout ? True : False, SmInteractStyleNone, False);
            // Pushes the request out of libICE's buffer before Kill's closure, queued behind this
            // one, cuts the socket.
            IceFlush(c.ice);
        }
    });
    Kill();
}

// May be called again, as the destructor does: each handle is reset once released, so a second
// call finds nothing to do.
void TestSessionManager::Kill()
{
    if (s_->child > 0) {
        kill(s_->child, SIGKILL);
        waitpid(s_->child, nullptr, 0);
        s_->child = -1;
    }
    if (s_->report >= 0) close(s_->report);
    s_->report = -1;
    if (s_->thread.joinable()) {
        s_->post([s = s_.get()] {
            for (State::Client& c : s->clients) {
                if (c.closed) continue;
                // Acts on the socket itself, so the client reads the end even if another
                // descriptor for it is open.
                shutdown(IceConnectionNumber(c.ice), SHUT_RDWR);
                s->drop(c);
            }
            s->sweep();
            s->stop = true;
        });
        s_->thread.join();
    }
    // After the join, since the loop polls these listeners and the eventfd until it stops.
    if (s_->listenObjs) IceFreeListenObjs(s_->listenCount, s_->listenObjs);
    s_->listenObjs = nullptr;
    s_->listenCount = 0;
    s_->kept.clear();
    if (s_->wake >= 0) close(s_->wake);
    s_->wake = -1;
}

}  // namespace testsupport
