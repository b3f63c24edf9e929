/*
 * Handles registration, search and instance bookkeeping over three shared containers. A registered
 * record stays in m_components for good; unregistering only clears its flag and drops it from the
 * defaults, so Component pointers held by instances stay valid. The public operations take the
 * mutex, while isRegistered and searchOrder expect it to be held already, because it is not
 * recursive.
 */
#include "Audio/ComponentRegistry.h"

#include <algorithm>

ComponentRegistry& ComponentRegistry::shared()
{
    // Never destroyed: libraries may unregister from their own exit code after static destruction began.
    static ComponentRegistry* registry = new ComponentRegistry;
    return *registry;
}

Component ComponentRegistry::registerComponent(
    const ComponentDescription& description, ComponentRoutine routine, bool global, const char* name, const char* info)
{
    auto record = std::make_unique<ComponentRecord>();
    record->description = description;
    record->routine = routine;
    record->name = name ? name : "";
    record->info = info ? info : "";
    record->global = global;
    std::lock_guard lock(m_mutex);
    m_components.push_back(std::move(record));
    // The vector may move its unique_ptrs as it grows, but the records stay where they are, so
    // this pointer serves as a lasting handle.
    return m_components.back().get();
}

bool ComponentRegistry::isRegistered(Component component) const
{
    // Compares addresses before reading anything through them, so an unknown pointer is rejected
    // without being dereferenced.
    return component && std::any_of(m_components.begin(), m_components.end(), [component](const auto& record) {
        return record.get() == component && record->registered;
    });
}

bool ComponentRegistry::unregisterComponent(Component component)
{
    std::lock_guard lock(m_mutex);
    if (!isRegistered(component))
        return false;
    component->registered = false;
    std::erase(m_defaults, component);
    return true;
}

bool ComponentRegistry::setDefault(Component component, SInt16 flags)
{
    std::lock_guard lock(m_mutex);
    if (!isRegistered(component) || flags < 0 || flags > defaultComponentAnyFlagsAnyManufacturerAnySubType)
        return false;
    // Erasing first keeps the component in the list once: with defaults A, B, choosing B gives B,
    // A rather than B, A, B.
    std::erase(m_defaults, component);
    m_defaults.insert(m_defaults.begin(), component);
    return true;
}

bool ComponentRegistry::matches(const ComponentDescription& component, const ComponentDescription& search)
{
    auto fieldMatches = [](OSType have, OSType want) { return want == 0 || have == want; };
    // Only flag bits inside the search's mask count: with mask 0 both sides become 0 and the flags
    // match whatever they are.
    return fieldMatches(component.componentType, search.componentType)
        && fieldMatches(component.componentSubType, search.componentSubType)
        && fieldMatches(component.componentManufacturer, search.componentManufacturer)
        && (component.componentFlags & search.componentFlagsMask)
        == (search.componentFlags & search.componentFlagsMask);
}

std::vector<Component> ComponentRegistry::searchOrder() const
{
    std::vector<Component> order(m_defaults);
    for (const auto& record : m_components)
        if (record->registered && std::find(m_defaults.begin(), m_defaults.end(), record.get()) == m_defaults.end())
            order.push_back(record.get());
    return order;
}

Component ComponentRegistry::findNext(Component previous, const ComponentDescription& description)
{
    std::lock_guard lock(m_mutex);
    auto order = searchOrder();
    auto it = order.begin();
    if (previous) {
        it = std::find(order.begin(), order.end(), previous);
        // A previous component that has been unregistered is no longer in the order, so the walk
        // ends here instead of starting over.
        if (it == order.end())
            return nullptr;
        ++it;
    }
    for (; it != order.end(); ++it)
        if (matches((*it)->description, description))
            return *it;
    return nullptr;
}

SInt32 ComponentRegistry::count(const ComponentDescription& description)
{
    std::lock_guard lock(m_mutex);
    return SInt32(std::count_if(m_components.begin(), m_components.end(),
        [&](const auto& record) { return record->registered && matches(record->description, description); }));
}

bool ComponentRegistry::info(
    Component component, ComponentDescription* description, std::string* name, std::string* info)
{
    std::lock_guard lock(m_mutex);
    if (!isRegistered(component))
        return false;
    if (description)
        *description = component->description;
    if (name)
        *name = component->name;
    if (info)
        *info = component->info;
    return true;
}

Component ComponentRegistry::componentOf(ComponentInstance instance)
{
    std::lock_guard lock(m_mutex);
    // The lookup comes first because a closed instance's record has been deleted and must not be
    // read.
    return m_instances.contains(instance) ? instance->component : nullptr;
}

ComponentInstance ComponentRegistry::addInstance(Component component)
{
    std::lock_guard lock(m_mutex);
    if (!isRegistered(component))
        return nullptr;
    auto* instance = new ComponentInstanceRecord { component, component->routine, nullptr };
    m_instances.insert(instance);
    return instance;
}

void ComponentRegistry::removeInstance(ComponentInstance instance)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the call that erases the entry goes on to delete the record, so a repeated removal
        // does nothing. What storage points to is not freed here.
        if (!m_instances.erase(instance))
            return;
    }
    delete instance;
}
