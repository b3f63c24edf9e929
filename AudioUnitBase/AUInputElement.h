#pragma once
// An input bus and where its audio comes from: another unit's output or a render callback.
#include <atomic>

#include "AudioUnitBase/AUIOElement.h"

class AUInputElement : public AUIOElement {
public:
    enum EInputType { kNoInput = 0, kFromConnection = 1, kFromCallback = 2 };

    explicit AUInputElement(AUBase* audioUnit)
        : AUIOElement(audioUnit)
    {
    }

    // A null source unit disconnects.
    void SetConnection(const AudioUnitConnection& connection);
    // A null procedure disconnects. For a unit of the first interface the procedure is an
    // AudioUnitRenderCallback.
    void SetInputCallback(AURenderCallback proc, void* refCon);
    void Disconnect();

    OSStatus SetStreamFormat(const CAStreamBasicDescription& format) override;
    // Only a callback input needs room: a connected source renders into its own buffers.
    bool NeedsBufferSpace() const override { return m_inputType.load() == kFromCallback; }

    bool IsActive() const { return m_inputType.load() != kNoInput; }
    bool IsCallback() const { return m_inputType.load() == kFromCallback; }
    bool HasConnection() const { return m_inputType.load() == kFromConnection; }
    const AudioUnitConnection& GetConnection() const { return m_connection; }

    // Renders the source into this input's buffer list. Never throws.
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
        AudioUnitElement inElement, UInt32 inNumberFrames);

private:
    // In the order a pull reads them: a connected input's pull stays within the element's first three lines.
    std::atomic<EInputType> m_inputType { kNoInput };
    std::atomic<bool> m_reconfiguring { false };
    void (*m_connRenderProc)() = nullptr; // the source's fast render entry, of the type its interface uses
    void* m_connInstanceStorage = nullptr;
    AudioUnitConnection m_connection {};
    AURenderCallback m_inputProc = nullptr;
    void* m_inputProcRefCon = nullptr;
};
