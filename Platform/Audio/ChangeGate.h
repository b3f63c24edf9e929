#pragma once
// Changes that control threads note for a render thread to take at the top of
// its next block: a count of changes, whether the change needs the output muted
// around it, and the one controller that changed when only one did. The taker
// side is one thread at a time: a taker that finds the gate busy skips its turn
// and the changes wait for the next. Lock-free and allocation-free on both sides.
#include <atomic>
#include <cstdint>

class ChangeGate {
public:
    static constexpr std::int32_t kNoIndex = -1;

    struct Taken {
        std::int32_t count;
        std::int32_t index;
    };

    ChangeGate() = default;
    ChangeGate(const ChangeGate&) = delete;
    ChangeGate& operator=(const ChangeGate&) = delete;

    // Control side.
    void NoteChange() noexcept { m_count.fetch_add(1); }
    void Remember(std::int32_t index) noexcept { m_index.store(index); }
    void RequestMute() noexcept { m_muteRequest.store(1); }
    void CancelMute() noexcept { m_muteRequest.store(0); }

    // Either side may look.
    std::int32_t PendingCount() const noexcept { return m_count.load(); }
    std::int32_t RememberedIndex() const noexcept { return m_index.load(); }
    bool MuteRequested() const noexcept { return m_muteRequest.load() != 0; }

    // Taker side. Pair a successful TryEnter with Leave; Take and DropMuteRequest
    // are called between them or where no other taker can run.
    bool TryEnter() noexcept { return !m_busy.test_and_set(std::memory_order_acquire); }
    void Leave() noexcept { m_busy.clear(std::memory_order_release); }
    // The changes noted so far; a change noted meanwhile stays for the next take.
    Taken Take() noexcept { return { m_count.exchange(0), m_index.exchange(kNoIndex) }; }
    void DropMuteRequest() noexcept { m_muteRequest.store(0); }

private:
    // One change stands from the start, so the first block takes the initial settings.
    std::atomic<std::int32_t> m_count { 1 };
    std::atomic<std::int32_t> m_index { kNoIndex };
    std::atomic<std::int32_t> m_muteRequest { 0 };
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};
