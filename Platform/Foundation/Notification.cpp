/*
 * Builds a notification by moving the name, object and user info into its members.
 */
#include "Foundation/Notification.h"

#include <utility>

namespace foundation {

Notification::Notification(std::string name, NotificationObject object, UserInfo userInfo)
    : m_name(std::move(name))
    , m_object(std::move(object))
    , m_userInfo(std::move(userInfo))
{
}

} // namespace foundation
