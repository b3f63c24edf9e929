/*
 * Lets control threads lock recursively while the render thread just tries the same mutex.
 */
#include "Audio/AudioRenderGate.h"

void AudioRenderGate::Lock()
{
    if (IsHeldByCurrentThread()) {
        ++m_depth;
        return;
    }
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    m_depth = 1;
}

void AudioRenderGate::Unlock()
{
    if (--m_depth > 0)
        return;
    // Cleared while the mutex is still held; afterwards this store could wipe out the next
    // thread's ownership.
    m_owner.store(std::thread::id());
    m_mutex.unlock();
}

bool AudioRenderGate::IsHeldByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }

// Records no owner, so IsHeldByCurrentThread stays false during a render.
bool AudioRenderGate::TryLockForRender() { return m_mutex.try_lock(); }

void AudioRenderGate::UnlockForRender() { m_mutex.unlock(); }
