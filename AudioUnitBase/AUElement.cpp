/*
 * Keeps parameter values as atomics in an ID-ordered map and converts them to and from a byte
 * record.
 */
#include "AudioUnitBase/AUElement.h"

#include <bit>

#include "AudioUnitBase/BigEndian.h"

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const
{
    auto it = m_parameters->find(id);
    if (it == m_parameters->end())
        throw OSStatus(kAudioUnitErr_InvalidParameter);
    return it->second.load(std::memory_order_relaxed);
}

void AUElement::GetParameterList(AudioUnitParameterID* outList) const
{
    for (const auto& [id, value] : *m_parameters)
        *outList++ = id;
}

void AUElement::SaveState(std::vector<UInt8>& data) const
{
    AppendBigEndian32(data, UInt32(m_parameters->size()));
    // RestoreState loops on the count written just before, so the map must not grow in between.
    // Two parameters give 4 + 2 * 8 = 20 bytes.
    for (const auto& [id, value] : *m_parameters) {
        AppendBigEndian32(data, id);
        AppendBigEndian32(data, std::bit_cast<UInt32>(value.load(std::memory_order_relaxed)));
    }
}

const UInt8* AUElement::RestoreState(const UInt8* state)
{
    UInt32 count = ReadBigEndian32(state);
    state += 4;
    // An ID the element lacks is created, and a parameter absent from the record keeps its value.
    for (UInt32 i = 0; i < count; ++i, state += 8)
        SetParameter(ReadBigEndian32(state), std::bit_cast<Float32>(ReadBigEndian32(state + 4)));
    return state;
}
