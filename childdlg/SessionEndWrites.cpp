#include "childdlg/SessionEndWrites.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Entry {
    int token;
    std::function<void()> write;
};

std::vector<Entry>& Entries()
{
    static std::vector<Entry> entries;
    return entries;
}
int g_nextToken = 1;

}  // namespace

int AddSessionEndWrite(std::function<void()> write)
{
    const int token = g_nextToken++;
    Entries().push_back({token, std::move(write)});
    return token;
}

void RemoveSessionEndWrite(int token)
{
    std::erase_if(Entries(), [token](const Entry& entry) { return entry.token == token; });
}

void RunSessionEndWrites()
{
    // A write may show a box (a failed save) whose loop lets its dialog
    // close: each runs only while it is still registered.
    const std::vector<Entry> entries = Entries();
    for (const Entry& entry : entries) {
        const bool registered = std::any_of(Entries().begin(), Entries().end(),
                                            [&](const Entry& e) { return e.token == entry.token; });
        if (registered && entry.write) entry.write();
    }
}
