#include "LoopModel.h"

#include "Foundation/ParameterAssertion.h"
#include "InterfaceBoundary.h"
#include "LoopPattern.h"
#include "LoopSequence.h"

using foundation::Ref;

LoopModel::LoopModel(const loop::CLoopModelRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
}

LoopModel::~LoopModel() { loop::clearInterfaceObject(*m_data, this); }

Ref<LoopModel> LoopModel::create()
{
    return loop::guarded([] { return Ref<LoopModel>(new LoopModel(loop::CLoopModelRef(new loop::CLoopModel()))); });
}

Ref<LoopModel> LoopModel::wrap(const loop::CLoopModelRef& model)
{
    if (LoopModel* existing = loop::interfaceOf<LoopModel>(model.getPtr()))
        return Ref<LoopModel>(existing);
    return Ref<LoopModel>(new LoopModel(model));
}

double LoopModel::beatsToSeconds(double beats) const
{
    return loop::guarded([&] { return m_data->beatsToSeconds(beats); });
}

LoopPattern* LoopModel::mainSequence() const
{
    return loop::guarded([&] {
        return m_data->getNumberOfPatterns() == 0 ? nullptr
                                                  : loop::interfaceOf<LoopPattern>(m_data->getMainSequence().getPtr());
    });
}

LoopSequence* LoopModel::videoSequence() const
{
    return loop::interfaceOf<LoopSequence>(m_data->getVideoSequence().getPtr());
}
