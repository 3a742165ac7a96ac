// What an open dialog keeps in memory until it closes (the address book and
// the send history edited through the mail dialog) is written by the
// session's end too: the dialog registers its write while it is open, and
// the end runs every registered write, on the user-interface thread, after
// the notebook's save. The session manager's commit request runs them as
// well and keeps them: the session may go on, and what the dialog holds by
// the next end is written by that end.
#pragma once
#include <functional>

// Returns a token for RemoveSessionEndWrite; writes run in the order added.
int AddSessionEndWrite(std::function<void()> write);
void RemoveSessionEndWrite(int token);
// Runs each registered write once; the registrations stay. A write removed
// while an earlier one runs (its dialog closed meanwhile) does not run.
void RunSessionEndWrites();

// Registers a write for the lifetime of the object.
class SessionEndWrite {
public:
    explicit SessionEndWrite(std::function<void()> write) : token_(AddSessionEndWrite(std::move(write))) {}
    ~SessionEndWrite() { RemoveSessionEndWrite(token_); }
    SessionEndWrite(const SessionEndWrite&) = delete;
    SessionEndWrite& operator=(const SessionEndWrite&) = delete;

private:
    int token_;
};
