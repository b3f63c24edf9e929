#include "Morvena/EffectHostDocument.h"

#include "Document/LoopModel.h"

EffectHostDocument* EffectHostDocument::of(const LoopModel* model)
{
    return model ? dynamic_cast<EffectHostDocument*>(model->document()) : nullptr;
}
