/*
 * Switches an input bus between no source, a connected unit and a callback, and pulls audio from
 * whichever is set. The setters record the source and resize the buffers, since the room needed
 * depends on the input type. PullInput prepares a buffer list, then calls the source in the form
 * the unit's interface version asks for. The atomic type and the reconfiguring flag are what a
 * pull consults before it touches the rest.
 */
#include "AudioUnitBase/AUInputElement.h"

#include <new>

#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"
#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/AURenderFootprint.h"

void AUInputElement::SetConnection(const AudioUnitConnection& connection)
{
    if (!connection.sourceAudioUnit) {
        Disconnect();
        return;
    }
    // A pull that finds this flag set answers kAudioUnitErr_NoConnection instead of using fields
    // that are still being replaced.
    m_reconfiguring = true;
    m_inputType = kFromConnection;
    m_connection = connection;
    m_connRenderProc = nullptr;
    // Must follow the change of type: NeedsBufferSpace reads it, so a connection asks for 0 frames
    // here.
    AllocateBuffer();
    bool firstInterface = GetAudioUnit()->GetInterfaceVersion() == 1;
    void (*proc)() = nullptr;
    UInt32 size = sizeof(proc);
    // The pointer is kept only if the call succeeds and the size matches; otherwise it stays null
    // and PullInput goes through the general render call.
    if (AudioUnitGetProperty(connection.sourceAudioUnit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
            firstInterface ? kAudioUnitRenderSliceSelect : kAudioUnitRenderSelect, &proc, &size)
            == noErr
        && size == sizeof(proc))
        m_connRenderProc = proc;
    m_connInstanceStorage = GetComponentInstanceStorage(connection.sourceAudioUnit);
    m_reconfiguring = false;
}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon)
{
    if (!proc) {
        Disconnect();
        return;
    }
    m_inputProc = proc;
    m_reconfiguring = true;
    m_inputType = kFromCallback;
    m_inputProcRefCon = refCon;
    AllocateBuffer();
    m_reconfiguring = false;
}

void AUInputElement::Disconnect()
{
    m_inputType = kNoInput;
    m_ioBuffer.Deallocate();
}

OSStatus AUInputElement::SetStreamFormat(const CAStreamBasicDescription& format)
{
    AUIOElement::SetStreamFormat(format);
    AllocateBuffer();
    return noErr;
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
    AudioUnitElement inElement, UInt32 inNumberFrames)
{
    REALTIME;
    // Read once into a local, so that the list prepared and the source called below belong to the
    // same type even if the input changes meanwhile.
    EInputType type = m_inputType.load();
    if (type == kNoInput || m_reconfiguring.load())
        return kAudioUnitErr_NoConnection;
    // Only a callback input can grow here: with room for 512 frames, a pull of 1024 reallocates. A
    // connected input needs no space and skips this.
    if (NeedsBufferSpace() && inNumberFrames > m_ioBuffer.GetAllocatedFrames()) {
        try {
            m_ioBuffer.Allocate(m_streamFormat, inNumberFrames);
        } catch (const std::bad_alloc&) {
            return memFullErr;
        }
    }
    OSStatus status;
    AudioBufferList* list = type == kFromConnection
        ? m_ioBuffer.PrepareNullBuffer(m_streamFormat, inNumberFrames, status)
        : m_ioBuffer.PrepareBuffer(m_streamFormat, inNumberFrames, status);
    if (!list)
        return status;
    bool firstInterface = GetAudioUnit()->GetInterfaceVersion() == 1;
    if (type == kFromConnection) {
        // The first interface hands over a single buffer and no frame count; the other passes the
        // whole list with the count. The fast entries take the source's instance storage in place
        // of the unit.
        if (firstInterface) {
            if (m_connRenderProc)
                status = reinterpret_cast<AudioUnitRenderSliceProc>(m_connRenderProc)(m_connInstanceStorage,
                    ioActionFlags, &inTimeStamp, m_connection.sourceOutputNumber, &list->mBuffers[0]);
            else
                status = AudioUnitRenderSlice(m_connection.sourceAudioUnit, ioActionFlags, &inTimeStamp,
                    m_connection.sourceOutputNumber, &list->mBuffers[0]);
        } else {
            if (m_connRenderProc)
                status = reinterpret_cast<AudioUnitRenderProc>(m_connRenderProc)(m_connInstanceStorage, &ioActionFlags,
                    &inTimeStamp, m_connection.sourceOutputNumber, inNumberFrames, list);
            else
                status = AudioUnitRender(m_connection.sourceAudioUnit, &ioActionFlags, &inTimeStamp,
                    m_connection.sourceOutputNumber, inNumberFrames, list);
        }
    } else if (firstInterface) {
        AURenderFootprint::Note({ m_inputProcRefCon });
        status = CallbackCast<AudioUnitRenderCallback>(m_inputProc)(
            m_inputProcRefCon, ioActionFlags, &inTimeStamp, inElement, &list->mBuffers[0]);
    } else {
        AURenderFootprint::Note({ m_inputProcRefCon });
        status = m_inputProc(m_inputProcRefCon, &ioActionFlags, &inTimeStamp, inElement, inNumberFrames, list);
    }
    // The input may have been disconnected while its source rendered. Disconnect frees the
    // buffers, so the source's status no longer counts.
    if (m_inputType.load() == kNoInput)
        return kAudioUnitErr_NoConnection;
    return status;
}
