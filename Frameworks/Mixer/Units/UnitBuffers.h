#pragma once
// Buffer-list chores shared by the built-in units' render code. None of them
// allocates or throws.
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"

// Sets every byte of every buffer of the list to zero.
void ZeroBufferList(AudioBufferList& list) noexcept;

// Sets every byte of one buffer to zero.
void ZeroBuffer(AudioBuffer& buffer) noexcept;

// Points the output's buffer list at the input's buffers instead of copying samples;
// -1 when the input holds no prepared list or more buffers than the output has room for.
OSStatus PointOutputAtInput(AUInputElement& input, AUOutputElement& output) noexcept;

// The prepared list of an element's buffers, or null when it is not prepared.
AudioBufferList* PreparedList(AUIOElement& element) noexcept;

// True when the list has at least the buffers, each with room for the float samples of the frames.
bool ListHoldsFrames(const AudioBufferList& list, UInt32 buffers, UInt32 frames) noexcept;
