#pragma once
// A resource that was asked for by name is missing from the image table or
// cannot be decoded.
#include <stdexcept>
#include <string>

class GResException : public std::runtime_error {
public:
    explicit GResException(const std::string& name);
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
};
