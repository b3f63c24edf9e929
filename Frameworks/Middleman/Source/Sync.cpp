/*
 * Forwards the transport's sync requests to the process-wide CSync, fetched anew at each call,
 * while this object itself holds the observer token. A song's incoming sync switch arrives by
 * notification and goes through the static setEnabled to the same engine.
 */
#include "Middleman/Sync.h"

#include <memory>

#include "Document/LoopModel.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/CSync.h"
#include "Plinthe/Support/LoopConstants.h"

Sync::Sync()
{
    // The result is dropped: the call is here so that the engine exists before the observer can
    // reach it.
    CSync::getInstance();
    m_incomingSyncChanged = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopIncomingSyncChanged, {}, [](const foundation::Notification& notification) {
            // A notification whose object is not a LoopModel changes nothing.
            if (auto* model = notification.objectAs<LoopModel>())
                setEnabled(model->incomingSyncEnabled());
        });
}

Sync::~Sync()
{
    // The observer goes first, because its callback asks for the CSync instance that the next line
    // frees.
    m_incomingSyncChanged.remove();
    CSync::freeInstance();
}

void Sync::setSyncHost(std::shared_ptr<SyncHost> host) { CSync::getInstance()->setHost(std::move(host)); }

void Sync::syncChanged() { CSync::getInstance()->syncChanged(); }

bool Sync::syncedToClock() { return CSync::getInstance()->syncedToClock(); }

double Sync::getTempo() { return CSync::getInstance()->getTempo(); }

void Sync::calculateTempo() { CSync::getInstance()->calculateTempo(); }

MidiSync::ClockTempo Sync::followClockFrom(double timelineBeat)
{
    return CSync::getInstance()->followClockFrom(timelineBeat);
}

void Sync::sendLocate(double beats, bool firstPassOnly) { CSync::getInstance()->sendLocate(beats, firstPassOnly); }

void Sync::sendSyncTill(double beats) { CSync::getInstance()->sendSyncTill(beats); }

void Sync::sendStart() { CSync::getInstance()->sendStart(); }

void Sync::sendStop() { CSync::getInstance()->sendStop(); }

void Sync::MTCMessageTimestamp(std::uint64_t hostTime, double seconds)
{
    CSync::getInstance()->quarterFrameSequenceComplete(hostTime, seconds);
}

void Sync::setEnabled(bool enabled) { CSync::getInstance()->setEnabled(enabled); }

bool Sync::isActive() { return CSync::getInstance()->isActive(); }
