#pragma once
// A parameter of an effect: stores a fader position, converts between positions
// and values, formats value texts and tells its plug-in when it moves.
#include "Harnix/PlugIn/CNamedObject.h"

#include <atomic>
#include <cstdint>
#include <string>

class CPROCPlugIn;

class CCTRLController : public CNamedObject {
public:
    enum : std::uint32_t {
        kFlagMenu = 1,
        kFlagEmptyLinear = 8,
        kFlagNoAutomation = 16,
    };
    enum : long { kModeSilent = 0, kModeAlways = 2 };
    // Size of the buffers MakeValueString and AdjustValueString work in.
    static constexpr int kTextSize = 64;

    CCTRLController(const char* name, const char* shortName, const char* unit, long range, CPROCPlugIn* owner,
        bool plusSign, const char* format, long last);
    ~CCTRLController() override = default;
    CCTRLController(const CCTRLController&) = delete;
    CCTRLController& operator=(const CCTRLController&) = delete;

    virtual long GetValue(float& value);
    virtual long GetValue(long& value);
    virtual long SetValue(float value, long mode);
    virtual long SetValue(long value, long mode);
    virtual long SetPresetValue(float value, long mode);
    virtual long GetPresetValue(float& value);
    virtual long ResetToPreset(long mode);
    virtual long GetFaderPosition();
    virtual void SetFaderPosition(long position, long mode);
    virtual long GetRange() { return m_lRange; }
    virtual long MapFaderPosToValue(long position, float& value);
    virtual long MapValueToFaderPos(float value, long& position);
    virtual long MapStringToFaderPos(const char* text, long& position);
    virtual long GetShortName(char* buffer, int length);
    virtual long SetValueString(const char* text, long mode);
    virtual long GetValueString(char* buffer, int length, long position);
    virtual float RoundValue(float value);
    virtual void MakeValueString(char* buffer, float value);
    virtual void AdjustValueString(const char* text, char* out, int length);
    virtual long GetUnitString(char* buffer, int length);
    virtual std::uint32_t GetFlags() { return m_ulFlags; }
    virtual long GetUserVal() { return m_lUserVal; }
    virtual void SetUserVal(long value) { m_lUserVal = static_cast<std::int32_t>(value); }
    // The value of a position before RoundValue: the classes that round replace it.
    virtual long MapFaderPosToExactValue(long position, float& value) { return MapFaderPosToValue(position, value); }

    // The value that brings the current position back through MapValueToFaderPos, for stored settings: the
    // position's value, or, where rounding gives a neighbouring position that value too, its exact value.
    long GetStoredValue(float& value);

    long SetSpecialString(const char* text, float value);
    void SetDirty(bool dirty);
    long GetDirtyCount() const { return m_lDirtyCount; }
    void SetIndex(long index) { m_lIndex = static_cast<std::int32_t>(index); }
    long GetIndex() const { return m_lIndex; }
    void SetMuteRequired() { m_lMuteRequired = 1; }
    long GetMuteRequired() const { return m_lMuteRequired; }
    long GetType() const { return m_lType; }
    void SetFlags(std::uint32_t flags) { m_ulFlags = flags; }
    void SetPartner(CCTRLController* partner, long linkMode)
    {
        m_pPartner = partner;
        m_lLinkMode = static_cast<std::int32_t>(linkMode);
    }
    CPROCPlugIn* GetOwner() const { return m_pOwner; }
    const char* GetUnit() const { return m_unit.c_str(); }

    void Randomize();
    void Deviate(long percent, long mode);

protected:
    // Stores the position as it is, without clamping or notification.
    void StorePosition(long position) { m_lFaderPos.store(static_cast<std::int32_t>(position)); }
    long StoredPosition() const { return m_lFaderPos.load(); }
    static long NearestPosition(float x);
    // The position of a value, from `nearest`, the position whose exact value lies nearest it: rounding can
    // give that position another value, or neighbouring positions the same one. Of the positions around it,
    // one whose exact value is the value wins, then the one showing the value whose exact value lies nearest.
    long SettlePosition(float value, long nearest);
    // Limits v to the interval between a and b, in whichever order they come.
    static float ClampBetween(float v, float a, float b);
    // Limits v to [lo, hi] only when lo < hi.
    static float ClampUpward(float v, float lo, float hi) { return lo < hi ? ClampBetween(v, lo, hi) : v; }
    // MakeValueString, then AdjustValueString into the caller's buffer; answers 1.
    long FinishValueText(float value, char* buffer, int length);
    // The empty text; answers 0.
    static long EmptyText(char* buffer, int length);
    // Copies at most length - 1 characters and a terminator; answers 0 for no buffer.
    static long CopyText(const char* text, char* buffer, int length);

    std::int32_t m_lRange;
    std::atomic<std::int32_t> m_lFaderPos { -1 };
    float m_fPresetValue = 0.0f;
    std::int32_t m_lDigits = 0;
    std::int32_t m_lRoundCap = 0;
    std::int32_t m_lTextDigits = 0;
    std::int32_t m_lMaxDecimals = 0;
    std::int32_t m_lType = 0;
    CPROCPlugIn* m_pOwner;
    std::int32_t m_lDecimals = 0;
    float m_fSpecialValue = 0.0f;
    char m_szSpecialText[20] = {};
    std::int32_t m_lSpecial = 0;
    std::int32_t m_lUnitSuppressed = 0;
    bool m_bPlusSign;
    std::string m_format;
    std::string m_shortName;
    std::string m_unit;
    std::int32_t m_lUserVal = 0;
    std::uint32_t m_ulFlags = 0;
    std::int32_t m_lIndex = -1;
    std::int32_t m_lDirtyCount = 0;
    std::int32_t m_lAnalysed = 0;
    std::int32_t m_lMuteRequired = 0;
    std::int32_t m_lReserved = -1;
    CCTRLController* m_pPartner = nullptr;
    std::int32_t m_lLinkMode = 0;
};
