#pragma once
// One entry of a popup menu: a numbered text, or a separator.
#include <string>

class GMenuItem {
public:
    virtual ~GMenuItem() = default;

    long GetNumber() const { return m_lNumber; }
    virtual bool IsSeparator() const { return false; }
    const std::string& GetText() const { return m_text; }
    // The shorter text the closed menu shows when it has one.
    const std::string& GetShortText() const { return m_shortText.empty() ? m_text : m_shortText; }
    void SetShortText(const char* text) { m_shortText = text ? text : ""; }
    bool IsEnabled() const { return m_bEnabled; }
    void Enable(bool enabled) { m_bEnabled = enabled; }

protected:
    GMenuItem(const char* text, long number)
        : m_text(text ? text : "")
        , m_lNumber(number)
    {
    }

private:
    std::string m_text;
    std::string m_shortText;
    long m_lNumber;
    bool m_bEnabled = true;
};
