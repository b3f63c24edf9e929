#pragma once
// A track's effect-chain bypass, shown as a parameter. No mixer parameter
// stands behind it: it switches the track's pre-fader insert chain.
#include "Engine/CEngineParameter.h"

namespace loop {

class CEngineTrack;

class CEngineTrackBypassParameter : public CEngineParameter {
public:
    CEngineTrackBypassParameter(CEngine* engine, CEngineTrack* track);

    void setValue(float value) override;
    // 1.0 while the chain is bypassed, else 0.0.
    float getValue() const override;
    // The bypass state as getValue gives it.
    float getValueRefresh() const override;
    void scheduleSetValueAtBeat(float value, double beat) override;
    // Leaves the name untouched.
    void copyName(std::string* outName) override;
    using CEngineParameter::getRange;
    // Leaves every output untouched.
    void getRange(
        float* outMin, float* outMax, float* outDefault, unsigned long* outUnit, unsigned long* outFlags) override;
    bool getIsMeter() override;
    // Leaves the list untouched: the bypass has no value names.
    void getIndexedValueStrings(std::vector<std::string>* outStrings) override;
    bool getIsRealTime() override;
    void trackIsInvalid() override;

private:
    std::atomic<CEngineTrack*> m_track;
};

} // namespace loop
