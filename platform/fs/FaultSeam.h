// Fault seam of the file-system boundary: a test makes chosen calls of
// platform/fs fail as if the kernel had refused them.
//
//   pfs::fault::Scope seam;                              // resets on exit
//   pfs::fault::failAt(pfs::fault::Op::Write, 3, ENOSPC); // 3rd write: disk full
//   pfs::fault::failAt(pfs::fault::Op::Write, 1, ENOSPC, -1); // every write
//   pfs::fault::setFreeSpace(1000);                       // pretend 1000 bytes free
//   pfs::fault::stopAt(pfs::fault::Op::Rename, "/99999"); // crash before that rename
//   pfs::fault::beforeRead([](void* buffer, size_t n) { ... });  // pause each read
//
// Counting starts at the arm (failAt) of that operation: n = 1 is the next
// call. An injected failure sets lastErrno() to the given errno and does
// nothing else (no byte is written, no file is touched), except that a
// failed close still releases the descriptor, as the kernel's does. The seam is
// process-wide and thread-safe; calls from every thread count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace pfs::fault {

enum class Op : int {
    Open,       // File::open (readFile, writeFile and copyFile open too)
    Read,       // File::read
    Write,      // File::write
    Rename,     // rename
    Remove,     // removeFile, removeDir
    MakeDir,    // makeDir (and each folder makeDirs makes)
    FreeSpace,  // freeSpace
    Sync,       // File::sync
    Close,      // File::close of an open file
    Count_
};

// The n-th call of op from now fails with err, and so do the count-1 calls
// after it (count -1: every call from the n-th on). n < 1 disarms op.
void failAt(Op op, int n, int err, int count = 1);
// Calls of op seen since the last failAt(op)/reset.
int calls(Op op);
// Failures injected into op since the last failAt(op)/reset.
int injected(Op op);
// freeSpace reports this many bytes (without asking statvfs) until reset.
void setFreeSpace(uint64_t bytes);
// Stop point: the next call of op whose (first) path, in its native UTF-8
// form, ends with pathEnd ends the process at once with SIGKILL, before
// the call does anything: a test's child process crashes exactly there.
// Calls of Rename, Remove and MakeDir look at it.
void stopAt(Op op, const char* pathEnd);
// Every File::read calls hook first, on the reading thread, with the
// buffer and the byte count asked for (after the seam's own failures): a
// test pauses a read there, or fills the buffer with bytes no reader may
// see before the read. An empty hook removes it.
void beforeRead(std::function<void(void* buffer, size_t bytes)> hook);
// Disarms everything and clears the counters.
void reset();

// Resets the seam when created and when it goes out of scope.
class Scope {
public:
    Scope() { reset(); }
    ~Scope() { reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Used by platform/fs itself: counts one call of op; true (with *err set)
// when this call is to fail.
bool shouldFail(Op op, int* err);
// Used by platform/fs itself: ends the process when a stop point of op
// matches the native path.
void stopPoint(Op op, const char* nativePath);
// Used by File::read: calls the beforeRead hook, if one is set.
void readHook(void* buffer, size_t bytes);
// Used by freeSpace: true (with bytes set) when a fake value is set.
bool fakeFreeSpace(uint64_t* bytes);

}  // namespace pfs::fault
