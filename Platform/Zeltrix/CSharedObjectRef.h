/*
 * Manages the count inside a CSharedObject through one raw pointer, mObjectPtr, which when set
 * stands for one reference held. Copies and plain pointers go through the retaining constructor or
 * assign(), moves take the reference over from their source, and the destructor gives it back. The
 * operators -> and * pass through checkNotNull(), while getPtr() hands out the bare pointer
 * without a reference of its own.
 */
#pragma once
// Typed shared reference to a CSharedObject: copying retains, destruction
// releases. Dereferencing an empty reference is reported and throws
// CNullPointerException instead of crashing.
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "Zeltrix/CException.h"
#include "Zeltrix/CSharedObject.h"

namespace zeltrix {

template <class T> class CSharedObjectRef {
public:
    using element_type = T;

    CSharedObjectRef() noexcept = default;
    CSharedObjectRef(std::nullptr_t) noexcept { }
    // Adds a reference of its own: a new object, whose count starts at 0, stands at 1 afterwards.
    CSharedObjectRef(T* object) noexcept
        : mObjectPtr(object)
    {
        if (mObjectPtr)
            mObjectPtr->Retain();
    }
    CSharedObjectRef(const CSharedObjectRef& other) noexcept
        : CSharedObjectRef(other.mObjectPtr)
    {
    }
    CSharedObjectRef(CSharedObjectRef&& other) noexcept
        : mObjectPtr(std::exchange(other.mObjectPtr, nullptr))
    {
    }
    // Takes part only when U* converts to T*, so a reference to a derived class can become one to
    // its base but not the reverse.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CSharedObjectRef(const CSharedObjectRef<U>& other) noexcept
        : CSharedObjectRef(other.getPtr())
    {
    }
    ~CSharedObjectRef()
    {
        if (mObjectPtr)
            mObjectPtr->Release();
    }

    CSharedObjectRef& operator=(const CSharedObjectRef& other) noexcept
    {
        assign(other.mObjectPtr);
        return *this;
    }
    CSharedObjectRef& operator=(CSharedObjectRef&& other) noexcept
    {
        if (this != &other) {
            // Both references are settled before the old object is released, because its
            // destructor may run code that reads them.
            T* old = std::exchange(mObjectPtr, std::exchange(other.mObjectPtr, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    CSharedObjectRef& operator=(T* object) noexcept
    {
        assign(object);
        return *this;
    }

    // Never throws; null when empty.
    T* getPtr() const noexcept { return mObjectPtr; }
    bool isNull() const noexcept { return mObjectPtr == nullptr; }
    bool isValid() const noexcept { return mObjectPtr != nullptr; }
    explicit operator bool() const noexcept { return mObjectPtr != nullptr; }

    T* operator->() const
    {
        checkNotNull();
        return mObjectPtr;
    }
    T& operator*() const
    {
        checkNotNull();
        return *mObjectPtr;
    }

    // A reference of another type to the same object; empty when the object is not a U.
    template <class U> CSharedObjectRef<U> dynamicCast() const
    {
        // Being empty is an error here, while a failed cast gives an empty result; a successful
        // one adds a reference.
        if (!mObjectPtr)
            throw CParamException("mObjectPtr is NULL");
        return CSharedObjectRef<U>(dynamic_cast<U*>(mObjectPtr));
    }

    // Compares plain addresses, so T and U need not be related.
    template <class U> bool operator==(const CSharedObjectRef<U>& other) const noexcept
    {
        return static_cast<const void*>(mObjectPtr) == static_cast<const void*>(other.getPtr());
    }
    bool operator==(std::nullptr_t) const noexcept { return mObjectPtr == nullptr; }
    bool operator==(const T* other) const noexcept { return mObjectPtr == other; }

private:
    void assign(T* object) noexcept
    {
        if (object == mObjectPtr)
            return;
        // Retain before releasing: the old object may be what keeps the new one alive.
        if (object)
            object->Retain();
        // The new pointer is in place before the release, so a destructor that reaches this
        // reference does not find the dying object.
        T* old = std::exchange(mObjectPtr, object);
        if (old)
            old->Release();
    }
    void checkNotNull() const
    {
        if (!mObjectPtr) {
            CSharedObject::LogNullRef();
            throw CNullPointerException("dereferenced an empty reference");
        }
    }

    T* mObjectPtr = nullptr;
};

} // namespace zeltrix

// Hashes the pointer, in line with operator==: as a key, a reference stands for the object's
// identity and not its content, and empty references hash alike.
template <class T> struct std::hash<zeltrix::CSharedObjectRef<T>> {
    std::size_t operator()(const zeltrix::CSharedObjectRef<T>& r) const noexcept { return std::hash<T*>()(r.getPtr()); }
};
