#pragma once
// Reference-counted base of model, engine and framework objects. The count is
// atomic because real-time threads hold references to model objects.
#include <atomic>
#include <cstdint>

namespace zeltrix {

class CSharedObject {
public:
    CSharedObject() = default;
    CSharedObject(const CSharedObject&)
        : m_refCount(0)
    {
    }
    CSharedObject& operator=(const CSharedObject&) { return *this; }
    virtual ~CSharedObject() = default;

    void Retain() const noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the object deletes itself when none is left.
    void Release() const noexcept
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    std::int32_t GetRefCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // Reports the use of an empty reference (to standard error, once per call site is not tracked).
    static void LogNullRef();
    // How many null references have been reported in this process.
    static std::uint64_t NullRefCount();

protected:
    // Drops one reference without deleting; answers whether it was the last, and then the caller deletes.
    bool DropReference() const noexcept { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

private:
    mutable std::atomic<std::int32_t> m_refCount { 0 };
};

} // namespace zeltrix
