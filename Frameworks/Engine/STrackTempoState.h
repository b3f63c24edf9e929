#pragma once
// The tempo state one track shares with all its feeders. The control side
// sends tempo changes and resets it; the feeders read it and apply the changes
// on the render thread. Every field is atomic, and the pending change (new
// tempo and change time) travels as one pair under a sequence count, so the
// render thread never sees half of a change and never waits for a writer.
#include <atomic>
#include <cstdint>
#include <thread>

namespace loop {

struct STrackTempoState {
    std::atomic<double> m_sampleAnchor { 0.0 };
    std::atomic<double> m_beatAnchor { 0.0 };
    std::atomic<double> m_stretchOffset { 0.0 };
    // Beats per minute; -1 = not set.
    std::atomic<float> m_currentTempo { 120.0f };
    // The pending change: -1 = none. Read them with getPendingTempoChange.
    std::atomic<float> m_newTempo { -1.0f };
    std::atomic<double> m_changeTime { -1.0 };
    // Odd while someone writes the pending pair.
    std::atomic<std::uint32_t> m_changeSequence { 0 };

    STrackTempoState() = default;
    STrackTempoState(const STrackTempoState& other) { *this = other; }
    STrackTempoState& operator=(const STrackTempoState& other)
    {
        if (this == &other)
            return *this;
        m_sampleAnchor = other.m_sampleAnchor.load();
        m_beatAnchor = other.m_beatAnchor.load();
        m_stretchOffset = other.m_stretchOffset.load();
        m_currentTempo = other.m_currentTempo.load();
        float tempo = -1.0f;
        double time = -1.0;
        std::uint32_t sequence = 0;
        if (other.getPendingTempoChange(tempo, time, sequence))
            setPendingTempoChange(tempo, time);
        else
            setPendingTempoChange(-1.0f, -1.0);
        return *this;
    }

    // Control side: tempo takes effect at sampleTime; (-1, -1) withdraws any pending change.
    void setPendingTempoChange(float tempo, double sampleTime) noexcept
    {
        beginWrite();
        m_changeTime.store(sampleTime, std::memory_order_relaxed);
        m_newTempo.store(tempo, std::memory_order_relaxed);
        m_changeSequence.fetch_add(1, std::memory_order_release);
    }

    // Render side: the pending change as one consistent pair, and the sequence
    // to hand to clearPendingTempoChange. False when none is pending, or when a
    // writer is busy with it right now (it is seen at the next buffer).
    bool getPendingTempoChange(float& tempo, double& sampleTime, std::uint32_t& sequence) const noexcept
    {
        std::uint32_t before = m_changeSequence.load(std::memory_order_acquire);
        if (before & 1u)
            return false;
        tempo = m_newTempo.load(std::memory_order_relaxed);
        sampleTime = m_changeTime.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_changeSequence.load(std::memory_order_relaxed) != before)
            return false;
        sequence = before;
        return tempo >= 0.0f && sampleTime >= 0.0;
    }

    // Render side, once the change read with sequence is applied: clears it,
    // unless a newer change arrived meanwhile (that one stays pending). Never waits.
    void clearPendingTempoChange(std::uint32_t sequence) noexcept
    {
        std::uint32_t expected = sequence;
        if (!m_changeSequence.compare_exchange_strong(
                expected, sequence + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        m_newTempo.store(-1.0f, std::memory_order_relaxed);
        m_changeTime.store(-1.0, std::memory_order_relaxed);
        m_changeSequence.store(sequence + 2, std::memory_order_release);
    }

    // Control side (a new playhead): anchors and offset 0, no tempo, nothing pending,
    // so that the next tempo sent is taken at once.
    void reset() noexcept
    {
        m_sampleAnchor = 0.0;
        m_beatAnchor = 0.0;
        m_stretchOffset = 0.0;
        m_currentTempo = -1.0f;
        setPendingTempoChange(-1.0f, -1.0);
    }

private:
    // Writers take turns; the render thread's clearing holds the pair for two stores only.
    void beginWrite() noexcept
    {
        std::uint32_t sequence = m_changeSequence.load(std::memory_order_relaxed);
        for (;;) {
            if (sequence & 1u) {
                std::this_thread::yield();
                sequence = m_changeSequence.load(std::memory_order_relaxed);
                continue;
            }
            if (m_changeSequence.compare_exchange_weak(
                    sequence, sequence + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }
};

} // namespace loop
