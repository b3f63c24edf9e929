/*
 * Saves a module chain as an array of module states in list order and rebuilds modules from it one
 * at a time. Deserialize appends to whatever the chain already holds, and an error partway leaves
 * the modules added before it in place.
 */
#include <memory>

#include "Foundation/PropertyList.h"
#include "Foundation/ScopeGuard.h"
#include "Mixer/Model/MixerStateValues.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"

foundation::PropertyList KVModuleChain::Serialize()
{
    foundation::PropertyList dictionary = foundation::PropertyList::dictionary();
    if (CountModules() > 0) {
        foundation::PropertyList modules = foundation::PropertyList::array();
        for (SBypassPair& pair : mModulePairs)
            modules.append(pair.mModule->Serialize());
        dictionary.set("modules", std::move(modules));
    }
    return dictionary;
}

void KVModuleChain::Deserialize(const foundation::PropertyList& state)
{
    const foundation::PropertyList* modules = CFDictionaryFind(state, "modules", KVStateValueType::Array);
    if (!modules)
        return;
    for (std::size_t i = 0; i < modules->count(); ++i) {
        const foundation::PropertyList& entry = CFArrayGet(*modules, i, KVStateValueType::Dictionary);
        auto module = std::make_unique<KVModule>();
        // The module is restored before it joins the chain, so AddModuleAtIndex receives one with
        // its descriptor and parameters. If this throws, the unique_ptr still owns the module and
        // destroys it.
        module->Deserialize(entry);
        // Once listed, the module is the chain's to destroy, however the addition ends.
        foundation::ScopeExit handOver([&] {
            if (FindPairForModule(module.get()) != mModulePairs.end())
                module.release();
        });
        AddModuleAtIndex(module.get(), CountModules());
    }
}
