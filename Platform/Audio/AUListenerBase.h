#pragma once
// One parameter listener: its procedure and the queue of notifications that
// wait for the listener thread.
#include <chrono>

#include "Audio/AudioUnitParameters.h"
#include "Foundation/BoundedQueue.h"

struct AUListenerBase {
    struct Notification {
        void* object;
        AudioUnitParameter parameter;
        AudioUnitParameterValue value;
    };

    AUListenerBase(AUParameterListenerProc proc, void* userData, Float32 interval);

    // Any thread: queues a notification; a full queue drops it.
    bool post(const Notification& notification) { return m_queue.push(notification); }
    // Listener thread: when the interval has passed, calls the procedure once
    // for each parameter that changed, with its latest value.
    void deliver(std::chrono::steady_clock::time_point now);

private:
    AUParameterListenerProc m_proc;
    void* m_userData;
    std::chrono::steady_clock::duration m_interval;
    std::chrono::steady_clock::time_point m_lastDelivery {};
    BoundedQueue<Notification, 1024> m_queue;
};
