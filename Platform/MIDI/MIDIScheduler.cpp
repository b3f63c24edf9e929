/*
 * Holds timed sends in a map sorted by time and then by arrival, and passes them to the delivery
 * function once due. The scheduler's own thread in run() and a caller of deliverDue() both take
 * entries through takeDue(), which expects m_mutex to be held. Delivery itself happens with the
 * mutex released.
 */
#include "MIDI/MIDIScheduler.h"

#include <chrono>

MIDIScheduler::MIDIScheduler(Clock clock, Delivery delivery, MIDITimeStamp ahead)
    : m_clock(std::move(clock))
    , m_delivery(std::move(delivery))
    , m_ahead(ahead)
{
}

MIDIScheduler::~MIDIScheduler() { stopThread(); }

void MIDIScheduler::startThread()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
        return;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void MIDIScheduler::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_running = false;
    }
    // Notified with the mutex free, because run() must take it again to leave its wait and see
    // m_running false; joining under the lock would deadlock.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void MIDIScheduler::add(MIDITimeStamp time, MIDIObjectRef target, const Byte* bytes, std::size_t length)
{
    Item item { time, target, std::vector<Byte>(bytes, bytes + length) };
    bool earliest = false;
    {
        std::lock_guard lock(m_mutex);
        const Key key { time, m_sequence++ };
        // Waking is needed just when the new send becomes the first: with 500 waiting, adding 700
        // leaves the sleep right, while adding 300 must shorten it.
        earliest = m_items.empty() || key < m_items.begin()->first;
        m_items.emplace(key, std::move(item));
    }
    if (earliest)
        m_wake.notify_all();
}

void MIDIScheduler::flush(MIDIObjectRef target)
{
    std::lock_guard lock(m_mutex);
    if (target == 0) {
        m_items.clear();
        return;
    }
    std::erase_if(m_items, [target](const auto& entry) { return entry.second.target == target; });
}

std::size_t MIDIScheduler::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::optional<MIDITimeStamp> MIDIScheduler::nextDueTime() const
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        return std::nullopt;
    return dueTime(m_items.begin()->first);
}

bool MIDIScheduler::takeDue(MIDITimeStamp now, Item* item)
{
    if (m_items.empty() || dueTime(m_items.begin()->first) > now)
        return false;
    *item = std::move(m_items.begin()->second);
    m_items.erase(m_items.begin());
    return true;
}

std::size_t MIDIScheduler::deliverDue(MIDITimeStamp now)
{
    std::size_t count = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard lock(m_mutex);
            if (!takeDue(now, &item))
                return count;
        }
        // Called without the lock, so the delivery function may add or flush.
        m_delivery(std::move(item));
        ++count;
    }
}

void MIDIScheduler::run()
{
    std::unique_lock lock(m_mutex);
    while (m_running) {
        Item item;
        if (takeDue(m_clock(), &item)) {
            lock.unlock();
            m_delivery(std::move(item));
            lock.lock();
            continue;
        }
        if (m_items.empty()) {
            m_wake.wait(lock);
            continue;
        }
        // Host time and the steady clock are both the monotonic clock; sleep by the difference.
        const MIDITimeStamp due = dueTime(m_items.begin()->first);
        const MIDITimeStamp now = m_clock();
        // A due time already past gives a zero wait, since the unsigned difference would otherwise
        // wrap to a huge sleep.
        const auto wait = std::chrono::nanoseconds(due > now ? due - now : 0);
        m_wake.wait_until(lock, std::chrono::steady_clock::now() + wait);
    }
}
