#pragma once
// Sends waiting for their time: kept in time order (sends of one time in the
// order they came) and handed to a delivery function when due, either by a
// thread of its own that sleeps until the next one or, under a manual clock,
// whenever its owner asks. Flushing drops the waiting sends of one target.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "MIDI/MIDITypes.h"

class MIDIScheduler {
public:
    struct Item {
        // As sent: 0 means now.
        MIDITimeStamp time = 0;
        MIDIObjectRef target = 0;
        std::vector<Byte> bytes;
    };
    using Clock = std::function<MIDITimeStamp()>;
    using Delivery = std::function<void(Item&&)>;

    // ahead: how long before its time a send is due.
    MIDIScheduler(Clock clock, Delivery delivery, MIDITimeStamp ahead = 0);
    ~MIDIScheduler();
    MIDIScheduler(const MIDIScheduler&) = delete;
    MIDIScheduler& operator=(const MIDIScheduler&) = delete;

    // The thread delivers until stopped; what waits stays for the next start or a flush.
    void startThread();
    void stopThread();

    void add(MIDITimeStamp time, MIDIObjectRef target, const Byte* bytes, std::size_t length);
    // 0 drops everything.
    void flush(MIDIObjectRef target);
    std::size_t pending() const;

    // When the next send falls due, if one waits.
    std::optional<MIDITimeStamp> nextDueTime() const;
    // Hands over, in order, every send due by now (for manual clocks); answers how many.
    std::size_t deliverDue(MIDITimeStamp now);

private:
    using Key = std::pair<MIDITimeStamp, std::uint64_t>;
    MIDITimeStamp dueTime(const Key& key) const { return key.first > m_ahead ? key.first - m_ahead : 0; }
    bool takeDue(MIDITimeStamp now, Item* item);
    void run();

    const Clock m_clock;
    const Delivery m_delivery;
    const MIDITimeStamp m_ahead;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Key, Item> m_items;
    std::uint64_t m_sequence = 0;
    bool m_running = false;
    std::thread m_thread;
};
