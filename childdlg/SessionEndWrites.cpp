#include "childdlg/SessionEndWrites.h"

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
    std::vector<Entry> entries = std::move(Entries());
    Entries().clear();
    for (auto& entry : entries) {
        if (entry.write) entry.write();
    }
}
