#pragma once

#include <atomic>

namespace QIV {

// An owning pointer: Reset with a different pointer deletes the object held before.
// The pointer is atomic so a process-wide instance can be installed from any thread.
template <typename T> class GAutoPtr {
public:
    constexpr GAutoPtr() noexcept = default;
    explicit GAutoPtr(T* object) noexcept
        : m_object(object)
    {
    }
    ~GAutoPtr() { delete m_object.load(std::memory_order_acquire); }

    GAutoPtr(const GAutoPtr&) = delete;
    GAutoPtr& operator=(const GAutoPtr&) = delete;

    T* Get() const noexcept { return m_object.load(std::memory_order_acquire); }

    T* Reset(T* object = nullptr)
    {
        T* previous = m_object.exchange(object, std::memory_order_acq_rel);
        if (previous != object)
            delete previous;
        return object;
    }

    // Stores object only while nothing is held; returns the object held afterwards. A caller
    // whose object was not stored still owns it.
    T* SetIfEmpty(T* object) noexcept
    {
        T* expected = nullptr;
        if (m_object.compare_exchange_strong(expected, object, std::memory_order_acq_rel))
            return object;
        return expected;
    }

private:
    std::atomic<T*> m_object { nullptr };
};

} // namespace QIV
