#pragma once
// Base of every reference-counted interface object. The count is atomic: an
// interface object may be retained on one thread and released on another.
#include <atomic>
#include <cstdint>

namespace foundation {

class Object {
public:
    Object() = default;
    Object(const Object&)
        : m_retainCount(0)
    {
    }
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

    void retain() const noexcept { m_retainCount.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept
    {
        if (m_retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    std::int32_t retainCount() const noexcept { return m_retainCount.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<std::int32_t> m_retainCount { 0 };
};

} // namespace foundation
