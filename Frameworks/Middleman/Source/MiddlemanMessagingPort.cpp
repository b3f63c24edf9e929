/*
 * Carries commands from other threads to the sequencer. Each command is packed into a message,
 * copied into a closure and run on the run loop given to create, where the handler passes it to
 * the sequencer and the MIDI sync. Posting works between create and destroy and returns false
 * outside that span. The sequencer is looked up when a message is handled, not when it is posted,
 * so a message that finds none is dropped.
 */
#include "Middleman/MiddlemanMessagingPort.h"

#include "Foundation/RunLoopThread.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MidiSync.h"
#include "Middleman/SequencerOwner.h"

bool MiddlemanMessagingPort::create(SequencerOwner* owner, foundation::RunLoopThread* runLoop)
{
    m_owner = owner;
    m_runLoop.store(runLoop);
    return true;
}

// Only new posts are stopped; the owner stays set for messages already queued.
void MiddlemanMessagingPort::destroy() { m_runLoop.store(nullptr); }

bool MiddlemanMessagingPort::post(const MiddlemanPortMessage& message, bool wait)
{
    // Read once, so that a destroy on another thread cannot turn the pointer null between test and
    // use.
    foundation::RunLoopThread* runLoop = m_runLoop.load();
    if (!runLoop)
        return false;
    // The message is copied because an asynchronous post returns before it is handled. The port is
    // captured by pointer and must outlive its queued messages.
    auto handle = [this, message] { handlePortMessage(message); };
    return wait ? runLoop->postAndWait(handle) : runLoop->post(handle);
}

bool MiddlemanMessagingPort::postAsyncronousMessage(std::int32_t kind, double timestamp, foundation::Object*,
    LoopModel* model, std::int32_t rowIndex, std::int32_t parameter, float value)
{
    return post({ kind, timestamp, 0, model, rowIndex, parameter, value }, false);
}

bool MiddlemanMessagingPort::postSyncronousMessage(std::int32_t kind, double timestamp, foundation::Object*,
    LoopModel* model, std::int32_t rowIndex, std::int32_t parameter, float value)
{
    return post({ kind, timestamp, 0, model, rowIndex, parameter, value }, true);
}

void MiddlemanMessagingPort::handlePortMessage(const MiddlemanPortMessage& message)
{
    SEQUENCER_THREAD;
    MiddleManSequencer* sequencer = m_owner ? m_owner->sequencer() : nullptr;
    if (!sequencer)
        return;
    MidiSync* sync = m_owner->sync();
    // While an export renders, the transport's start and stop leave no MIDI port.
    MidiSync* transportSync = m_owner->renderingOffline() ? nullptr : sync;
    switch (message.kind) {
    case kMiddlemanParameterOverrideMessage:
        switch (message.parameter) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            sequencer->changeParamForRow(message.rowIndex, message.parameter, message.value);
            break;
        case kMiddlemanPreviewTempoParameter:
            sequencer->sendPreviewTempo(message.value);
            break;
        case kMiddlemanMasterGainParameter:
            sequencer->sendMasterGain(message.value);
            break;
        case kMiddlemanPreviewMuteParameter:
            sequencer->sendPreviewParameter(2, message.value);
            break;
        case kMiddlemanPreviewVolumeParameter:
            sequencer->sendPreviewParameter(0, message.value);
            break;
        default:
            break;
        }
        break;
    case kMiddlemanPatternChangeMessage:
        // The pattern number travels in the float value and is cut to a whole number.
        sequencer->setCurrentPattern(static_cast<int>(message.value));
        break;
    case kMiddlemanPrerollMessage:
        sequencer->preRollEngineFrom(message.timestamp);
        sequencer->preRollMIDIFrom(message.timestamp);
        break;
    case kMiddlemanSequencerStartMessage:
        sequencer->start();
        if (transportSync) {
            transportSync->sendStart();
            sequencer->sendFirstSync();
        }
        break;
    case kMiddlemanSequencerStopMessage:
        // A stop while nothing plays is ignored, so no second MIDI stop goes out.
        if (sequencer->isPlaying()) {
            sequencer->stop();
            if (transportSync)
                transportSync->sendStop();
        }
        break;
    case kMiddlemanTimeCodeMessage:
        if (sync) {
            // The 64-bit host time arrives in two 32-bit fields, the row index as the high half.
            // Going through uint32 prevents sign extension: row 1 and parameter -1 give
            // 0x1FFFFFFFF.
            const std::uint64_t hostTime = std::uint64_t(std::uint32_t(message.rowIndex)) << 32
                | std::uint64_t(std::uint32_t(message.parameter));
            sync->MTCMessageTimestamp(hostTime, message.timestamp);
        }
        break;
    default:
        // Kinds 7 to 10 and unknown kinds have no handler.
        break;
    }
}

bool postMessage(const MiddlemanPortMessage& message, MiddlemanMessagingPort* port)
{
    return port && port->post(message, false);
}
