#pragma once
// One element of a scope: its parameter values, kept in ascending ID order.
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "Audio/AudioUnitTypes.h"

class AUBase;

// Aligned to a cache line, so that a bus's first pointers, format and buffer list fill whole lines.
class alignas(64) AUElement {
public:
    explicit AUElement(AUBase* audioUnit)
        : m_audioUnit(audioUnit)
        , m_parameters(std::make_unique<ParameterMap>())
    {
    }
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    AUBase* GetAudioUnit() const { return m_audioUnit; }

    UInt32 GetNumberOfParameters() const { return UInt32(m_parameters->size()); }
    bool HasParameter(AudioUnitParameterID id) const { return m_parameters->contains(id); }
    // Throws kAudioUnitErr_InvalidParameter for an ID the element does not hold.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    // Creates the parameter when absent: units declare theirs by setting defaults.
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
    {
        (*m_parameters)[id].store(value, std::memory_order_relaxed);
    }
    // Writes every ID, ascending; the caller sizes the array from GetNumberOfParameters.
    void GetParameterList(AudioUnitParameterID* outList) const;

    // Appends the element's state record: a count, then ID and value pairs, all big-endian.
    void SaveState(std::vector<UInt8>& data) const;
    // Reads one record, sets each parameter and answers the position after it. The caller
    // has checked that the whole record lies within its data.
    const UInt8* RestoreState(const UInt8* state);

private:
    AUBase* m_audioUnit;
    // Set parameters are declared before rendering starts; from then on a control thread and the render
    // thread (timed values) may write and read one value at once, so each value is atomic.
    using ParameterMap = std::map<AudioUnitParameterID, std::atomic<AudioUnitParameterValue>>;
    // Apart from the element, so that a bus's format and buffers share the cache line of its first pointers.
    std::unique_ptr<ParameterMap> m_parameters;
};
