#include "MidiServices.h"

#include <atomic>

namespace {

MidiServices& defaultServices()
{
    static MidiServices* services = new MidiServices;
    return *services;
}

std::atomic<MidiServices*> g_installed { nullptr };

} // namespace

MidiServices& MidiServices::current()
{
    MidiServices* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : defaultServices();
}

void MidiServices::install(MidiServices* services) { g_installed.store(services, std::memory_order_release); }
