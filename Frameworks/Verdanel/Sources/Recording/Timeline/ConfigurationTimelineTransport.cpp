/*
 * Passes each transport call on to a Configuration that configuration() picks at that moment. Each
 * forwarding method tests the result for null, so a missing facade is an ordinary state here.
 */
#include "Verdanel/Recording/Timeline/ConfigurationTimelineTransport.h"

#include "Middleman/Configuration.h"
#include "UI/Application/Application.h"

ConfigurationTimelineTransport::ConfigurationTimelineTransport(Configuration* configuration)
    : m_configuration(configuration)
{
}

ConfigurationTimelineTransport::~ConfigurationTimelineTransport() = default;

ConfigurationTimelineTransport& ConfigurationTimelineTransport::applicationTransport()
{
    // Never destroyed: coordinators may still ask while the program ends.
    static auto* transport = new ConfigurationTimelineTransport;
    // Made on first use, and without a facade of its own, so it follows a change of the
    // application's configuration.
    return *transport;
}

// A facade given at construction always wins. Otherwise the delegate's is tried, and one of
// another type falls through to the host's.
Configuration* ConfigurationTimelineTransport::configuration() const
{
    if (m_configuration)
        return m_configuration.get();
    if (ui::ApplicationDelegate* delegate = ui::Application::delegate())
        if (auto* configuration = dynamic_cast<Configuration*>(delegate->configuration()))
            return configuration;
    return Configuration::hostConfiguration();
}

double ConfigurationTimelineTransport::getPlayheadLocation()
{
    Configuration* facade = configuration();
    return facade ? facade->getPlayheadLocation() : 0.0;
}

void ConfigurationTimelineTransport::startTransport()
{
    if (Configuration* facade = configuration())
        facade->startTransport();
}

void ConfigurationTimelineTransport::stopTransport()
{
    if (Configuration* facade = configuration())
        facade->stopTransport();
}
