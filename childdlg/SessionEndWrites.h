// What an open dialog keeps in memory until it closes (the address book and
// the send history edited through the mail dialog) is written by the
// session's end too: the dialog registers its write while it is open, and
// the end runs every registered write once, on the user-interface thread,
// after the notebook's save.
#pragma once
#include <functional>

// Returns a token for RemoveSessionEndWrite; writes run in the order added.
int AddSessionEndWrite(std::function<void()> write);
void RemoveSessionEndWrite(int token);
// Runs each registered write once and forgets them all.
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
