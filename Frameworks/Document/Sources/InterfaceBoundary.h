#pragma once
// Helpers every interface class of the song model uses at its boundary with
// the inner classes.
#include <string>

#include "Foundation/Object.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"
#include "Plinthe/Support/ExceptionBoundary.h"

namespace loop {

// The interface classes store themselves as their Object base in the inner
// object's wrapper pointer, so a lookup can check the class.
inline void setInterfaceObject(CObjectiveCWrappedObject& inner, foundation::Object* object)
{
    inner.setObjectiveCWrapper(static_cast<void*>(object));
}

inline void clearInterfaceObject(CObjectiveCWrappedObject& inner, const foundation::Object* object)
{
    if (inner.getObjectiveCWrapper() == static_cast<const void*>(object))
        inner.setObjectiveCWrapper(nullptr);
}

// The interface object of an inner object, or null when it has none of that class.
template <class Interface> Interface* interfaceOf(const CObjectiveCWrappedObject* inner)
{
    if (!inner || !inner->getObjectiveCWrapper())
        return nullptr;
    return dynamic_cast<Interface*>(static_cast<foundation::Object*>(inner->getObjectiveCWrapper()));
}

// "%x" of an object in descriptions.
std::string objectAddressText(const void* object);

} // namespace loop
