#pragma once
// The platform exception raised at the boundary of interface code: a name
// (such as "NSInvalidArgumentException") and a human-readable reason.
#include <exception>
#include <string>

namespace foundation {

class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason)
        : m_name(std::move(name))
        , m_reason(std::move(reason))
    {
    }

    const std::string& name() const noexcept { return m_name; }
    const std::string& reason() const noexcept { return m_reason; }
    const char* what() const noexcept override { return m_reason.c_str(); }

    [[noreturn]] static void raise(std::string name, std::string reason)
    {
        throw Exception(std::move(name), std::move(reason));
    }

private:
    std::string m_name;
    std::string m_reason;
};

// Well-known exception names.
inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* kRangeException = "NSRangeException";
inline constexpr const char* kGenericException = "NSGenericException";

} // namespace foundation
