#pragma once
// The gate between control-side structural edits and the render thread of one
// output domain (a mixer's graph with the graphs it pulls). Control threads lock
// it, recursively, around edits of what the render walks; the render thread only
// tries it at the top of a cycle and renders silence when it is held, so the
// render never waits.
#include <atomic>
#include <mutex>
#include <thread>

class AudioRenderGate {
public:
    AudioRenderGate() = default;
    AudioRenderGate(const AudioRenderGate&) = delete;
    AudioRenderGate& operator=(const AudioRenderGate&) = delete;

    // Control side; may be nested by one thread.
    void Lock();
    void Unlock();
    bool IsHeldByCurrentThread() const;

    // Render side: never blocks. Pair a successful TryLockForRender with UnlockForRender.
    bool TryLockForRender();
    void UnlockForRender();

    // Output units of the domain count themselves while they run, so a graph without
    // an output can tell whether something still renders it.
    void OutputStarted() { m_runningOutputs.fetch_add(1); }
    void OutputStopped() { m_runningOutputs.fetch_sub(1); }
    bool IsRendering() const { return m_runningOutputs.load() > 0; }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner {};
    unsigned m_depth = 0; // touched by the owner only
    std::atomic<int> m_runningOutputs { 0 };
};

// Holds the gate for a scope on the control side; a null gate holds nothing.
class AudioRenderGateLock {
public:
    explicit AudioRenderGateLock(AudioRenderGate* gate)
        : m_gate(gate)
    {
        if (m_gate)
            m_gate->Lock();
    }
    ~AudioRenderGateLock()
    {
        if (m_gate)
            m_gate->Unlock();
    }
    AudioRenderGateLock(const AudioRenderGateLock&) = delete;
    AudioRenderGateLock& operator=(const AudioRenderGateLock&) = delete;

private:
    AudioRenderGate* m_gate;
};
