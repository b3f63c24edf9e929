#pragma once
// Interface object of a song. Only what rows, patterns and sections ask of
// their song lives here so far; the song's own editing comes with its archive.
#include "CLoopModel.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

class LoopPattern;
class LoopSequence;

class LoopModel : public foundation::Object {
public:
    static foundation::Ref<LoopModel> create();
    // The inner song's interface object: the existing one, or a new one.
    static foundation::Ref<LoopModel> wrap(const loop::CLoopModelRef& model);
    ~LoopModel() override;

    const loop::CLoopModelRef& modelRef() const { return m_data; }

    double beatsToSeconds(double beats) const;
    // Pattern 0, or null when the song has no pattern or it has no interface object.
    LoopPattern* mainSequence() const;
    LoopSequence* videoSequence() const;

protected:
    explicit LoopModel(const loop::CLoopModelRef& model);

    loop::CLoopModelRef m_data;
};
