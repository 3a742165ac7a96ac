// A session manager of the test's own: an XSMP manager (libSM over ICE) on
// a local socket of this host, run on a thread of its own, for a child
// process started with SESSION_MANAGER=Address() on Qt's X11 platform.
// It registers every client, answers their property requests, and does
// what the test asks: a logout that it cancels once the clients saved, the
// end of the session (Die), its own crash (every connection cut), or a
// request to save followed by its crash before any client could answer.
// Or, started by StartGoingAway, a manager in a process of its own that
// goes away while a client connects or registers. One at a time in a
// process.
#pragma once
#include <memory>
#include <string>

namespace testsupport {

class TestSessionManager {
public:
    TestSessionManager();
    ~TestSessionManager();  // ends as Kill does
    TestSessionManager(const TestSessionManager&) = delete;
    TestSessionManager& operator=(const TestSessionManager&) = delete;

    // Listens and starts the thread; false (with Error()) when it cannot.
    bool Start();
    const std::string& Error() const;
    // The value of SESSION_MANAGER for a client.
    const std::string& Address() const;

    // Clients registered so far, and those whose connection is still up.
    int Registered() const;
    int Connected() const;

    // A logout the manager cancels: every connected client is asked to save
    // as at a logout (no interaction); once each answered, the logout is
    // cancelled for it and the session goes on. True when every client
    // answered within ms.
    bool CancelledLogout(int ms);
    // The end of the session: every client is told to die.
    void Die();
    // The manager's crash: every connection is cut (the clients read the
    // end of their connection) and nothing listens any more.
    void Kill();
    // Every connected client asked to save (a checkpoint, or the save of a
    // logout, without interaction), then at once the crash of Kill: the
    // request is on the way, and the clients' answers meet a closed
    // connection.
    enum class Save { Checkpoint, Logout };
    void SaveYourselfThenKill(Save kind);

    // A manager in a process of its own (forked from this one, its only
    // thread) that goes away at the point of the first client's connect:
    // Connect, once the socket is accepted, before the ICE handshake is
    // done; Setup, at the session protocol's setup, the ICE connection made;
    // Register, at RegisterClient, before its reply. How: its exit, its
    // SIGKILL, or an ICE or an XSMP error fatal to the connection (the
    // libraries' own handlers exit() at it), the manager then silent, the
    // connection open, until Kill. In place of Start; Kill ends the process
    // if it is still there.
    enum class GoneAt { Connect, Setup, Register };
    enum class GoneHow { Exit, Kill, IceError, SmError };
    bool StartGoingAway(GoneAt at, GoneHow how);
    // True once the manager's process reached its point and, when it was
    // to exit or be killed, ended; within ms.
    bool WentAway(int ms);

    struct State;  // the manager thread's

private:
    std::unique_ptr<State> s_;
};

}  // namespace testsupport
