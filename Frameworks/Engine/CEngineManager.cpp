/*
 * Creates engines, holds a reference to each one and tells an engine it is invalid before letting
 * go of it. The effect wrapper binding is entered in the constructor and exited in the destructor,
 * after the engines have been dropped.
 */
#include "Engine/CEngineManager.h"

#include <algorithm>
#include <new>

#include "Engine/CEngine.h"
#include "Zeltrix/CException.h"

namespace loop {

IEngineManager* IEngineManager::newEngineManager() { return new CEngineManager; }

CEngineManager::CEngineManager()
    : CEngineManager(CEffectWrapperBinding())
{
}

CEngineManager::CEngineManager(const CEffectWrapperBinding& wrapper)
    : m_wrapper(wrapper)
{
    m_wrapper.enter();
}

CEngineManager::~CEngineManager()
{
    deleteAllEngines();
    m_wrapper.exit();
}

IEngineRef CEngineManager::newEngine()
{
    CEngineRef engine(new (std::nothrow) CEngine);
    // The nothrow form of new gives null when memory runs out, which becomes an exception here.
    if (!engine)
        throw zeltrix::CParamException("new CEngine failed");
    m_engines.push_back(engine);
    return IEngineRef(engine);
}

void CEngineManager::deleteEngine(IEngineRef engine)
{
    if (!engine)
        return;
    // Both sides are compared as IEngine pointers, because the caller's reference holds the
    // interface and the list holds the class.
    auto found = std::find_if(m_engines.begin(), m_engines.end(),
        [&](const CEngineRef& known) { return static_cast<IEngine*>(known.getPtr()) == engine.getPtr(); });
    if (found == m_engines.end())
        throw zeltrix::CParamException("deleteEngine: we don't know of this engine.");
    (*found)->engineIsInvalid();
    m_engines.erase(found);
}

void CEngineManager::deleteAllEngines()
{
    for (const CEngineRef& engine : m_engines)
        engine->engineIsInvalid();
    m_engines.clear();
}

} // namespace loop
