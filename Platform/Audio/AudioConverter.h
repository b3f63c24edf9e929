#pragma once
// Converters between linear PCM formats of the same channel count: sample
// format and layout are converted here, sample rate through a resampler whose
// delay is compensated, so output frame n always lies at input frame
// n × input rate ÷ output rate counted from the last reset.
#include "Audio/CoreAudioTypes.h"

struct OpaqueAudioConverter;
using AudioConverterRef = OpaqueAudioConverter*;
using AudioConverterPropertyID = UInt32;

struct AudioStreamPacketDescription {
    SInt64 mStartOffset;
    UInt32 mVariableFramesInPacket;
    UInt32 mDataByteSize;
};

// The pull procedure: asked for *ioNumberDataPackets packets, it either fills the
// buffers ioData brings (each large enough for the request) or points them at its
// own samples, and answers the packets it gave; 0 packets ends the input. A
// status other than noErr ends the fill with that status.
using AudioConverterComplexInputDataProc = OSStatus (*)(AudioConverterRef inAudioConverter, UInt32* ioNumberDataPackets,
    AudioBufferList* ioData, AudioStreamPacketDescription** outDataPacketDescription, void* inUserData);

enum : AudioConverterPropertyID {
    // UInt32 algorithm; a change made while a stream runs takes effect at the next reset.
    kAudioConverterSampleRateConverterAlgorithm = FourCharCode("srci"),
    // UInt32 in, UInt32 out: the output bytes that so many input bytes give, and back.
    kAudioConverterPropertyCalculateOutputBufferSize = FourCharCode("cobs"),
    kAudioConverterPropertyCalculateInputBufferSize = FourCharCode("cibs"),
};

enum : UInt32 {
    // The platform's medium-quality converter, and the polyphase one.
    kAudioUnitSRCAlgorithm_MediumQuality = FourCharCode("csrc"),
    kAudioUnitSRCAlgorithm_Polyphase = FourCharCode("poly"),
};

enum : OSStatus {
    kAudioConverterErr_FormatNotSupported = OSStatus(FourCharCode("fmt?")),
    kAudioConverterErr_PropertyNotSupported = OSStatus(FourCharCode("prop")),
    kAudioConverterErr_InvalidInputSize = OSStatus(FourCharCode("insz")),
    kAudioConverterErr_InvalidOutputSize = OSStatus(FourCharCode("otsz")),
    kAudioConverterErr_BadPropertySizeError = OSStatus(FourCharCode("!siz")),
};

OSStatus AudioConverterNew(const AudioStreamBasicDescription* inSourceFormat,
    const AudioStreamBasicDescription* inDestinationFormat, AudioConverterRef* outAudioConverter);
OSStatus AudioConverterDispose(AudioConverterRef inAudioConverter);
// Forgets buffered input and the resampler's history; the next output frame is input frame 0 again.
OSStatus AudioConverterReset(AudioConverterRef inAudioConverter);
OSStatus AudioConverterGetPropertyInfo(
    AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID, UInt32* outSize, Boolean* outWritable);
OSStatus AudioConverterGetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
    UInt32* ioPropertyDataSize, void* outPropertyData);
OSStatus AudioConverterSetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
    UInt32 inPropertyDataSize, const void* inPropertyData);

// Fills up to *ioOutputDataPacketSize packets (bounded by the buffers' sizes) and
// answers the packets written there; fewer only at the end of the input or on a
// failure of the pull procedure, whose status is answered. Once the input has
// ended, fills answer 0 packets until a reset. No allocation once the converter
// has seen requests of this size.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef inAudioConverter,
    AudioConverterComplexInputDataProc inInputDataProc, void* inInputDataProcUserData, UInt32* ioOutputDataPacketSize,
    AudioBufferList* outOutputData, AudioStreamPacketDescription* outPacketDescription);
