/*
 * Forwards MIDI requests to the working subsystem behind an interface that can be replaced as a
 * whole. current answers the installed object, or else a default made on first use.
 */
#include "Middleman/MidiServices.h"

#include <atomic>

#include "Middleman/CMIDISubsystem.h"
#include "Middleman/ControlSurface.h"
#include "Middleman/MIDIExports.h"
#include "Middleman/Sync.h"

namespace {

MidiServices& defaultServices()
{
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static MidiServices* services = new MidiServices;
    return *services;
}

std::atomic<MidiServices*> g_installed { nullptr };

} // namespace

MidiServices& MidiServices::current()
{
    // Pairs with the release in install, so a thread that sees the pointer also sees the object
    // fully built.
    MidiServices* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : defaultServices();
}

void MidiServices::install(MidiServices* services) { g_installed.store(services, std::memory_order_release); }

// Without the leading :: the name would find this member, which would call itself without end.
void MidiServices::OpenMidi(MiddleMan* owner) { ::OpenMidi(owner); }

void MidiServices::OpenNullMidi() { ::OpenNullMidi(); }

void MidiServices::CloseMidi() { ::CloseMidi(); }

std::unique_ptr<MidiSync> MidiServices::newSync() { return std::make_unique<Sync>(); }

std::unique_ptr<MidiControlSurface> MidiServices::newControlSurface(
    std::function<void(int row, int parameter, float value)> parameterOverride)
{
    return std::make_unique<ControlSurface>(std::move(parameterOverride));
}

std::vector<std::string> MidiServices::getOutputNames() { return CMIDISubsystem::getInstance(true)->getOutputNames(); }

int MidiServices::getIndexFromID(int portID) { return CMIDISubsystem::getInstance(true)->getIndexFromID(portID); }

int MidiServices::getIDFromIndex(int index) { return CMIDISubsystem::getInstance(true)->getIDFromIndex(index); }
