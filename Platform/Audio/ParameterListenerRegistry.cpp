/*
 * Carries parameter changes from whoever sets them to the listeners registered for them. Control
 * calls edit the listener list and the entries under m_mutex; notify reads the entries through a
 * snapshot without that lock and posts to each matching listener. The thread in run then wakes
 * periodically and lets every listener deliver. An entry holds a bare pointer to its listener, so
 * dispose must withdraw the entries before it frees the listener.
 */
#include "Audio/ParameterListenerRegistry.h"

#include <algorithm>

namespace {
constexpr auto kDeliveryPeriod = std::chrono::milliseconds(5);
std::atomic<ParameterListenerRegistry*> g_registry { nullptr };
} // namespace

ParameterListenerRegistry& ParameterListenerRegistry::shared()
{
    // Never deleted, so the pointer handed out by existing() stays valid through process exit.
    static ParameterListenerRegistry* registry = [] {
        auto* made = new ParameterListenerRegistry;
        g_registry.store(made);
        return made;
    }();
    return *registry;
}

ParameterListenerRegistry* ParameterListenerRegistry::existing() { return g_registry.load(); }

bool ParameterListenerRegistry::sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b)
{
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope
        && a.mElement == b.mElement;
}

// Compares addresses without following the pointer, so a handle already disposed of is merely not
// found. The caller holds m_mutex.
bool ParameterListenerRegistry::isListener(AUListenerBase* listener) const
{
    return std::any_of(
        m_listeners.begin(), m_listeners.end(), [listener](const auto& owned) { return owned.get() == listener; });
}

AUListenerBase* ParameterListenerRegistry::create(AUParameterListenerProc proc, void* userData, Float32 interval)
{
    auto listener = std::make_unique<AUListenerBase>(proc, userData, interval);
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::move(listener));
    // Also restarts delivery after the last listener had gone: dispose moves m_thread out, which
    // leaves it not joinable.
    if (!m_thread.joinable()) {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    return m_listeners.back().get();
}

bool ParameterListenerRegistry::dispose(AUListenerBase* listener)
{
    // Takes over the thread so that it is joined after the lock is released; run needs m_mutex to
    // come out of its wait, and joining under it would deadlock.
    std::thread finished;
    {
        std::unique_lock lock(m_mutex);
        if (!isListener(listener))
            return false;
        // Entries go first, so that no new notify can find the listener; then readers already
        // inside are waited out, and only then is it freed.
        m_entries.update([listener](auto& entries) {
            std::erase_if(entries, [listener](const Entry& e) { return e.listener == listener; });
        });
        // A setter on another thread may still be posting to it.
        m_entries.waitForReaders();
        std::erase_if(m_listeners, [listener](const auto& owned) { return owned.get() == listener; });
        if (m_listeners.empty() && m_thread.joinable()) {
            m_stop = true;
            finished = std::move(m_thread);
        }
    }
    if (finished.joinable()) {
        m_wake.notify_all();
        finished.join();
    }
    return true;
}

bool ParameterListenerRegistry::addParameter(
    AUListenerBase* listener, void* object, const AudioUnitParameter& parameter)
{
    std::lock_guard lock(m_mutex);
    if (!isListener(listener))
        return false;
    m_entries.update([&](auto& entries) {
        bool known = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.listener == listener && e.object == object && sameParameter(e.parameter, parameter);
        });
        // A repeated registration succeeds but adds nothing, so one change is not posted twice to
        // the same listener and object.
        if (!known)
            entries.push_back({ listener, object, parameter });
    });
    return true;
}

bool ParameterListenerRegistry::removeParameter(
    AUListenerBase* listener, void* object, const AudioUnitParameter& parameter)
{
    std::lock_guard lock(m_mutex);
    if (!isListener(listener))
        return false;
    m_entries.update([&](auto& entries) {
        std::erase_if(entries, [&](const Entry& e) {
            return e.listener == listener && e.object == object && sameParameter(e.parameter, parameter);
        });
    });
    return true;
}

void ParameterListenerRegistry::notify(AUListenerBase* sendingListener, void* sendingObject,
    const AudioUnitParameter& parameter, AudioUnitParameterValue value) const
{
    RealtimeSnapshot<std::vector<Entry>>::Reader entries(m_entries);
    for (const Entry& e : *entries) {
        // Only the sending pair of listener and object is skipped; the same listener still hears
        // the change for its other objects.
        if (!sameParameter(e.parameter, parameter) || (e.listener == sendingListener && e.object == sendingObject))
            continue;
        e.listener->post({ e.object, parameter, value });
    }
}

void ParameterListenerRegistry::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // The wait releases m_mutex, which is when create, dispose and the parameter calls get
        // their turn.
        m_wake.wait_for(lock, kDeliveryPeriod);
        auto now = std::chrono::steady_clock::now();
        // Procedures run under the lock, so a disposed listener is never called afterwards;
        // they must not create or dispose listeners themselves.
        for (auto& listener : m_listeners)
            listener->deliver(now);
    }
}
