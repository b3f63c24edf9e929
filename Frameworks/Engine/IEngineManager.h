#pragma once
// The engine library's entry: makes engines and keeps them until they are deleted.
#include "Engine/IEngine.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IEngineManager : public zeltrix::CSharedObject {
public:
    ~IEngineManager() override = default;

    virtual IEngineRef newEngine() = 0;
    // An empty reference does nothing; an engine this manager did not make throws.
    virtual void deleteEngine(IEngineRef engine) = 0;
    virtual void deleteAllEngines() = 0;

    // A new manager; the caller's shared reference takes the first reference.
    static IEngineManager* newEngineManager();
};

using IEngineManagerRef = zeltrix::CSharedObjectRef<IEngineManager>;

} // namespace loop
