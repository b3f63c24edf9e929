/*
 * Answers what values an indexed parameter can take, by asking the running engine for their names.
 * The song's parameter is matched to the engine's by its index in the owning list, so both sides
 * must keep their parameters in the same order. Calls into the engine run inside loop::guarded.
 * The names are stored back in the parameter, while the count is asked of the engine anew on each
 * call.
 */
#include "Morvena/Categories/AUExtras.h"

#include "Document/LoopEffect.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/Configuration.h"
#include "Morvena/EffectUtilities.h"
#include "Plinthe/Support/ExceptionBoundary.h"

namespace {

// The engine parameter of the song's parameter: by its place in its effect's list.
loop::IEngineParameterRef engineParameterOf(LoopParameter* parameter)
{
    LoopParameterList* owner = parameter->owner();
    LoopEffect* effect = owner ? owner->effect() : nullptr;
    if (!effect)
        return {};
    // An empty reference stands for a parameter without an owner or effect and for an effect the
    // engine does not have; both callers then carry on without engine names.
    return loop::guarded([&]() -> loop::IEngineParameterRef {
        loop::IEngineEffectRef engineEffect = EffectUtilities::engineEffect(effect);
        if (!engineEffect)
            return {};
        return engineEffect->getIndexedParameter(owner->indexOfParameter(parameter));
    });
}

} // namespace

std::optional<std::vector<std::string>> AUExtras::indexedParameterValueStrings(LoopParameter* parameter)
{
    MAIN_THREAD;
    if (!parameter)
        return std::nullopt;
    // Names already kept in the parameter are returned without touching the engine, so they are
    // available even when none is running.
    if (parameter->indexedValueStrings())
        return parameter->indexedValueStrings();
    Configuration& configuration = EffectUtilities::configuration();
    std::optional<std::vector<std::string>> names;
    if (configuration.getEngine()) {
        if (loop::IEngineParameterRef engineParameter = engineParameterOf(parameter)) {
            std::vector<std::string> strings;
            loop::guarded([&] { engineParameter->getIndexedValueStrings(&strings); });
            // An empty list counts as having no names, so callers get nothing instead of an empty
            // vector.
            if (!strings.empty())
                names = std::move(strings);
        }
    }
    parameter->setIndexedValueStrings(names);
    return names;
}

int AUExtras::numberOfIndexedValues(LoopParameter* parameter)
{
    MAIN_THREAD;
    if (!parameter)
        return 0;
    Configuration& configuration = EffectUtilities::configuration();
    if (!configuration.getEngine())
        return 0;
    if (loop::IEngineParameterRef engineParameter = engineParameterOf(parameter)) {
        std::vector<std::string> strings;
        loop::guarded([&] { engineParameter->getIndexedValueStrings(&strings); });
        if (!strings.empty())
            return int(strings.size());
    }
    // Both ends of the range count: 0 to 3 gives 3 + 1 - 0 = 4 values, and 0 to 1.5 gives 2.5, cut
    // to 2.
    return int(parameter->maximumValue() + 1.0f - parameter->minimumValue());
}
