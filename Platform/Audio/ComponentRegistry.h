#pragma once
// The process's table of registered components and open instances. Guarded by
// one mutex and used on control threads only; calls into an instance never
// touch it.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "Audio/Components.h"

struct ComponentRecord {
    ComponentDescription description;
    ComponentRoutine routine;
    std::string name;
    std::string info;
    bool global;
    bool registered = true;
};

struct ComponentInstanceRecord {
    ComponentRecord* component;
    ComponentRoutine routine;
    void* storage = nullptr;
};

class ComponentRegistry {
public:
    // The one registry, made on first use so that registration at library load works in any order.
    static ComponentRegistry& shared();

    Component registerComponent(const ComponentDescription& description, ComponentRoutine routine, bool global,
        const char* name, const char* info);
    bool unregisterComponent(Component component);
    bool setDefault(Component component, SInt16 flags);
    Component findNext(Component previous, const ComponentDescription& description);
    SInt32 count(const ComponentDescription& description);
    bool info(Component component, ComponentDescription* description, std::string* name, std::string* info);
    Component componentOf(ComponentInstance instance);

    // Adds an instance record (not yet opened) or removes one.
    ComponentInstance addInstance(Component component);
    void removeInstance(ComponentInstance instance);

private:
    ComponentRegistry() = default;
    static bool matches(const ComponentDescription& component, const ComponentDescription& search);
    // Registered components in search order: defaults (latest first), then the rest by registration.
    std::vector<Component> searchOrder() const;
    bool isRegistered(Component component) const;

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<ComponentRecord>> m_components; // kept after unregistering: instances point at them
    std::vector<Component> m_defaults; // latest first
    std::unordered_set<ComponentInstance> m_instances;
};
