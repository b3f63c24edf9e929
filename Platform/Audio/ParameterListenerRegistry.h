#pragma once
// The process's parameter listeners: which listener hears which parameter
// (read lock-free by AUParameterSet) and the thread that delivers their
// notifications. The thread runs while at least one listener exists.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Audio/AUListenerBase.h"
#include "Audio/RealtimeSnapshot.h"

class ParameterListenerRegistry {
public:
    static ParameterListenerRegistry& shared();
    // The registry when a listener was ever created, else null; safe on a render thread.
    static ParameterListenerRegistry* existing();

    AUListenerBase* create(AUParameterListenerProc proc, void* userData, Float32 interval);
    bool dispose(AUListenerBase* listener);
    bool addParameter(AUListenerBase* listener, void* object, const AudioUnitParameter& parameter);
    bool removeParameter(AUListenerBase* listener, void* object, const AudioUnitParameter& parameter);

    // Any thread, lock-free: queues the value for every listener of the parameter but the sender.
    void notify(AUListenerBase* sendingListener, void* sendingObject, const AudioUnitParameter& parameter,
        AudioUnitParameterValue value) const;

private:
    struct Entry {
        AUListenerBase* listener;
        void* object;
        AudioUnitParameter parameter;
    };

    ParameterListenerRegistry() = default;
    bool isListener(AUListenerBase* listener) const;
    void run();
    static bool sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b);

    RealtimeSnapshot<std::vector<Entry>> m_entries;
    mutable std::mutex m_mutex; // guards the listener list and the thread; held while delivering
    std::condition_variable m_wake;
    std::vector<std::unique_ptr<AUListenerBase>> m_listeners;
    std::thread m_thread;
    bool m_stop = false;
};
