#include "Middleman/MidiServices.h"

#include <atomic>

#include "Document/LoopModel.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/Configuration.h"
#include "Middleman/ControlSurface.h"
#include "Middleman/MIDIExports.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/Sync.h"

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

void MidiServices::OpenMidi(MiddleMan* owner)
{
    // A change of the machine's MIDI set-up has the sync engine re-read its settings (on the sequencer thread).
    CMIDISubsystem::setSyncChangedHandler([] {
        if (Configuration* configuration = Configuration::hostConfiguration())
            configuration->syncChanged();
    });
    ::OpenMidi(owner);
}

void MidiServices::OpenNullMidi() { ::OpenNullMidi(); }

void MidiServices::CloseMidi() { ::CloseMidi(); }

std::unique_ptr<MidiSync> MidiServices::newSync() { return std::make_unique<Sync>(); }

std::unique_ptr<MidiControlSurface> MidiServices::newControlSurface(MiddleMan* middleMan)
{
    // Surface moves reach the engine through the sequencer thread, as the MiddleMan's parameter overrides.
    return std::make_unique<ControlSurface>([middleMan](int row, int parameter, float value) {
        if (middleMan)
            middleMan->postOverrideForParameter(parameter, row, value);
    });
}

std::vector<std::string> MidiServices::getOutputNames() { return CMIDISubsystem::getInstance(true)->getOutputNames(); }

int MidiServices::getIndexFromID(int portID) { return CMIDISubsystem::getInstance(true)->getIndexFromID(portID); }

int MidiServices::getIDFromIndex(int index) { return CMIDISubsystem::getInstance(true)->getIDFromIndex(index); }
