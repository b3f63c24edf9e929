#include "AudioUnitBase/AURenderFootprint.h"

namespace {
thread_local AURenderFootprint* tRecording = nullptr;
constexpr UInt32 kLine = 64;
} // namespace

AURenderFootprint::Recording::Recording(AURenderFootprint& footprint) noexcept
    : m_previous(tRecording)
{
    footprint.m_count = 0;
    tRecording = &footprint;
}

AURenderFootprint::Recording::~Recording() { tRecording = m_previous; }

void AURenderFootprint::Note(std::initializer_list<const void*> addresses) noexcept
{
    AURenderFootprint* footprint = tRecording;
    if (!footprint)
        return;
    for (const void* address : addresses)
        if (address && footprint->m_count < kCapacity)
            footprint->m_addresses[footprint->m_count++] = address;
}

void AURenderFootprint::PrefetchRecord() const noexcept
{
    const auto* bytes = reinterpret_cast<const char*>(this);
    for (UInt32 offset = 0; offset < sizeof(*this); offset += kLine)
        __builtin_prefetch(bytes + offset);
}

void AURenderFootprint::Prefetch() const noexcept
{
    for (UInt32 i = 0; i < m_count && i < kCapacity; ++i)
        __builtin_prefetch(m_addresses[i]);
}
