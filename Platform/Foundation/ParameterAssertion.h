#pragma once
// The exception of a failed precondition of an interface method. Its reason is
// "Invalid parameter not satisfying: <condition>"; the check stays on in every
// build type.
#include <string>

#include "Foundation/Exception.h"

namespace foundation {

class ParameterAssertion : public Exception {
public:
    ParameterAssertion(const char* condition, const char* file, int line);

    const std::string& condition() const noexcept { return m_condition; }
    const std::string& file() const noexcept { return m_file; }
    int line() const noexcept { return m_line; }

    [[noreturn]] static void raise(const char* condition, const char* file, int line);

private:
    std::string m_condition;
    std::string m_file;
    int m_line;
};

} // namespace foundation

#define FOUNDATION_REQUIRE(condition)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::foundation::ParameterAssertion::raise(#condition, __FILE__, __LINE__);                                   \
    } while (false)

// The same check with a description of its own in place of the expression's text.
#define FOUNDATION_REQUIRE_DESCRIBED(condition, description)                                                           \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::foundation::ParameterAssertion::raise(description, __FILE__, __LINE__);                                  \
    } while (false)
