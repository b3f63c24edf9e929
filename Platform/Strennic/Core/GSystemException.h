#pragma once
// A failed condition inside the toolkit or its users; carries a code beside the
// text ("conditional error" where a precondition does not hold).
#include <stdexcept>

class GSystemException : public std::runtime_error {
public:
    explicit GSystemException(long code = 0, const char* text = "conditional error");
    long GetCode() const { return m_lCode; }

private:
    long m_lCode;
};
