// The writes the open dialogs register for the session's end: each run of
// them (a commit request, the end) runs every registered write once, in the
// order registered, and keeps the registrations for the next run; a write
// whose registration goes while an earlier one runs (its dialog closed in a
// box's loop) does not run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "childdlg/SessionEndWrites.h"

namespace {

TEST(SessionEndWrites, EachRunWritesEveryRegisteredWriteOnceAndKeepsThem)
{
    std::string ran;
    auto a = std::make_unique<SessionEndWrite>([&] { ran += "a"; });
    std::unique_ptr<SessionEndWrite> c;
    auto b = std::make_unique<SessionEndWrite>([&] {
        ran += "b";
        // A box of this write lets the dialog of c close.
        c.reset();
    });
    c = std::make_unique<SessionEndWrite>([&] { ran += "c"; });
    RunSessionEndWrites();
    EXPECT_EQ(ran, "ab");
    ran.clear();
    RunSessionEndWrites();
    EXPECT_EQ(ran, "ab") << "the registrations stay for the next run";
    a.reset();
    ran.clear();
    RunSessionEndWrites();
    EXPECT_EQ(ran, "b") << "a dialog closed writes nothing more";
}

// A write that drops an entry before the next one (its own, or an earlier
// dialog's) keeps every later write.
TEST(SessionEndWrites, AWriteThatDropsAnEarlierEntryLeavesTheLaterOnesToRun)
{
    const struct Case {
        const char* what;
        int writer;   // the write that drops an entry
        int dropped;  // the entry it drops
        const char* ran;
    } cases[] = {
        {"the first write drops its own entry", 0, 0, "abc"},
        {"the second write drops the first entry", 1, 0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ran;
        std::unique_ptr<SessionEndWrite> entries[3];
        for (int i = 0; i < 3; ++i) {
            entries[i] = std::make_unique<SessionEndWrite>([&, i] {
                ran += char('a' + i);
                if (i == c.writer) entries[c.dropped].reset();
            });
        }
        RunSessionEndWrites();
        EXPECT_EQ(ran, c.ran);
    }
}

}  // namespace
