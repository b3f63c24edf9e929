#pragma once
// Keeps one observer registered while it lives; destroying or resetting it
// removes the observer. A token may outlive the centre it came from.
#include <atomic>
#include <cstdint>
#include <memory>

namespace foundation {

class ObserverToken {
public:
    // Whatever hands out tokens: it forgets an observer by its id.
    class Registry {
    public:
        virtual ~Registry() = default;
        virtual void removeObserver(std::uint64_t id) = 0;
    };

    ObserverToken() noexcept = default;
    ObserverToken(std::weak_ptr<Registry> registry, std::uint64_t id) noexcept;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    // Removes the observer now. Once removed, no call of it runs on another thread
    // when this returns, however often and from however many threads it is called.
    void remove() noexcept;
    bool isActive() const noexcept { return m_id.load() != 0 && !m_removed.load(); }
    explicit operator bool() const noexcept { return isActive(); }

private:
    std::weak_ptr<Registry> m_registry;
    // Kept after removal: a later remove() must still wait for calls in progress.
    std::atomic<std::uint64_t> m_id { 0 };
    std::atomic<bool> m_removed { false };
};

} // namespace foundation
