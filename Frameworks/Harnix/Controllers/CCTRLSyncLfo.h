#pragma once
// A rate fader in three zones: 35 tempo-synchronised note values (slow to fast,
// negative values), "  DC  " (0) and free rates on a logarithmic scale.
#include "Harnix/Controllers/CCTRLController.h"

class CCTRLSyncLfo : public CCTRLController {
public:
    static constexpr int kNoteValues = 35;

    CCTRLSyncLfo(const char* name, const char* shortName, const char* unit, float minimumRate, float maximumRate,
        long freeSteps, CPROCPlugIn* owner, const char* format, long last, bool extended);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long MapFaderPosToExactValue(long position, float& value) override;
    long GetValueString(char* buffer, int length, long position) override;
    long GetUnitString(char* buffer, int length) override;

    // The text of note index k (1 "1/64t" ... 34 "28bars"; anything else "32bars").
    static const char* NoteText(long k);

private:
    long FirstFreePosition() const;

    float m_fMin;
    float m_fMax;
    float m_fDecades;
    float m_fScale; // q
    float m_fInverse; // r
};
