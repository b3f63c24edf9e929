#pragma once
// Makes the process's engines, keeps them until they are deleted, and
// registers the wrapped effects for as long as it lives.
#include <vector>

#include "Engine/CEffectWrapperBinding.h"
#include "Engine/IEngineManager.h"

namespace loop {

class CEngine;
using CEngineRef = zeltrix::CSharedObjectRef<CEngine>;

class CEngineManager : public IEngineManager {
public:
    CEngineManager();
    // The wrapper binding is given so that tests can bind a stand-in wrapper.
    explicit CEngineManager(const CEffectWrapperBinding& wrapper);
    ~CEngineManager() override;

    IEngineRef newEngine() override;
    void deleteEngine(IEngineRef engine) override;
    void deleteAllEngines() override;

    const std::vector<CEngineRef>& engines() const noexcept { return m_engines; }

private:
    std::vector<CEngineRef> m_engines;
    CEffectWrapperBinding m_wrapper;
};

} // namespace loop
