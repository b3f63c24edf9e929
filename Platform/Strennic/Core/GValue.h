#pragma once
// The value behind a control element: its name and unit, its range of
// positions, the current and default position, the texts to show and the
// float value, and the controller it stands for (its user).
#include "Strennic/Core/GRefCounted.h"

#include <functional>
#include <string>

class GValue : public GRefCounted {
public:
    // Turns an entered text into a position; answers false for a text it cannot take.
    using TextToPosition = std::function<bool(const char* text, long& position)>;

    // Null when there is no memory.
    static GValue* Create(const char* name, const char* unit, long type, long minimum, long maximum, long def);

    const std::string& GetName() const { return m_name; }
    const std::string& GetUnit() const { return m_unit; }
    long GetType() const { return m_lType; }

    long GetMinPos() const { return m_lMin; }
    long GetMaxPos() const { return m_lMax; }
    void SetMinPos(long position);
    void SetMaxPos(long position);
    long GetPosition() const { return m_lPosition; }
    // Holds the position to the range; answers whether it changed.
    bool SetPosition(long position);
    long GetDefaultPos() const { return m_lDefault; }
    void SetDefaultPos(long position) { m_lDefault = position; }

    const std::string& GetValueText() const { return m_valueText; }
    void SetValueText(const char* text) { m_valueText = text ? text : ""; }
    const std::string& GetUnitText() const { return m_unitText; }
    void SetUnitText(const char* text) { m_unitText = text ? text : ""; }
    float GetFloat() const { return m_fFloat; }
    void SetFloat(float value) { m_fFloat = value; }

    long GetUser() const { return m_lUser; }
    void SetUser(long user) { m_lUser = user; }

    void SetTextToPosition(TextToPosition parser) { m_textToPosition = std::move(parser); }
    bool ParseText(const char* text, long& position) const;

private:
    GValue(const char* name, const char* unit, long type, long minimum, long maximum, long def);

    std::string m_name;
    std::string m_unit;
    long m_lType;
    long m_lMin;
    long m_lMax;
    long m_lDefault;
    long m_lPosition;
    std::string m_valueText;
    std::string m_unitText;
    float m_fFloat = 0.0f;
    long m_lUser = 0;
    TextToPosition m_textToPosition;
};
