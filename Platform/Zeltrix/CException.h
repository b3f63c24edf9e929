#pragma once
// Exceptions of the inner class layers: a type, a formatted message and, for failures of the
// system's services (type kOSError), the error number they answered.
#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>

namespace zeltrix {

class CException : public std::exception {
public:
    enum : std::int32_t { kGeneric = 0, kParam = 1, kNullPointer = 2, kOSError = 254 };

    explicit CException(std::int32_t type = kGeneric);
    CException(std::int32_t type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    CException(const CException&) = default;
    CException& operator=(const CException&) = default;
    ~CException() override = default;

    // Appends printf-style text to the message.
    void concatMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void concatMessageV(const char* format, va_list args);

    // Throws a copy of this exception with its dynamic type.
    [[noreturn]] virtual void Throw() const;
    virtual CException* clone() const { return new CException(*this); }

    std::int32_t getType() const noexcept { return m_type; }
    std::int32_t getStatus() const noexcept { return m_status; }
    void setStatus(std::int32_t status) noexcept { m_status = status; }
    const std::string& getMessage() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    std::int32_t m_type;
    std::int32_t m_status = 0;
    std::string m_message;
};

class CParamException : public CException {
public:
    CParamException()
        : CException(kParam)
    {
    }
    explicit CParamException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void Throw() const override { throw *this; }
    CException* clone() const override { return new CParamException(*this); }
};

class CNullPointerException : public CException {
public:
    CNullPointerException()
        : CException(kNullPointer)
    {
    }
    explicit CNullPointerException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void Throw() const override { throw *this; }
    CException* clone() const override { return new CNullPointerException(*this); }
};

// Formats like printf into a std::string.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args);

} // namespace zeltrix
