/*
 * Wraps a copy of a core exception and lists its status and message as a property list.
 */
#include "Plinthe/Support/CNSExceptionWrapper.h"

foundation::Ref<CNSExceptionWrapper> CNSExceptionWrapper::initWithCException(const zeltrix::CException& exception)
{
    // clone() keeps the exception's own class, which copying through the base reference would
    // lose.
    return foundation::Ref<CNSExceptionWrapper>(
        new CNSExceptionWrapper(std::unique_ptr<zeltrix::CException>(exception.clone())));
}

foundation::PropertyList CNSExceptionWrapper::userInfo() const
{
    foundation::PropertyList info = foundation::PropertyList::dictionary();
    info.set(kErrorKey, std::uint32_t(m_exception->getStatus()));
    info.set(kReasonKey, m_exception->getMessage());
    return info;
}
