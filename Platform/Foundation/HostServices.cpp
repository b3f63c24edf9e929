#include "Foundation/HostServices.h"

#include <mutex>
#include <utility>

#include "Foundation/Ref.h"

namespace foundation {

namespace {

struct HostRegistry {
    std::mutex mutex;
    Ref<Object> configuration;
    Ref<Object> middleMan;
};

HostRegistry& hostRegistry()
{
    // Never destroyed: framework threads may still ask while the process exits.
    static HostRegistry* shared = new HostRegistry;
    return *shared;
}

// The old object is released outside the lock, since its destruction may ask again.
void replace(Ref<Object> HostRegistry::*slot, Object* object)
{
    Ref<Object> old;
    {
        std::lock_guard lock(hostRegistry().mutex);
        old = std::exchange(hostRegistry().*slot, Ref<Object>(object));
    }
}

} // namespace

Object* HostServices::configuration()
{
    std::lock_guard lock(hostRegistry().mutex);
    return hostRegistry().configuration.get();
}

Object* HostServices::middleMan()
{
    std::lock_guard lock(hostRegistry().mutex);
    return hostRegistry().middleMan.get();
}

void HostServices::setConfiguration(Object* configuration) { replace(&HostRegistry::configuration, configuration); }

void HostServices::setMiddleMan(Object* middleMan) { replace(&HostRegistry::middleMan, middleMan); }

void HostServices::clear()
{
    replace(&HostRegistry::configuration, nullptr);
    replace(&HostRegistry::middleMan, nullptr);
}

} // namespace foundation
