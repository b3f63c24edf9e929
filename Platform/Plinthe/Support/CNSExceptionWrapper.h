#pragma once
// A core exception as an interface object, so that it can travel where objects do (an event,
// a notification's user information): it answers the exception's message as its reason and,
// as its user information, "error" (the exception's error number) and "reason". The wrapper
// keeps its own copy of the exception, of its own class, for a receiver that asks more of it.
#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/Object.h"
#include "Foundation/PropertyList.h"
#include "Foundation/Ref.h"
#include "Zeltrix/CException.h"

class CNSExceptionWrapper : public foundation::Object {
public:
    static constexpr const char* kErrorKey = "error";
    static constexpr const char* kReasonKey = "reason";

    static foundation::Ref<CNSExceptionWrapper> initWithCException(const zeltrix::CException& exception);

    const std::string& reason() const { return m_exception->getMessage(); }
    std::uint32_t error() const { return std::uint32_t(m_exception->getStatus()); }
    foundation::PropertyList userInfo() const;
    const zeltrix::CException& exception() const { return *m_exception; }

private:
    explicit CNSExceptionWrapper(std::unique_ptr<zeltrix::CException> exception)
        : m_exception(std::move(exception))
    {
    }

    std::unique_ptr<zeltrix::CException> m_exception;
};
