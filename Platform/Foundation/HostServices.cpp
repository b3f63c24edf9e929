#include "Foundation/HostServices.h"

#include <mutex>
#include <utility>

#include "Foundation/Ref.h"

namespace foundation {

namespace {

struct Registry {
    std::mutex mutex;
    Ref<Object> configuration;
    Ref<Object> middleMan;
};

Registry& registry()
{
    // Never destroyed: framework threads may still ask while the process exits.
    static Registry* shared = new Registry;
    return *shared;
}

// The old object is released outside the lock, since its destruction may ask again.
void replace(Ref<Object> Registry::*slot, Object* object)
{
    Ref<Object> old;
    {
        std::lock_guard lock(registry().mutex);
        old = std::exchange(registry().*slot, Ref<Object>(object));
    }
}

} // namespace

Object* HostServices::configuration()
{
    std::lock_guard lock(registry().mutex);
    return registry().configuration.get();
}

Object* HostServices::middleMan()
{
    std::lock_guard lock(registry().mutex);
    return registry().middleMan.get();
}

void HostServices::setConfiguration(Object* configuration) { replace(&Registry::configuration, configuration); }

void HostServices::setMiddleMan(Object* middleMan) { replace(&Registry::middleMan, middleMan); }

void HostServices::clear()
{
    replace(&Registry::configuration, nullptr);
    replace(&Registry::middleMan, nullptr);
}

} // namespace foundation
