/*
 * Each non-null pointer held here accounts for one Retain, given back by one Release. Copies add a
 * count, while moves hand the existing one over and leave the source null.
 */
#pragma once
// A counted reference: assignment retains the new object and releases the old,
// destruction releases.
#include <utility>

template <typename T> class GRP {
public:
    GRP() = default;
    // A fresh object starts at count 0, so the first GRP to take it brings it to 1.
    GRP(T* object)
        : m_pObject(object)
    {
        if (m_pObject)
            m_pObject->Retain();
    }
    GRP(const GRP& other)
        : GRP(other.m_pObject)
    {
    }
    GRP(GRP&& other)
    noexcept
        : m_pObject(std::exchange(other.m_pObject, nullptr))
    {
    }
    ~GRP()
    {
        if (m_pObject)
            m_pObject->Release();
    }
    GRP& operator=(T* object)
    {
        // Retaining first keeps an object with count 1 alive when it is assigned to itself.
        if (object)
            object->Retain();
        // The member changes before Release, so a destructor reaching back here finds the new
        // object.
        T* old = std::exchange(m_pObject, object);
        if (old)
            old->Release();
        return *this;
    }
    GRP& operator=(const GRP& other) { return *this = other.m_pObject; }
    GRP& operator=(GRP&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(m_pObject, std::exchange(other.m_pObject, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }

private:
    T* m_pObject = nullptr;
};
