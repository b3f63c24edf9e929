#pragma once
// A reference that does not own and reads as null once its object is gone
// (or is being destroyed). Breaks strong cycles between interface objects.
// Used on one thread at a time, like the interface objects themselves.
#include <memory>
#include <type_traits>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Foundation/WeakReferenceable.h"

namespace foundation {

template <class T> class WeakRef {
public:
    WeakRef() noexcept = default;
    WeakRef(T* object) { reset(object); }
    WeakRef(const Ref<T>& object) { reset(object.get()); }

    void reset(T* object = nullptr)
    {
        static_assert(std::is_base_of_v<Object, T> && std::is_base_of_v<WeakReferenceable, T>,
            "WeakRef needs an Object that is WeakReferenceable");
        m_object = object;
        m_alive = object ? static_cast<const WeakReferenceable*>(object)->aliveFlag() : nullptr;
    }

    // The object, or null when it has gone or its last owner let it go.
    T* get() const noexcept
    {
        if (!m_object || !m_alive || !*m_alive || m_object->retainCount() <= 0)
            return nullptr;
        return m_object;
    }
    Ref<T> lock() const { return Ref<T>(get()); }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    T* m_object = nullptr;
    std::shared_ptr<bool> m_alive;
};

} // namespace foundation
