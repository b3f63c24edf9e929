#pragma once
// An effect in the master mixer's pre-level insert chain.
#include "Engine/CEngineEffect.h"

namespace loop {

class CEngineMasterEffect : public CEngineEffect {
public:
    CEngineMasterEffect(CEngine* engine, const ComponentDescription* description, unsigned index);

    void ownerIsInvalid() override;
    CEngineParameterRef makeNewParameter(KVParameter* parameter, EValueConverter converter) override;
    double beatsToSamples(double beat) override;

protected:
    CEngine* getOwningEngine() const override;

private:
    CEngine* m_engine;
};

} // namespace loop
