#include "Foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace foundation {

namespace {

struct Observer {
    std::uint64_t id;
    std::string name;
    const void* object;
    NotificationCenter::Callback callback;
    // Both guarded by the list's mutex.
    int activeCalls = 0;
    bool removed = false;

    bool matches(const Notification& notification) const
    {
        return (name.empty() || name == notification.name()) && (!object || object == notification.object());
    }
};

// The observer calls under way on this thread, innermost first.
struct CallFrame {
    const Observer* observer;
    CallFrame* outer;
};
thread_local CallFrame* t_innermostCall = nullptr;

bool isCalledOnThisThread(const Observer* observer)
{
    for (const CallFrame* frame = t_innermostCall; frame; frame = frame->outer)
        if (frame->observer == observer)
            return true;
    return false;
}

} // namespace

class NotificationCenter::Observers final : public ObserverToken::Registry {
public:
    std::uint64_t add(std::string name, const void* object, Callback callback)
    {
        std::lock_guard lock(m_mutex);
        std::uint64_t id = m_nextId++;
        auto observer = std::make_shared<Observer>(Observer { id, std::move(name), object, std::move(callback) });
        m_byName[observer->name].push_back(observer);
        m_byId.emplace(id, std::move(observer));
        return id;
    }

    void removeObserver(std::uint64_t id) override
    {
        std::unique_lock lock(m_mutex);
        auto found = m_byId.find(id);
        if (found == m_byId.end())
            return;
        std::shared_ptr<Observer> observer = found->second;
        observer->removed = true;
        // From inside one of its own calls, waiting for its other calls could wait
        // for a thread that is removing it too; the owner waits elsewhere.
        if (!isCalledOnThisThread(observer.get()))
            m_callFinished.wait(lock, [&] { return observer->activeCalls == 0; });
        if (observer->activeCalls == 0)
            forget(*observer);
    }

    void post(const Notification& notification)
    {
        std::vector<std::shared_ptr<Observer>> targets;
        {
            std::lock_guard lock(m_mutex);
            // The observers of this name and those of every name, merged back into the order
            // they were added (each list is in that order already).
            static const std::vector<std::shared_ptr<Observer>> none;
            const auto named = m_byName.find(notification.name());
            const auto any = notification.name().empty() ? m_byName.end() : m_byName.find(std::string());
            const auto& first = named == m_byName.end() ? none : named->second;
            const auto& second = any == m_byName.end() ? none : any->second;
            auto a = first.begin();
            auto b = second.begin();
            while (a != first.end() || b != second.end()) {
                const bool takeFirst = b == second.end() || (a != first.end() && (*a)->id < (*b)->id);
                const std::shared_ptr<Observer>& observer = takeFirst ? *a++ : *b++;
                if (!observer->removed && observer->matches(notification))
                    targets.push_back(observer);
            }
        }
        for (const auto& observer : targets)
            call(*observer, notification);
    }

private:
    void call(Observer& observer, const Notification& notification)
    {
        {
            std::lock_guard lock(m_mutex);
            if (observer.removed)
                return;
            ++observer.activeCalls;
        }
        struct Finish {
            Observers& list;
            Observer& observer;
            CallFrame frame;
            ~Finish()
            {
                t_innermostCall = frame.outer;
                std::lock_guard lock(list.m_mutex);
                if (--observer.activeCalls == 0 && observer.removed)
                    list.forget(observer);
                if (observer.removed)
                    list.m_callFinished.notify_all();
            }
        } finish { *this, observer, { &observer, t_innermostCall } };
        t_innermostCall = &finish.frame;
        observer.callback(notification);
    }

    // A removed observer stays listed until no call of it runs, so that every
    // remover, not only the first, finds it and waits. Called with the mutex held.
    void forget(const Observer& observer)
    {
        const auto bucket = m_byName.find(observer.name);
        if (bucket != m_byName.end()) {
            auto& list = bucket->second;
            const auto at = std::lower_bound(list.begin(), list.end(), observer.id,
                [](const std::shared_ptr<Observer>& o, std::uint64_t id) { return o->id < id; });
            if (at != list.end() && at->get() == &observer)
                list.erase(at);
            if (list.empty())
                m_byName.erase(bucket);
        }
        // Last, by a copy of the key: the entry may hold the only reference to the observer.
        const std::uint64_t id = observer.id;
        m_byId.erase(id);
    }

    std::mutex m_mutex;
    std::condition_variable m_callFinished;
    // Observers by the name they wait for ("" for every name), each list in the order added,
    // so that a post looks only at observers that can match it.
    std::unordered_map<std::string, std::vector<std::shared_ptr<Observer>>> m_byName;
    std::unordered_map<std::uint64_t, std::shared_ptr<Observer>> m_byId;
    std::uint64_t m_nextId = 1;
};

NotificationCenter::NotificationCenter()
    : m_observers(std::make_shared<Observers>())
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: threads may still post while the process exits.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, NotificationObject object, Callback callback)
{
    std::uint64_t id = m_observers->add(std::move(name), object.identity(), std::move(callback));
    return ObserverToken(m_observers, id);
}

void NotificationCenter::post(const Notification& notification) { m_observers->post(notification); }

void NotificationCenter::post(std::string name, NotificationObject object, UserInfo userInfo)
{
    post(Notification(std::move(name), std::move(object), std::move(userInfo)));
}

} // namespace foundation
