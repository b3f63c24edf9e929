#pragma once
// An effect in the master mixer's pre-level insert chain; it follows the
// engine's tempo map and transport instead of a track's.
#include "Engine/CEngineEffect.h"

namespace loop {

class CEngineMasterEffect : public CEngineEffect {
public:
    CEngineMasterEffect(CEngine* engine, const ComponentDescription* description, unsigned index);

protected:
    CEngine* getOwningEngine() const override;

private:
    CEngine* m_engine;
};

} // namespace loop
