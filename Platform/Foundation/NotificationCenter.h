#pragma once
// Synchronous publish and subscribe by notification name and object.
//
// post() calls the matching observers on the posting thread, in the order they
// were added. Any thread may post, add or remove. An observer removed while a
// post is under way is not called from then on. Removing one whose callback is
// running on another thread waits for that call to return, so the caller may
// free what the callback uses; only an observer removing itself from its own
// callback does not wait. A callback must therefore not wait for a thread that
// is removing it. Observers added during a post see the next post.
#include <functional>
#include <memory>
#include <string>

#include "Foundation/Notification.h"
#include "Foundation/ObserverToken.h"

namespace foundation {

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's centre.
    static NotificationCenter& defaultCenter();

    // An empty name matches every name; a null object matches every object.
    [[nodiscard]] ObserverToken addObserver(std::string name, NotificationObject object, Callback callback);
    void removeObserver(ObserverToken& token) noexcept { token.remove(); }

    void post(const Notification& notification);
    void post(std::string name, NotificationObject object = {}, UserInfo userInfo = {});

private:
    class Observers;
    std::shared_ptr<Observers> m_observers;
};

} // namespace foundation
