#pragma once
// One input cycle's recorded pair on its way from the input device's I/O thread to the
// monitor device's: the samples and the time stamp of the cycle that captured them.
#include "Audio/CoreAudioTypes.h"
#include "Plinthe/IO/CIOWriteBuffer.h"

namespace loop {

class CInputBuffer : public CIOWriteBuffer {
public:
    CInputBuffer(AudioTimeStamp timeStamp, int size);

    // Copies the bytes (as many as the buffer holds), then the stamp.
    void writeBufferAndTime(const AudioTimeStamp* timeStamp, const void* bytes, std::size_t count) noexcept;

    // Written by the producer before the buffer is marked filled; read by the consumer after.
    AudioTimeStamp m_timeStamp;
};

} // namespace loop
