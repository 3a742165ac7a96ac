// Multi-slot timer over a tick source the test drives by hand.
#include "base/core/MultiTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeSource : public uiport::TickSource {
public:
    explicit FakeSource(std::vector<FakeSource*>& all, bool failStart) : all_(all), failStart_(failStart)
    {
        all_.push_back(this);
    }
    ~FakeSource() override { std::erase(all_, this); }
    bool start(int intervalMs, std::function<void()> tick) override
    {
        if (failStart_) return false;
        interval = intervalMs;
        tick_ = std::move(tick);
        running = true;
        return true;
    }
    void stop() override { running = false; }
    // One timer tick, as the user-interface thread would deliver it.
    void tick()
    {
        if (running && tick_) tick_();
    }
    int interval = 0;
    bool running = false;

private:
    std::vector<FakeSource*>& all_;
    bool failStart_;
    std::function<void()> tick_;
};

class FakeFactory : public uiport::TickSourceFactory {
public:
    std::unique_ptr<uiport::TickSource> create() override
    {
        return std::make_unique<FakeSource>(sources, failStart);
    }
    std::vector<FakeSource*> sources;
    bool failStart = false;
};

// Each slot's callback writes its number into the owner's log.
struct Log {
    std::string calls;
    CMultiTimer* timer = nullptr;
    FakeFactory* factory = nullptr;
    std::function<void(int)> hook;
};

template <int N>
void Slot(void* owner)
{
    Log* log = static_cast<Log*>(owner);
    log->calls += char('0' + N);
    if (log->hook) log->hook(N);
}

const MultiTimerCallback kSlots[kMultiTimerSlots] = {Slot<0>, Slot<1>, Slot<2>, Slot<3>, Slot<4>};

class MultiTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiport::ports().ticks.store(&factory);
        log.timer = &timer;
        log.factory = &factory;
    }
    void TearDown() override
    {
        timer.Stop();
        uiport::ports().ticks.store(nullptr);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) factory.sources.back()->tick();
    }

    FakeFactory factory;
    Log log;
    CMultiTimer timer;
};

}  // namespace

TEST_F(MultiTimerTest, SlotsShareThePeriodRoundRobin)
{
    ASSERT_EQ(timer.Start(&log, kSlots, 4, 1000), 0);
    ASSERT_EQ(factory.sources.size(), 1u);
    EXPECT_EQ(factory.sources[0]->interval, 250);
    EXPECT_EQ(timer.Interval(), 250);
    ticks(8);
    EXPECT_EQ(log.calls, "01230123");
}

TEST_F(MultiTimerTest, CountdownsTable)
{
    struct Case { int countdown; int ticks; const char* calls; };
    // Two slots: slot 1 is set, slot 0 always runs.
    const Case cases[] = {
        {0, 8, "01010101"},  // every visit
        {2, 12, "01000100"},  // slot 1 at visits 1, 4 (every third visit)
        {-1, 8, "0000"},     // never; its visits still take their ticks
        {-5, 6, "000"},      // any negative value is off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countdown);
        CMultiTimer t;
        Log l;
        ASSERT_EQ(t.Start(&l, kSlots, 2, 100), 0);
        t.SetSlot(1, c.countdown);
        for (int i = 0; i < c.ticks; ++i) factory.sources.back()->tick();
        EXPECT_EQ(l.calls, c.calls);
        t.Stop();
    }
}

TEST_F(MultiTimerTest, StartRefusals)
{
    EXPECT_EQ(timer.Start(&log, kSlots, 4, 3), 2);  // period below the slot count
    EXPECT_EQ(timer.Start(&log, kSlots, 0, 1000), 2);
    EXPECT_EQ(timer.Start(&log, kSlots, 65, 100000), 2);
    EXPECT_EQ(timer.Start(&log, nullptr, 1, 1000), 2);
    EXPECT_TRUE(factory.sources.empty());

    ASSERT_EQ(timer.Start(&log, kSlots, 2, 1000), 0);
    EXPECT_EQ(timer.Start(nullptr, kSlots, 4, 40), 1);  // settings unchanged
    EXPECT_EQ(timer.Interval(), 500);
    ticks(2);
    EXPECT_EQ(log.calls, "01");
    timer.Stop();

    factory.failStart = true;
    EXPECT_EQ(timer.Start(&log, kSlots, 1, 1000), 3);
    EXPECT_FALSE(timer.IsRunning());
    uiport::ports().ticks.store(nullptr);
    EXPECT_EQ(timer.Start(&log, kSlots, 1, 1000), 3);
}

TEST_F(MultiTimerTest, StopEnableAndFire)
{
    ASSERT_EQ(timer.Start(&log, kSlots, 3, 300), 0);
    ticks(1);
    timer.Enable(0);
    ticks(3);  // skipped, and the round does not move on
    timer.Enable(1);
    ticks(2);
    EXPECT_EQ(log.calls, "012");
    timer.Fire(2);
    timer.Fire(40);  // no callback there: nothing
    timer.Fire(-1);
    EXPECT_EQ(log.calls, "0122");
    timer.Stop();
    EXPECT_FALSE(factory.sources.back()->running);
    EXPECT_FALSE(timer.IsRunning());
    // A restart keeps the countdowns; the round starts at slot 0 again.
    timer.SetSlot(0, -1);
    ASSERT_EQ(timer.Start(&log, kSlots, 3, 300), 0);
    ticks(3);
    EXPECT_EQ(log.calls, "012212");
}

TEST_F(MultiTimerTest, NestedTicksAreDroppedAndEnableInsideACallbackIsUndone)
{
    ASSERT_EQ(timer.Start(&log, kSlots, 2, 200), 0);
    int nested = 0;
    log.hook = [&](int slot) {
        if (slot == 0 && nested++ == 0) {
            // A nested event loop inside the callback lets ticks through.
            log.factory->sources.back()->tick();
            log.factory->sources.back()->tick();
            log.timer->Enable(0);
        }
    };
    ticks(1);
    EXPECT_EQ(log.calls, "0");
    ticks(3);  // the Enable(0) of the callback was undone when its tick ended
    EXPECT_EQ(log.calls, "0101");
}

TEST_F(MultiTimerTest, EveryRunningInstanceTicks)
{
    CMultiTimer second;
    Log other;
    ASSERT_EQ(timer.Start(&log, kSlots, 1, 100), 0);
    ASSERT_EQ(second.Start(&other, kSlots + 3, 1, 60000), 0);
    ASSERT_EQ(factory.sources.size(), 2u);
    EXPECT_EQ(factory.sources[1]->interval, 60000);
    for (int i = 0; i < 3; ++i) {
        factory.sources[0]->tick();
        factory.sources[1]->tick();
    }
    EXPECT_EQ(log.calls, "000");
    EXPECT_EQ(other.calls, "333");
    second.Stop();
    factory.sources[0]->tick();
    factory.sources[1]->tick();
    EXPECT_EQ(log.calls, "0000");
    EXPECT_EQ(other.calls, "333");
}

TEST_F(MultiTimerTest, StopAndRestartFromInsideACallback)
{
    ASSERT_EQ(timer.Start(&log, kSlots, 1, 100), 0);
    log.hook = [&](int) {
        log.timer->Stop();
        EXPECT_EQ(log.timer->Start(&log, kSlots, 2, 100), 0);
    };
    factory.sources.back()->tick();
    log.hook = nullptr;
    ASSERT_EQ(factory.sources.size(), 2u);
    EXPECT_FALSE(factory.sources[0]->running);  // the old source stopped, the new one runs
    EXPECT_EQ(factory.sources[1]->interval, 50);
    ticks(2);
    EXPECT_EQ(log.calls, "001");
    // A restart outside a tick frees the retired source.
    timer.Stop();
    ASSERT_EQ(timer.Start(&log, kSlots, 1, 100), 0);
    EXPECT_EQ(factory.sources.size(), 2u);
}
