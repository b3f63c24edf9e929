/*
 * Builds and throws the exception for a failed precondition, keeping the condition's text on its
 * own as well as inside the reason.
 */
#include "Foundation/ParameterAssertion.h"

namespace foundation {

ParameterAssertion::ParameterAssertion(const char* condition, const char* file, int line)
    : Exception(kInternalInconsistencyException, std::string("Invalid parameter not satisfying: ") + condition)
    , m_condition(condition)
    , m_file(file)
    , m_line(line)
{
}

void ParameterAssertion::raise(const char* condition, const char* file, int line)
{
    throw ParameterAssertion(condition, file, line);
}

} // namespace foundation
