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

}  // namespace
