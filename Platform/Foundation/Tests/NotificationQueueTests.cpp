/*
 * Checks how a NotificationQueue holds notifications back, merges matching ones and posts them to
 * a NotificationCenter when a hand-pumped main thread gets to them. The fixture wires the queue to
 * its own centre and PumpedMainThread, and a catch-all observer turns each delivery into a text
 * label, so comparing a list of strings checks content and order at once. Tests enqueue first,
 * then pump; except for the Now style, nothing may arrive before the pump. The last test uses the
 * process-wide default objects instead.
 */
#include "Foundation/NotificationQueue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/WaitUntil.h"

using namespace foundation;
using namespace std::chrono_literals;

namespace {

class NotificationQueueTest : public ::testing::Test {
protected:
    NotificationQueueTest()
    {
        // An empty name and a null object filter nothing, so this observer hears whatever m_center
        // posts. make("Key", &m_a, 1) becomes "Key@a#1"; an object other than m_a or m_b adds no
        // suffix.
        m_token = m_center.addObserver({}, nullptr, [this](const Notification& n) {
            std::string label = n.name();
            if (n.object() == &m_a)
                label += "@a";
            else if (n.object() == &m_b)
                label += "@b";
            if (const int* value = n.userInfoValue<int>("n"))
                label += "#" + std::to_string(*value);
            m_delivered.push_back(label);
        });
    }

    Notification make(const char* name, const void* object, int n = 0)
    {
        return Notification(name, object, { { "n", n } });
    }

    // Order matters: m_queue is built from the two members above it and has to be destroyed before
    // them. The observer captures this, so m_token is declared last and goes first.
    PumpedMainThread m_mainThread;
    NotificationCenter m_center;
    NotificationQueue m_queue { m_center, m_mainThread };
    int m_a = 0, m_b = 0;
    std::vector<std::string> m_delivered;
    ObserverToken m_token;
};

TEST_F(NotificationQueueTest, CoalescesOnNameAndOrObject)
{
    using Q = NotificationQueue;
    // A newcomer removes the waiting entries its mask matches, then joins at the end. With
    // CoalesceOnName, #2 removes #1 and #4 removes #2, leaving #3, #4; with CoalesceOnSender, #3
    // removes #1 and #4 removes #3, leaving #2, #4; with both bits, only #1 goes, removed by #4.
    struct Case {
        unsigned mask;
        std::vector<std::string> expected;
    } cases[] = {
        { Q::NoCoalescing, { "Key@a#1", "Key@b#2", "Scale@a#3", "Key@a#4" } },
        { Q::CoalesceOnName, { "Scale@a#3", "Key@a#4" } },
        { Q::CoalesceOnSender, { "Key@b#2", "Key@a#4" } },
        { Q::CoalesceOnName | Q::CoalesceOnSender, { "Key@b#2", "Scale@a#3", "Key@a#4" } },
    };
    for (const Case& c : cases) {
        m_delivered.clear();
        m_queue.enqueue(make("Key", &m_a, 1), Q::PostingStyle::AsSoonAsPossible, c.mask);
        m_queue.enqueue(make("Key", &m_b, 2), Q::PostingStyle::AsSoonAsPossible, c.mask);
        m_queue.enqueue(make("Scale", &m_a, 3), Q::PostingStyle::AsSoonAsPossible, c.mask);
        m_queue.enqueue(make("Key", &m_a, 4), Q::PostingStyle::AsSoonAsPossible, c.mask);
        EXPECT_TRUE(m_delivered.empty());
        m_mainThread.pump();
        EXPECT_EQ(m_delivered, c.expected) << "mask " << c.mask;
    }
}

TEST_F(NotificationQueueTest, SoonBeforeIdleAndCoalescingAcrossBoth)
{
    using Style = NotificationQueue::PostingStyle;
    m_queue.enqueue(make("Header Clicked", &m_a, 1), Style::WhenIdle);
    m_queue.enqueue(make("Changed", &m_a, 2), Style::AsSoonAsPossible);
    m_mainThread.post([&] { m_delivered.push_back("task"); });
    // Replaces the idle one (default coalescing is on name and object).
    m_queue.enqueue(make("Header Clicked", &m_a, 3), Style::AsSoonAsPossible);
    // Another object, so it does not coalesce with #3 and waits until the posted task has run. #3
    // is expected before that task although it was enqueued later.
    m_queue.enqueue(make("Header Clicked", &m_b, 4), Style::WhenIdle);
    m_mainThread.pump();
    EXPECT_EQ(
        m_delivered, (std::vector<std::string> { "Changed@a#2", "Header Clicked@a#3", "task", "Header Clicked@b#4" }));
}

TEST_F(NotificationQueueTest, NowPostsAtOnceAndDropsWhatItCoalesces)
{
    using Style = NotificationQueue::PostingStyle;
    m_queue.enqueue(make("Edited", &m_a, 1), Style::AsSoonAsPossible, NotificationQueue::CoalesceOnName);
    m_queue.enqueue(make("Other", &m_a, 2), Style::WhenIdle);
    // CoalesceOnName ignores the object, so posting for m_b also discards the waiting #1 of m_a;
    // "Other" has a different name and stays.
    m_queue.enqueue(make("Edited", &m_b, 3), Style::Now, NotificationQueue::CoalesceOnName);
    EXPECT_EQ(m_delivered, std::vector<std::string> { "Edited@b#3" });
    m_mainThread.pump();
    EXPECT_EQ(m_delivered, (std::vector<std::string> { "Edited@b#3", "Other@a#2" }));
}

TEST_F(NotificationQueueTest, DequeueDropsMatchingNotifications)
{
    using Style = NotificationQueue::PostingStyle;
    m_queue.enqueue(make("Key", &m_a, 1), Style::AsSoonAsPossible);
    m_queue.enqueue(make("Key", &m_b, 2), Style::WhenIdle);
    // A mask without criteria must match nothing; were it to match everything, Key@a#1 would be
    // lost as well. The next call compares the sender only and removes #2.
    m_queue.dequeueNotificationsMatching(make("Key", &m_b), NotificationQueue::NoCoalescing);
    m_queue.dequeueNotificationsMatching(make("Key", &m_b), NotificationQueue::CoalesceOnSender);
    m_mainThread.pump();
    EXPECT_EQ(m_delivered, std::vector<std::string> { "Key@a#1" });
}

TEST_F(NotificationQueueTest, ObserversThatEnqueueAreServedNextRound)
{
    using Style = NotificationQueue::PostingStyle;
    // Each delivery enqueues its successor until n reaches 2, and the single pump below has to
    // drain the whole chain. The dereference relies on make() always setting "n".
    ObserverToken requeue = m_center.addObserver("Tick", nullptr, [&](const Notification& n) {
        int next = *n.userInfoValue<int>("n") + 1;
        if (next < 3)
            m_queue.enqueue(make("Tick", nullptr, next), Style::WhenIdle);
    });
    m_queue.enqueue(make("Tick", nullptr, 0), Style::WhenIdle);
    m_mainThread.pump();
    EXPECT_EQ(m_delivered, (std::vector<std::string> { "Tick#0", "Tick#1", "Tick#2" }));
}

TEST_F(NotificationQueueTest, ThrowingObserverLosesNoOtherNotification)
{
    using Style = NotificationQueue::PostingStyle;
    ObserverToken thrower = m_center.addObserver(
        "Bad", nullptr, [](const Notification&) { throw std::runtime_error("observer failed"); });
    m_queue.enqueue(make("Good", &m_a, 1), Style::AsSoonAsPossible);
    m_queue.enqueue(make("Bad", &m_a, 2), Style::AsSoonAsPossible);
    m_queue.enqueue(make("Good", &m_b, 3), Style::AsSoonAsPossible);
    // The exception comes out of pump(), and the second pump gives whatever still waits its turn.
    // Bad@a#2 is expected too: the fixture's observer must be served despite the throw.
    EXPECT_THROW(m_mainThread.pump(), std::runtime_error);
    m_mainThread.pump();
    EXPECT_EQ(m_delivered, (std::vector<std::string> { "Good@a#1", "Bad@a#2", "Good@b#3" }));
}

TEST_F(NotificationQueueTest, EnqueuedOnAnotherThreadIsPostedOnTheMainThread)
{
    bool onMain = false;
    ObserverToken where
        = m_center.addObserver("Recorded", nullptr, [&](const Notification&) { onMain = m_mainThread.isMainThread(); });
    std::thread([&] { m_queue.enqueue(make("Recorded", nullptr), NotificationQueue::PostingStyle::WhenIdle); }).join();
    EXPECT_TRUE(m_delivered.empty());
    EXPECT_TRUE(m_mainThread.runUntil([&] { return !m_delivered.empty(); }, testsupport::kPatience));
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationQueueTest, QueueGoneBeforeItsDispatcherDeliversNothing)
{
    {
        // Its destructor runs before the pump, so work it left with m_mainThread must neither
        // reach into the dead queue nor post "Late".
        NotificationQueue shortLived(m_center, m_mainThread);
        shortLived.enqueue(make("Late", nullptr), NotificationQueue::PostingStyle::AsSoonAsPossible);
    }
    m_mainThread.pump();
    EXPECT_TRUE(m_delivered.empty());
}

TEST(DefaultNotificationQueue, PostsToTheDefaultCentreWhenTheBuiltInMainThreadIsIdle)
{
    int calls = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        "Default Queue Test", nullptr, [&](const Notification&) { ++calls; });
    NotificationQueue::defaultQueue().enqueue(
        Notification("Default Queue Test"), NotificationQueue::PostingStyle::WhenIdle);
    // Same name and again no object, so default coalescing leaves one to deliver and calls ends at
    // 1, not 2.
    NotificationQueue::defaultQueue().enqueue(
        Notification("Default Queue Test"), NotificationQueue::PostingStyle::WhenIdle);
    EXPECT_EQ(calls, 0);
    MainThread::pumped().pump();
    EXPECT_EQ(calls, 1);
}

} // namespace
