#pragma once
// A named announcement: a name, the object it is about and a user-info dictionary.
#include <any>
#include <map>
#include <string>

#include "Foundation/NotificationObject.h"

namespace foundation {

using UserInfo = std::map<std::string, std::any>;

class Notification {
public:
    explicit Notification(std::string name, NotificationObject object = {}, UserInfo userInfo = {});

    const std::string& name() const noexcept { return m_name; }
    // Identity of the object, null when there is none.
    const void* object() const noexcept { return m_object.identity(); }
    const NotificationObject& sender() const noexcept { return m_object; }
    const UserInfo& userInfo() const noexcept { return m_userInfo; }

    // The object as an interface class, or null when it is none or of another class.
    template <class T> T* objectAs() const { return dynamic_cast<T*>(m_object.interfaceObject()); }

    // The user-info value under key when it holds a T, else null.
    template <class T> const T* userInfoValue(const std::string& key) const
    {
        auto found = m_userInfo.find(key);
        return found == m_userInfo.end() ? nullptr : std::any_cast<T>(&found->second);
    }

private:
    std::string m_name;
    NotificationObject m_object;
    UserInfo m_userInfo;
};

} // namespace foundation
