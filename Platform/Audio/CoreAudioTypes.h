#pragma once
// Scalar types, stream descriptions, buffer lists and time stamps shared by
// every audio component. Records keep the platform's field order and widths;
// records holding pointers take their size from sizeof.
#include <cstddef>
#include <cstdint>
#include <new>

using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;
using OSStatus = SInt32;
using OSErr = SInt16;
using OSType = UInt32;

// A four-character code as the 32-bit number whose bytes read as the text, most significant first.
constexpr OSType FourCharCode(const char (&code)[5])
{
    return (OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) | (OSType(UInt8(code[2])) << 8)
        | OSType(UInt8(code[3]));
}

inline constexpr OSStatus noErr = 0;
// Any failure without a status of its own: an absent object, a supplier that did not deliver.
inline constexpr OSStatus failedErr = -1;
// Reading or processing went past the end.
inline constexpr OSStatus eofErr = -39;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus memFullErr = -108;

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

inline constexpr UInt32 kAudioFormatLinearPCM = FourCharCode("lpcm");

inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr UInt32 kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr UInt32 kAudioFormatFlagIsAlignedHigh = 1u << 4;
inline constexpr UInt32 kAudioFormatFlagIsNonInterleaved = 1u << 5;

// Samples in memory are in the machine's own byte order; the big-endian flag
// appears only on formats of bytes that leave memory.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr UInt32 kAudioFormatFlagsNativeEndian = kAudioFormatFlagIsBigEndian;
#else
inline constexpr UInt32 kAudioFormatFlagsNativeEndian = 0;
#endif
// Native float, packed: the flags of every canonical and default float format.
inline constexpr UInt32 kAudioFormatFlagsNativeFloatPacked
    = kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1]; // really mNumberBuffers entries
};

// Bytes a buffer list with room for n buffers occupies.
constexpr std::size_t AudioBufferListSize(UInt32 buffers)
{
    return offsetof(AudioBufferList, mBuffers) + std::size_t(buffers) * sizeof(AudioBuffer);
}

// A buffer list with room for N buffers that lives on the stack or inside an object. Its storage holds
// one real AudioBufferList whose buffers run on past the one the record declares, as in a list made by
// the allocator; every access goes through that record, so the optimiser never sees two types for it.
template <UInt32 N> class AudioBufferListN {
    static_assert(N > 0);

public:
    AudioBufferListN() noexcept
    {
        AudioBufferList* made = ::new (static_cast<void*>(m_storage)) AudioBufferList {};
        made->mNumberBuffers = N;
        for (UInt32 b = 1; b < N; ++b)
            made->mBuffers[b] = AudioBuffer {};
    }
    AudioBufferListN(const AudioBufferListN& other) noexcept
        : AudioBufferListN()
    {
        *this = other;
    }
    AudioBufferListN& operator=(const AudioBufferListN& other) noexcept
    {
        AudioBufferList* to = list();
        const AudioBufferList* from = other.list();
        to->mNumberBuffers = from->mNumberBuffers;
        for (UInt32 b = 0; b < N; ++b)
            to->mBuffers[b] = from->mBuffers[b];
        return *this;
    }

    AudioBufferList* list() noexcept { return std::launder(reinterpret_cast<AudioBufferList*>(m_storage)); }
    const AudioBufferList* list() const noexcept
    {
        return std::launder(reinterpret_cast<const AudioBufferList*>(m_storage));
    }
    AudioBufferList* operator->() noexcept { return list(); }
    const AudioBufferList* operator->() const noexcept { return list(); }
    AudioBufferList& operator*() noexcept { return *list(); }
    const AudioBufferList& operator*() const noexcept { return *list(); }

private:
    static constexpr std::size_t kBytes
        = AudioBufferListSize(N) > sizeof(AudioBufferList) ? AudioBufferListSize(N) : sizeof(AudioBufferList);
    alignas(AudioBufferList) unsigned char m_storage[kBytes];
};

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

enum : UInt32 {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
    kAudioTimeStampWordClockTimeValid = 1u << 3,
    kAudioTimeStampSMPTETimeValid = 1u << 4,
};
