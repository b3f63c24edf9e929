/*
 * Casts a song's document to the effect editing interface, passing a null model through as null.
 */
#include "Morvena/EffectHostDocument.h"

#include "Document/LoopModel.h"
#include "Foundation/ThreadKind.h"

EffectHostDocument* EffectHostDocument::of(const LoopModel* model)
{
    MAIN_THREAD;
    return model ? dynamic_cast<EffectHostDocument*>(model->document()) : nullptr;
}
