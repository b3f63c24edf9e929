/*
 * Tests how posted events travel from a posting thread, through the queue, to handlers on the main
 * thread. The fixture's main thread runs nothing until pump() is called, so each test posts first,
 * checks or changes state, and then pumps to see the delivery. Handlers write to locals or to
 * m_subtypes, and an ObserverToken keeps each handler registered for as long as the token lives.
 * The last test uses the shared application queue with the built-in main thread instead.
 */
#include "Foundation/ApplicationEventQueue.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Foundation/MainThread.h"
#include "Foundation/PumpedMainThread.h"
#include "TestSupport/WaitUntil.h"

using namespace foundation;
using namespace std::chrono_literals;

namespace {

class ApplicationEventQueueTest : public ::testing::Test {
protected:
    PumpedMainThread m_mainThread;
    // Built from m_mainThread, so it must be declared after it: members are constructed in this
    // order and destroyed in reverse.
    ApplicationEventQueue m_queue { m_mainThread };
    std::vector<int> m_subtypes;
};

TEST_F(ApplicationEventQueueTest, DeliversEventsWithTheirFieldsInQueueOrder)
{
    int model = 0;
    std::optional<ApplicationEvent> first;
    ObserverToken handler = m_queue.addHandler([&](const ApplicationEvent& event) {
        EXPECT_TRUE(m_mainThread.isMainThread());
        // Keeps the first event of a round; the reset further down lets the next round be captured
        // too.
        if (!first)
            first = event;
        m_subtypes.push_back(event.subtype());
    });
    std::thread sequencer([&] {
        m_queue.postEvent(ApplicationEvent(
            111, reinterpret_cast<std::intptr_t>(&model), -7, reinterpret_cast<std::intptr_t>(&model)));
        m_queue.postEvent(ApplicationEvent(2, 0, 0));
    });
    // Joining before the next post fixes the order: 111 and 2 are in the queue before 3 is added.
    sequencer.join();
    m_queue.postEvent(ApplicationEvent(3, 0, 0));
    // The `true` asks for the front of the queue, so 6 overtakes the three events already waiting.
    m_queue.postEvent(ApplicationEvent(6, 0, 0), true);
    EXPECT_TRUE(m_subtypes.empty());
    m_mainThread.pump();

    EXPECT_EQ(m_subtypes, (std::vector<int> { 6, 111, 2, 3 }));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type(), ApplicationEvent::kApplicationDefinedType);
    EXPECT_EQ(first->type(), 15);
    EXPECT_EQ(first->subtype(), 6);
    m_subtypes.clear();
    first.reset();
    // The address of `model` goes through two integer fields and must come back as the same
    // pointer; -7 shows that the sign is kept.
    m_queue.postEvent(ApplicationEvent(
        111, reinterpret_cast<std::intptr_t>(&model), -7, reinterpret_cast<std::intptr_t>(&model), 12.5));
    m_mainThread.pump();
    ASSERT_TRUE(first);
    EXPECT_EQ(reinterpret_cast<int*>(first->data1()), &model);
    EXPECT_EQ(first->data2(), -7);
    EXPECT_EQ(reinterpret_cast<int*>(first->windowNumber()), &model);
    EXPECT_EQ(first->timestamp(), 12.5);
    // An event made without a timestamp gets one of its own, greater than zero.
    EXPECT_GT(ApplicationEvent(1, 0, 0).timestamp(), 0.0);
}

TEST_F(ApplicationEventQueueTest, HandlersRunInOrderAndStopWhenRemoved)
{
    std::vector<std::string> calls;
    // Optional so that the first handler can destroy this token in the middle of a delivery.
    std::optional<ObserverToken> second;
    ObserverToken first = m_queue.addHandler([&](const ApplicationEvent& event) {
        calls.push_back("first " + std::to_string(event.subtype()));
        if (event.subtype() == 2)
            second.reset();
    });
    second = m_queue.addHandler(
        [&](const ApplicationEvent& event) { calls.push_back("second " + std::to_string(event.subtype())); });
    m_queue.postEvent(ApplicationEvent(1, 0, 0));
    m_queue.postEvent(ApplicationEvent(2, 0, 0));
    m_queue.postEvent(ApplicationEvent(3, 0, 0));
    m_mainThread.pump();
    // "second 2" is missing: a handler removed while an event is being delivered no longer gets
    // that same event.
    EXPECT_EQ(calls, (std::vector<std::string> { "first 1", "second 1", "first 2", "first 3" }));

    first.remove();
    m_queue.postEvent(ApplicationEvent(4, 0, 0)); // nobody handles it: dropped
    // The pump still counts one piece of work, although no handler is left to call.
    EXPECT_EQ(m_mainThread.pump(), 1u);
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(ApplicationEventQueueTest, AnEventPostedAtStartByAHandlerComesNextAndAThrowLosesNothing)
{
    ObserverToken handler = m_queue.addHandler([&](const ApplicationEvent& event) {
        m_subtypes.push_back(event.subtype());
        // Posted at the front during delivery of 1, the 9 comes before the 2 and 3 that were
        // already waiting.
        if (event.subtype() == 1)
            m_queue.postEvent(ApplicationEvent(9, 0, 0), true);
        if (event.subtype() == 2)
            throw std::runtime_error("handler failed");
    });
    m_queue.postEvent(ApplicationEvent(1, 0, 0));
    m_queue.postEvent(ApplicationEvent(2, 0, 0));
    m_queue.postEvent(ApplicationEvent(3, 0, 0));
    // The exception from the handler of 2 leaves pump() with 3 still undelivered; the second pump
    // must bring it, and must not repeat 2.
    EXPECT_THROW(m_mainThread.pump(), std::runtime_error);
    m_mainThread.pump();
    EXPECT_EQ(m_subtypes, (std::vector<int> { 1, 9, 2, 3 }));
}

TEST(ApplicationEventQueueDefault, UsesTheBuiltInMainThread)
{
    int received = 0;
    ObserverToken handler = ApplicationEventQueue::applicationQueue().addHandler(
        [&](const ApplicationEvent& e) { received = e.subtype(); });
    std::thread([] { ApplicationEventQueue::applicationQueue().postEvent(ApplicationEvent(5, 0, 0)); }).join();
    // The post comes from another thread, so the built-in main thread is run until the value
    // arrives or the patience runs out.
    EXPECT_TRUE(MainThread::pumped().runUntil([&] { return received == 5; }, testsupport::kPatience));
}

} // namespace
