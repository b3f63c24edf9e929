#pragma once
// An engine parameter over one mixer parameter: a track's volume or pan, the
// master gain or mute, a parameter of an effect. An optional converter shows
// linear gain as decibels and pan as -100..100.
#include <atomic>
#include <memory>

#include "Engine/CEngineParameterValueConverter.h"
#include "Engine/IEngineParameter.h"
#include "Mixer/API/MixerAPI.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class CEngine;

class CEngineParameter : public IEngineParameter {
public:
    // The parameter is not owned; kValueConverterNone shows the engine's own values.
    CEngineParameter(CEngine* engine, KVParameter* parameter, EValueConverter converter);
    ~CEngineParameter() override;

    void setValue(float value) override;
    float getValue() const override;
    float getValueRefresh() const override;
    void scheduleSetValueAtBeat(float value, double beat) override;
    void copyName(std::string* outName) override;
    void getRange(float* outMin, float* outMax, float* outDefault, unsigned long* outUnit) override;
    void getRange(
        float* outMin, float* outMax, float* outDefault, unsigned long* outUnit, unsigned long* outFlags) override;
    bool getIsMeter() override;
    void getIndexedValueStrings(std::vector<std::string>* outStrings) override;
    bool getIsRealTime() override;

    // The owning track or engine is gone: every later operation does nothing.
    virtual void trackIsInvalid();

protected:
    // Null once the parameter is detached.
    CEngine* getEngine() const noexcept { return m_engine.load(std::memory_order_acquire); }
    void engineToUI(float* ioValue) const;
    void UIToEngine(float* ioValue) const;

    KVParameter* m_parameter;
    // Cleared by trackIsInvalid on one control thread while another may be using the parameter.
    std::atomic<CEngine*> m_engine;
    std::unique_ptr<CEngineParameterValueConverter> m_converter;
};

using CEngineParameterRef = zeltrix::CSharedObjectRef<CEngineParameter>;

} // namespace loop
