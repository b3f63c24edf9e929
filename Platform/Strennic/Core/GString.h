#pragma once
// A short text of the editors, with the number formatting they use.
#include <string>

class GString {
public:
    GString() = default;
    GString(const char* text)
        : m_text(text ? text : "")
    {
    }

    void Assign(const char* text) { m_text = text ? text : ""; }
    // The number with `precision` decimals; with showSign a "+" before positive values.
    void Assign(double value, long precision, bool showSign);
    const char* Get() const { return m_text.c_str(); }
    long GetLength() const { return static_cast<long>(m_text.size()); }
    bool operator==(const GString&) const = default;

private:
    std::string m_text;
};
