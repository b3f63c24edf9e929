/*
 * Keeps an object alive by pairing one retain with one release for each non-null pointer held.
 * Copying adds a reference, while moving hands over the existing one and leaves the source empty.
 * Equality and hashing go by the object's address, not its contents.
 */
#pragma once
// Owning reference to an Object. A plain pointer never owns.
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "Foundation/Object.h"

namespace foundation {

template <class T> class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept { }
    // Adds a reference of its own; it does not take over one the caller already holds.
    Ref(T* object) noexcept
        : m_object(object)
    {
        if (m_object)
            m_object->retain();
    }
    Ref(const Ref& other) noexcept
        : Ref(other.m_object)
    {
    }
    Ref(Ref&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) noexcept
        : Ref(other.get())
    {
    }
    // Ref<U> is a different class with private members, so the pointer comes through leak, which
    // leaves the count unchanged.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept
        : m_object(other.leak())
    {
    }
    ~Ref()
    {
        if (m_object)
            m_object->release();
    }

    Ref& operator=(const Ref& other) noexcept
    {
        reset(other.m_object);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            // The new pointer is in place before the old object is released, since that release
            // may run a destructor that reaches this Ref again.
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                old->release();
        }
        return *this;
    }

    void reset(T* object = nullptr) noexcept
    {
        if (object == m_object)
            return;
        // Retain comes before release because the old object may hold the last reference to the
        // new one, as when a list head is set to its own next node.
        if (object)
            object->retain();
        T* old = std::exchange(m_object, object);
        if (old)
            old->release();
    }

    // Gives up ownership without releasing.
    T* leak() noexcept { return std::exchange(m_object, nullptr); }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Gives an empty Ref when the object is not a U; otherwise the result holds an additional
    // reference and this one keeps its own.
    template <class U> Ref<U> cast() const noexcept { return Ref<U>(dynamic_cast<U*>(m_object)); }

private:
    T* m_object = nullptr;
};

template <class T, class U> bool operator==(const Ref<T>& a, const Ref<U>& b) noexcept { return a.get() == b.get(); }
template <class T> bool operator==(const Ref<T>& a, std::nullptr_t) noexcept { return !a; }
template <class T, class U> bool operator==(const Ref<T>& a, const U* b) noexcept { return a.get() == b; }

// Creates an object and hands it out owned.
template <class T, class... Args> Ref<T> make(Args&&... args) { return Ref<T>(new T(std::forward<Args>(args)...)); }

} // namespace foundation

template <class T> struct std::hash<foundation::Ref<T>> {
    std::size_t operator()(const foundation::Ref<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
