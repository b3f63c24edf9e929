#include "AudioUnitBase/AURenderFootprint.h"

#include <atomic>

namespace {
thread_local AURenderFootprint* tRecording = nullptr;
// Units in modules loaded later carry their own copy of this code; nothing records there, and this flag keeps
// their renders from touching the thread-local, whose first touch in such a module would allocate.
std::atomic<bool> sEverRecorded { false };
constexpr UInt32 kLine = 64;
} // namespace

AURenderFootprint::Recording::Recording(AURenderFootprint& footprint) noexcept
    : m_previous(tRecording)
{
    footprint.m_count = 0;
    if (!sEverRecorded.load(std::memory_order_relaxed))
        sEverRecorded.store(true, std::memory_order_relaxed);
    tRecording = &footprint;
}

AURenderFootprint::Recording::~Recording() { tRecording = m_previous; }

void AURenderFootprint::Note(std::initializer_list<const void*> addresses) noexcept
{
    if (!sEverRecorded.load(std::memory_order_relaxed))
        return;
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
