#pragma once
// What a notification is about. Observers match it by identity; an interface
// object can also be handed back typed, and a Ref keeps it alive until the
// notification is gone (a plain pointer never owns).
#include <cstddef>
#include <type_traits>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {

class NotificationObject {
public:
    NotificationObject() noexcept = default;
    NotificationObject(std::nullptr_t) noexcept { }

    // Interface objects are identified by their most-derived address, so a base
    // and a derived pointer to one object always match. A pointer to a class that
    // is only declared here must be passed as const void*.
    template <class T> NotificationObject(T* object) noexcept
    {
        if constexpr (std::is_base_of_v<Object, std::remove_cv_t<T>>) {
            m_identity = dynamic_cast<const void*>(object);
            if constexpr (!std::is_const_v<T>)
                m_object = object;
        } else {
            m_identity = object;
        }
    }

    template <class T>
    NotificationObject(const Ref<T>& object) noexcept
        : NotificationObject(object.get())
    {
        m_retained = object;
    }

    const void* identity() const noexcept { return m_identity; }
    Object* interfaceObject() const noexcept { return m_object; }
    bool isRetained() const noexcept { return static_cast<bool>(m_retained); }

private:
    const void* m_identity = nullptr;
    Object* m_object = nullptr;
    Ref<Object> m_retained;
};

} // namespace foundation
