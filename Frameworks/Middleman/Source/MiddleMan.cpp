/*
 * Lets callers drive a sequencer that lives on a thread of its own. Requests travel as small
 * messages through that thread's port: the asynchronous ones report only whether they were posted,
 * while preroll, start and stop also have synchronous forms. The song to play is shared state
 * under a mutex, and work that needs the sequencer thread itself goes to its run loop. Calls that
 * find no thread or port return false or null, or do nothing.
 */
#include "Middleman/MiddleMan.h"

#include <cstdio>
#include <exception>

#include "Document/LoopModel.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MiddlemanMessagingPort.h"
#include "Middleman/MiddlemanReadAhead.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/MidiControlSurface.h"

MiddleMan::MiddleMan() = default;

foundation::Ref<MiddleMan> MiddleMan::create(foundation::RunLoopThread::TimeSource timeSource)
{
    foundation::Ref<MiddleMan> middleMan(new MiddleMan);
    // The read-ahead exists before the first tick can ask for it; its thread starts after.
    middleMan->m_readAhead = std::make_unique<MiddlemanReadAhead>();
    middleMan->m_thread = std::make_unique<MiddlemanThread>(std::move(timeSource));
    middleMan->m_thread->start(middleMan.get());
    middleMan->m_readAhead->startThread(middleMan.get());
    return middleMan;
}

MiddleMan::~MiddleMan()
{
    // The reverse of the start order: ticks end first, so none can ask for a read-ahead that has
    // already stopped.
    if (m_thread)
        m_thread->stop();
    if (m_readAhead)
        m_readAhead->stopThread();
}

foundation::Ref<LoopModel> MiddleMan::modelForPlayback() const
{
    // The reference is copied under the lock, so the caller's song stays alive even if another
    // thread forgets or replaces it right after.
    std::lock_guard lock(m_modelMutex);
    return m_modelForPlayback;
}

MiddleManSequencer* MiddleMan::sequencer() const { return m_thread ? m_thread->sequencer() : nullptr; }

MidiSync* MiddleMan::sync() const { return m_thread ? m_thread->sync() : nullptr; }

bool MiddleMan::renderingOffline() const { return m_thread && m_thread->renderingOffline(); }

bool MiddleMan::runOnSequencerThread(const std::function<void()>& work)
{
    return m_thread && m_thread->runLoop()->postAndWait(work);
}

bool MiddleMan::tickOnSequencerThread() { return m_thread && m_thread->runOnceOnTimerThread(); }

void MiddleMan::forgetModelForPlayback(LoopModel* model)
{
    // Declared outside the locked scope so that, if this is the last reference, the song is
    // destroyed after the mutex is released. A null song, or one that is no longer current,
    // changes nothing, so a late call for an old song cannot drop its successor.
    foundation::Ref<LoopModel> forgotten;
    {
        std::lock_guard lock(m_modelMutex);
        if (!model || m_modelForPlayback.get() != model)
            return;
        forgotten = std::exchange(m_modelForPlayback, {});
    }
    // The sequencer lets go of it on its own thread, after what is queued there.
    MiddleManSequencer* sequencer = m_thread ? m_thread->sequencer() : nullptr;
    if (sequencer)
        m_thread->runLoop()->post(
            [sequencer = foundation::Ref<MiddleManSequencer>(sequencer), model] { sequencer->forgetModel(model); });
}

bool MiddleMan::prerollSequencer(LoopModel* model, double beats)
{
    {
        // Set before the message, so that its handling can already find the new song, and kept
        // even when the preroll fails. The lock ends before the synchronous call: waiting on a
        // thread that itself needs modelForPlayback would deadlock.
        std::lock_guard lock(m_modelMutex);
        m_modelForPlayback = model;
    }
    MiddlemanMessagingPort* port = m_thread ? m_thread->port() : nullptr;
    if (!port)
        return false;
    try {
        return port->postSyncronousMessage(kMiddlemanPrerollMessage, beats, nullptr, model, 0, 0, 0.0f);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MiddleMan: the preroll failed: %s\n", error.what());
        return false;
    }
}

bool MiddleMan::postAsync(
    std::int32_t kind, double timestamp, std::int32_t rowIndex, std::int32_t parameter, float value)
{
    MiddlemanMessagingPort* port = m_thread ? m_thread->port() : nullptr;
    return port && port->postAsyncronousMessage(kind, timestamp, nullptr, nullptr, rowIndex, parameter, value);
}

bool MiddleMan::postOverrideForParameter(
    std::int32_t parameter, std::int32_t rowIndex, float value, foundation::Object*)
{
    return postAsync(kMiddlemanParameterOverrideMessage, 0.0, rowIndex, parameter, value);
}

bool MiddleMan::postPatternChange(float pattern, foundation::Object*)
{
    return postAsync(kMiddlemanPatternChangeMessage, 0.0, 0, 0, pattern);
}

bool MiddleMan::postSequencerStart() { return postAsync(kMiddlemanSequencerStartMessage, 0.0, 0, 0, 0.0f); }

bool MiddleMan::startSequencer()
{
    MiddlemanMessagingPort* port = m_thread ? m_thread->port() : nullptr;
    if (!port)
        return false;
    // As a preroll: a sequencer that cannot start leaves the song to play without sync, not unplayed.
    try {
        return port->postSyncronousMessage(kMiddlemanSequencerStartMessage, 0.0, nullptr, nullptr, 0, 0, 0.0f);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MiddleMan: the sequencer did not start: %s\n", error.what());
        return false;
    }
}

bool MiddleMan::postSequencerStop() { return postAsync(kMiddlemanSequencerStopMessage, 0.0, 0, 0, 0.0f); }

bool MiddleMan::stopSequencer()
{
    MiddlemanMessagingPort* port = m_thread ? m_thread->port() : nullptr;
    return port && port->postSyncronousMessage(kMiddlemanSequencerStopMessage, 0.0, nullptr, nullptr, 0, 0, 0.0f);
}

bool MiddleMan::postControlSurfaceFullRefresh()
{
    return postAsync(kMiddlemanControlSurfaceRefreshMessage, 0.0, 0, 0, 0.0f);
}

bool MiddleMan::postMIDI(double timestamp, std::int32_t data1, std::int32_t data2, std::int32_t data3)
{
    // The message has no fields for MIDI data, so the first two values use the row and parameter
    // slots and the third the float, which holds integers exactly up to 16777216.
    return postAsync(kMiddlemanMIDIMessage, timestamp, data1, data2, static_cast<float>(data3));
}

bool MiddleMan::postMidiHostConnectionReply(double timestamp, std::int32_t data)
{
    return postAsync(kMiddlemanMIDIHostReplyMessage, timestamp, data, 0, 0.0f);
}

bool MiddleMan::postMTCMessage(std::uint64_t hostTime, double seconds)
{
    // The 64-bit host time is split over two signed 32-bit slots, high half first. 0x180000002
    // becomes 1 and -2147483646, so the low half must be read back as unsigned before joining, or
    // its sign would spoil the high half. The seconds take the timestamp slot.
    return postAsync(kMiddlemanTimeCodeMessage, seconds, static_cast<std::int32_t>(hostTime >> 32),
        static_cast<std::int32_t>(hostTime & 0xFFFFFFFFu), 0.0f);
}

void MiddleMan::setModelForControlSurface(LoopModel* model)
{
    // Goes straight to the surface on the calling thread, not through the port, so it is not
    // ordered with posted messages.
    if (MidiControlSurface* surface = m_thread ? m_thread->controlSurface() : nullptr)
        surface->setModel(model);
}
