#include "LoopEffect.h"

#include "CParameterList.h"
#include "CRow.h"
#include "Foundation/ApplicationActivity.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ParameterAssertion.h"
#include "InterfaceBoundary.h"
#include "LoopParameter.h"
#include "LoopParameterList.h"
#include "LoopRow.h"
#include "Zeltrix/CString.h"

using foundation::Ref;

LoopEffect::LoopEffect(const loop::CEffectRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
    auto& center = foundation::NotificationCenter::defaultCenter();
    m_resignActiveObserver = center.addObserver(foundation::ApplicationWillResignActiveNotification, {},
        [this](const foundation::Notification&) { applicationWillResignActive(); });
    m_becomeActiveObserver = center.addObserver(foundation::ApplicationDidBecomeActiveNotification, {},
        [this](const foundation::Notification&) { applicationDidBecomeActive(); });
}

LoopEffect::~LoopEffect()
{
    // Observers go first: no notification may reach a half-destroyed effect.
    m_resignActiveObserver.remove();
    m_becomeActiveObserver.remove();
    closeCustomEffectWindow();
    m_parameters = nullptr;
    loop::clearInterfaceObject(*m_data, this);
}

Ref<LoopEffect> LoopEffect::create()
{
    Ref<LoopEffect> effect(new LoopEffect(new loop::CEffect()));
    effect->setParameters(LoopParameterList::create().get());
    return effect;
}

Ref<LoopEffect> LoopEffect::create(const std::string& name, const ComponentDescription& description)
{
    Ref<LoopEffect> effect = loop::guarded(
        [&] { return Ref<LoopEffect>(new LoopEffect(new loop::CEffect(zeltrix::CSTR(name), description))); });
    effect->setParameters(LoopParameterList::create().get());
    return effect;
}

Ref<LoopEffect> LoopEffect::wrap(const loop::CEffectRef& effect)
{
    if (LoopEffect* existing = loop::interfaceOf<LoopEffect>(effect.getPtr()))
        return Ref<LoopEffect>(existing);
    Ref<LoopEffect> made(new LoopEffect(effect));
    // The inner effect's list gets its interface object, held like one set by setParameters.
    if (const loop::CParameterListRef& list = effect->getParameterList())
        made->m_parameters = LoopParameterList::wrap(list);
    return made;
}

std::string LoopEffect::description() const
{
    LoopParameterList* list = parameters();
    return zeltrix::formatString("%s %s, number of parameters=%d", loop::objectAddressText(this).c_str(),
        name().c_str(), static_cast<int>(list ? list->numberOfParameters() : 0));
}

std::string LoopEffect::name() const
{
    const zeltrix::CStringRef& name = m_data->getName();
    return name ? name->getStringRef() : std::string();
}

void LoopEffect::setName(const std::string& name)
{
    loop::guarded([&] { m_data->setName(zeltrix::CSTR(name)); });
}

LoopRow* LoopEffect::row() const { return loop::interfaceOf<LoopRow>(m_data->getRow()); }

void LoopEffect::setRow(LoopRow* row)
{
    loop::guarded([&] { m_data->setRow(row ? row->rowRef() : loop::CRowRef()); });
}

ComponentDescription LoopEffect::componentDescription() const { return m_data->getComponentDescription(); }

void LoopEffect::setComponentDescription(const ComponentDescription& description)
{
    m_data->setComponentDescription(description);
}

LoopParameterList* LoopEffect::parameters() const
{
    return loop::interfaceOf<LoopParameterList>(m_data->getParameterList().getPtr());
}

void LoopEffect::setParameters(LoopParameterList* parameters)
{
    Ref<LoopParameterList> keep(parameters);
    loop::guarded([&] { m_data->setParameterList(parameters ? parameters->listRef() : loop::CParameterListRef()); });
    m_parameters = std::move(keep);
}

bool LoopEffect::enabled() const { return m_data->getEnabled(); }

void LoopEffect::setEnabled(bool enabled) { m_data->setEnabled(enabled); }

bool LoopEffect::expanded() const { return m_data->getExpanded(); }

void LoopEffect::setExpanded(bool expanded) { m_data->setExpanded(expanded); }

LoopEffect::Preset LoopEffect::preset() const
{
    if (const zeltrix::CStringRef& name = m_data->getPresetName())
        return name->getStringRef();
    return static_cast<std::int32_t>(m_data->getPresetID());
}

void LoopEffect::setPreset(const std::optional<Preset>& preset)
{
    if (preset && std::holds_alternative<std::string>(*preset)) {
        m_data->setPresetName(zeltrix::CSTR(std::get<std::string>(*preset)));
        m_data->setPresetID(-1);
    } else {
        m_data->setPresetName(zeltrix::CStringRef());
        m_data->setPresetID(preset ? std::get<std::int32_t>(*preset) : -1);
    }
}

AUListenerBase* LoopEffect::parameterListenerRef() const { return m_data->getParameterListenerRef(); }

void LoopEffect::setParameterListenerRef(AUListenerBase* listener) { m_data->setParameterListenerRef(listener); }

bool LoopEffect::isSameComponent(const LoopEffect* other) const
{
    return loop::guarded([&] { return m_data->isSameComponent(other ? other->effectRef() : loop::CEffectRef()); });
}

std::uint32_t LoopEffect::numberOfDisplayableParameters() const
{
    return static_cast<std::uint32_t>(m_displayableParameters.size());
}

LoopParameter* LoopEffect::displayableParameterAtIndex(std::uint32_t index) const
{
    return index < m_displayableParameters.size() ? m_displayableParameters[index].get() : nullptr;
}

void LoopEffect::appendDisplayableParameter(LoopParameter* parameter)
{
    if (parameter)
        m_displayableParameters.emplace_back(parameter);
}

void LoopEffect::removeAllDisplayableParameters() { m_displayableParameters.clear(); }

void LoopEffect::setIsCustomEffectWindowHidden(bool hidden)
{
    if (!m_customWindow.window) {
        m_isCustomEffectWindowHidden = false;
        return;
    }
    if (hidden && !m_isCustomEffectWindowHidden)
        m_customWindowFrame = m_customWindow.window->frame();
    m_isCustomEffectWindowHidden = hidden;
}

void LoopEffect::hideCustomEffectWindow()
{
    if (m_customWindow.window)
        setIsCustomEffectWindowHidden(true);
    closeCustomEffectWindow();
}

void LoopEffect::closeCustomEffectWindow()
{
    if (ComponentInstance editView = std::exchange(m_customWindow.editView, nullptr))
        CloseComponent(editView);
    if (Ref<foundation::Window> window = std::exchange(m_customWindow.window, nullptr))
        window->close();
}

void LoopEffect::applicationWillResignActive()
{
    if (m_customWindow.window)
        m_customWindow.window->orderOut(this);
}

void LoopEffect::applicationDidBecomeActive()
{
    if (m_customWindow.window)
        m_customWindow.window->orderFront(this);
}
