/*
 * Puts an effect module into the pre-level inserts of the engine's master mixer and reports that
 * engine as its owner until the owner is gone.
 */
#include "Engine/CEngineMasterEffect.h"

#include "Engine/CEngine.h"
#include "Engine/EngineStatus.h"
#include "Foundation/ScopeGuard.h"

namespace loop {

CEngineMasterEffect::CEngineMasterEffect(CEngine* engine, const ComponentDescription* description, unsigned index)
    : CEngineEffect(nullptr, nullptr, description, index)
    , m_engine(engine)
{
    // The module comes from the base constructor, so a throw from any check or mixer call below
    // has to destroy it here.
    foundation::ScopeFailure destroyModuleAfterFailure([&] { destroyModule(); });
    if (!m_engine)
        throw zeltrix::CNullPointerException("Error: m_engine is null!");
    if (!m_module)
        throw zeltrix::CNullPointerException("Error: m_effectModule is null!");
    throwIfFailed(KVMixerGetPreLevelInserts(m_engine->getMasterMixer(), &m_chain), "KVMixerGetPreLevelInserts");
    throwIfFailed(KVModuleChainAddModuleAtIndex(m_chain, m_module, index), "KVModuleChainAddModuleAtIndex");
}

CEngine* CEngineMasterEffect::getOwningEngine() const
{
    // m_engine keeps its value after the owner has gone, so the flag decides.
    return m_ownerGone.load(std::memory_order_acquire) ? nullptr : m_engine;
}

} // namespace loop
