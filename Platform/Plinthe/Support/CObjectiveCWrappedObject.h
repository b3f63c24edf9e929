#pragma once
// Base of the inner model and media classes: a shared object that can point
// back at the interface object wrapping it, without owning it.
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class CObjectiveCWrappedObject : public zeltrix::CSharedObject {
public:
    CObjectiveCWrappedObject() = default;
    // A copy starts without a wrapper: the wrapper belongs to the original.
    CObjectiveCWrappedObject(const CObjectiveCWrappedObject& other)
        : zeltrix::CSharedObject(other)
    {
    }
    CObjectiveCWrappedObject& operator=(const CObjectiveCWrappedObject&) { return *this; }
    ~CObjectiveCWrappedObject() override = default;

    void setObjectiveCWrapper(void* wrapper) noexcept { m_objectiveCWrapper = wrapper; }
    void* getObjectiveCWrapper() const noexcept { return m_objectiveCWrapper; }

private:
    void* m_objectiveCWrapper = nullptr;
};

} // namespace loop
