#include "Foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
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
        m_list.push_back(std::make_shared<Observer>(Observer { id, std::move(name), object, std::move(callback) }));
        return id;
    }

    void removeObserver(std::uint64_t id) override
    {
        std::unique_lock lock(m_mutex);
        auto found = std::find_if(m_list.begin(), m_list.end(), [id](const auto& o) { return o->id == id; });
        if (found == m_list.end())
            return;
        std::shared_ptr<Observer> observer = *found;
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
            for (const auto& observer : m_list)
                if (!observer->removed && observer->matches(notification))
                    targets.push_back(observer);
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
        std::erase_if(m_list, [&](const auto& o) { return o.get() == &observer; });
    }

    std::mutex m_mutex;
    std::condition_variable m_callFinished;
    std::vector<std::shared_ptr<Observer>> m_list;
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
