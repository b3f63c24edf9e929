#pragma once
// Registration and the entry routine of one component class T.
#include <memory>
#include <new>

#include "AudioUnitBase/ComponentBase.h"

template <class T> class ComponentEntryPoint {
public:
    // Registers T globally under the description and makes it the default of its type.
    static Component Register(OSType type, OSType subtype, OSType manufacturer, const char* name = nullptr)
    {
        ComponentDescription description { type, subtype, manufacturer, 0, 0 };
        Component component = RegisterComponent(
            &description, Dispatch, registerComponentGlobal, name && *name ? name : nullptr, nullptr);
        if (component)
            SetDefaultComponent(component, defaultComponentAnyFlagsAnyManufacturerAnySubType);
        return component;
    }

    static ComponentResult Dispatch(ComponentParameters* params, void* storage)
    {
        try {
            if (params->what == kComponentOpenSelect) {
                auto* args = ComponentArguments<ComponentOpenArgs>(params);
                if (!args)
                    return paramErr;
                // A failing constructor frees the partly built object itself.
                std::unique_ptr<T> object(new T(args->instance));
                object->PostConstructor();
                SetComponentInstanceStorage(args->instance, static_cast<ComponentBase*>(object.release()));
                return noErr;
            }
            return T::ComponentEntryDispatch(params, static_cast<T*>(static_cast<ComponentBase*>(storage)));
        } catch (...) {
            return ComponentBase::StatusOfCurrentException();
        }
    }
};
